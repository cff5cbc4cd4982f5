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
