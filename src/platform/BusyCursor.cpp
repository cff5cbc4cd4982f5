/*
 * Pushes a wait cursor onto Qt's override stack and pops it, so guards nest.
 */
#include "platform/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace tessaro {

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace tessaro
