/*
 * Centres a window on the full screen area by its outer frame. While its own margins are unknown,
 * those of its parent's window or else of another top-level window are used for the sum.
 */
#include "platform/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tessaro {
namespace {

QMargins knownFrame(const QWindow* window)
{
    return window ? window->frameMargins() : QMargins();
}

} // namespace

void placeOnScreen(QWidget* window, QSize like, int dy)
{
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins own = knownFrame(window->windowHandle());
    QMargins frame = own;
    if (frame.isNull() && window->parentWidget())
        frame = knownFrame(window->parentWidget()->window()->windowHandle());
    for (const QWindow* other : QGuiApplication::topLevelWindows())
        if (frame.isNull())
            frame = knownFrame(other);
    // On a 1920x1080 screen at (0, 0), an outer size of 800x600 with dy 20 puts the frame at (560,
    // 260). The move below adds the borrowed margins only while the window's own are still zero.
    const QRect area = screen->geometry();
    const QSize outer = like.isValid() ? like : window->size().grownBy(frame);
    const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                         area.y() + (area.height() - outer.height()) / 2 + dy);
    // move() puts the frame's corner there once the window manager has told the frame;
    // before that it puts the window's inside there.
    window->move(frameAt + QPoint(frame.left() - own.left(), frame.top() - own.top()));
}

} // namespace tessaro
