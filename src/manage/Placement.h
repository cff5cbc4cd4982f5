#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tessaro {

// Centres window on the screen, or, given a size, puts its top-left corner where that of a
// window of that size would lie if it were centred. Only in the normal state.
inline void placeOnScreen(QWidget* window, QSize like = {})
{
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize size = like.isValid() ? like : window->frameGeometry().size();
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

} // namespace tessaro
