// The messages of the main and quiz windows, word for word as designed (written out here, so
// that a slip in the program's own copy of a text fails).
#include "app/Form1.h"
#include "quiz/QuizFixture.h"

#include <QMenuBar>
#include <QPushButton>

using namespace tessaro;
using test::qa;

namespace {

// Expected in the first box, before anything is clicked.
const QString kA1 = QStringLiteral(
    "After clicking on OK, you will get more help and then see the MAIN SCREEN!  \"So, then "
    "what!?\", you may ask.\n\n"
    "The first thing to do is SELECT a database for study. That brings up another question, "
    "\"Where does one get databases for studying?\"\n\n"
    "There are three ways to obtain databases:\n\n"
    "1) DOWNLOAD databases created by other users from the Parvane Software LLC WebSite using "
    "the internet and Tessaro' built-in communication feature.\n"
    "2) CREATE your own database(s) and input questions and answers from your manuals, flash "
    "cards, study sheets, etc.\n"
    "3) When Tessaro was setup, one or more databases may have been installed.  If so, you will "
    "already have those databases to SELECT from.\n\n"
    "Click on OK to learn how to SELECT, CREATE, and/or DOWNLOAD databases.");

// Expected after the click on Command4. The wording differs from kA1 in places, so sharing one
// constant between the two would make the comparison fail.
const QString kB1 = QStringLiteral(
    "After clicking on OK, you will get more help and then see the MAIN SCREEN!  \"So, then "
    "what!?\", you may ask.\n\n"
    "The first thing to do is SELECT a datbase for study. That brings up another question, "
    "\"Where does one get databases for studying?\"\n\n"
    "There are three ways to obtain databases:\n\n"
    "1) DOWNLOAD databases created by other users from the Parvane Software WebSite using the "
    "internet and Tessaro' built-in communication feature.\n"
    "2) CREATE your own database(s) and input questions and answers from your manuals, flash "
    "cards, study sheets, etc.\n"
    "3) When Tessaro was setup, one or more databases may have been installed.  If so, you will "
    "already have those databases to SELECT from.\n\n"
    "Click on OK to learn how to SELECT, CREATE, and/or DOWNLOAD databases.");

// A2 and B2 for the database BIBLE.
const QString kA2 = QStringLiteral(
    "To SELECT, CREATE, or DOWNLOAD databases, you should click on the long gray click bar "
    "towards the bottom of the Main Screen.  You will then see another window appear along with "
    "more help details.\n\n"
    "Right now the \"SELECTED DATABASE is: BIBLE\", as shown at the right end of the long gray "
    "click bar below.  That means all the various quizzing areas on the pull-down menus above "
    "pertain to that database.\n\n"
    "To see this Quick Tutor Help again, click on \"Quick Tutor Help\" at the bottom left of the "
    "screen.\n"
    "(Note: It is highly recommended that you see the \"Program Tutor\" (if it hasn't yet been "
    "deleted) on the \"Name Your Topics\" menu.)");

// Expected when a topic menu is clicked while the tutor help is on.
const QString kM1 = QStringLiteral(
    "You have selected the \"Name Your Topics\" menu.\n\n"
    "The topics on this menu may be renamed to call them whatever you wish.  To rename them, "
    "click on \"Rename these Topics\" at the bottom of the \"Name Your Topics\" menu.\n\n"
    "For now click OK to close this message box. Then click again on \"Name Your Topics\" and "
    "this help screen will be bypassed allowing you to access the menu.");

// Title of the second box when the window first appears, and of the topic menu help. The same kA2
// text reached through Command4 has the plain title instead, which is why titles are compared
// along with texts.
const QString kOffTitle =
    QStringLiteral("This \"Quick Tutor Help\" may be turned off via the Options menu.");

class TextsTest : public test::QuizFixture
{
protected:
    void SetUp() override
    {
        // The second question sets its flags explicitly while the first takes the defaults of qa,
        // so the two can differ in which marked selections they belong to.
        makeDb({qa("1", "q1", "a1"), qa("1", "q2", "a2", 'F', 'T', 'T')});
        state.selectedDatabasePath = dir.filePath(QStringLiteral("DB"));
        // Set independently of the path, whose folder is DB. kA2 quotes this name, so the two have
        // to be changed together.
        state.selectedDatabaseName = QStringLiteral("BIBLE");
    }

    // Turns the recorded boxes into pairs of title and text in the order shown. As std::string
    // they compare directly, and gtest prints them readably when they differ.
    std::vector<std::pair<std::string, std::string>> boxes() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& s : dialogs.shown())
            out.emplace_back(s.box.title.toStdString(), s.box.text.toStdString());
        return out;
    }
    static std::pair<std::string, std::string> box(const QString& title, const QString& text)
    {
        return {title.toStdString(), text.toStdString()};
    }
};

} // namespace

// Drives one window through all its messages in a fixed order and compares the complete list at
// the end, so a missing, extra or swapped box fails as well as a wrong word.
TEST_F(TextsTest, MainWindowHelpAndWarnings)
{
    warningsExpected = true; // "No Selected Database"
    state.quickTutorHelp = true;
    Form1 main(state, dialogs, shell);
    main.tutorOption()->setChecked(true);
    main.show();
    main.activateWindow();
    // The help raised on first showing has to be recorded before the click on Command4, or the
    // order of the boxes would be left to chance.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::mouseClick(main.findChild<QPushButton*>(QStringLiteral("Command4")), Qt::LeftButton);
    QMenuBar* bar = main.menuBar();
    // A menu title is no widget of its own, so the click goes to the bar at the centre of the
    // rectangle the title occupies there.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(main.topicMenu(1)->menuAction()).center());
    // Delivers what the menu click may have queued before the selected path changes under the
    // window.
    QCoreApplication::processEvents();
    // No such folder was created: a path that is set but leads to no database gets the same
    // warning as having none selected.
    state.selectedDatabasePath = dir.filePath(QStringLiteral("Gone"));
    QTest::mouseClick(main.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);

    // Takes the return type of boxes(), so the expected list keeps matching if that type changes.
    const decltype(boxes()) expected{
        box(QStringLiteral("Quick Tutor Help - Please Read"), kA1),
        box(kOffTitle, kA2),
        box(QStringLiteral("Quick Tutor Help"), kB1),
        box(QStringLiteral("Quick Tutor Help"), kA2),
        box(kOffTitle, kM1),
        box(QStringLiteral("No Selected Database"),
            QStringLiteral("No database is selected. Click on \"Select/Create/Download "
                           "Databases\" below to select an available database for study.")),
    };
    EXPECT_EQ(boxes(), expected);
}

TEST_F(TextsTest, QuizWindowPromptAndNotices)
{
    // Queued before opening, because the review question comes up while the quiz window opens.
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("1"));
    ASSERT_FALSE(dialogs.shown().isEmpty());
    EXPECT_EQ(boxes()[0], box(QStringLiteral("Review"),
                              QStringLiteral("Would you like to review only those questions "
                                             "Marked as Weak in this topic?\n\n(Click \"No\" to "
                                             "review all questions in this topic.)")));
    EXPECT_EQ(dialogs.shown()[0].box.defaultButton, MsgAnswer::No);
    // Closes this quiz window before the loop opens the next one.
    form.reset();

    const struct {
        const char* selection;
        const char* first;
    } cases[] = {
        {"PrintQA", "This is the first question marked for printing."},
        {"TestMaker", "This is the first question marked for TestMaker."},
    };
    for (const auto& c : cases) {
        // Drops the boxes of the previous round, so that indexes 0 and 1 below count from this
        // selection.
        dialogs.clear();
        open(QLatin1String(c.selection));
        click("SeeAnswer");
        click("PreviousQA");
        click("NextQA");
        // One step back has to bring the first-question notice and one step forward the
        // last-question notice, in that order. Further boxes are allowed and not compared.
        ASSERT_GE(dialogs.shown().size(), 2) << c.selection;
        EXPECT_EQ(boxes()[0], box(QStringLiteral("TRX"), QLatin1String(c.first)));
        EXPECT_EQ(boxes()[1],
                  box(QStringLiteral("TRX"), QStringLiteral("This is the last question.")));
        form.reset();
    }
}
