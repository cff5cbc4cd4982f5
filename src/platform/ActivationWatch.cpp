/*
 * Keeps the last two focused windows of the program and a flag for having been shown, from which
 * counts() judges an activation of the watched window.
 */
#include "platform/ActivationWatch.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tessaro {

ActivationWatch::ActivationWatch(QWidget* window) : QObject(window), m_window{window}
{
    window->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ActivationWatch::focusWindowChanged);
    m_current = QGuiApplication::focusWindow();
}

void ActivationWatch::focusWindowChanged(QWindow* window)
{
    // Focus passing through "no window" (another program, or between two of ours) is skipped.
    if (!window || window == m_current)
        return;
    m_previous = m_current;
    m_current = window;
}

bool ActivationWatch::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_window && e->type() == QEvent::Show)
        m_shownSinceActivation = true;
    return QObject::eventFilter(watched, e);
}

bool ActivationWatch::counts()
{
    // Used up by the first activation after a show, so later ones are judged by where they come
    // from.
    if (m_shownSinceActivation) {
        m_shownSinceActivation = false;
        return true;
    }
    QWindow* mine = m_window->windowHandle();
    // The focus change may be recorded before or after this call: if m_current is already this
    // window, the one before it is m_previous, otherwise m_current is still the old one. A
    // destroyed window leaves a null pointer.
    QWindow* from = m_current == mine ? m_previous.data() : m_current.data();
    if (!from || from == mine)
        return false; // back from another program
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == from)
            return !qobject_cast<QDialog*>(w); // message and input boxes are dialogs
    }
    return false;
}

} // namespace tessaro
