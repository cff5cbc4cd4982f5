/*
 * Runs whole sessions in the quiz window against a small question file and checks what the user
 * would see and what ends up stored. A test gives its replies for the message and input boxes
 * first, opens a selection, presses controls by object name, then reads the window, the boxes that
 * came up or the records. The replies have to be in place before the call that raises the box.
 * Q/As start at record 41, so Q/A n on screen is record n + 40 and qas()[i] is record 41 + i: Q/A
 * 3 is record 43 and qas()[2].
 */
#include "quiz/QuizFixture.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>

using namespace tessaro;
using test::qa;

namespace {

// GoogleTest builds a new fixture and runs SetUp for each test, so marks written by one test don't
// reach the next. A test that needs other data calls makeDb again before open.
class QuizRunTest : public test::QuizFixture
{
protected:
    // Topic 1: records 41, 43 (weak), 45; topic 2: 42, 44 (weak, print); 46 topic 3 marked for
    // TestMaker.
    void SetUp() override
    {
        makeDb({qa("1", "t1 first", "a41"), qa("2", "t2 first", "a42"),
                qa("1", "t1 weak", "a43", 'T'), qa("2", "t2 weak", "a44", 'T', 'T'),
                qa("1", "t1 last", "a45"), qa("3", "t3 only", "a46", 'F', 'F', 'T')});
    }
};

} // namespace

TEST_F(QuizRunTest, AllOpensOnTheFirstQaInTheQuestionPhase)
{
    open(QStringLiteral("All"));
    EXPECT_EQ(current(), 41);
    EXPECT_EQ(question(), QStringLiteral("t1 first"));
    EXPECT_EQ(number(), QStringLiteral("Q/A #: 1"));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("All-This Q/A is located in: Topic 1-") + test::topicName(1));
    for (const char* name : {"Question", "SeeAnswer", "Exit1", "GotoQA", "Search", "SearchQA",
                             "SearchBible", "Label2", "QANumber", "Label3"})
        EXPECT_TRUE(shown(name)) << name;
    // Frame1, the weak notice, belongs to the question phase but stays hidden here because record
    // 41 carries no weak mark.
    for (const char* name :
         {"Answer", "Yes", "No", "Weak", "PrintQA", "TestMaker", "FirstQA", "PreviousQA", "NextQA",
          "LastQA", "DeleteQA", "AddQA", "AddQAtoEnd", "Frame1"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(form->isMaximized());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(QuizRunTest, SeeAnswerShowsTheAnswerPhaseAndFocusesByTheWeakMark)
{
    // Topic 1 holds the weak record 43, so opening it asks whether to review weak Q/As only. No
    // keeps all three records, which puts 41 first and 43 next.
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("1"));
    click("SeeAnswer");
    for (const char* name : {"Answer", "Yes", "No", "Weak", "PrintQA", "TestMaker", "FirstQA",
                             "PreviousQA", "NextQA", "LastQA", "DeleteQA", "AddQA", "AddQAtoEnd"})
        EXPECT_TRUE(shown(name)) << name;
    EXPECT_FALSE(shown("Label2"));
    EXPECT_TRUE(w<QPushButton>("Yes")->hasFocus());
    // Navigation stays in the answer phase, unlike Yes and No, which go on to the question phase
    // of the next Q/A. Records follow the topic, so 42 is skipped.
    click("NextQA");
    EXPECT_EQ(current(), 43);
    EXPECT_FALSE(shown("Frame1")) << "the weak notice lies behind the answer box";
    EXPECT_TRUE(w<QCheckBox>("Weak")->isChecked());
    // Yellow text, RGB 255, 255, 0, is the sign of a weak Q/A.
    EXPECT_TRUE(
        w<QPlainTextEdit>("Question")->styleSheet().contains(QStringLiteral("255, 255, 0")));
    click("Yes"); // → 45, question phase
    EXPECT_EQ(current(), 45);
    EXPECT_FALSE(shown("PreviousQA"));
    EXPECT_TRUE(w<QPushButton>("SeeAnswer")->hasFocus());
}

TEST_F(QuizRunTest, FocusGoesToNoOnAWeakQaSoEnterKeepsItWeak)
{
    open(QStringLiteral("Weak"));
    click("SeeAnswer");
    EXPECT_TRUE(w<QPushButton>("No")->hasFocus());
    EXPECT_FALSE(shown("AddQA")); // only topic selections insert
    // A real Return key press is sent to the button instead of a click, because the point is what
    // Enter does on the control that received the focus.
    QTest::keyClick(w<QPushButton>("No"), Qt::Key_Return);
    EXPECT_EQ(current(), 44);
    EXPECT_EQ(form->session().incorrectCount(), 1);
    // Record 43 was weak already, and No leaves its mark at T while counting one incorrect answer.
    EXPECT_EQ(qas()[2].WeakMark, 'T');
    EXPECT_TRUE(w<QPushButton>("SeeAnswer")->hasFocus());
}

TEST_F(QuizRunTest, YesAndNoWriteTheWeakMarkAndTheEndClosesWithTheScore)
{
    open(QStringLiteral("All"));
    // These answers go to records 41 to 45 in turn; record 46 gets its Yes after the loop, so that
    // the end of the selection can be checked apart.
    const char* answers[] = {"No", "Yes", "Yes", "No", "Yes"};
    for (const char* a : answers) {
        click("SeeAnswer");
        click(a);
    }
    EXPECT_EQ(current(), 46);
    click("SeeAnswer");
    click("Yes"); // the last Q/A: the selection is used up
    EXPECT_TRUE(form->isFinished());
    EXPECT_EQ(closedCount, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.shown().last().box.title, QStringLiteral("Score"));
    // Yes on 42, 43, 45 and 46 gives 4 correct; No on 41 and 44 gives 2 incorrect.
    EXPECT_EQ(lastText(), scoreText(4, 2));
    const auto records = qas();
    // Yes clears the mark and No sets it, whatever it was before: 43 goes from T to F, 41 from F
    // to T, and 44 stays T.
    const char expected[] = {'T', 'F', 'F', 'T', 'F', 'F'};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(records[i].WeakMark, expected[i]) << i;
}

TEST_F(QuizRunTest, MarkedSelectionsWithNothingMarkedEndAtOnce)
{
    struct {
        const char* selection;
        const char* text;
        const char* title;
    } cases[] = {
        {"Weak", "There are no questions Marked as Weak.", "TRX Weak Q/As"},
        {"PrintQA", "There are no questions marked for printing.", "TRX Print Q/As"},
        {"TestMaker", "There are no questions marked for TestMaker.", "TRX TestMaker Q/As"},
    };
    makeDb({qa("1", "nothing marked")});
    for (const auto& c : cases) {
        dialogs.clear();
        // Both the recorded boxes and the close count are reset, since the three selections run in
        // one test and each must close the window exactly once.
        closedCount = 0;
        open(QLatin1String(c.selection));
        // The notice comes first and the score second. The size is asserted because the lines
        // below index both boxes.
        ASSERT_EQ(dialogs.shown().size(), 2) << c.selection;
        EXPECT_EQ(dialogs.shown()[0].box.title, QLatin1String(c.title));
        EXPECT_EQ(dialogs.shown()[0].box.text, QLatin1String(c.text));
        EXPECT_EQ(dialogs.shown()[1].box.text, scoreText(0, 0));
        EXPECT_EQ(closedCount, 1);
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(QuizRunTest, AMissingQuestionFileEndsTheQuizWithoutCreatingOne)
{
    // SetUp has already made the file, so it is removed again before the window tries to open it.
    QFile::remove(datafile);
    warningsExpected = true;
    open(QStringLiteral("All"));
    EXPECT_TRUE(form->isFinished());
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_TRUE(
        dialogs.texts()[0].startsWith(QStringLiteral("The question file could not be opened.")));
    EXPECT_EQ(dialogs.texts()[1], scoreText(0, 0));
    EXPECT_FALSE(QFile::exists(datafile));
}

TEST_F(QuizRunTest, AllWithoutQasOpensOnABlankQaNumberedOne)
{
    makeDb({});
    open(QStringLiteral("All"));
    // With no Q/As stored, the window stands on 41, one past the 40 records that precede the Q/As.
    EXPECT_EQ(current(), 41);
    EXPECT_EQ(number(), QStringLiteral("Q/A #: 1"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("All - This Q/A is located in: Topic "));
    EXPECT_TRUE(question().isEmpty());
    click("SeeAnswer");
    click("Yes"); // nothing to mark: the file gets no blank record
    EXPECT_TRUE(form->isFinished());
    // Records are 5,670 bytes long, so 40 of them make 226,800 bytes. One more record would show
    // here as another 5,670.
    EXPECT_EQ(test::readBytes(datafile).size(), 40 * 5670);
}

TEST_F(QuizRunTest, AnEmptyTopicKeepsThePlaceholdersOnePastTheLastRecord)
{
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("5"));
    EXPECT_EQ(lastText(), QStringLiteral("There are no questions in this topic: 5."));
    // The six stored Q/As end at 46, so the new one would be record 47, shown as 47 - 40 = 7.
    EXPECT_EQ(current(), 47);
    EXPECT_EQ(number(), QStringLiteral("Q/A #: 7"));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("5-This Q/A is located in: Topic 5-") + test::topicName(5));
    EXPECT_TRUE(question().startsWith(
        QStringLiteral("BACKSPACE or DELETE this text and type in your own question.\n\n")));
    EXPECT_TRUE(answer().endsWith(QStringLiteral("<Click on \"Yes\" to continue.>")));
}

TEST_F(QuizRunTest, WeakOnlyTopicAnswersMoveAmongWeakQasNavigationAmongAll)
{
    // Records 41 to 45 are all in topic 1, and only 42 and 44 are weak, so each kind of move has a
    // strong Q/A it could either stop at or pass over.
    makeDb(
        {qa("1", "a"), qa("1", "b", "", 'T'), qa("1", "c"), qa("1", "d", "", 'T'), qa("1", "e")});
    dialogs.answer(MsgAnswer::Yes);
    open(QStringLiteral("1"));
    EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Review"));
    EXPECT_EQ(dialogs.shown()[0].box.defaultButton, MsgAnswer::No);
    EXPECT_EQ(current(), 42);
    click("SeeAnswer");
    click("NextQA");
    EXPECT_EQ(current(), 43); // navigation: all Q/As of the topic
    // This marks 43 weak although it was not in the weak review, then goes on to the next weak
    // record, 44.
    click("No");
    EXPECT_EQ(current(), 44); // answers: weak ones only
    click("SeeAnswer");
    click("Yes");
    // Record 45 still follows in the topic, but it is not weak, so the answer on 44 ends the
    // session.
    EXPECT_TRUE(form->isFinished());
    EXPECT_EQ(qas()[2].WeakMark, 'T');
    EXPECT_EQ(qas()[3].WeakMark, 'F');
}

TEST_F(QuizRunTest, WeakOnlyTopicWithoutWeakQasStartsWithTheFirst)
{
    dialogs.answer(MsgAnswer::Yes);
    open(QStringLiteral("3"));
    // Box 0 is the question about weak Q/As and box 1 the notice. After it the session drops the
    // weak-only mode, so that later answers move through the whole topic.
    EXPECT_EQ(dialogs.shown()[1].box.text,
              QStringLiteral("There are no questions Marked as Weak in this topic: 3.\n\nStarting "
                             "with the first question in topic."));
    EXPECT_EQ(current(), 46);
    EXPECT_FALSE(form->session().weakOnlyInTopic());
}

TEST_F(QuizRunTest, NavigationNoticesAtBothEndsKeepTheQaCurrent)
{
    struct {
        const char* selection;
        qint64 first, last;
        const char* firstNotice;
    } cases[] = {
        {"2", 42, 44, "This is the first question."},
        {"Weak", 43, 44, "This is the first question Marked as Weak."},
        {"All", 41, 46, "This is the first question."},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        // Only the numbered topic asks about weak Q/As on opening; the other two selections get no
        // reply set up.
        if (QByteArray(c.selection) == "2")
            dialogs.answer(MsgAnswer::No);
        open(QLatin1String(c.selection));
        click("SeeAnswer");
        click("PreviousQA");
        EXPECT_EQ(lastText(), QLatin1String(c.firstNotice)) << c.selection;
        EXPECT_EQ(current(), c.first);
        click("LastQA");
        EXPECT_EQ(current(), c.last);
        click("NextQA");
        EXPECT_EQ(lastText(), QStringLiteral("This is the last question.")) << c.selection;
        EXPECT_EQ(current(), c.last);
        // The record keeps line ends as CR LF while the text box uses LF, so the box text is
        // converted first. Equality shows that the notice left the session's record and the screen
        // on the same Q/A.
        EXPECT_EQ(form->session().record().questionText(), question().replace('\n', "\r\n"));
        EXPECT_FALSE(number().isEmpty());
        click("FirstQA");
        EXPECT_EQ(current(), c.first);
    }
}

TEST_F(QuizRunTest, AnEditAfterANoticeGoesToTheQaOnScreen)
{
    open(QStringLiteral("Weak"));
    click("SeeAnswer");
    click("PreviousQA");
    EXPECT_EQ(lastText(), QStringLiteral("This is the first question Marked as Weak."));
    type("Question", QStringLiteral("edited"));
    // The window stands on 43 after the notice, and Next moves to 44. The edit must be stored
    // before the move, or it would land in 44; qas()[2] and qas()[3] check both records.
    click("NextQA"); // leaving the box saves it
    EXPECT_EQ(qas()[2].questionText(), QStringLiteral("edited"));
    EXPECT_EQ(qas()[3].questionText(), QStringLiteral("t2 weak"));
}

TEST_F(QuizRunTest, GoToJumpsAndClamps)
{
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("1"));
    struct {
        std::optional<QString> input;
        qint64 record;
    } cases[] = {
        {QStringLiteral("0"), 41},   {QStringLiteral("99"), 46},  {std::nullopt, 46},
        {QStringLiteral("abc"), 46}, {QStringLiteral("2.4"), 42}, {QStringLiteral(" 4 "), 44},
        {QStringLiteral("4"), 44},
    };
    for (const auto& c : cases) {
        dialogs.answerInput(c.input);
        click("GotoQA");
        EXPECT_EQ(current(), c.record) << c.input.value_or("cancel").toStdString();
    }
    const auto& box = dialogs.shown().last();
    EXPECT_TRUE(box.isInput);
    EXPECT_EQ(box.box.title, QStringLiteral("Go to Q/A #:"));
    EXPECT_TRUE(box.box.text.startsWith(QStringLiteral(
        "Enter a number between 1 and  6 for the Q/A you want to go to:\n\nNOTE: ")));
    // Q/A 4 is in topic 2; Next goes on in topic 1.
    click("SeeAnswer");
    click("NextQA");
    EXPECT_EQ(current(), 45);
}

TEST_F(QuizRunTest, GoToPastTheQasOfAnEmptyTopicKeepsItsNewQa)
{
    makeDb({});
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("9"));
    dialogs.answerInput(QStringLiteral("1"));
    click("GotoQA");
    // No Q/A is stored, so even 1 is out of range. The window must stay on the unsaved Q/A of
    // topic 9, or the text typed next would have no topic to go to.
    EXPECT_EQ(lastText(), QStringLiteral("Enter a question number in the stated range."));
    type("Question", QStringLiteral("first of nine"));
    // Leaving the question phase stores the typed text, which creates the first record.
    click("SeeAnswer");
    ASSERT_EQ(qas().size(), 1u);
    EXPECT_EQ(qas()[0].topicText(), QStringLiteral("9"));
}

TEST_F(QuizRunTest, GoToInADatabaseWithoutQasTellsTheRange)
{
    makeDb({});
    open(QStringLiteral("All"));
    dialogs.answerInput(QStringLiteral("3"));
    click("GotoQA");
    EXPECT_EQ(lastText(), QStringLiteral("Enter a question number in the stated range."));
    // Unlike the numbered topic above, All has no new Q/A to return to, and the number goes blank.
    EXPECT_TRUE(number().isEmpty());
}

TEST_F(QuizRunTest, RandomWithOneQaAlwaysShowsIt)
{
    makeDb({qa("1", "only")});
    // The draws cover the bottom, middle and top of the range from 0 up to but not including 1.
    // With one Q/A, int(1 * 0.999999 + 41) is still 41.
    std::vector<double> draws{0.0, 0.5, 0.999999, 0.3};
    size_t i = 0;
    open(QStringLiteral("Random"), [&] { return draws[i++ % draws.size()]; });
    EXPECT_EQ(current(), 41);
    click("SeeAnswer");
    EXPECT_FALSE(shown("NextQA")); // no navigation in random mode
    for (int k = 0; k < 3; ++k) {
        click("Yes");
        EXPECT_EQ(current(), 41);
        click("SeeAnswer");
    }
    EXPECT_EQ(qas().size(), 1u);
}

TEST_F(QuizRunTest, RandomPicksSpreadOverTheQas)
{
    open(QStringLiteral("Random"), [] { return 0.9; });
    // The sum is 46.4 and is cut to 46, the last record.
    EXPECT_EQ(current(), 46); // int(6 * 0.9 + 41)
}

TEST_F(QuizRunTest, TheWindowRefusesCloseRequestsNotFromItsButtons)
{
    open(QStringLiteral("All"));
    form->close();
    // These checks must follow close() directly: the request is turned down on the spot, but the
    // window leaves by its own exit once events are processed, as the keyboard tests wait for.
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isFinished());
    click("Exit1");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(lastText(), scoreText(0, 0));
}

TEST_F(QuizRunTest, ControlsFollowTheWindowSize)
{
    open(QStringLiteral("All"));
    // The window opens maximized, so it is put in its normal state before a size is set.
    form->showNormal();
    // An outer size of 15,360 x 11,520 twips.
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    // At 15 twips to the pixel the outer size is 1024 x 768. setGeometry sets the inner area, so
    // the width and height of the window frame are taken off first.
    form->setGeometry(0, 0, 1024 - frame.width(), 768 - frame.height());
    QCoreApplication::processEvents();
    ASSERT_EQ(form->frameGeometry().size(), QSize(1024, 768));
    const QRect q = w("Question")->geometry();
    EXPECT_NEAR(q.width(), 617, 1);
    EXPECT_NEAR(q.left(), 203, 1);
    EXPECT_NEAR(q.height(), 230, 1);
    EXPECT_NEAR(q.top(), 15, 1);
    const QRect see = w("SeeAnswer")->geometry();
    EXPECT_NEAR(see.width(), 543, 1);
    EXPECT_NEAR(see.left(), 270, 1);
    form->setGeometry(0, 0, 512 - frame.width(), 384 - frame.height());
    QCoreApplication::processEvents();
    // Half the window width gives half the button: 543 / 2 = 271.5, within the tolerance of 1.
    EXPECT_NEAR(w("SeeAnswer")->geometry().width(), 271, 1);
    // Too narrow for the design width: the question box gives way to "Q/A #:" beside it.
    EXPECT_LT(w("Question")->geometry().width(), 617);
    EXPECT_LT(w("Question")->geometry().right(), w("QANumber")->geometry().left());
    // The box gets narrower but stays centred: 256 is half of 512.
    EXPECT_NEAR(w("Question")->geometry().center().x(), 256, 1);
}

TEST_F(QuizRunTest, TheFlashingLabelShowsFiveTimesThenStaysBlue)
{
    open(QStringLiteral("All"));
    auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 200);
    // At 200 ms a tick, the 4,000 ms limit leaves room for 20 ticks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 4000));
    EXPECT_EQ(form->flashCount(), 5);
    EXPECT_TRUE(shown("Label2"));
    EXPECT_TRUE(w("Label2")->styleSheet().contains(QStringLiteral("0, 0, 255")));
    form->resize(700, 500); // no more flashing after the five showings
    QCoreApplication::processEvents();
    EXPECT_FALSE(timer->isActive());
}

// Whenever See Answer is pressed, during the blinking or after it, the answer phase shows "DID
// YOU KNOW THE ANSWER?" and never "SAY ANSWER TO YOURSELF:"; the question phase the reverse.
TEST_F(QuizRunTest, TheFlashingLabelMatchesThePhaseWhateverTheTiming)
{
    // Two Q/As are needed: Yes on the first must lead to another question phase, where a single
    // Q/A would end the session and close the window.
    makeDb({qa("1", "q1", "a1"), qa("1", "q2", "a2")});
    // Each pass presses See Answer after a different number of ticks, from none to ten, so the
    // press meets the label both shown and hidden.
    for (int ticksBefore = 0; ticksBefore <= 10; ++ticksBefore) {
        SCOPED_TRACE(ticksBefore);
        open(QStringLiteral("All"));
        auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer1"));
        ASSERT_TRUE(timer->isActive());
        timer->setInterval(24 * 3600 * 1000); // still on, but ticking only when the test says
        // Invoking the signal by name runs the connected code at once in this thread, with no
        // waiting on the clock.
        auto tick = [timer] { QMetaObject::invokeMethod(timer, "timeout"); };
        for (int i = 0; i < ticksBefore; ++i)
            tick();
        click("SeeAnswer");
        for (int i = 0; i < 12; ++i) {
            // The labels are checked before each tick, so the first round sees the state right
            // after See Answer and the later ones see that ticks don't bring the question label
            // back.
            EXPECT_FALSE(shown("Label2"));
            EXPECT_TRUE(shown("Label1"));
            tick();
        }
        click("Yes");
        EXPECT_FALSE(shown("Label1"));
        EXPECT_TRUE(shown("Label2"));
        click("Exit1");
    }
}
