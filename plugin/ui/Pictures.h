// The pictures of the plug-in's small windows: the style's standard icons and the driver's
// logo, drawn rather than loaded so the library carries no image files.
#pragma once

#include <QPixmap>
#include <QStyle>

class QLabel;
class QWidget;

// A label showing the style's icon `icon` at size x size pixels.
QLabel* IconLabel(QWidget* parent, QStyle::StandardPixmap icon, int size);

// The driver's logo: a network symbol with the driver's name under it.
QPixmap DriverLogo(int width, int height);

// A label showing the logo.
QLabel* LogoLabel(QWidget* parent, int width, int height);
