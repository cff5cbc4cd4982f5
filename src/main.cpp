// TRXW1-0: the flash-card program.
#include "app/Form1.h"
#include "platform/FocusRing.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "platform/Shell.h"
#include "state/AppState.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    tessaro::FocusRing::install();

    // A second copy is refused before it touches any file (Form1's load tells the user).
    tessaro::InstanceGuard guard;
    tessaro::AppState state;
    if (guard.tryAcquire()) {
        state.programFolder = tessaro::resolveProgramFolder(QCoreApplication::applicationDirPath());
        state.documentsFolder = tessaro::documentsFolder();
    }

    tessaro::QtDialogs dialogs;
    tessaro::DesktopShell shell;
    tessaro::Form1 form(state, dialogs, shell);
    if (!form.load(&guard))
        return 0;
    form.show();
    form.activateWindow(); // without a window manager nothing activates it otherwise
    return QApplication::exec();
}
