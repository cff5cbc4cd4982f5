/*
 * Passes a URL to Qt's desktop services and returns their success flag unchanged.
 */
#include "platform/Shell.h"

#include <QDesktopServices>

namespace tessaro {

bool DesktopShell::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tessaro
