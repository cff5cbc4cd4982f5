#pragma once

#include <QFont>
#include <QRect>
#include <QString>

namespace tessaro {

constexpr double kTwipsPerPixel = 15.0;

int twipsToPixels(double twips);
double pixelsToTwips(int pixels);
QRect twipsRect(double left, double top, double width, double height);

// Maps the font names the windows are designed with to fonts on this desktop.
QFont designFont(const QString& name, double pointSize, bool bold = false);

} // namespace tessaro

class QWidget;

namespace tessaro {

// Moves a top-level window so that its outer frame, title bar included, is centred on its
// screen and then lowered by below pixels. Only in the normal state. A window being shown for
// the first time has no frame yet; the frame of another window of the program stands in, as
// the window manager frames them alike.
void centreOnScreen(QWidget* window, int below = 0);

} // namespace tessaro
