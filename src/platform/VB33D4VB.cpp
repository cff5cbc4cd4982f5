/*
 * Draws 3D lines, frames and titles from twip coordinates by laying white, gray and coloured
 * copies of a shape a few twips apart. The event filter at the end ties this to the main window:
 * at each paint event of the surface it opens a painter there, draws the frame from the current
 * size and then the titles at fixed places. The surface's own paint handling runs afterwards.
 */
#include "platform/VB33D4VB.h"

#include "base/Version.h"
#include "platform/Geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace tessaro {

namespace {

const QColor kWhite{255, 255, 255};
const QColor kGray{128, 128, 128};

// Keeps the fraction of a pixel, so text is placed more finely than lines, which go through
// twipsToPixels.
double px(double twips)
{
    return twips / kTwipsPerPixel;
}

// A one-pixel pen in the colour; the old pen comes back when the guard ends.
class PenGuard
{
public:
    explicit PenGuard(QPainter& p) : m_p{p}, m_pen{p.pen()} {}
    ~PenGuard() { m_p.setPen(m_pen); }
    void colour(const QColor& c)
    {
        QPen pen(c);
        pen.setWidth(1);
        // A cosmetic pen stays one pixel wide whatever scale the painter has.
        pen.setCosmetic(true);
        m_p.setPen(pen);
    }

private:
    QPainter& m_p;
    QPen m_pen;
};

// Lines fall on whole pixels, as the surface has no finer grain.
void line(QPainter& p, double x1, double y1, double x2, double y2)
{
    p.drawLine(QPoint(twipsToPixels(x1), twipsToPixels(y1)),
               QPoint(twipsToPixels(x2), twipsToPixels(y2)));
}

void text(QPainter& p, const QString& s, double x, double y)
{
    // drawText takes the baseline, so the font's ascent is added to make y the top of the text.
    p.drawText(QPointF(px(x), px(y) + QFontMetricsF(p.font()).ascent()), s);
}

} // namespace

void Line3D(QPainter& p, double x1, double y1, double x2, double y2)
{
    PenGuard pen(p);
    pen.colour(kGray);
    line(p, x1, y1, x2, y2);
    pen.colour(kWhite);
    line(p, x1 + 15, y1 + 15, x2 + 15, y2 + 15);
}

void TextShadowed(QPainter& p, const QString& s, double x, double y, const QColor& colour)
{
    PenGuard pen(p);
    pen.colour(kWhite);
    // The white copy goes first so that the coloured text covers it where they overlap.
    text(p, s, x + 15, y + 15);
    pen.colour(colour);
    text(p, s, x, y);
}

void TextEngraved(QPainter& p, const QString& s, double x, double y, const QColor& colour)
{
    PenGuard pen(p);
    pen.colour(kWhite);
    // White to the upper left and gray to the lower right make the letters look cut in; the main
    // colour must come last to stay on top.
    text(p, s, x - 15, y - 15);
    pen.colour(kGray);
    text(p, s, x + 15, y + 15);
    pen.colour(colour);
    text(p, s, x, y);
}

void FormBorder3D(QPainter& p, double w, double h)
{
    PenGuard pen(p);
    // Inner, sunken rectangle.
    const double l = 20, t = 20;
    pen.colour(kGray);
    // With w = 9450 the inner frame runs from 20 to 9410 and the outer one from 0 to 9430, which
    // leaves 20 twips between them on both sides.
    line(p, l, t, l + w - 60, t);
    pen.colour(kWhite);
    line(p, l + w - 60, t, l + w - 60, t + h - 60);
    line(p, l + w - 60, t + h - 60, l, t + h - 60);
    pen.colour(kGray);
    line(p, l, t + h - 60, l, t);
    // Outer, raised rectangle.
    pen.colour(kWhite);
    line(p, 0, 0, w - 20, 0);
    pen.colour(kGray);
    line(p, w - 20, 0, w - 20, h - 20);
    line(p, w - 20, h - 20, 0, h - 20);
    pen.colour(kWhite);
    line(p, 0, h - 20, 0, 0);
}

int placeTwips(int thousandths, int length)
{
    // The product is formed in 64 bits so that a large length cannot overflow. For example, 765 of
    // 9450 is 7229250, giving 7229; 730 of 9450 is 6898500, a tie that stays at the even 6898.
    const qint64 num = qint64(thousandths) * length;
    qint64 q = num / 1000;
    const qint64 r = num % 1000;
    if (r > 500 || (r == 500 && q % 2 != 0))
        ++q;
    return int(q);
}

QList<DrawnText> mainWindowTitle(int w, int h)
{
    return {
        {QStringLiteral("Tessaro"), 30, false, true, placeTwips(180, w), placeTwips(15, h)},
        {kVersion, 14, false, false, placeTwips(765, w), placeTwips(57, h)},
        {QStringLiteral("TM"), 8.25, false, false, placeTwips(730, w), placeTwips(73, h)},
    };
}

QList<DrawnText> aboutBoxTitle(int w, int h)
{
    return {
        {QStringLiteral("Tessaro"), 24, false, true, placeTwips(240, w), placeTwips(30, h)},
        {QStringLiteral("TM"), 8.25, true, true, placeTwips(650, w), placeTwips(138, h)},
        {kVersion, 14, false, true, placeTwips(750, w), placeTwips(128, h)},
    };
}

void drawTitle(QPainter& p, const QWidget& window, const QList<DrawnText>& texts)
{
    for (const DrawnText& t : texts) {
        QFont font =
            designFont(QStringLiteral("Times New Roman"), t.pointSize, window.font().bold());
        font.setItalic(t.italic);
        p.setFont(font);
        if (t.engraved)
            TextEngraved(p, t.text, t.x, t.y, Qt::black);
        else
            TextShadowed(p, t.text, t.x, t.y, Qt::black);
    }
    // This is the window's font, not the one the painter held before the call.
    p.setFont(window.font());
}

void decorateMainWindow(QPainter& p, const QWidget& surface)
{
    const int w = int(pixelsToTwips(surface.width()));
    const int h = int(pixelsToTwips(surface.height()));
    FormBorder3D(p, w, h);
    // The titles keep their designed places; the frame follows the window, which may be a little
    // larger than designed so that every control shows whole.
    drawTitle(p, surface, mainWindowTitle(9450, 5790));
}

} // namespace tessaro

#include <QEvent>

namespace tessaro {

// The surface becomes the QObject parent and so deletes this object with itself.
MainWindowDecoration::MainWindowDecoration(QWidget* surface) : QObject(surface), m_surface{surface}
{
    surface->installEventFilter(this);
}

bool MainWindowDecoration::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_surface && event->type() == QEvent::Paint) {
        // This painter must end before the surface's own paintEvent opens one on the same widget;
        // the block's scope sees to that.
        QPainter p(m_surface);
        decorateMainWindow(p, *m_surface);
    }
    // Returning false lets the event go on to the surface.
    return false;
}

} // namespace tessaro
