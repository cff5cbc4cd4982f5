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

    // Controls in front of the button (later siblings that are not hidden) cover part of it: a
    // strip at its left or right edge leaves the caption the rest.
    QRect area = button->rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    int coveredLeft = 0, coveredRight = 0;
    QList<QRect> inFront;
    if (QWidget* parent = button->parentWidget()) {
        const QObjectList siblings = parent->children();
        for (qsizetype i = siblings.indexOf(button) + 1; i < siblings.size(); ++i) {
            auto* w = qobject_cast<QWidget*>(siblings[i]);
            if (!w || w->isHidden() || !w->geometry().intersects(button->geometry()))
                continue;
            const QRect r = w->geometry().translated(-button->pos());
            inFront.append(r);
            if (r.top() <= 0 && r.bottom() >= button->height() - 1) {
                if (r.left() <= 0)
                    coveredLeft = qMax(coveredLeft, r.right() + 1);
                else if (r.right() >= button->width() - 1)
                    coveredRight = qMax(coveredRight, button->width() - r.left());
            }
        }
    }
    area.adjust(coveredLeft, 0, -coveredRight, 0);
    const QRect needed = fm.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, text);
    if (!area.contains(needed))
        return name + QStringLiteral("needs %1 x %2 pixels in %3 x %4")
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(area.width())
                          .arg(area.height());
    for (const QRect& r : inFront) {
        if (r.intersects(needed))
            return name + QStringLiteral("is partly covered by a control in front of it");
    }
    // The text is drawn where it can be seen.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool covered = x < coveredLeft || x >= image.width() - coveredRight;
            if (covered && qGray(image.pixel(x, y)) < 80 && x > 1 && x < image.width() - 2 &&
                y > 1 && y < image.height() - 2)
                return name + QStringLiteral("draws text under a control in front of it");
        }
    }
    const bool oneLine = fm.horizontalAdvance(text) <= area.width();
    if (!oneLine && renderedTextLines(image) < 2)
        return name + QStringLiteral("does not wrap although one line is too narrow");
    return {};
}

} // namespace tessaro::test
