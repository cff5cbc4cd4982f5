// The captions of the main and quiz windows: their words, and that each can be read whole.
#include "app/Form1.h"
#include "quiz/QuizFixture.h"
#include "support/CaptionCheck.h"

#include <QCheckBox>
#include <QMenuBar>
#include <QPushButton>

using namespace tessaro;
using test::qa;

namespace {

// Every button and check box of the quiz window with its caption, as designed.
const std::pair<const char*, const char*> kQuizCaptions[] = {
    {"SearchBible", "Search Internet to Copy-N-Paste Verses"},
    {"SearchQA", "Search All Q/As"},
    {"GotoQA", "Go to Q/A #:"},
    {"AddAnotherQA", "Save and Add another Q/A"},
    {"AddAnotherQAtoEnd", "Save and Add another Q/A"},
    {"Exit2", "Save and Exit"},
    {"ResumeQuizzing", "Save and Resume Quizzing"},
    {"TestMaker", "Marked for TestMaker"},
    {"PrintQA", "Marked for Printing"},
    {"Weak", "Marked as Weak"},
    {"AddQA", "Insert Q/A"},
    {"LastQA", "Last Q/A"},
    {"FirstQA", "First Q/A"},
    {"NextQA", "Next"},
    {"PreviousQA", "Previous"},
    {"No", "&NO  (Marks Q/A as Weak)"},
    {"Yes", "&YES  (Unmarks Q/A as Weak)"},
    {"SeeAnswer", "&See Answer"},
    {"Exit1", "&Exit Quizzing"},
    {"DeleteQA", "Delete Q/A"},
    {"AddQAtoEnd", "Add Q/A to End"},
};

// Captions as they stand before the window is activated; an ampersand marks the Alt key.
// SelectAircraft gets a longer caption on activation, which is checked separately.
const std::pair<const char*, const char*> kMainCaptions[] = {
    {"Shrink", "Minimi&ze to Taskbar"},
    {"Command4", "Q&uick Tutor Help"},
    {"SelectAircraft", "S&elect / Create / Download Databases"},
    {"Command1", "Quiz &Random Questions"},
    {"Command2", "Qu&iz Questions Marked as Weak"},
    {"Command3", "Em&ail a Friend about Tessaro"},
};

// Uses a database of one question, enough for the quiz window to open. The captions are compared
// with the tables above, and captionProblem then reports any that cannot be read whole, giving an
// empty string when there is nothing to report.
class CaptionTest : public test::QuizFixture
{
protected:
    void SetUp() override { makeDb({qa("1", "first", "a1")}); }
};

} // namespace

TEST_F(CaptionTest, QuizWindowCaptionsAreAsDesignedAndWholeFrom800x600Up)
{
    open(QStringLiteral("All"));
    for (const auto& [name, caption] : kQuizCaptions)
        EXPECT_EQ(w<QAbstractButton>(name)->text(), QLatin1String(caption)) << name;
    EXPECT_EQ(w<QLabel>("Label3")->text(),
              QStringLiteral("(To modify a Question or Answer, click directly on its text.)"));
    EXPECT_EQ(w<QLabel>("Label4")->text(), QStringLiteral("This Q/A is Marked as Weak."));

    // Puts the window in its normal state so that the sizes set below take effect.
    form->showNormal();
    // The width and height that borders and title bar add. setGeometry sizes the inside only, so
    // this is subtracted to make the whole window fill the screen: a frame adding 10 by 30 would
    // leave 790 by 570 of 800 by 600.
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    for (QSize screen : {QSize(800, 600), QSize(1024, 768), QSize(1280, 1024)}) {
        form->setGeometry(0, 0, screen.width() - frame.width(), screen.height() - frame.height());
        // Lets the resize and the layout take place; otherwise the captions would be measured at
        // the previous size.
        QCoreApplication::processEvents();
        for (const auto& [name, caption] : kQuizCaptions) {
            const QString problem = test::captionProblem(w<QAbstractButton>(name));
            EXPECT_TRUE(problem.isEmpty())
                << screen.width() << "x" << screen.height() << ": " << problem.toStdString();
        }
    }
}

TEST_F(CaptionTest, MainWindowCaptionsAreAsDesignedAndWhole)
{
    state.quickTutorHelp = false;
    state.selectedDatabaseName = QStringLiteral("DB");
    Form1 main(state, dialogs, shell);
    for (const auto& [name, caption] : kMainCaptions) {
        auto* button = main.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->text(), QLatin1String(caption)) << name;
        // Compared as text, not as a flag, so that a failure prints what is wrong with the
        // caption.
        EXPECT_EQ(test::captionProblem(button).toStdString(), "");
    }
    // The database button's caption as the activation sets it.
    main.show();
    // The name of the selected database enters the caption on activation, so the test has to wait
    // until the window is active. The longer text must then fit the button as well.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    auto* select = main.findChild<QPushButton*>(QStringLiteral("SelectAircraft"));
    EXPECT_EQ(select->text().toStdString(),
              "Select / Create / Download Databases - {SELECTED DATABASE = DB}");
    EXPECT_EQ(test::captionProblem(select).toStdString(), "");

    QStringList items;
    // Separators have no text worth comparing, so a dash stands for them and the grouping of the
    // menu is checked along with its words.
    for (QAction* a : main.testingMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items,
              (QStringList{"All Topics - &All 000000 Questions", "All Topics - &Random Questions",
                           "-", "All Topics - &Questions Marked as Weak",
                           "&Unmark all Questions Marked as Weak", "-",
                           "All Topics - Que&stions Marked for Printing",
                           "U&nmark all Questions Marked for Printing", "&Print Questions...", "-",
                           "&TestMaker..."}));
    for (int which : {0, 1}) {
        const QList<QAction*> topic = main.topicMenu(which)->actions();
        // Twenty topics, a separator and the rename entry make 22, so the topics are at 0 to 19,
        // the separator at 20 and the rename entry at 21. The size is asserted first because the
        // lines below index into the list.
        ASSERT_EQ(topic.size(), 22);
        EXPECT_EQ(topic[0]->text(), QStringLiteral("1-Blank"));
        EXPECT_EQ(topic[19]->text(), QStringLiteral("20-Program Tutor"));
        EXPECT_TRUE(topic[20]->isSeparator());
        EXPECT_EQ(topic[21]->text(), QStringLiteral("&Rename these Topics"));
    }
}
