#include "platform/Geometry.h"

#include <QFontDatabase>

#include <cmath>

namespace tessaro {

int twipsToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

double pixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

QRect twipsRect(double left, double top, double width, double height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

QFont designFont(const QString& name, double pointSize, bool bold)
{
    QFont font;
    const QString n = name.toLower();
    if (n == QLatin1String("fixedsys") || n == QLatin1String("terminal")) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (n == QLatin1String("courier new")) {
        font = QFont(QStringLiteral("Liberation Mono"));
        font.setStyleHint(QFont::Monospace);
    } else if (n == QLatin1String("times new roman")) {
        font = QFont(QStringLiteral("Liberation Serif"));
        font.setStyleHint(QFont::Serif);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace tessaro
