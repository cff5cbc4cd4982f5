// The accessibility check: shows the main window, the quiz window in both of its phases and the
// database screen, and has check_names.py read each through the accessibility bus while the
// window is up. Started by run-with-atspi.sh as: test_a11y PYTHON CHECKER.
#include "app/Form1.h"
#include "app/HelpWindow.h"
#include "manage/FileForm.h"
#include "platform/FocusRing.h"
#include "platform/Shell.h"
#include "quiz/Form2.h"
#include "state/AppState.h"
#include "support/RecordingShell.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

using namespace tessaro;

namespace {

QString g_python;
QString g_checker;
// A fault is counted and the run goes on, so one run can report several; main makes the exit code
// from the count.
int g_faults = 0;

void fault(const QString& what)
{
    std::printf("FAILED: %s\n", qPrintable(what));
    ++g_faults;
}

// Has the checker read window, with the event loop running so that the program answers it.
void check(QWidget* window, const QStringList& expectations)
{
    // A null window is allowed and counts as a fault, so callers can pass on a window that failed
    // to open without testing it first.
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        fault(QStringLiteral("a window did not come up"));
        return;
    }
    QProcess checker;
    // The checker's own output appears among this program's, next to the FAILED lines.
    checker.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    // Either signal ends the wait; finished alone would not come for a program that could not be
    // started.
    QObject::connect(&checker, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&checker, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // After 60 seconds the loop ends in any case. The checker is then still running, which the
    // state test below takes as a failure. With loop as its context the timer is dropped when
    // check returns earlier.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // The arguments are the script, this process's id, the window title and then the expectations,
    // which come in pairs: --showing or --hidden, followed by a name.
    checker.start(g_python, QStringList{g_checker, QString::number(QApplication::applicationPid()),
                                        window->windowTitle()} +
                                expectations);
    loop.exec();
    if (checker.state() != QProcess::NotRunning) {
        checker.kill();
        // kill() does not wait; the process has to be gone before the QProcess is destroyed at the
        // end of this function.
        checker.waitForFinished();
        fault(QStringLiteral("the checker did not finish reading ") + window->windowTitle());
    } else if (checker.exitStatus() != QProcess::NormalExit || checker.exitCode() != 0) {
        fault(QStringLiteral("faults in ") + window->windowTitle());
    }
}

} // namespace

// Goes through one session in a temporary folder, reading each window while it is open. The exit
// code is 0 when all went well, 1 after a fault, 2 for wrong arguments and 77 for a skipped run,
// which is the Automake convention.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PYTHON CHECKER\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != QLatin1String("1")) {
        std::puts("Accessibility check skipped: run it through run-with-atspi.sh");
        return 77;
    }
    g_python = QString::fromLocal8Bit(argv[1]);
    g_checker = QString::fromLocal8Bit(argv[2]);
    // Comes before the program's own objects are made, so that their standard paths lead to Qt's
    // test locations and not to the person's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    tessaro::test::standTheProgramClock();
    // Windows come and go during the run; closing the last visible one must not make Qt quit the
    // application.
    QApplication::setQuitOnLastWindowClosed(false);
    FocusRing::install();

    // The folder, state, dialogs and shell are declared before form and so outlive it, as locals
    // are destroyed in reverse order.
    QTemporaryDir dir;
    AppState state;
    state.programFolder = dir.path();
    const QString bible = dir.filePath(QStringLiteral("Bible"));
    // The numbers 1 and 21 return in the menu items looked for below, which begin with "1-" and
    // "21-".
    test::makeDatabase(bible, {test::qa("1", "Capital of France?", "Paris"),
                               test::qa("21", "Capital of Spain?", "Madrid")});
    // Written before the form loads, since it names the selected database.
    test::writeBytes(dir.filePath(QStringLiteral("path.inf")), bible.toUtf8() + "\r\n");
    ScriptedDialogs dialogs;
    dialogs.onUnexpected([](const QString& what) { fault(QStringLiteral("a box: ") + what); });
    RecordingShell shell;

    Form1 form(state, dialogs, shell);
    // Without a loaded main window there is nothing further to read, so this fault ends the run at
    // once.
    if (!form.load(nullptr)) {
        fault(QStringLiteral("the main window did not load"));
        return 1;
    }
    state.quickTutorHelp = false;
    form.tutorOption()->setChecked(false);
    form.show();
    // The topic menus' items take their captions, padded names and all, as the menus open;
    // the names are read at the window's activation.
    if (!QTest::qWaitForWindowActive(&form))
        fault(QStringLiteral("the main window was not activated"));
    for (int which : {0, 1})
        form.topicMenu(which)->beforeOpen();
    // The menus are prepared but not opened, so their items must have their names and yet count as
    // hidden.
    check(&form, {QStringLiteral("--hidden"), QStringLiteral("1-") + test::topicName(1),
                  QStringLiteral("--hidden"), QStringLiteral("21-") + test::topicName(21)});

    form.startQuiz(QuizSelection::of(QuizSelection::Kind::Random));
    Form2* quiz = form.quizWindow();
    // "SAY ANSWER TO YOURSELF:" flashes as the quiz opens; read once it stands still.
    if (quiz && !QTest::qWaitFor([quiz] {
            return !quiz->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive();
        }))
        fault(QStringLiteral("the label kept flashing"));
    // The question phase: the prompt and the See Answer button are up, and the question about
    // knowing the answer must not be showing yet.
    check(quiz, {QStringLiteral("--showing"), QStringLiteral("SAY ANSWER TO YOURSELF:"),
                 QStringLiteral("--hidden"), QStringLiteral("DID YOU KNOW THE ANSWER?"),
                 QStringLiteral("--showing"), QStringLiteral("See Answer")});
    if (quiz) {
        // The recall aids added to the question phase, with the recital under way.
        quiz->findChild<QPushButton*>(QStringLiteral("Recite"))->click();
        check(quiz, {QStringLiteral("--showing"), QStringLiteral("First letters"),
                     QStringLiteral("--showing"), QStringLiteral("Recite by typing"),
                     QStringLiteral("--showing"), QStringLiteral("Answer aid"),
                     QStringLiteral("--showing"), QStringLiteral("Recital"),
                     QStringLiteral("--showing"), QStringLiteral("Recite the whole text")});
        // The same window passes to its answer phase, so the expectations turn round: the prompt,
        // the button and the recall aids must now be hidden.
        quiz->findChild<QPushButton*>(QStringLiteral("SeeAnswer"))->click();
        check(quiz, {QStringLiteral("--showing"), QStringLiteral("DID YOU KNOW THE ANSWER?"),
                     QStringLiteral("--hidden"), QStringLiteral("SAY ANSWER TO YOURSELF:"),
                     QStringLiteral("--hidden"), QStringLiteral("See Answer"),
                     QStringLiteral("--hidden"), QStringLiteral("First letters"),
                     QStringLiteral("--hidden"), QStringLiteral("Recital")});
        quiz->findChild<QPushButton*>(QStringLiteral("Exit1"))->click();
        // The quiz is over once the form has let go of its window and is visible again; the help
        // is opened only after that.
        if (!QTest::qWaitFor([&form] { return !form.quizWindow() && form.isVisible(); }))
            fault(QStringLiteral("the quiz did not end"));
    }

    // The help window: its page and its buttons.
    QDir().mkpath(dir.filePath(QStringLiteral("help")));
    // One page that links to itself is enough; it has to be on disk before the help is opened.
    test::writeBytes(dir.filePath(QStringLiteral("help/index.html")),
                     "<html><body><h1>Table of Contents</h1><a href=\"index.html\">Contents</a>"
                     "</body></html>");
    form.openHelp();
    if (!form.helpWindow())
        fault(QStringLiteral("the help did not open"));
    check(form.helpWindow(), {QStringLiteral("--showing"), QStringLiteral("Help page"),
                              QStringLiteral("--showing"), QStringLiteral("Back")});
    if (form.helpWindow())
        form.helpWindow()->close();

    // The database screen runs its own modal loop; it is read from inside it, and so is the
    // name window it opens.
    QTimer::singleShot(0, &form, [&form] {
        // This runs inside openDatabaseScreen(), which returns only when the screen closes. The
        // timer is therefore set before that call and fires once the modal loop turns.
        FileForm* screen = form.databaseScreen();
        // Called before the null test, so that a missing screen is counted as a fault.
        check(screen, {QStringLiteral("--showing"), QStringLiteral("Drives")});
        if (!screen)
            return;
        // The same arrangement one level deeper: the click below does not return while the name
        // window is open, so its reader must be waiting beforehand.
        QTimer::singleShot(0, screen, [] {
            QWidget* name = QApplication::activeModalWidget();
            // If the name window did not open, the active modal widget may be another window, so
            // its object name is tested too.
            if (!name || name->objectName() != QLatin1String("inputname")) {
                fault(QStringLiteral("the name window did not open"));
                return;
            }
            check(name, {QStringLiteral("--showing"), QStringLiteral("Name of the new database")});
            // Ends the name window's loop, which lets click() return and the screen be closed;
            // otherwise the run would stay here. The cast relies on the object name tested above.
            static_cast<QDialog*>(name)->reject();
        });
        screen->findChild<QPushButton*>(QStringLiteral("NewAircraftType"))->click();
        screen->close();
    });
    // Returns after the function above has closed the screen, so its faults are counted before the
    // result is printed.
    form.openDatabaseScreen();

    std::printf("%s\n", g_faults ? "Accessibility check: FAILED" : "Accessibility check: passed");
    return g_faults ? 1 : 0;
}
