// bench_startup: starts the main window as TRXW1-0 does (the program folder from
// TESSARO_HOME) and quits at its first paint, so that a whole run times start-up to first paint
// next to bench_empty_window. The benchmark program of the long jobs stays without the windows'
// libraries, whose loading would weigh on every one of its figures.
#include "app/Form1.h"
#include "platform/FocusRing.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "platform/Shell.h"
#include "state/AppState.h"

#include <QApplication>
#include <QTimer>

using namespace tessaro;

namespace {

// Quits the program once the window it watches has painted for the first time.
class QuitAtFirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, e);
    }

private:
    bool m_painted{false};
};

// As TRXW1-0's main, up to the first paint of the main window.
int startup(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    FocusRing::install();
    InstanceGuard guard;
    AppState state;
    if (guard.tryAcquire()) {
        state.programFolder = resolveProgramFolder(QCoreApplication::applicationDirPath());
        state.documentsFolder = documentsFolder();
    }
    QtDialogs dialogs;
    DesktopShell shell;
    Form1 form(state, dialogs, shell);
    if (!form.load(&guard))
        return 1;
    QuitAtFirstPaint quit;
    form.installEventFilter(&quit);
    form.show();
    form.activateWindow();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return startup(app);
}
