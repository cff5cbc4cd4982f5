// The windows the main window opens, driven on a real X server with a window manager: real
// clicks and keys through the X server, real focus, real frames.
#include "app/Aboutfrm.h"
#include "app/Form1.h"
#include "app/RedefineFrm.h"
#include "base/FileIo.h"
#include "manage/FileForm.h"
#include "manage/ListWidgets.h"
#include "manage/inputname.h"
#include "net/SelectBBS.h"
#include "platform/Geometry.h"
#include "platform/PrinterChoice.h"
#include "platform/QtDialogs.h"
#include "platform/Shell.h"
#include "print/PrntFilesfrm.h"
#include "print/TstMkrfrm.h"
#include "quiz/Form2.h"
#include "state/ProgramFiles.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"
#include "x11/X11Support.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace tessaro;

namespace {

// Sets up a temporary program folder with two databases and a loaded, focused main window, then
// lets the tests drive the windows opened from it. A test mostly opens a window through
// inWindow(), which runs the test's script inside that window's event loop, and then checks with
// expectMainWindowBack() that control has returned. Message boxes are handled apart from the
// scripts by boxes, whose list seen grows through the whole test, so expected counts are totals
// and not new boxes. The databases on disk, state and form are shared by the helpers and the
// tests, and SetUp() must have filled the folder before form loads.
class WindowsX11 : public ::testing::Test
{
protected:
    // Holds the databases and path.inf and is deleted with its contents when the fixture goes. As
    // the first member it is destroyed last, after everything that uses files in it.
    QTemporaryDir dir;
    AppState state;
    QtDialogs dialogs;
    RecordingShell shell;
    // Built from references to state, dialogs and shell, so it is declared after them, and
    // TearDown() destroys it while all three still exist.
    std::unique_ptr<Form1> form;
    test::BoxClicker boxes;
    QString bible;
    QString psalms;

    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown(), so
    // TearDown() has to cope with a form that was never made or never shown.
    void SetUp() override
    {
        state.programFolder = dir.path();
        bible = dir.filePath(QStringLiteral("Bible"));
        psalms = dir.filePath(QStringLiteral("Psalms"));
        // Bible gets two questions, on topics 1 and 21, and Psalms just one. The different counts
        // let a test tell from a menu text such as "All 1 Questions" which database is selected.
        test::makeDatabase(bible, {test::qa("1", "q1", "a1"), test::qa("21", "q2", "a2")});
        test::makeDatabase(psalms, {test::qa("1", "p1", "a1")});
        // path.inf names the selected database by its full path on a line ending in CR LF. It must
        // exist before load(), because the tests count on Bible being selected from the start.
        test::writeBytes(dir.filePath(QStringLiteral("path.inf")), bible.toUtf8() + "\r\n");
        form = std::make_unique<Form1>(state, dialogs, shell);
        ASSERT_TRUE(form->load(nullptr));
        // The help setting is turned off both in state and in the menu option, before the window
        // is shown, so that the two agree.
        state.quickTutorHelp = false;
        form->tutorOption()->setChecked(false);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(test::waitForFocus(form.get()));
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave a menu open. An open popup grabs the
        // mouse and keyboard, so it is closed before the window that owns it is destroyed.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        form.reset();
    }

    // Looks through all descendants of window for a push button with this object name. A missing
    // one is recorded as a failure without stopping the test, and the caller gets null.
    QPushButton* button(QWidget* window, const char* name)
    {
        auto* b = window->findChild<QPushButton*>(QLatin1String(name));
        EXPECT_TRUE(b) << name;
        return b;
    }

    // Opens a window of class W with open() and runs script inside that window's own event
    // loop. A window the script leaves open is a failure and is closed.
    template <class W>
    void inWindow(const std::function<void()>& open, const std::function<void(W*)>& script)
    {
        // The watcher is set up before open() runs, because opening a modal window may not return
        // until that window has closed. Set up afterwards, it would have no chance to run the
        // script and the test would hang in the window's loop.
        test::WhenShown when([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
                             [&](QWidget* w) {
                                 script(static_cast<W*>(w));
                                 if (w->isVisible()) {
                                     ADD_FAILURE() << "the window stayed open";
                                     // An ASSERT that fails inside a script leaves just the
                                     // script's lambda, so the window can still be open here.
                                     // Rejecting it ends its event loop and lets open() return.
                                     // The cast means that W must be a QDialog.
                                     static_cast<QDialog*>(w)->reject();
                                 }
                             });
        open();
        // Covers windows that appear only after open() has returned. The ASSERT leaves inWindow()
        // alone: the calling test runs on, with the failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return when.done; }, 10000)) << "never opened";
    }

    // A real click on a menu title, then on one of its items.
    std::function<void()> menuItem(QMenu* menu, const QString& text)
    {
        // The returned function is run later, by inWindow(), so it keeps its own copies of the
        // menu pointer and the text and does not refer to this call's arguments.
        return [this, menu, text] {
            QMenuBar* bar = form->menuBar();
            ASSERT_TRUE(test::realClick(bar, bar->actionGeometry(menu->menuAction()).center()));
            ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000));
            QTest::qWait(50); // the menu's first paint and mouse grab
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    // actionGeometry() is relative to the menu, and so is the point given to
                    // realClick(). Returning at the first match means that the failure below is
                    // reached just when no item has exactly this text, ampersand included.
                    test::realClick(menu, menu->actionGeometry(a).center());
                    return;
                }
            ADD_FAILURE() << "no item " << text.toStdString();
        };
    }

    // Finds the menu by its title as stored, with the "&" that marks its access key. Gives null if
    // no title matches.
    QMenu* helpMenu() const
    {
        for (QAction* a : form->menuBar()->actions())
            if (a->text() == QLatin1String("&Help"))
                return a->menu();
        return nullptr;
    }

    // The main window is back on the screen with the focus.
    void expectMainWindowBack()
    {
        EXPECT_TRUE(test::waitForFocus(form.get()));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(test::visibleOnScreen(form.get()));
    }

    // count message boxes have been answered and window is the modal one again.
    bool answered(qsizetype count, QWidget* window)
    {
        // Waits up to 5 seconds and returns false if either condition is still unmet. The count
        // alone is not enough: while a box is open, it is the active modal widget and would take
        // the next key or click. The comparison is "at least", so tests that allow no extra box
        // check the exact size themselves.
        return QTest::qWaitFor(
            [&] {
                return boxes.seen.size() >= count && QApplication::activeModalWidget() == window;
            },
            5000);
    }

    // The window's frame, as the window manager drew it, title bar included, is centred on
    // the screen and then lowered by below pixels.
    void expectCentredFrame(QWidget* w, int below = 0)
    {
        // Keeps handling events meanwhile, so the move can also reach Qt before the frame is
        // measured.
        QTest::qWait(100); // the window manager's last move
        const QRect screen = w->screen()->geometry();
        const QRect frame = test::frameOnScreen(w);
        EXPECT_GT(frame.height(), w->height()) << "a title bar";
        // On a screen 1280 pixels wide, a frame of 400 belongs at (1280 - 400) / 2 = 440. The
        // division drops half a pixel when the difference is odd, and the tolerance of 1 allows
        // for that. The whole screen is used, not the area left free by panels.
        EXPECT_NEAR(frame.left(), screen.x() + (screen.width() - frame.width()) / 2, 1);
        EXPECT_NEAR(frame.top(), screen.y() + (screen.height() - frame.height()) / 2 + below, 1);
    }

    // Modal over the main window, which stays on the screen behind it.
    void expectModalOverMainWindow(QWidget* w)
    {
        ASSERT_TRUE(test::waitForFocus(w));
        EXPECT_EQ(QApplication::activeModalWidget(), w);
        // The transient parent is what tells the window manager to keep this window above the main
        // one. The native window handles compared here exist only once the windows have been
        // created on the screen, so the wait for focus comes first.
        EXPECT_EQ(w->windowHandle()->transientParent(), form->windowHandle());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->windowHandle()->isExposed());
    }
};

QString selectCaption(const QString& name)
{
    // For "BIBLE" the result ends in "{SELECTED DATABASE = BIBLE}". The name is used as given, so
    // callers pass it in the capitals the button shows, not as the folder is spelled.
    return QStringLiteral("Select / Create / Download Databases - {SELECTED DATABASE = ") + name +
           QStringLiteral("}");
}

} // namespace

TEST_F(WindowsX11, DatabaseScreenSelectsWithTheMouseAndEnterThenEscReturns)
{
    QPushButton* select = button(form.get(), "SelectAircraft");
    EXPECT_EQ(select->text(), selectCaption(QStringLiteral("BIBLE")));
    // A QPointer turns null if its window is deleted. Checking it at the end proves that the
    // screen was hidden and still exists.
    QPointer<FileForm> screen;
    inWindow<FileForm>([&] { test::realClick(select); },
                       [&](FileForm* w) {
                           screen = w;
                           EXPECT_FALSE(form->isVisible());
                           EXPECT_FALSE(test::visibleOnScreen(form.get()));
                           ASSERT_TRUE(test::waitForFocus(w));
                           FolderList* list = w->folderList();
                           ASSERT_EQ(list->openFolder(), dir.path());
                           ASSERT_EQ(list->currentRow(), list->rowOf(bible));

                           // Enter acts on the open folder, never on the highlighted line.
                           EXPECT_EQ(test::realKey(XK_Down), list);
                           // The highlight is now on Psalms while the open folder is still the
                           // program folder. This difference is what lets the Enter below show
                           // which of the two it acts on.
                           ASSERT_EQ(list->currentRow(), list->rowOf(psalms));
                           EXPECT_EQ(test::realKey(XK_Return), list);
                           // Gives a message box time to appear, since checking at once could pass
                           // before a wrong selection had shown its box.
                           QTest::qWait(100);
                           EXPECT_TRUE(boxes.seen.isEmpty());
                           EXPECT_EQ(list->openFolder(), dir.path());
                           EXPECT_EQ(state.selectedDatabasePath, bible);
                           EXPECT_TRUE(w->isVisible());

                           // A double-click selects; Enter then selects the open folder again.
                           const QRect line = list->visualItemRect(list->currentItem());
                           ASSERT_TRUE(test::realDoubleClick(list->viewport(), line.center()));
                           // The selection is announced by a box. Waiting until w is modal again
                           // also makes sure that the next Enter goes to the list and not to that
                           // box.
                           ASSERT_TRUE(answered(1, w));
                           EXPECT_EQ(list->openFolder(), psalms);
                           EXPECT_EQ(state.selectedDatabasePath, psalms);
                           ASSERT_TRUE(test::waitForFocus(w));
                           EXPECT_EQ(test::realKey(XK_Return), list);
                           EXPECT_TRUE(answered(2, w));
                           ASSERT_TRUE(test::waitForFocus(w));
                           EXPECT_EQ(test::realKey(XK_Escape), list);
                       });
    expectMainWindowBack();
    EXPECT_EQ(select->text(), selectCaption(QStringLiteral("PSALMS")));
    QMenu* tm = form->testingMenu();
    QMenuBar* bar = form->menuBar();
    ASSERT_TRUE(test::realClick(bar, bar->actionGeometry(tm->menuAction()).center()));
    ASSERT_TRUE(QTest::qWaitFor([tm] { return tm->isVisible(); }, 3000));
    // Psalms holds a single question, so the 1 shows that the menu now counts the newly selected
    // database; Bible would give 2.
    EXPECT_EQ(form->tmItem(0)->text(), QStringLiteral("All Topics - &All 1 Questions"));
    test::realKey(XK_Escape);
    // The selection is kept on disk in the same form SetUp() wrote, full path and CR LF, so that
    // the next start finds Psalms.
    EXPECT_EQ(test::readBytes(dir.filePath(QStringLiteral("path.inf"))), psalms.toUtf8() + "\r\n");
    EXPECT_EQ(boxes.seen.size(), 2);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isVisible());
}

// Leaves the screen by two routes, Esc on a button and the window manager's close, and checks
// after both that the same window object is kept and that the selection has not changed.
TEST_F(WindowsX11, DatabaseScreenEscWithAButtonFocusedAndTheWindowManagerCloseOnlyHide)
{
    QPushButton* select = button(form.get(), "SelectAircraft");
    QPointer<FileForm> screen;
    inWindow<FileForm>([&] { test::realClick(select); },
                       [&](FileForm* w) {
                           screen = w;
                           ASSERT_TRUE(test::waitForFocus(w));
                           // Tab on to the first of the buttons; Esc there still returns.
                           for (int i = 0; i < 6 && !qobject_cast<QPushButton*>(w->focusWidget());
                                ++i)
                               test::realKey(XK_Tab);
                           // The loop above gives up after six Tabs, so a focus chain that reaches
                           // no button fails here instead of running for ever.
                           auto* focused = qobject_cast<QPushButton*>(w->focusWidget());
                           ASSERT_TRUE(focused);
                           EXPECT_EQ(test::realKey(XK_Escape), focused);
                       });
    expectMainWindowBack();
    EXPECT_TRUE(boxes.seen.isEmpty());

    inWindow<FileForm>(
        [&] { test::realClick(select); },
        [&](FileForm* w) {
            EXPECT_EQ(w, screen.data()) << "created once";
            ASSERT_TRUE(test::waitForFocus(w));
            // The main window is hidden: a minimised screen would leave no
            // window, so it comes straight back.
            test::windowManagerMinimise(w);
            // The minimised state has to be seen first. Without this wait, the next check could
            // pass before the window manager had acted on the request at all.
            EXPECT_TRUE(QTest::qWaitFor([w] { return w->isMinimized(); }, 1000));
            EXPECT_TRUE(QTest::qWaitFor(
                [w] { return !w->isMinimized() && test::visibleOnScreen(w); }, 3000));
            ASSERT_TRUE(test::waitForFocus(w));
            test::windowManagerClose(w);
            EXPECT_TRUE(QTest::qWaitFor([w] { return !w->isVisible(); }, 3000));
        });
    expectMainWindowBack();
    ASSERT_TRUE(screen);
    EXPECT_EQ(form->databaseScreen(), screen.data());
    EXPECT_EQ(state.selectedDatabasePath, bible);
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(WindowsX11, BackFromTheDatabaseScreenToAVanishedDatabaseWarnsOnce)
{
    inWindow<FileForm>([&] { test::realClick(button(form.get(), "SelectAircraft")); },
                       [&](FileForm* w) {
                           ASSERT_TRUE(test::waitForFocus(w));
                           // The file vanishes while the database screen is open, so it is the
                           // return to the main window that has to notice it.
                           ASSERT_TRUE(QFile::remove(bible + QStringLiteral("/datafile.dat")));
                           test::realKey(XK_Escape);
                       });
    ASSERT_TRUE(boxes.waitFor(1));
    expectMainWindowBack();
    QTest::qWait(300); // any late activation the window manager sends
    // An exact count, taken after the extra wait: a warning raised again by a second activation of
    // the main window would make it 2.
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("No Selected Database"));
    EXPECT_EQ(boxes.seen[0].text,
              QStringLiteral("No database is selected. Click on \"Select/Create/Download "
                             "Databases\" below to select an available database for study."));
}

// Checks the same window from two openers. The opener must be off the screen while the window is
// open and back with the focus afterwards.
TEST_F(WindowsX11, InternetServicesWindowHidesTheWindowThatOpensIt)
{
    inWindow<SelectBBS>([&] { test::realClick(button(form.get(), "Command3")); },
                        [&](SelectBBS* w) {
                            ASSERT_TRUE(test::waitForFocus(w));
                            EXPECT_FALSE(form->isVisible());
                            EXPECT_FALSE(test::visibleOnScreen(form.get()));
                            expectCentredFrame(w);
                            test::realKey(XK_Escape);
                        });
    expectMainWindowBack();

    // From the database screen, which leaves the screen meanwhile and comes back after.
    inWindow<FileForm>(
        [&] { test::realClick(button(form.get(), "SelectAircraft")); },
        [&](FileForm* screen) {
            ASSERT_TRUE(test::waitForFocus(screen));
            // Taken before the screen is hidden, to check below that its frame, mapped again, lies
            // wholly within the desktop.
            const QRect desktop = screen->screen()->geometry();
            // A nested use: the inner script runs while the outer one is still waiting in this
            // call, so the lines after it run once the inner window has closed and the database
            // screen is coming back.
            inWindow<SelectBBS>([&] { test::realClick(button(screen, "Command1")); },
                                [&](SelectBBS* w) {
                                    ASSERT_TRUE(test::waitForFocus(w));
                                    EXPECT_FALSE(form->isVisible());
                                    EXPECT_FALSE(test::visibleOnScreen(screen));
                                    test::realKey(XK_Escape);
                                });
            ASSERT_TRUE(answered(1, screen)); // the database may have been downloaded
            // Mapped again by the window manager, which may take a moment.
            EXPECT_TRUE(QTest::qWaitFor([&] { return test::visibleOnScreen(screen); }, 3000));
            EXPECT_TRUE(desktop.contains(test::frameOnScreen(screen)));
            ASSERT_TRUE(test::waitForFocus(screen));
            test::realKey(XK_Escape);
        });
    expectMainWindowBack();
}

TEST_F(WindowsX11, RenameWindowEnterMovesOnAndEscapeKeepsWhatWasTyped)
{
    QMenu* sys = form->topicMenu(0);
    const QString rename = QStringLiteral("&Rename these Topics");
    // The file's exact bytes, to prove after Cancel that nothing at all was written, not just that
    // the names look the same.
    const QByteArray before = test::readBytes(state.datafilePath());

    // Enter walks the boxes in order and never closes, nor does Escape; Cancel drops what was
    // typed.
    inWindow<RedefineFrm>(menuItem(sys, rename), [&](RedefineFrm* w) {
        expectModalOverMainWindow(w);
        expectCentredFrame(w);
        ASSERT_EQ(w->focusWidget(), w->textBox(0));
        // End drops any selection and puts the cursor after the name. Without it, the typed letter
        // could replace a selected name instead of extending it.
        test::realKey(XK_End);
        test::realType(QStringLiteral("x"));
        EXPECT_EQ(w->textBox(0)->text(), test::topicName(1) + QStringLiteral("x"));
        // The box that receives each Enter must be the one for that row, so the focus has moved on
        // by exactly one every time. The Enter at row 19, in the last box, takes it to the Done
        // button.
        for (int row = 0; row < 20; ++row) {
            EXPECT_EQ(test::realKey(XK_Return), w->textBox(row)) << row;
            ASSERT_TRUE(w->isVisible()) << row;
        }
        QPushButton* done = button(w, "Done");
        QPushButton* cancel = button(w, "Cancel");
        EXPECT_EQ(w->focusWidget(), done);
        // Tab goes from Done to Cancel and round to the first box. This closes the circle that
        // Shift+Tab relies on below to get from the first box back to Cancel.
        EXPECT_EQ(test::realKey(XK_Tab), done);
        EXPECT_EQ(w->focusWidget(), cancel);
        EXPECT_EQ(test::realKey(XK_Tab), cancel);
        EXPECT_EQ(w->focusWidget(), w->textBox(0));
        EXPECT_EQ(test::realKey(XK_Escape), w->textBox(0));
        // Time for a close to take effect, so that the check for a still open window means
        // something.
        QTest::qWait(100);
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->textBox(0)->text(), test::topicName(1) + QStringLiteral("x"));
        test::realKey(XK_Tab, {XK_Shift_L});
        ASSERT_EQ(w->focusWidget(), cancel);
        EXPECT_EQ(test::realKey(XK_Return), cancel);
    });
    expectMainWindowBack();
    // Both copies of the names have to be untouched, the one in the file and the one in memory.
    EXPECT_EQ(test::readBytes(state.datafilePath()), before);
    EXPECT_EQ(state.topicNamesA[0].trimmed(), test::topicName(1));

    // Enter on Ok, reached by Enter from the last box, saves the names.
    inWindow<RedefineFrm>(menuItem(sys, rename), [&](RedefineFrm* w) {
        ASSERT_TRUE(test::waitForFocus(w));
        test::realKey(XK_End);
        test::realType(QStringLiteral("Y"));
        // Twenty Enters bring the focus from the first box to the Done button with the window
        // still open. The twenty-first, on the button, saves and closes.
        for (int row = 0; row < 20; ++row)
            test::realKey(XK_Return);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(test::realKey(XK_Return), button(w, "Done"));
    });
    expectMainWindowBack();
    EXPECT_EQ(state.topicNamesA[0].trimmed(), test::topicName(1) + QStringLiteral("Y"));
    EXPECT_TRUE(boxes.seen.isEmpty());
    // The menu shows the new name; the file holds it.
    QMenuBar* bar = form->menuBar();
    ASSERT_TRUE(test::realClick(bar, bar->actionGeometry(sys->menuAction()).center()));
    ASSERT_TRUE(QTest::qWaitFor([sys] { return sys->isVisible(); }, 3000));
    // The item is the access digit, a hyphen and the name, so topic 1 appears as "&1-" followed by
    // the changed name. The text is trimmed before comparing, so blanks round it do not count.
    EXPECT_EQ(form->topicItem(0, 0)->text().trimmed(),
              QStringLiteral("&1-") + test::topicName(1) + QStringLiteral("Y"));
    test::realKey(XK_Escape);
    EXPECT_TRUE(QTest::qWaitFor([sys] { return !sys->isVisible(); }, 3000));
    EXPECT_TRUE(
        test::readBytes(state.datafilePath()).contains((test::topicName(1) + "Y").toLatin1()));
}

TEST_F(WindowsX11, AboutBoxIsModalCentredAndClosesOnEnterAndEscape)
{
    // The box is opened afresh for each key. Nothing after the key needs checking here, because
    // inWindow() reports a window that is still visible when its script ends.
    for (unsigned long key : {XK_Return, XK_Escape}) {
        inWindow<Aboutfrm>(menuItem(helpMenu(), QStringLiteral("&About Tessaro")),
                           [&](Aboutfrm* w) {
                               expectModalOverMainWindow(w);
                               expectCentredFrame(w);
                               test::realKey(key);
                           });
        expectMainWindowBack();
    }
}

TEST_F(WindowsX11, TestMakerAndPrintWindowsAreModalAndPlacedWithTheirFrames)
{
    QMenu* tm = form->testingMenu();
    // TestMaker: 415 twips below the centre; Enter is CLOSE, and so is Escape.
    for (unsigned long key : {XK_Return, XK_Escape}) {
        inWindow<TstMkrfrm>(menuItem(tm, QStringLiteral("&TestMaker...")), [&](TstMkrfrm* w) {
            expectModalOverMainWindow(w);
            // A twip is 1/1440 inch, so at 96 dots per inch 15 twips make a pixel and 415 come to
            // about 27.7. The one-pixel tolerance of expectCentredFrame() takes up the rounding.
            expectCentredFrame(w, twipsToPixels(415));
            test::realKey(key);
        });
        expectMainWindowBack();
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << "nothing printed";

    inWindow<PrntFilesfrm>(menuItem(tm, QStringLiteral("&Print Questions...")),
                           [&](PrntFilesfrm* w) {
                               expectModalOverMainWindow(w);
                               expectCentredFrame(w);
                               test::realKey(XK_Escape);
                           });
    expectMainWindowBack();
    EXPECT_TRUE(boxes.seen.isEmpty());
}

namespace {

// Writes as slow as on a slow stick, so a copy of a few MB lasts long enough to be cancelled
// by hand. Everything else is the real disk.
class SlowWrites : public FileIo
{
public:
    // The delay is per call, so a copy lasts in proportion to the number of writes it is split
    // into. The real write still happens and its result is passed on unchanged.
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        QThread::msleep(10);
        return FileIo::write(fd, data, size);
    }
};

// Counts the paints a progress bar gets.
class PaintCounter : public QObject
{
public:
    // A filter on the application object sees events before the widgets they are meant for, so
    // bars that do not exist yet are counted too, with no need to find them first.
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints{0};
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && qobject_cast<QProgressBar*>(watched))
            ++paints;
        // False lets the event go on to its receiver. True would swallow it, and the bar would not
        // paint at all.
        return false;
    }
};

} // namespace

TEST_F(WindowsX11, CopyCancelledWithTheMouseWhileTheWindowsPaintLeavesNothing)
{
    // The empty database that new ones are copied from, large enough for a progress window.
    const qint64 size = qint64(64) << 20;
    {
        QFile templ(state.programFile(QStringLiteral("datafile.exp")));
        ASSERT_TRUE(templ.open(QIODevice::WriteOnly));
        // Sets the length to 67,108,864 bytes without the test having to write them. The inner
        // block closes the file before the copy reads it.
        ASSERT_TRUE(templ.resize(size));
    }
    // Listed after the template is made, so the template is part of the expected contents and
    // anything more at the end is something the copy left behind.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    SlowWrites io;
    // Built directly, not through the main window's button, so that its file work goes through io.
    // It is a local with form as parent: it is destroyed at the end of the test, before TearDown()
    // deletes form, and io, declared earlier, outlives it.
    FileForm screen(state, dialogs, VolumeSource::system(), io, form.get());
    screen.show();
    ASSERT_TRUE(test::waitForFocus(&screen));

    // Must be waiting before the button is clicked, as it supplies the new database's name that
    // the copy needs to start.
    test::WhenShown name([](QWidget* w) { return qobject_cast<inputname*>(w) != nullptr; },
                         [this](QWidget* w) {
                             ASSERT_TRUE(test::waitForFocus(w));
                             expectCentredFrame(w);
                             test::realType(QStringLiteral("big"));
                             test::realKey(XK_Return);
                         });
    PaintCounter painted;
    QPointer<QProgressDialog> progress;
    int paintsAtStart = 0, valueAtStart = 0, paintsAtClick = 0, valueAtClick = 0;
    bool busyAtClick = false;
    QTimer watch;
    watch.setInterval(10);
    // Works in two stages on a 10 ms timer. First it waits for the progress window to be really
    // exposed and notes the starting paint count and value; then, once the value reaches 250, it
    // notes both again and clicks Cancel.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!progress) {
            auto* p = screen.findChild<QProgressDialog*>(QStringLiteral("LongWork"));
            if (p && p->isVisible() && p->windowHandle()->isExposed()) {
                progress = p;
                paintsAtStart = painted.paints;
                valueAtStart = p->value();
            }
        } else if (!valueAtClick && progress->value() >= 250) {
            // Stopped before the click, since handling the click can let the timer fire again. The
            // test on valueAtClick also keeps the second stage from running twice.
            watch.stop();
            paintsAtClick = painted.paints;
            valueAtClick = progress->value();
            // overrideCursor() is null when no override is set, so it is tested before its shape
            // is read.
            busyAtClick = QApplication::overrideCursor() &&
                          QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            QPushButton* cancel = progress->findChild<QPushButton*>();
            ASSERT_TRUE(cancel);
            test::realClick(cancel);
        }
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    test::realClick(button(&screen, "NewAircraftType"));
    // The pointer is null both before the watch has found the window and after the window is
    // deleted. It is the check of valueAtClick below that proves the copy was seen running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress; }, 10000));

    EXPECT_TRUE(name.done);
    EXPECT_GE(valueAtClick, 250) << "the copy was cancelled by the click";
    // The bar is expected to end at 1000, so a value from 250 to 999 means that the click landed
    // while the copy was under way, after at least a quarter of it.
    EXPECT_LT(valueAtClick, 1000);
    EXPECT_GT(valueAtClick, valueAtStart);
    EXPECT_GE(paintsAtClick - paintsAtStart, 2) << "the bar painted while the copy ran";
    EXPECT_TRUE(busyAtClick);
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_TRUE(boxes.waitFor(1));
    EXPECT_EQ(boxes.seen[0].text, "The copy was cancelled: no new database was made.")
        << "no success, no failure message";
    // The same names as before the copy: neither a finished "big" nor a partly written one may
    // remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_TRUE(screen.isVisible());
    screen.hide();
}

namespace {

// A phase of a copy that reports nothing for a long time, as the rename and folder flush of a
// large file on a slow disk do.
class SlowRename : public FileIo
{
public:
    // Both forms of rename are slowed alike, so the silent phase lasts a second and a half
    // whichever of them the copy uses.
    int rename(const char* from, const char* to) override
    {
        QThread::msleep(1500);
        return FileIo::rename(from, to);
    }
    int renameNoReplace(const char* from, const char* to) override
    {
        QThread::msleep(1500);
        return FileIo::renameNoReplace(from, to);
    }
};

} // namespace

TEST_F(WindowsX11, WindowsRepaintAtOnceWhenUncoveredThroughoutALongCopy)
{
    // A template of a few hundred MB, and a rename that takes a second and a half: a phase
    // with no progress to report.
    {
        QFile templ(state.programFile(QStringLiteral("datafile.exp")));
        ASSERT_TRUE(templ.open(QIODevice::WriteOnly));
        // 300 << 20 is 314,572,800 bytes. The shift is done in 64 bits, as the type of the
        // template sizes used in these tests.
        ASSERT_TRUE(templ.resize(qint64(300) << 20));
    }
    SlowRename io;
    FileForm screen(state, dialogs, VolumeSource::system(), io, form.get());
    screen.show();
    ASSERT_TRUE(test::waitForFocus(&screen));
    test::WhenShown name([](QWidget* w) { return qobject_cast<inputname*>(w) != nullptr; },
                         [](QWidget* w) {
                             ASSERT_TRUE(test::waitForFocus(w));
                             test::realType(QStringLiteral("big"));
                             test::realKey(XK_Return);
                         });
    // A part of the database screen away from where the progress window shows.
    test::Uncoverer uncover(QRect(screen.mapToGlobal(QPoint(10, 10)), QSize(120, 60)));
    QPointer<QProgressDialog> progress;
    // Needed because progress is null both before the progress window is found and after it is
    // gone. With this flag, the wait below can tell "not yet" from "over".
    bool started = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!started) {
            auto* p = screen.findChild<QProgressDialog*>(QStringLiteral("LongWork"));
            if (p && p->isVisible()) {
                progress = p;
                started = true;
                // Measuring starts only when the progress window is up, so the latencies belong to
                // the copy and not to the typing of the name.
                uncover.start();
            }
        } else if (!progress) {
            watch.stop();
            uncover.stop();
        }
    });
    watch.start();
    test::realClick(button(&screen, "NewAircraftType"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started && !progress; }, 20000));
    // The wait above can end before the timer's next tick has seen the window go, so the
    // uncovering is stopped here as well, before its results are read.
    uncover.stop();
    ASSERT_TRUE(boxes.waitFor(1));

    ASSERT_TRUE(uncover.failure.isEmpty()) << uncover.failure.toStdString();
    EXPECT_GE(uncover.latencies.size(), 8u) << "the copy lasted through several uncoverings";
    for (std::size_t i = 0; i < uncover.latencies.size(); ++i) {
        // A negative latency stands for an uncovering with no repaint. It is checked on its own
        // because it would pass the upper limit of 100 below.
        EXPECT_GE(uncover.latencies[i], 0) << "uncovering " << i << " was never repainted";
        EXPECT_LT(uncover.latencies[i], 100) << "uncovering " << i;
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("big")));
    screen.hide();
}

TEST_F(WindowsX11, QuizWindowTabLeavesEveryTextBoxAndTheCloseButtonExits)
{
    test::realClick(button(form.get(), "Command1")); // random questions
    QPointer<Form2> quiz = form->quizWindow();
    ASSERT_TRUE(quiz);
    ASSERT_TRUE(test::waitForFocus(quiz));
    ASSERT_TRUE(test::realClick(button(quiz, "SeeAnswer")));
    auto* answer = quiz->findChild<QPlainTextEdit*>(QStringLiteral("Answer"));
    auto* question = quiz->findChild<QPlainTextEdit*>(QStringLiteral("Question"));
    auto* search = quiz->findChild<QLineEdit*>(QStringLiteral("Search"));
    ASSERT_TRUE(answer && question && search);
    ASSERT_TRUE(answer->isVisible());
    // The focus has to leave each box in both directions. A QPlainTextEdit by default types a tab
    // character on Tab, which would keep the focus and change the text.
    for (QWidget* box : std::initializer_list<QWidget*>{question, answer, search}) {
        ASSERT_TRUE(test::realClick(box, QPoint(10, 10)));
        ASSERT_TRUE(box->hasFocus()) << box->objectName().toStdString();
        EXPECT_EQ(test::realKey(XK_Tab), box);
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
        // The Tab above has moved the focus away, so the box is clicked again before Shift+Tab is
        // tried from it.
        ASSERT_TRUE(test::realClick(box, QPoint(10, 10)));
        EXPECT_EQ(test::realKey(XK_Tab, {XK_Shift_L}), box);
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
    }
    EXPECT_FALSE(answer->toPlainText().contains(QLatin1Char('\t')));
    EXPECT_FALSE(question->toPlainText().contains(QLatin1Char('\t')));

    // The window manager's close button ends the quiz as "Exit Quizzing" does: the score, then
    // the main window.
    test::windowManagerClose(quiz);
    ASSERT_TRUE(boxes.waitFor(1));
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Score"));
    // Closing may delete the window or just hide it. The null test comes first so that a deleted
    // one is not asked whether it is visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !quiz || !quiz->isVisible(); }, 3000));
    expectMainWindowBack();
}

TEST_F(WindowsX11, AfterANameIsRefusedTheDatabaseScreenTakesKeysAtOnce)
{
    inWindow<FileForm>(
        [&] { test::realClick(button(form.get(), "SelectAircraft")); },
        [&](FileForm* screen) {
            ASSERT_TRUE(test::waitForFocus(screen));
            test::WhenShown name([](QWidget* w) { return qobject_cast<inputname*>(w) != nullptr; },
                                 [](QWidget* w) {
                                     ASSERT_TRUE(test::waitForFocus(w));
                                     test::realKey(XK_space); // not allowed in a name
                                 });
            test::realClick(button(screen, "NewAircraftType"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return name.done; }, 5000));
            // One box answered and the database screen modal again: the name window must be gone
            // too, although the script typed just the refused character and did nothing to close
            // it.
            ASSERT_TRUE(answered(1, screen));
            EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Character Not Allowed"));
            // No click: the screen has the keyboard at once, and its Alt keys
            // act ("&Return to Main Screen").
            ASSERT_TRUE(test::waitForFocus(screen));
            // Any widget that received the key will do here. That the shortcut worked is shown by
            // the screen closing, on the next line.
            EXPECT_TRUE(test::realKey(XK_r, {XK_Alt_L}));
            EXPECT_TRUE(QTest::qWaitFor([screen] { return !screen->isVisible(); }, 2000));
        });
    expectMainWindowBack();
}

TEST_F(WindowsX11, TheOpenDriveListShowsEveryDriveReadablyTheHighlightedOneToo)
{
    FileForm screen(state, dialogs, form.get());
    screen.show();
    ASSERT_TRUE(test::waitForFocus(&screen));
    QComboBox* drives = screen.driveList();
    ASSERT_TRUE(test::realClick(drives));
    QAbstractItemView* view = drives->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 3000));
    // The pointer on each line in turn highlights it: white text on dark blue, never on a
    // light highlight, and the other lines stay white on black.
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QRect line = view->visualRect(view->model()->index(row, 0));
        // Moves the real pointer without a click, so the highlight follows from hovering alone.
        // The wait gives the list time to receive the move and repaint.
        QCursor::setPos(view->viewport()->mapToGlobal(line.center()));
        QTest::qWait(150);
        const QImage image = view->viewport()->grab().toImage();
        for (int other = 0; other < view->model()->rowCount(); ++other) {
            const QRect at = view->visualRect(view->model()->index(other, 0));
            // The background is read 4 pixels from the right edge at the line's middle height,
            // away from where its text begins.
            const QColor back = image.pixelColor(image.width() - 4, at.center().y());
            // Lightness runs from 0 to 255. A dark blue of (0, 0, 128) has 64 and passes, and its
            // blue is more than 60 above its red; black has a blue of 0, below the 40 allowed for
            // the other lines.
            EXPECT_LT(back.lightness(), 100)
                << "pointer on " << row << ", line " << other << " " << back.name().toStdString();
            // The line under the pointer is highlighted in blue, the others are black.
            if (other == row)
                EXPECT_GT(back.blue(), back.red() + 60) << row << " " << back.name().toStdString();
            else
                EXPECT_LT(back.blue(), 40)
                    << row << ", " << other << " " << back.name().toStdString();
        }
    }
    // Closes the open list first, so that no popup is left holding the mouse when the screen is
    // hidden.
    test::realKey(XK_Escape);
    screen.hide();
}

TEST_F(WindowsX11, AfterBackupCompleteTheDatabaseScreenTakesAltKeysAtOnce)
{
    inWindow<FileForm>(
        [&] { test::realClick(button(form.get(), "SelectAircraft")); },
        [&](FileForm* screen) {
            ASSERT_TRUE(test::waitForFocus(screen));
            // Recognised by object name, since it is watched for as a plain QWidget and no class
            // of its own is needed.
            test::WhenShown backup(
                [](QWidget* w) { return w->objectName() == QLatin1String("SelectBUMedia"); },
                [&](QWidget* w) {
                    ASSERT_TRUE(answered(1, w)); // the compatibility note
                    ASSERT_TRUE(test::waitForFocus(w));
                    test::realClick(button(w, "Command2")); // BACKUP FILE
                });
            test::realClick(button(screen, "BackupDataFile"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return backup.done; }, 5000));
            // The total is now 2: the note shown over the backup window was the first, and the
            // completion message is the second.
            ASSERT_TRUE(answered(2, screen));
            EXPECT_EQ(boxes.seen[1].text, QStringLiteral("Backup complete!"));
            // No click: Alt+R ("&Return to Main Screen") acts at once.
            ASSERT_TRUE(test::waitForFocus(screen));
            EXPECT_TRUE(test::realKey(XK_r, {XK_Alt_L}));
            EXPECT_TRUE(QTest::qWaitFor([screen] { return !screen->isVisible(); }, 2000));
        });
    expectMainWindowBack();
    // The backup lands in the program folder, which nobody changed in the backup window. Its name
    // is TRX followed by the database's name in capitals.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("TRXBIBLE.dat"))));
}

// Here Enter has two meanings: on a highlighted folder that is not open it opens it, and on the
// open one it starts the backup. In the database screen, by contrast, Enter leaves the highlighted
// folder unopened.
TEST_F(WindowsX11, ArrowAndEnterInTheBackupWindowOpenTheHighlightedFolderThenBackUpThere)
{
    inWindow<FileForm>(
        [&] { test::realClick(button(form.get(), "SelectAircraft")); },
        [&](FileForm* screen) {
            ASSERT_TRUE(test::waitForFocus(screen));
            test::WhenShown backup(
                [](QWidget* w) { return w->objectName() == QLatin1String("SelectBUMedia"); },
                [&](QWidget* w) {
                    ASSERT_TRUE(answered(1, w)); // the compatibility note
                    ASSERT_TRUE(test::waitForFocus(w));
                    auto* list = w->findChild<FolderList*>(QStringLiteral("Dir1"));
                    ASSERT_TRUE(list);
                    ASSERT_EQ(list->openFolder(), dir.path());
                    // A click on the open folder's line gives the list the keyboard.
                    const QRect open = list->visualItemRect(list->currentItem());
                    ASSERT_TRUE(test::realClick(list->viewport(), open.center()));
                    ASSERT_TRUE(list->hasFocus());
                    EXPECT_EQ(test::realKey(XK_Down), list);
                    ASSERT_EQ(list->currentRow(), list->rowOf(bible));
                    EXPECT_EQ(test::realKey(XK_Return), list);
                    EXPECT_EQ(list->openFolder(), bible);
                    // A backup started by mistake would show its box in this time, making the
                    // count 2 instead of the 1 left by the note.
                    QTest::qWait(100);
                    EXPECT_EQ(boxes.seen.size(), 1) << "nothing backed up yet";
                    EXPECT_TRUE(w->isVisible());
                    // On the open folder, Enter is BACKUP FILE.
                    ASSERT_EQ(list->currentRow(), list->rowOf(bible));
                    test::realKey(XK_Return);
                });
            test::realClick(button(screen, "BackupDataFile"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return backup.done; }, 5000));
            ASSERT_TRUE(answered(2, screen));
            EXPECT_EQ(boxes.seen[1].text, QStringLiteral("Backup complete!"));
            ASSERT_TRUE(test::waitForFocus(screen));
            test::realKey(XK_Escape);
        });
    expectMainWindowBack();
    // The copy must match byte for byte and lie in the folder opened by keyboard. Its absence from
    // the program folder, checked next, shows that the target followed the list.
    EXPECT_EQ(test::readBytes(bible + QStringLiteral("/TRXBIBLE.dat")),
              test::readBytes(bible + QStringLiteral("/datafile.dat")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("TRXBIBLE.dat"))));
}

TEST_F(WindowsX11, TheFileTheKeyboardIsOnInTheRestoreWindowIsTheSelectedOne)
{
    // The two backup files come from databases with different contents, so comparing bytes at the
    // end shows which one was restored.
    const QByteArray first = test::readBytes(bible + QStringLiteral("/datafile.dat"));
    test::writeBytes(dir.filePath(QStringLiteral("TRXFIRST.dat")), first);
    test::writeBytes(dir.filePath(QStringLiteral("TRXSECOND.dat")),
                     test::readBytes(psalms + QStringLiteral("/datafile.dat")));
    inWindow<FileForm>(
        [&] { test::realClick(button(form.get(), "SelectAircraft")); },
        [&](FileForm* screen) {
            ASSERT_TRUE(test::waitForFocus(screen));
            test::WhenShown restore(
                [](QWidget* w) { return w->objectName() == QLatin1String("RestoreFromBU"); },
                [&](QWidget* w) {
                    ASSERT_TRUE(test::waitForFocus(w));
                    auto* files = w->findChild<FileList*>(QStringLiteral("File1"));
                    ASSERT_TRUE(files);
                    ASSERT_EQ(files->count(), 2);
                    // Six Tabs at most, and none if the list already has the focus, so a list that
                    // cannot be reached fails the next check instead of looping.
                    for (int i = 0; i < 6 && !files->hasFocus(); ++i)
                        test::realKey(XK_Tab);
                    ASSERT_TRUE(files->hasFocus());
                    ASSERT_EQ(files->currentRow(), 0) << "the keyboard is on the first file";
                    // Enter is pressed without a click or an arrow key before it. The file on
                    // which the keyboard arrived has to count as selected for the restore to work.
                    EXPECT_EQ(test::realKey(XK_Return), files);
                });
            test::realClick(button(screen, "RestoreDataFiles"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return restore.done; }, 5000));
            ASSERT_TRUE(answered(1, screen));
            EXPECT_EQ(boxes.seen[0].text,
                      QStringLiteral("File Restored Successfully. You should see it on the "
                                     "\"Select/Create/Download\" screen."));
            ASSERT_TRUE(test::waitForFocus(screen));
            test::realKey(XK_Escape);
        });
    expectMainWindowBack();
    // TRXFIRST.dat becomes the database FIRST: the prefix and the ending are dropped and the bytes
    // go into its datafile.dat. No SECOND folder may appear, as that file was not chosen.
    EXPECT_EQ(test::readBytes(dir.filePath(QStringLiteral("FIRST/datafile.dat"))), first);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("SECOND"))));
}

TEST_F(WindowsX11, AfterALongPrintoutAnAltKeyActsAtOnce)
{
    // 12,000 Q/As marked as weak: their printout runs long enough for its progress window.
    {
        const QByteArray weak = test::qa("1", QStringLiteral("A question to print, one of many"),
                                         QStringLiteral("Its answer"), 'T')
                                    .toBytes();
        QFile file(bible + QStringLiteral("/datafile.dat"));
        // Append keeps the two questions already there and adds the weak ones after them. The
        // block closes the file, which writes out its buffer, before the print window reads it.
        ASSERT_TRUE(file.open(QIODevice::Append));
        for (int i = 0; i < 12000; ++i)
            ASSERT_EQ(file.write(weak), weak.size());
    }
    PrinterChoice pdf;
    pdf.kind = PrinterChoice::Kind::Pdf;
    pdf.pdfFolder = dir.filePath(QStringLiteral("printouts"));
    ASSERT_TRUE(QDir().mkpath(pdf.pdfFolder));
    // Saved in the program folder before the print window opens, so that the printout goes to a
    // PDF file in a known folder and needs no printer.
    ASSERT_TRUE(ProgramFiles(state.programFolder).savePrinterChoice(pdf));

    bool progressShown = false;
    // Records that the progress window appeared and leaves it alone. It must be watching before
    // the print window is opened, because the whole printout runs inside the inWindow() call
    // below.
    test::WhenShown progress(
        [](QWidget* w) { return w->objectName() == QLatin1String("LongWork"); },
        [&](QWidget*) { progressShown = true; });
    inWindow<PrntFilesfrm>(menuItem(form->testingMenu(), QStringLiteral("&Print Questions...")),
                           [&](PrntFilesfrm* w) {
                               ASSERT_TRUE(test::waitForFocus(w));
                               test::realClick(button(w, "MarkedasWeak"));
                           });
    EXPECT_TRUE(progressShown);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.startsWith(
        QStringLiteral("The printout was saved as a PDF file in the folder:\n\n") + pdf.pdfFolder))
        << boxes.seen[0].text.toStdString();
    // No click: the main window has the keyboard, and Alt+O opens "&Options".
    expectMainWindowBack();
    QMenu* options = nullptr;
    for (QAction* a : form->menuBar()->actions())
        if (a->text() == QLatin1String("&Options"))
            options = a->menu();
    ASSERT_TRUE(options);
    QWidget* took = test::realKey(XK_o, {XK_Alt_L});
    ASSERT_TRUE(took);
    // It is enough that some widget of the main window took the key, whichever had the focus.
    // window() goes from that widget up to its top-level window.
    EXPECT_EQ(took->window(), form.get());
    EXPECT_TRUE(QTest::qWaitFor([options] { return options->isVisible(); }, 2000));
    // Closes the menu again, so that it does not keep its grab into TearDown().
    test::realKey(XK_Escape);
}
