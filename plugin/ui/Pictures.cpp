/*
 * Supplies the pictures used by the plug-in's small windows. One helper wraps an icon from the
 * application style in a fixed-size label. Another paints the logo with QPainter onto a
 * transparent pixmap of any size, and a third wraps that logo in a fixed-size label. Every shape
 * in the logo is placed in proportion to the requested width and height.
 */
#include "plugin/ui/Pictures.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QLabel* IconLabel(QWidget* parent, QStyle::StandardPixmap icon, int size) {
    auto* label = new QLabel(parent);
    // The icon is rendered at exactly size x size, and the label is fixed to the same size so
    // layouts cannot stretch it around the pixmap.
    label->setPixmap(QApplication::style()->standardIcon(icon).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QPixmap DriverLogo(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame is inset by one pixel on each side so the 1.5-pixel outline is not clipped at the
    // pixmap's edge.
    const QRectF frame(1, 1, width - 2, height - 2);
    QLinearGradient shade(frame.topLeft(), frame.bottomLeft());
    shade.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
    shade.setColorAt(1, QColor(0x0B, 0x26, 0x4A));
    painter.setPen(QPen(QColor(0x08, 0x1A, 0x33), 1.5));
    painter.setBrush(shade);
    painter.drawRoundedRect(frame, 8, 8);

    // Three agents answering one station: the driver's work in a picture.
    const QPointF station(width / 2.0, height * 0.30);
    // For a 120 x 120 logo the station sits at (60, 36), and the agents sit at x 24, 60 and 96, at
    // heights 69.6, 74.4 and 69.6.
    const double reach = width * 0.30;
    const QPointF agents[] = {{station.x() - reach, height * 0.58},
                              {station.x(), height * 0.62},
                              {station.x() + reach, height * 0.58}};
    // The lines are drawn before the circles so the filled circles cover the line ends.
    painter.setPen(QPen(QColor(0x9F, 0xD8, 0x6B), 2));
    for (const QPointF& agent : agents)
        painter.drawLine(station, agent);
    painter.setBrush(QColor(0xF2, 0xF6, 0xFA));
    painter.setPen(QPen(QColor(0x9F, 0xD8, 0x6B), 2));
    // For a width of 120, r is 8.4, so the station's radius is 10.92.
    const double r = width * 0.07;
    painter.drawEllipse(station, r * 1.3, r * 1.3);
    for (const QPointF& agent : agents)
        painter.drawEllipse(agent, r, r);

    QFont font = painter.font();
    font.setBold(true);
    // The text is one eighth of the height but never below 10 px: a height of 120 gives 15 px, and
    // a height of 40 gives 10 px.
    font.setPixelSize(std::max(10, height / 8));
    painter.setFont(font);
    painter.setPen(QColor(0xF2, 0xF6, 0xFA));
    // The name is centred in a band running from 72% to 96% of the height, below the lowest agent.
    painter.drawText(QRectF(0, height * 0.72, width, height * 0.24), Qt::AlignCenter,
                     QStringLiteral("Plinvar"));
    return pixmap;
}

QLabel* LogoLabel(QWidget* parent, int width, int height) {
    auto* label = new QLabel(parent);
    label->setPixmap(DriverLogo(width, height));
    label->setFixedSize(width, height);
    return label;
}
