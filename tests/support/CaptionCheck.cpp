#include "support/CaptionCheck.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QStyle>

namespace tessaro::test {
namespace {

constexpr int kEdge = 3; // room kept free between a caption and its button's edge

// Rows of the rendered button that hold dark text pixels, grouped into bands of text lines.
int renderedTextLines(const QImage& image)
{
    int lines = 0;
    bool inLine = false;
    for (int y = kEdge; y < image.height() - kEdge; ++y) {
        bool ink = false;
        for (int x = kEdge; x < image.width() - kEdge && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 80;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

} // namespace

QString captionProblem(QAbstractButton* button)
{
    const QImage image = button->grab().toImage(); // as the user sees it
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    const QFontMetrics fm(button->font());
    const QString name =
        button->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\" ");
    if (qobject_cast<QCheckBox*>(button)) {
        const QStyle* style = button->style();
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                              style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
        if (indicator + fm.horizontalAdvance(text) > button->width() ||
            fm.height() > button->height())
            return name + QStringLiteral("does not fit its check box");
        return {};
    }
    const QRect area = button->rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    const QRect needed = fm.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, text);
    if (!area.contains(needed))
        return name + QStringLiteral("needs %1 x %2 pixels in %3 x %4")
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(area.width())
                          .arg(area.height());
    const bool oneLine = fm.horizontalAdvance(text) <= area.width();
    if (!oneLine && renderedTextLines(image) < 2)
        return name + QStringLiteral("does not wrap although one line is too narrow");
    return {};
}

} // namespace tessaro::test
