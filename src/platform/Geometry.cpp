/*
 * Turns design measures into desktop ones: twips to pixels and back, designed font names to
 * substitutes, and a window's size to a centred position. The conversions keep no state;
 * centreOnScreen() reads the live screen and window frames and moves the window.
 */
#include "platform/Geometry.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace tessaro {

int twipsToPixels(double twips)
{
    // Rounds to the nearest pixel, halves away from zero: 22 twips are 1.47 and give 1, 22.5 are
    // 1.5 and give 2.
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
        // The hint steers Qt to another fixed-width face where Liberation Mono is missing.
        font.setStyleHint(QFont::Monospace);
    } else if (n == QLatin1String("times new roman")) {
        font = QFont(QStringLiteral("Liberation Serif"));
        font.setStyleHint(QFont::Serif);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    // Set after the choice, since the system fonts bring their own size and weight.
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace tessaro

namespace tessaro {
namespace {

QMargins knownFrame(const QWindow* window)
{
    return window ? window->frameMargins() : QMargins();
}

} // namespace

void centreOnScreen(QWidget* window, int below)
{
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins own = knownFrame(window->windowHandle());
    QMargins frame = own;
    // The parent's window is asked first, then the other top-level windows until one has a frame;
    // if none has, the margins stay zero.
    if (frame.isNull() && window->parentWidget())
        frame = knownFrame(window->parentWidget()->window()->windowHandle());
    for (const QWindow* other : QGuiApplication::topLevelWindows())
        if (frame.isNull())
            frame = knownFrame(other);
    const QRect area = screen->geometry();
    // On a 1920 by 1080 screen at (0, 0), an 800 by 600 window with borrowed margins of 4 left, 30
    // top, 4 right and 4 bottom has an outer size of 808 by 634. With below 0, frameAt is (556,
    // 223) and move() gets (560, 253).
    const QSize outer = window->size().grownBy(frame);
    const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                         area.y() + (area.height() - outer.height()) / 2 + below);
    // move() puts the frame's corner there once the window manager has told the frame;
    // before that it puts the window's inside there.
    window->move(frameAt + QPoint(frame.left() - own.left(), frame.top() - own.top()));
}

} // namespace tessaro
