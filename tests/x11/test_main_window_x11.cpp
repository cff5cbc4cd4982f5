// The main window on a real X server with a window manager: what the offscreen platform hides.
#include "app/Form1.h"
#include "platform/QtDialogs.h"
#include "platform/Shell.h"
#include "quiz/Form2.h"
#include "support/CaptionCheck.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"
#include "x11/X11Support.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace tessaro;

namespace {

const QString kM1Title =
    QStringLiteral("This \"Quick Tutor Help\" may be turned off via the Options menu.");
// Compared whole with the text BoxClicker reads, so the double spaces and blank lines count too.
const QString kM1Text = QStringLiteral(
    "You have selected the \"Name Your Topics\" menu.\n\nThe topics on this menu may be renamed to "
    "call them whatever you wish.  To rename them, click on \"Rename these Topics\" at the bottom "
    "of the \"Name Your Topics\" menu.\n\nFor now click OK to close this message box. Then click "
    "again on \"Name Your Topics\" and this help screen will be bypassed allowing you to access "
    "the menu.");
const QString kNoDatabaseTitle = QStringLiteral("No Selected Database");
const QString kNoDatabaseText = QStringLiteral(
    "No database is selected. Click on \"Select/Create/Download Databases\" below to select an "
    "available database for study.");

// Form1 made as the program makes it: a program folder whose path.inf names a database, the
// real message boxes, startup run by load().
class MainWindowX11 : public ::testing::Test
{
protected:
    // The form is built from the members above it, so they are declared first and outlive it.
    QTemporaryDir dir;
    AppState state;
    QtDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Form1> form;
    // Its timer runs from the fixture's construction, so boxes are answered in each test, also
    // those a test does not expect; hence the checks that seen is empty.
    test::BoxClicker boxes;

    void SetUp() override
    {
        state.programFolder = dir.path();
        // The two Q/As are the source of the counts that tests below expect, such as "2 new" and
        // "All 2 Questions".
        test::makeDatabase(dir.filePath(QStringLiteral("Bible")),
                           {test::qa("1", "q1", "a1"), test::qa("21", "q2", "a2")});
        test::writeBytes(dir.filePath(QStringLiteral("path.inf")),
                         dir.filePath(QStringLiteral("Bible")).toUtf8() + "\r\n");
        form = std::make_unique<Form1>(state, dialogs, shell);
        ASSERT_TRUE(form->load(nullptr));
    }

    void TearDown() override
    {
        // A test that fails an ASSERT can leave a menu open, so the popup is closed before its
        // form is destroyed.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        form.reset();
    }

    // Shows the window as the program does; Quick Tutor Help greets with A1 and A2 first.
    void start(bool tutor)
    {
        // The setting and its menu item are set together, and before show(), because the greeting
        // depends on them.
        state.quickTutorHelp = tutor;
        form->tutorOption()->setChecked(tutor);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        if (tutor) {
            ASSERT_TRUE(boxes.waitFor(2));
        }
        form->activateWindow(); // a closed box hands the focus back through the window manager
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Tests count boxes from zero, without the two greetings. An ASSERT that fails in this
        // helper returns only from the helper; the test body goes on.
        boxes.seen.clear();
    }

    void clickTitle(QMenu* menu)
    {
        QMenuBar* bar = form->menuBar();
        // A menu title is not a widget of its own but an action drawn by the bar, so its place is
        // asked of the bar and clicked there.
        test::clickAt(bar, bar->actionGeometry(menu->menuAction()).center());
    }

    bool waitOpen(QMenu* menu)
    {
        return QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000);
    }

    // The menu bar at rest: no title highlighted, nothing open.
    bool barAtRest() const
    {
        // Polls instead of looking once, since the highlight and the popup may go only after
        // further events. Any popup of the program counts, not just a menu of this bar.
        return QTest::qWaitFor(
            [this] {
                return !form->menuBar()->activeAction() && !QApplication::activePopupWidget();
            },
            3000);
    }

    // Escape closes the menu and a second Escape leaves the menu bar, as usual.
    void closeWithEscape(QMenu* menu)
    {
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 3000));
        QTest::keyClick(form->menuBar(), Qt::Key_Escape);
        ASSERT_TRUE(barAtRest());
    }
};

} // namespace

TEST_F(MainWindowX11, TopicMenuOpensOnTheClickThatTheHelpPromises)
{
    start(true);
    for (int which : {0, 1}) {
        QMenu* menu = form->topicMenu(which);
        clickTitle(menu);
        // One box in this round, as seen is emptied at the end of each. waitFor() also returns
        // only after the box has closed, so the menu checks below see the state after it.
        ASSERT_TRUE(boxes.waitFor(1)) << which;
        EXPECT_EQ(boxes.seen[0].title, kM1Title);
        EXPECT_EQ(boxes.seen[0].text, kM1Text);
        EXPECT_FALSE(menu->isVisible());
        EXPECT_TRUE(barAtRest()) << which;

        // The very next click opens the menu, with nothing done in between.
        clickTitle(menu);
        ASSERT_TRUE(waitOpen(menu)) << which;
        // Still one: the second click opened the menu without another help box.
        EXPECT_EQ(boxes.seen.size(), 1);
        closeWithEscape(menu);
        clickTitle(menu);
        ASSERT_TRUE(waitOpen(menu)) << "and every time after " << which;
        closeWithEscape(menu);
        // Makes the next menu's box number 0 again and lets waitFor(1) wait for it instead of
        // passing at once.
        boxes.seen.clear();
    }
}

TEST_F(MainWindowX11, TopicMenuOpensOnTheSecondAltKey)
{
    start(true);
    QMenu* menu = form->topicMenu(0);
    QTest::keyClick(form.get(), Qt::Key_1, Qt::AltModifier);
    ASSERT_TRUE(boxes.waitFor(1));
    EXPECT_EQ(boxes.seen[0].text, kM1Text);
    // The closed box gives the focus back through the window manager, so the second key waits
    // until the form is active again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(barAtRest());
    QTest::keyClick(form.get(), Qt::Key_1, Qt::AltModifier);
    ASSERT_TRUE(waitOpen(menu));
    closeWithEscape(menu);
}

TEST_F(MainWindowX11, TheStudyMenuOpensByAltSAndItsExportAsksForAFileName)
{
    start(false);
    QMenu* menu = form->studyMenu();
    ASSERT_NE(menu, nullptr);
    // Sent through the X server, so it arrives only if the form really has the input focus. A null
    // result means that no widget took the press.
    ASSERT_TRUE(test::realKey(XK_s, {XK_Alt_L}));
    ASSERT_TRUE(waitOpen(menu));
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    ASSERT_EQ(items.size(), 7);
    // A separator has empty text, which is why entries 2 and 5 are empty strings.
    EXPECT_EQ(items.mid(0, 3), (QStringList{QStringLiteral("&Import Cards..."),
                                            QStringLiteral("E&xport Cards..."), QString()}));
    // The Due item carries today's counts: both of the database's Q/As are new.
    EXPECT_EQ(items[3], QStringLiteral("Review &Due Questions (0 due, 2 new)"));
    EXPECT_EQ(items[4], QStringLiteral("Review &Settings..."));
    EXPECT_EQ(items[5], QString());
    EXPECT_EQ(items[6], QStringLiteral("S&tatistics..."));

    // X takes the export: its save dialog has the keys; Escape leaves it, nothing written.
    QString title;
    // Must exist before the key that opens the dialog: a modal dialog holds up the code that
    // opened it, and then only this timer, running in the dialog's loop, can look at it and close
    // it.
    test::WhenShown chooser([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                            [&](QWidget* w) {
                                title = w->windowTitle();
                                // A failed ASSERT leaves only the script. done is still set, but
                                // no Escape is sent and the dialog stays open.
                                ASSERT_TRUE(test::waitForFocus(w));
                                test::realKey(XK_Escape);
                            });
    test::realKey(XK_x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.done; }, 5000));
    EXPECT_EQ(title, QStringLiteral("Export Cards"));
    EXPECT_TRUE(test::waitForFocus(form.get()));
    EXPECT_TRUE(barAtRest());
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(test::entries(dir.path()),
              (QStringList{QStringLiteral("Bible"), QStringLiteral("path.inf")}));

    // I takes the import, whose chooser opens on the same keys.
    ASSERT_TRUE(test::realKey(XK_s, {XK_Alt_L}));
    ASSERT_TRUE(waitOpen(menu));
    // A WhenShown serves one window, as its timer stops at the first match, so the second dialog
    // needs a new one.
    test::WhenShown opener([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                           [&](QWidget* w) {
                               title = w->windowTitle();
                               ASSERT_TRUE(test::waitForFocus(w));
                               test::realKey(XK_Escape);
                           });
    test::realKey(XK_i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.done; }, 5000));
    EXPECT_EQ(title, QStringLiteral("Import Cards"));
    // The focus must be back on the form, which also shows that Escape closed the dialog.
    EXPECT_TRUE(test::waitForFocus(form.get()));
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(MainWindowX11, StatisticsOpenFromTheStudyMenuByKeysAndEscapeGoesBack)
{
    start(false);
    ASSERT_TRUE(test::realKey(XK_s, {XK_Alt_L}));
    ASSERT_TRUE(waitOpen(form->studyMenu()));
    QString title;
    test::WhenShown window(
        [](QWidget* w) { return w->objectName() == QLatin1String("Statistics"); },
        [&](QWidget* w) {
            title = w->windowTitle();
            ASSERT_TRUE(test::waitForFocus(w));
            test::realKey(XK_Escape);
        });
    test::realKey(XK_t);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.done; }, 5000));
    EXPECT_TRUE(title.startsWith(QStringLiteral("Statistics - "))) << title.toStdString();
    EXPECT_TRUE(test::waitForFocus(form.get()));
    EXPECT_TRUE(barAtRest());
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(MainWindowX11, NoSelectedDatabaseEveryTimeThenTheMenuOnceItIsBack)
{
    start(false);
    const QString database = state.selectedDatabasePath;
    // No such folder is made in dir, so the selected path leads nowhere. The good path is kept to
    // be put back below.
    state.selectedDatabasePath = dir.filePath(QStringLiteral("Gone"));
    QMenu* menu = form->testingMenu();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        clickTitle(menu);
        // seen is not emptied in this loop, so the attempt number is also the total: 1, then 2.
        ASSERT_TRUE(boxes.waitFor(attempt)) << attempt;
        EXPECT_EQ(boxes.seen.last().title, kNoDatabaseTitle);
        EXPECT_EQ(boxes.seen.last().text, kNoDatabaseText);
        EXPECT_FALSE(menu->isVisible());
        ASSERT_TRUE(barAtRest()) << attempt;
    }
    state.selectedDatabasePath = database;
    clickTitle(menu);
    ASSERT_TRUE(waitOpen(menu));
    EXPECT_EQ(form->tmItem(0)->text(), QStringLiteral("All Topics - &All 2 Questions"));
    // No third box: with the path restored, the click went straight to the menu.
    EXPECT_EQ(boxes.seen.size(), 2);
    closeWithEscape(menu);
}

TEST_F(MainWindowX11, TheWindowManagerKeepsTheSizeFixed)
{
    start(false);
    const QSize size = form->size();
    EXPECT_EQ(form->minimumSize(), size);
    EXPECT_EQ(form->maximumSize(), size);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Asked of the QWindow, because QWidget::resize() would itself limit the size to the fixed one
    // and the window manager would have nothing to refuse.
    form->windowHandle()->resize(size + QSize(200, 150));
    // A fixed wait, since the expected result is that nothing changes and there is no event to
    // wait for.
    QTest::qWait(300);
    EXPECT_EQ(form->size(), size);
    form->showMaximized();
    QTest::qWait(300);
    EXPECT_EQ(form->size(), size);

    // The menu bar lies inside the window, above every control, and no control is cut.
    QWidget* central = form->centralWidget();
    // bottom() is the last row inside the rectangle: a bar at 0 with height 22 gives 21, and a
    // central widget starting at 22 passes.
    EXPECT_LE(form->menuBar()->geometry().bottom(), central->geometry().top());
    EXPECT_TRUE(form->rect().contains(central->geometry()));
    // Direct children only, because geometry() is relative to the parent; for deeper widgets the
    // comparison with central would be wrong.
    for (QWidget* child : central->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(central->rect().contains(child->geometry()))
            << child->objectName().toStdString();
}

TEST_F(MainWindowX11, EveryCaptionOfBothWindowsCanBeRead)
{
    start(false);
    // An empty string means no problem; compared as std::string so that a failure prints the
    // problem.
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        EXPECT_EQ(test::captionProblem(b).toStdString(), "");

    test::clickAt(form->findChild<QPushButton*>(QStringLiteral("Command1")), {20, 20});
    Form2* quiz = form->quizWindow();
    ASSERT_TRUE(quiz);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quiz));
    ASSERT_TRUE(QTest::qWaitFor([quiz] { return quiz->isMaximized(); }, 3000));
    QTest::qWait(100); // the window manager's last resize
    const QList<QAbstractButton*> buttons = quiz->findChildren<QAbstractButton*>();
    // Guards the loop below, which would pass without checking anything if the list were empty.
    EXPECT_GE(buttons.size(), 21);
    for (QAbstractButton* b : buttons)
        EXPECT_EQ(test::captionProblem(b).toStdString(), "");
    test::clickAt(quiz->findChild<QPushButton*>(QStringLiteral("Exit1")), {20, 20});
    // Leaving the quiz brings up a modal box, which BoxClicker answers; waiting for it keeps the
    // test from ending with the box open.
    ASSERT_TRUE(boxes.waitFor(1)); // the score
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Score"));
}

TEST_F(MainWindowX11, AltSThenDOpensTheDueQuizOnTheDaysNewQas)
{
    start(false);
    QMenu* menu = form->studyMenu();
    ASSERT_TRUE(test::realKey(XK_s, {XK_Alt_L}));
    ASSERT_TRUE(waitOpen(menu));
    test::realKey(XK_d);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return form->quizWindow() && form->quizWindow()->isVisible(); }, 5000));
    Form2* quiz = form->quizWindow();
    EXPECT_EQ(quiz->session().selection().kind, QuizSelection::Kind::Due);
    // Nothing is reviewed yet: the new Q/As come in record order.
    EXPECT_EQ(quiz->findChild<QPlainTextEdit*>(QStringLiteral("Question"))->toPlainText(),
              QStringLiteral("q1"));
    // The quiz opened directly, with no message box on the way.
    EXPECT_TRUE(boxes.seen.isEmpty());
}
