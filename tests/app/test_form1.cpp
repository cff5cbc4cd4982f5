/*
 * Tests the main window: its first activation, the tutor option, the menus, the quiz and help
 * windows it opens, and what a screen reader is told. The fixture builds a small database in a
 * temporary folder and drives Form1 by clicks and menu actions. Message boxes are answered from a
 * queue and recorded, and addresses to be opened outside land in a recording shell. The window
 * reads the shared AppState at the time of each action, so tests change its paths and options
 * after the form is built. Answers must be queued before the action that asks.
 */
#include "app/Form1.h"
#include "app/HelpWindow.h"
#include "platform/MenuItemAccessible.h"
#include "platform/Shell.h"
#include "quiz/Form2.h"
#include "state/Messages.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

// The form is rebuilt for each test but not shown: a test that needs the activation steps calls
// activate() itself, after setting the options it wants.
class Form1Test : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Form1> form;
    QString datafile;

    void SetUp() override
    {
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        state.selectedDatabaseName = QStringLiteral("BIBLE");
        // The last two values of each record are the weak mark and the print mark. They differ on
        // purpose, with a capital T, a small t, an F and a blank, so that the unmark test can see
        // exactly which ones are changed.
        datafile = test::makeDatabase(state.selectedDatabasePath, {qa("1", "q1", "a1", 'T', 'T'),
                                                                   qa("21", "q2", "a2", 'F', ' '),
                                                                   qa("1", "q3", "a3", 't', 'T')});
        state.quickTutorHelp = false;
        form = std::make_unique<Form1>(state, dialogs, shell);
        form->tutorOption()->setChecked(state.quickTutorHelp); // as loading would
    }

    // The wait is a fatal check, but a failure leaves only this helper: the test that called it
    // goes on.
    void activate()
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Clicks a menu's title as a user does; true when the menu is showing. An open menu is
    // closed with Escape, twice, as a user leaves the menu bar; nothing else resets the bar.
    bool openMenu(QMenu* menu)
    {
        // The clicks need a window on screen. Showing it here runs the activation steps, whose
        // boxes then come before those of the menu.
        if (!form->isVisible())
            activate();
        QMenuBar* bar = form->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          bar->actionGeometry(menu->menuAction()).center());
        QCoreApplication::processEvents();
        // The state is noted before the menu is closed, since afterwards it would read false in
        // each case.
        const bool open = menu->isVisible();
        if (open) {
            // The first Escape closes the menu, the second takes the focus off the bar. Without
            // the second, the next click would meet a bar that is still active.
            QTest::keyClick(menu, Qt::Key_Escape);
            QTest::keyClick(bar, Qt::Key_Escape);
        }
        QCoreApplication::processEvents();
        return open;
    }
};

} // namespace

TEST_F(Form1Test, FirstActivationGreetsOnlyWhenTheOptionIsOnThenLoadsTopicNames)
{
    // Set after SetUp built the form and before it is first shown, which is when the option is
    // looked at for the greeting.
    state.quickTutorHelp = true;
    activate();
    ASSERT_EQ(dialogs.titles(), (QStringList{messages::kTutorTitleA1, messages::kTutorTitleOff}));
    EXPECT_TRUE(
        dialogs.texts()[1].contains(QStringLiteral("\"SELECTED DATABASE is: BIBLE\", as shown")));
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("SelectAircraft"))->text(),
              QStringLiteral("Select / Create / Download Databases - {SELECTED DATABASE = BIBLE}"));
    // List A holds topics 1 to 20 and list B topics 21 to 40, so index 19 of B is topic 40. Each
    // name is padded to 31 characters.
    EXPECT_EQ(state.topicNamesA[0], test::topicName(1).leftJustified(31));
    EXPECT_EQ(state.topicNamesB[19], test::topicName(40).leftJustified(31));

    // Hiding and showing again gives a second activation, which must add nothing to the two boxes
    // already shown.
    form->hide();
    activate();
    EXPECT_EQ(dialogs.shown().size(), 2); // only the first activation of the run
}

// The chance for the greeting passes with the first activation, even when the option was off then.
// Turning it on later does not bring the greeting at the next one.
TEST_F(Form1Test, OptionTurnedOnAfterTheFirstActivationShowsNoGreeting)
{
    activate();
    form->tutorOption()->trigger();
    EXPECT_TRUE(state.quickTutorHelp);
    form->hide();
    activate();
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(Form1Test, TogglingTheOptionTwiceLeavesTrueInTutorTgl)
{
    state.quickTutorHelp = true;
    // SetUp left the menu item unchecked. It is brought in line with the state first, so that the
    // first trigger turns the option off and not on.
    form->tutorOption()->setChecked(true);
    form->tutorOption()->trigger();
    EXPECT_EQ(test::readBytes(dir.filePath("tutor.tgl")), QByteArray("False\r\n"));
    form->tutorOption()->trigger();
    EXPECT_EQ(test::readBytes(dir.filePath("tutor.tgl")), QByteArray("True\r\n"));

    // An unwritable program folder still changes the option for the run.
    state.programFolder = dir.filePath(QStringLiteral("missing/folder"));
    // The option was on after two triggers, so this third one turns it off, in the state and in
    // the menu alike, though tutor.tgl cannot be written in a folder that does not exist.
    form->tutorOption()->trigger();
    EXPECT_FALSE(state.quickTutorHelp);
    EXPECT_FALSE(form->tutorOption()->isChecked());
}

// A choice that cannot be recorded is told, once for each toggle that failed.
TEST_F(Form1Test, AToggleThatCannotBeRecordedIsTold)
{
    state.quickTutorHelp = true;
    form->tutorOption()->setChecked(true);
    // This trigger turns the option off and can be recorded, so no box comes. The next one turns
    // it on in a missing folder, which is why the message says "now on".
    form->tutorOption()->trigger();
    EXPECT_TRUE(dialogs.shown().isEmpty());

    state.programFolder = dir.filePath(QStringLiteral("missing"));
    form->tutorOption()->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.texts()[0],
              QStringLiteral("Quick Tutor Help is now on, but the choice could not be recorded in "
                             "tutor.tgl, so it will not be kept for the next start.\n\n") +
                  dir.filePath(QStringLiteral("missing/tutor.tgl: File not found")));
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
}

TEST_F(Form1Test, TopicMenuShowsTheHelpOnceAndStaysClosedThatTime)
{
    state.quickTutorHelp = true;
    activate();
    // The greeting boxes of the activation are dropped, so that the counts below concern the menus
    // alone.
    dialogs.clear();
    // Each of the two topic menus has its own one-time help: having seen it for the first does not
    // use up that of the second. The first click shows the box in place of the menu, and the
    // second opens the menu.
    for (int which : {0, 1}) {
        EXPECT_FALSE(openMenu(form->topicMenu(which))) << which;
        ASSERT_EQ(dialogs.shown().size(), 1) << which;
        EXPECT_EQ(dialogs.texts()[0], messages::kTopicMenuHelp);
        dialogs.clear();
        EXPECT_TRUE(openMenu(form->topicMenu(which))) << which;
        EXPECT_TRUE(dialogs.shown().isEmpty());
    }
    // The text is the Alt key mark, the topic number, a dash and the padded name. On the second
    // menu the numbers start at 21, so item 19 is 21 + 19 = 40.
    EXPECT_EQ(form->topicItem(0, 0)->text(),
              QStringLiteral("&1-") + test::topicName(1).leftJustified(31));
    EXPECT_EQ(form->topicItem(1, 19)->text(),
              QStringLiteral("&40-") + test::topicName(40).leftJustified(31));
}

TEST_F(Form1Test, MenusNeedTheQuestionFile)
{
    // Both ways of having no question file must give the same warning: a path where nothing
    // exists, and no path at all.
    struct {
        const char* what;
        QString path;
    } cases[] = {{"missing file", dir.filePath(QStringLiteral("Nowhere"))}, {"no path", QString()}};
    // The window is activated while the database is still good, so the activation itself adds no
    // warning to those counted below.
    activate();
    for (const auto& c : cases) {
        state.selectedDatabasePath = c.path;
        dialogs.clear();
        // The casts give both menus one pointer type, which the braced list needs.
        for (QMenu* menu :
             {static_cast<QMenu*>(form->topicMenu(0)), static_cast<QMenu*>(form->testingMenu())})
            EXPECT_FALSE(openMenu(menu)) << c.what;
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
        // Three tries, two menus and the quiz button, give one warning each.
        ASSERT_EQ(dialogs.shown().size(), 3) << c.what;
        for (const auto& shown : dialogs.shown()) {
            EXPECT_EQ(shown.box.title, QStringLiteral("No Selected Database"));
            EXPECT_EQ(shown.box.text, messages::kNoDatabaseText);
            EXPECT_EQ(shown.box.icon, MsgIcon::Warning);
        }
        EXPECT_FALSE(form->quizWindow()) << c.what;
    }
}

TEST_F(Form1Test, TestingMenuCountsTheQuestions)
{
    EXPECT_TRUE(openMenu(form->testingMenu()));
    EXPECT_EQ(form->tmItem(0)->text(), QStringLiteral("All Topics - &All 3 Questions"));
    // The database is replaced while the form stays open. The count drops from 3 to 0 because it
    // is taken afresh each time the menu opens.
    test::makeDatabase(state.selectedDatabasePath, {});
    EXPECT_TRUE(openMenu(form->testingMenu()));
    EXPECT_EQ(form->tmItem(0)->text(), QStringLiteral("All Topics - &All 0 Questions"));
}

TEST_F(Form1Test, UnmarkAllAsksWithNoAsDefaultAndRewritesOnlyT)
{
    const QByteArray before = test::readBytes(datafile);
    // With No, the file must stay the same to the last byte, not just in its marks.
    dialogs.answer(MsgAnswer::No);
    form->tmItem(4)->trigger();
    EXPECT_EQ(test::readBytes(datafile), before);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Unmark Weak Q/As"));
    EXPECT_EQ(dialogs.shown()[0].box.defaultButton, MsgAnswer::No);

    dialogs.answer(MsgAnswer::Yes);
    // Item 4 clears the weak marks and item 7 the print marks; each asks with its own text.
    form->tmItem(7)->trigger();
    EXPECT_EQ(dialogs.shown()[1].box.text,
              QStringLiteral("Are you sure you want to unmark all questions Marked for Printing?"));
    const auto qas = test::readQas(datafile);
    ASSERT_EQ(qas.size(), 3u);
    // Only a T becomes F. The blank of the second record stays a blank and is not turned into F.
    EXPECT_EQ(qas[0].PrintMark, 'F');
    EXPECT_EQ(qas[1].PrintMark, ' ');
    EXPECT_EQ(qas[2].PrintMark, 'F');
    // Clearing one kind of mark leaves the other kind alone.
    EXPECT_EQ(qas[0].WeakMark, 'T');
    // The marks are changed within the existing records, so the file keeps its length.
    EXPECT_EQ(test::readBytes(datafile).size(), before.size());

    dialogs.answer(MsgAnswer::Yes);
    form->tmItem(4)->trigger();
    const auto after = test::readQas(datafile);
    EXPECT_EQ(after[0].WeakMark, 'F');
    // The small t is left as it was: the comparison is with the capital letter only.
    EXPECT_EQ(after[2].WeakMark, 't');
}

TEST_F(Form1Test, TopicItemsStartTheirTopicAndTheMainWindowComesBack)
{
    activate();
    // The topic number is 20 * which + k + 1: the first item of the second menu is 20 + 0 + 1 =
    // 21, and its last is 20 + 19 + 1 = 40.
    struct {
        int which;
        int k;
        const char* selection;
    } cases[] = {{0, 0, "1"}, {1, 0, "21"}, {1, 19, "40"}};
    for (const auto& c : cases) {
        // Each pass uses one answer, so it is queued inside the loop before the item is triggered.
        dialogs.answer(MsgAnswer::No); // review all, not only the weak ones
        form->topicItem(c.which, c.k)->trigger();
        EXPECT_EQ(state.quizSelection.text(), QLatin1String(c.selection));
        Form2* quiz = form->quizWindow();
        ASSERT_TRUE(quiz) << c.selection;
        // The main window hides while the quiz is open and shows again when Exit1 ends it.
        EXPECT_FALSE(form->isVisible());
        ASSERT_FALSE(quiz->isFinished()) << c.selection;
        EXPECT_TRUE(quiz->isVisible());
        QTest::mouseClick(quiz->findChild<QPushButton*>(QStringLiteral("Exit1")), Qt::LeftButton);
        EXPECT_TRUE(form->isVisible()) << c.selection;
        // The list of boxes grows over the passes, so the last title is the one that belongs to
        // this quiz.
        EXPECT_EQ(dialogs.titles().last(), QStringLiteral("Score"));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The quiz window is deleted by a deferred delete event. Processing events does not surely
        // deliver that one outside a running event loop, so it is sent explicitly; only then does
        // quizWindow() give null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(form->quizWindow());
    }
}

TEST_F(Form1Test, QuizButtonsCheckTheDatabaseThenStart)
{
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
    EXPECT_EQ(state.quizSelection.text(), QStringLiteral("Weak"));
    ASSERT_TRUE(form->quizWindow());
    // The first Q/A is marked weak, so the quiz begins with it. Its record number is 41 because 40
    // records stand before the Q/As in the file.
    EXPECT_EQ(form->quizWindow()->session().currentRecord(), 41);
    QTest::mouseClick(form->quizWindow()->findChild<QPushButton*>(QStringLiteral("Exit1")),
                      Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Form1Test, TutorButtonShowsBothMessagesWhateverTheOption)
{
    // SetUp turned the option off, yet the button shows both messages, since the user asked for
    // them.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("Command4")), Qt::LeftButton);
    ASSERT_EQ(dialogs.titles(), (QStringList{QStringLiteral("Quick Tutor Help"),
                                             QStringLiteral("Quick Tutor Help")}));
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("SELECT a datbase for study")));
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("Parvane Software WebSite")));
    EXPECT_EQ(dialogs.texts()[1], messages::tutorSelect(QStringLiteral("BIBLE")));
}

TEST_F(Form1Test, HelpOpensOurHtmlInTheProgramsWindowOrSaysWhyNot)
{
    // The help is the first entry of its menu. The same action is triggered three times: without
    // the files, with them, and after the window was closed.
    QAction* help = form->findChild<QMenu*>(QStringLiteral("Help"))->actions().at(0);
    help->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The temporary folder has no help yet, so the box must name the full path where the page was
    // looked for, and no window may be made.
    EXPECT_EQ(dialogs.texts()[0], QStringLiteral("The help could not be opened.\n\nIt should be "
                                                 "at: ") +
                                      dir.filePath("help/index.html"));
    EXPECT_EQ(form->helpWindow(), nullptr);

    QDir().mkpath(dir.filePath("help"));
    // The first link is relative and carries a place in the page, the second leads to the web: the
    // two kinds the window has to treat differently.
    test::writeBytes(dir.filePath("help/index.html"),
                     "<html><body><h1>Table of Contents</h1><a href=\"start.html#menus\">Menus</a> "
                     "<a href=\"https://www.biblegateway.com/\">verses</a></body></html>");
    test::writeBytes(dir.filePath("help/start.html"),
                     "<html><body><h1>Getting started</h1><h2 id=\"menus\">The menus</h2>"
                     "</body></html>");
    help->trigger();
    HelpWindow* window = form->helpWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTextBrowser* page = window->findChild<QTextBrowser*>(QStringLiteral("HelpText"));
    ASSERT_NE(page, nullptr);
    // The missing page was not remembered: once the file is there, the same menu entry opens it
    // without a restart.
    EXPECT_EQ(page->source(), QUrl::fromLocalFile(dir.filePath("help/index.html")));
    EXPECT_TRUE(page->toPlainText().contains(QStringLiteral("Table of Contents")));
    EXPECT_EQ(dialogs.shown().size(), 1);

    // A link of the help opens its page here; Back returns; a web link goes outside.
    emit page->anchorClicked(QUrl(QStringLiteral("start.html#menus")));
    // The relative link was resolved against the folder of the current page, and the place after
    // the # is not part of the file name.
    EXPECT_EQ(page->source().fileName(), QStringLiteral("start.html"));
    EXPECT_TRUE(page->toPlainText().contains(QStringLiteral("The menus")));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Back")), Qt::LeftButton);
    EXPECT_EQ(page->source().fileName(), QStringLiteral("index.html"));
    emit page->anchorClicked(QUrl(QStringLiteral("https://www.biblegateway.com/")));
    // The recording shell takes the address, so no browser starts during the test. The help window
    // stays on its own page.
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0], QUrl(QStringLiteral("https://www.biblegateway.com/")));
    EXPECT_EQ(page->source().fileName(), QStringLiteral("index.html"));

    // Closed by Escape and opened again: the same window comes back.
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    help->trigger();
    // Escape only hid the window: the pointer is the same, so it was not deleted and made anew.
    EXPECT_EQ(form->helpWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

// Every link between the delivered help pages reaches a page, and the place in it.
TEST(DeliveredHelpTest, EveryLinkOfTheHelpLeadsToItsPageAndPlace)
{
    // These are the pages in the build folder, so the help has to be built before this test runs.
    const QDir help(QStringLiteral(TESSARO_BUILD_DIR "/help"));
    const QStringList pages = help.entryList({QStringLiteral("*.html")});
    // Without a lower limit an empty folder would pass, as the loop below would have nothing to
    // check.
    ASSERT_GE(pages.size(), 8);
    // The pattern takes no colon, so addresses with a scheme such as https are passed over and
    // only links between the pages are checked.
    const QRegularExpression href(QStringLiteral("href=\"([^\":]*)\""));
    int links = 0;
    for (const QString& page : pages) {
        const QString text = QString::fromUtf8(test::readBytes(help.filePath(page)));
        for (const QRegularExpressionMatch& m : href.globalMatch(text)) {
            const QString target = m.captured(1);
            // The link start.html#menus gives the file start.html and the place menus. A link such
            // as #menus has an empty file part and means the page it stands on.
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            const QString place = target.section(QLatin1Char('#'), 1);
            const QString to = file.isEmpty() ? page : file;
            ASSERT_TRUE(help.exists(to)) << page.toStdString() << " -> " << target.toStdString();
            if (!place.isEmpty()) {
                // A place exists when the target page has an element with that id. A link without
                // a place needs only its file.
                EXPECT_TRUE(QString::fromUtf8(test::readBytes(help.filePath(to)))
                                .contains(QStringLiteral("id=\"") + place + QLatin1Char('"')))
                    << page.toStdString() << " -> " << target.toStdString();
            }
            ++links;
        }
    }
    // This guards the pattern itself: if it stopped matching, no link would be checked and the
    // test would pass without it.
    EXPECT_GT(links, 50);
}

TEST_F(Form1Test, ACloseRequestQuitsAsQuitDoes)
{
    // Quit from the menu, then a close request (a close button some window managers draw).
    for (const bool fromMenu : {true, false}) {
        activate();
        int quitRequests = 0;
        // The lambda counts into a local variable of this pass, so the connection is cut again
        // before that variable goes out of scope.
        const auto c = QObject::connect(form.get(), &Form1::quitRequested, [&] { ++quitRequests; });
        if (fromMenu) {
            QAction* quit = form->menuBar()->actions().last();
            ASSERT_EQ(quit->text(), QStringLiteral("&Quit"));
            quit->trigger();
        } else {
            form->close();
        }
        // Exactly one request is expected on either way, so closing the window as part of quitting
        // must not send the signal a second time.
        EXPECT_EQ(quitRequests, 1) << fromMenu;
        EXPECT_FALSE(form->isVisible()) << fromMenu;
        QObject::disconnect(c);
        // Quitting has hidden this form, so the next pass starts with a new one that has not been
        // activated yet.
        form = std::make_unique<Form1>(state, dialogs, shell);
    }
}

TEST_F(Form1Test, ComingBackFromABoxIsNoActivation)
{
    activate();
    ASSERT_EQ(form->activationCount(), 1);

    // The box has the form as its parent. That is what sets it apart from the widget further down,
    // which has none and counts as another window.
    QDialog box(form.get()); // as a message box is
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.close();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The form became the active window again, but the count stays at 1, so the activation steps
    // did not run.
    EXPECT_EQ(form->activationCount(), 1);

    // Another window of the program handing the focus back counts.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Hidden and not just covered, so the focus really leaves it before the form is activated.
    other.hide();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(form->activationCount(), 2);
}

TEST_F(Form1Test, ClosingAWindowItOpenedRunsTheActivationSteps)
{
    activate();
    // The place after the first activation is kept, because the activation steps put the window
    // back there.
    const QPoint centred = form->pos();
    // The windows opened below are modal and block the caller until they close. A timer of zero
    // fires inside their own event loop, finds the modal window and rejects it. It has to be set
    // before the window is opened, since nothing after that call runs until it returns.
    const auto closeItSoon = [] {
        QTimer::singleShot(0, [] {
            auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // A failed check leaves only this lambda, not the test around it.
            ASSERT_TRUE(window);
            window->reject();
        });
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } windows[] = {
        {"About", [&] { form->openAbout(); }},
        {"rename 1-20", [&] { form->renameTopics(Form1::TopicPage::First); }},
        {"rename 21-40", [&] { form->renameTopics(Form1::TopicPage::Second); }},
        {"Print Questions", [&] { form->openPrintQuestions(); }},
        {"TestMaker", [&] { form->openTestMaker(); }},
    };
    int activations = form->activationCount();
    for (const auto& w : windows) {
        // The form is moved away first, so that its return to the old position shows that the
        // activation steps ran.
        form->move(centred + QPoint(40, 30));
        closeItSoon();
        w.open();
        // The count rises by exactly one for each window: a missing step and a doubled one both
        // fail here.
        EXPECT_EQ(form->activationCount(), ++activations) << w.name;
        EXPECT_EQ(form->pos(), centred) << w.name;
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get())) << w.name;
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // The database check runs too: a question file gone meanwhile is reported.
    ASSERT_TRUE(QFile::remove(datafile));
    // One timer closes one window, so it is set again for this one.
    closeItSoon();
    form->openAbout();
    EXPECT_EQ(dialogs.titles(), QStringList{QStringLiteral("No Selected Database")});
}

// A single & marks the Alt key and is dropped wherever it stands; a doubled one stands for a real
// & and leaves one. An & at the very end marks no letter and stays. The blanks that pad a topic
// name are cut off, so they are not part of what is read out.
TEST(SpokenCaption, EveryAltKeyMarkGoesAndADoubledOneStaysOnce)
{
    const struct {
        const char* caption;
        const char* spoken;
    } cases[] = {
        {"&Name Your Topics &2", "Name Your Topics 2"},
        {"Name Your Topics &1", "Name Your Topics 1"},
        {"&1-Faith && Works", "1-Faith & Works"},
        {"Plain", "Plain"},
        {"Ends in &", "Ends in &"},
        {"&1-Faith                         ", "1-Faith"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spokenCaption(QString::fromUtf8(c.caption)), QString::fromUtf8(c.spoken))
            << c.caption;
}

TEST_F(Form1Test, MenuTitlesAreReadAsDrawnAndKeepTheirCaptions)
{
    activate();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form->menuBar());
    ASSERT_TRUE(bar);
    QStringList names;
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* title = bar->child(i);
        ASSERT_TRUE(title);
        names << title->text(QAccessible::Name);
        EXPECT_EQ(title->role(), QAccessible::MenuItem);
        // Going from a title to its index has to agree with going from the index to the title,
        // since a screen reader uses both.
        EXPECT_EQ(bar->indexOfChild(title), i);
        EXPECT_EQ(title->parent()->object(), form->menuBar());
        // The menu under a title is reached through it, as a screen reader walks the bar.
        auto* action = qobject_cast<QAction*>(title->object());
        ASSERT_TRUE(action);
        // A title with a menu has that menu as its only child; an entry that acts by itself has
        // none.
        ASSERT_EQ(title->childCount(), action->menu() ? 1 : 0);
        if (action->menu()) {
            EXPECT_EQ(title->child(0)->object(), action->menu());
        }
    }
    // Only the first two titles are compared. The second has two Alt key marks in its caption, and
    // both are gone from the spoken name.
    EXPECT_EQ(names.mid(0, 2), (QStringList{QStringLiteral("Name Your Topics 1"),
                                            QStringLiteral("Name Your Topics 2")}));
    // The spoken name is separate from the caption: the marks stay in the action and the title,
    // where the keyboard needs them.
    EXPECT_EQ(form->topicMenu(1)->menuAction()->text(), QStringLiteral("&Name Your Topics &2"));
    EXPECT_EQ(form->topicMenu(1)->title(), QStringLiteral("&Name Your Topics &2"));

    // The screen reader's action opens the menu, whose items keep Qt's own names.
    QAccessibleInterface* second = bar->child(1);
    QAccessibleActionInterface* act = second->actionInterface();
    ASSERT_TRUE(act);
    // Showing the menu is the single action offered for a title.
    EXPECT_EQ(act->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    act->doAction(QAccessibleActionInterface::showMenuAction());
    QMenu* menu = form->topicMenu(1);
    // The menu may open only after doAction has returned, so the test waits for it, for two
    // seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    // The first child of the title is the menu, and the first child of that is its first item,
    // topic 21. The name is trimmed because the item text is padded.
    EXPECT_EQ(second->child(0)->child(0)->text(QAccessible::Name).trimmed(),
              QStringLiteral("21-") + test::topicName(21));
    // As in openMenu, one Escape closes the menu and the other frees the bar.
    QTest::keyClick(menu, Qt::Key_Escape);
    QTest::keyClick(form->menuBar(), Qt::Key_Escape);
}
