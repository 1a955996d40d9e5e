/*
 * Splits property rows into a caption and a value at RowSeparator and draws them in two aligned
 * columns under a header strip. SplitRow serves the delegate, the tooltips and the width
 * measurement alike. Widest measures the rows, and PlaceColumns turns that into FValueColumn,
 * which the delegate reads on every paint and the "Значение:" label follows. Each change to the
 * rows or to the size (SetRows, SetRowText, Clear, resizeEvent) ends in PlaceColumns, so the
 * columns always match the current rows.
 */
#include "plugin/ui/setup/PropertyRows.h"

#include "core/driver/DeviceProperties.h"
#include "ui/QtText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor SelectedBackground(0, 0, 128); // navy
const QColor SelectedText(Qt::white);
const QColor RowBackground(Qt::white);
const QColor RowText(Qt::black);

// The caption and the value of a row; a row without the separator, or with it first, is all
// caption.
void SplitRow(const QString& text, QString& caption, QString& value) {
    // Only a separator after at least one character splits the row: for "A<sep>B" the caption is
    // "A" and the value is "B", while "<sep>B" stays whole as the caption.
    const qsizetype at = text.indexOf(QChar(RowSeparator));
    if (at > 0) {
        caption = text.left(at);
        value = text.mid(at + 1);
    } else {
        caption = text;
        value.clear();
    }
}

// Draws a row in the two columns of its view, vertically centred, navy when selected.
class TPropertyRowDelegate : public QStyledItemDelegate {
public:
    explicit TPropertyRowDelegate(TPropertyRowsView& view)
        : QStyledItemDelegate(&view), FView(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // Saving and restoring keep the pen and font set here from reaching the painting of later
        // items.
        painter->save();
        painter->fillRect(option.rect, selected ? SelectedBackground : RowBackground);
        painter->setPen(selected ? SelectedText : RowText);
        painter->setFont(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        QString caption;
        QString value;
        SplitRow(text, caption, value);
        // A row without a real split has its caption run across the whole row instead of stopping
        // at the value column.
        const bool twoColumns = text.indexOf(QChar(RowSeparator)) > 0;
        const QFontMetrics metrics(option.font);
        const int left = option.rect.left() + TPropertyRowsView::CaptionColumn;
        const int valueLeft = option.rect.left() + FView.ValueColumn();
        const int rowEnd =
            option.rect.left() + option.rect.width() - TPropertyRowsView::ValueMargin;
        // Captions stop 6 pixels before the value column, so a long elided caption never touches
        // its value.
        const int captionRight = twoColumns ? valueLeft - 6 : rowEnd;
        // The max with 0 keeps the rectangle valid when the view is narrower than the column
        // positions.
        const QRect captionRect(left, option.rect.top(), std::max(captionRight - left, 0),
                                option.rect.height());
        painter->drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(caption, Qt::ElideRight, captionRect.width()));
        if (twoColumns) {
            const QRect valueRect(
                valueLeft, option.rect.top(),
                std::max(option.rect.right() - TPropertyRowsView::ValueMargin - valueLeft, 0),
                option.rect.height());
            painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(value, Qt::ElideRight, valueRect.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // With uniform item sizes set on the list, this one height of font plus 6 pixels serves
        // every row.
        return QSize(option.rect.width(), QFontMetrics(option.font).height() + 6);
    }

private:
    TPropertyRowsView& FView;
};

// A value too long for its column is cut with an ellipsis; hovering shows it whole.
void ShowWholeOnHover(QListWidgetItem& item) {
    QString caption;
    QString value;
    SplitRow(item.text(), caption, value);
    // The tooltip joins caption and value with a space, or shows the caption alone for a
    // caption-only row.
    item.setToolTip(value.isEmpty() ? caption : caption + ' ' + value);
}

} // namespace

QString PropertyRowText(TDevicePropertyList& table, const TDevicePropertyItem& item) {
    std::string caption;
    // A property the table has no caption for is shown under its own name.
    if (!table.GetCaption(item.Name, caption))
        caption = item.Name;
    return FromAnsi(caption) + QChar(RowSeparator) +
           FromAnsi(table.ValueToDisplay(item.Name, item.Value));
}

TPropertyRowsView::TPropertyRowsView(const char* listName, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame;
    header->setFrameShape(QFrame::Panel);
    header->setFrameShadow(QFrame::Raised);
    FHeader = header;
    // The header has no layout: PlaceColumns moves these labels itself so that they line up with
    // the columns drawn in the rows.
    FParameterLabel = new QLabel(QStringLiteral("Параметр:"), FHeader);
    FValueLabel = new QLabel(QStringLiteral("Значение:"), FHeader);
    // The strip is 6 pixels taller than a label, leaving room for the raised panel frame.
    FHeader->setFixedHeight(FParameterLabel->sizeHint().height() + 6);
    layout->addWidget(FHeader);

    FList = new QListWidget;
    FList->setObjectName(listName);
    FList->setItemDelegate(new TPropertyRowDelegate(*this));
    FList->setUniformItemSizes(true);
    // Over-long texts are elided by the delegate rather than scrolled, so no horizontal scroll bar
    // is needed.
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette palette = FList->palette();
    // The white base colours the empty area below the last row the same as the rows the delegate
    // fills.
    palette.setColor(QPalette::Base, RowBackground);
    FList->setPalette(palette);
    layout->addWidget(FList, 1);
    PlaceColumns();
}

void TPropertyRowsView::SetRows(const QStringList& rows) {
    // Updates stay off while the rows are replaced, so the list is repainted once instead of for
    // each added item.
    FList->setUpdatesEnabled(false);
    FList->clear();
    FList->addItems(rows);
    for (int row = 0; row < FList->count(); ++row)
        ShowWholeOnHover(*FList->item(row));
    PlaceColumns();
    FList->setUpdatesEnabled(true);
}

void TPropertyRowsView::SetRowText(int row, const QString& text) {
    // A row index outside the list is ignored, because item() then gives null.
    if (QListWidgetItem* item = FList->item(row)) {
        item->setText(text);
        ShowWholeOnHover(*item);
        // The new text may be the widest caption, so the column can move, and the whole viewport
        // is repainted to follow it.
        PlaceColumns();
        FList->viewport()->update();
    }
}

void TPropertyRowsView::Clear() {
    FList->clear();
    PlaceColumns();
}

void TPropertyRowsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bounds of the value column depend on the viewport width, so a resize has to place it
    // again.
    PlaceColumns();
}

void TPropertyRowsView::Widest(int& caption, int& value) const {
    const QFontMetrics metrics(FList->font());
    caption = metrics.horizontalAdvance(FParameterLabel->text());
    value = metrics.horizontalAdvance(FValueLabel->text());
    for (int row = 0; row < FList->count(); ++row) {
        const QString text = FList->item(row)->text();
        const qsizetype at = text.indexOf(QChar(RowSeparator));
        // Rows without a split add nothing to either width, matching how the delegate draws them.
        if (at > 0) {
            caption = std::max(caption, metrics.horizontalAdvance(text.left(at)));
            value = std::max(value, metrics.horizontalAdvance(text.mid(at + 1)));
        }
    }
}

int TPropertyRowsView::WidthForRows() const {
    int caption = 0;
    int value = 0;
    Widest(caption, value);
    const int scrollBar = FList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FList);
    // Advances are rounded: a few pixels more keep the longest value from being cut.
    constexpr int rounding = 3;
    // For example, a frame of 1, a scroll bar of 16, a caption of 100 and a value of 80 give
    // 2+16+6+100+14+80+4+3 = 225.
    return 2 * FList->frameWidth() + scrollBar + CaptionColumn + caption + ColumnGap + value +
           ValueMargin + rounding;
}

// The value column begins right of the widest caption, but leaves the values at least a third
// of the row and starts no further left than 40 % of it.
void TPropertyRowsView::PlaceColumns() {
    int caption = 0;
    int value = 0;
    Widest(caption, value);
    // A floor of 100 keeps the bounds sensible before the viewport has its real size.
    const int width = std::max(FList->viewport()->width(), 100);
    const int wanted = CaptionColumn + caption + ColumnGap;
    // With a viewport 300 wide the bounds are 120 and 200. A widest caption of 150 gives 6+150+14
    // = 170, a caption of 40 gives 60 and is raised to 120, and a caption of 250 gives 270 and is
    // cut to 200. The outer max keeps clamp's lower bound from exceeding its upper bound.
    FValueColumn = std::clamp(wanted, width * 2 / 5, std::max(width * 2 / 3, width * 2 / 5));

    // This moves from viewport coordinates, in which the delegate draws, to header coordinates, so
    // each label sits over its column.
    const int origin = FList->x() - FHeader->x() + FList->frameWidth();
    const int labelTop = (FHeader->height() - FParameterLabel->sizeHint().height()) / 2;
    FParameterLabel->move(origin + CaptionColumn, labelTop);
    FValueLabel->move(origin + FValueColumn, labelTop);
    FParameterLabel->adjustSize();
    FValueLabel->adjustSize();
    FList->viewport()->update();
}
