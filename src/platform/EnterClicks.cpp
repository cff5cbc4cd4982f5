/*
 * Filters a window's events and turns a plain Enter that reached the window into a click on its
 * focused button.
 */
#include "platform/EnterClicks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tessaro {

EnterClicks::EnterClicks(QWidget* window) : QObject(window)
{
    window->installEventFilter(this);
}

bool EnterClicks::eventFilter(QObject* watched, QEvent* e)
{
    // A key a button leaves unhandled comes up to the window.
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // The event arrives at the window, so the button is found through the focus and must
        // belong to this window. Checkable buttons are left out, since a click would toggle them.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && button && button->isVisible() &&
            button->isEnabled() && button->window() == watched && !button->isCheckable()) {
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

} // namespace tessaro
