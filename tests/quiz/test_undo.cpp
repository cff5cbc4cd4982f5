/*
 * Drives the quiz form through its buttons and Ctrl+Z and checks that answers and deletes can be
 * taken back, newest first. The fixture writes four Q/As, keeps a copy of the file's bytes, and
 * most tests compare the file with that copy after the undo. The scores, the record shown and the
 * undo stack are checked as well, since an undo has to restore the session along with the file.
 * Other tests cover the deleted.txt list, changes made to the database from outside and an insert
 * between an answer and its undo.
 */
#include "base/Clock.h"
#include "quiz/QuizFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>

using namespace tessaro;
using test::qa;

namespace {

// Q/A n is stored at record n + 40, so the helpers that take a Q/A number and those that take a
// record differ by 40.
class UndoTest : public test::QuizFixture
{
protected:
    // 2024-03-05 14:07:09 UTC; an hour east of it.
    SetClock clock{1709647629000, 3600};

    void SetUp() override
    {
        // The weak marks cover all three stored states: 'T' for Q/A 1, 'F' for Q/A 2 and a space
        // for Q/A 3. Q/A 2 also holds a CRLF and a tab, which deleted.txt has to escape.
        makeDb({qa("1", "first", "a1", 'T', 'T'),
                qa("2", "two\r\nlines", "tab\there", 'F', 'F', 'T'), qa("1", "third", "a3", ' '),
                qa("1", "fourth")});
        // Bytes no decoding gives back (the spare bytes) show that a put-back Q/A is the very
        // record that went.
        QByteArray bytes = test::readBytes(datafile);
        bytes[recordOffset(42) + QaRecord::kSpareOffset] = 'Z';
        bytes[recordOffset(42) + QaRecord::kSpareOffset + 3] = '\x81';
        test::writeBytes(datafile, bytes);
        // Taken after the spare bytes are patched and before a session opens the file, so it is
        // the state every full undo must return to.
        original = bytes;
    }

    void openAll()
    {
        open(QStringLiteral("All"));
        // The session is reached through the form, so the clock can be set only after open(). The
        // tests advance the fixture's clock later and expect the session to see it.
        form->session().setClock(clock);
    }
    void ctrlZ()
    {
        // The key goes to the widget that has the focus, as a real press would, so the shortcut
        // has to work from there; the form is used when nothing has the focus.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : form.get(), Qt::Key_Z, Qt::ControlModifier);
    }
    void goTo(qint64 qaNumber)
    {
        // The number must be queued before the click, because the click is what opens the input
        // box.
        dialogs.answerInput(QString::number(qaNumber));
        click("GotoQA");
    }
    char weakByte(qint64 record) const
    {
        // Reads the file on disk, so it sees what was written there and not what the session holds
        // in memory.
        return test::readBytes(datafile).at(recordOffset(record) + QaRecord::kWeakOffset);
    }
    QStringList questions() const
    {
        QStringList out;
        for (const QaRecord& r : qas())
            out << r.questionText();
        return out;
    }
    QString deletedTxt() const
    {
        return QString::fromUtf8(test::readBytes(
            QDir(state.selectedDatabasePath).filePath(QStringLiteral("deleted.txt"))));
    }

    QByteArray original;
};

TEST_F(UndoTest, DeleteThenCtrlZGivesTheFileBackByteForByte)
{
    openAll();
    goTo(2);
    click("SeeAnswer");
    click("DeleteQA");
    // The delete is checked first; otherwise a delete that did nothing would pass the byte
    // comparison below.
    ASSERT_EQ(questions(), (QStringList{"first", "third", "fourth"}));
    ctrlZ();
    EXPECT_EQ(test::readBytes(datafile), original);
    // The Q/A is back at its number, in its question phase.
    EXPECT_EQ(current(), 42);
    EXPECT_EQ(number(), QStringLiteral("Q/A #: 2"));
    EXPECT_EQ(question(), QStringLiteral("two\nlines"));
    EXPECT_TRUE(shown("SeeAnswer"));
    EXPECT_FALSE(shown("Answer"));
    EXPECT_TRUE(form->session().undoStack().empty());
}

// Record 44 has nothing behind it, so the delete moves no Q/A up and the undo has to append
// instead of insert.
TEST_F(UndoTest, TheLastQaDeletedGoesBackAtTheEnd)
{
    openAll();
    goTo(4);
    click("SeeAnswer");
    click("DeleteQA");
    EXPECT_EQ(lastText(), QStringLiteral("That was the last question."));
    ctrlZ();
    EXPECT_EQ(test::readBytes(datafile), original);
    EXPECT_EQ(current(), 44);
    EXPECT_EQ(question(), QStringLiteral("fourth"));
}

TEST_F(UndoTest, AnAnswerTakenBackRestoresTheWeakByteAndTheScore)
{
    // The space rows matter most: an unset mark must come back as a space, not as 'F', or the file
    // would differ from the original.
    const struct {
        qint64 qa;
        const char* button;
        char before;
        char after;
    } cases[] = {
        {1, "Yes", 'T', 'F'},
        {2, "No", 'F', 'T'},
        {3, "Yes", ' ', 'F'},
        {3, "No", ' ', 'T'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Builds the database and the original copy afresh, because each case ends its quiz
        // through Exit1.
        SetUp();
        openAll();
        goTo(c.qa);
        const qint64 record = c.qa + 40;
        click("SeeAnswer");
        click(c.button);
        ASSERT_EQ(weakByte(record), c.after);
        // The sum is 1 whichever button was pressed, so one check serves both Yes and No.
        ASSERT_EQ(form->session().correctCount() + form->session().incorrectCount(), 1);
        ctrlZ();
        EXPECT_EQ(weakByte(record), c.before);
        EXPECT_EQ(test::readBytes(datafile), original);
        EXPECT_EQ(form->session().correctCount(), 0);
        EXPECT_EQ(form->session().incorrectCount(), 0);
        // The Q/A is shown again with its answer, ready to be answered anew.
        EXPECT_EQ(current(), record);
        EXPECT_TRUE(shown("Answer"));
        EXPECT_TRUE(shown("Yes"));
        EXPECT_TRUE(shown("No"));
        EXPECT_FALSE(shown("SeeAnswer"));
        // The closing score must leave out the answer taken back, not only the counters read
        // above.
        click("Exit1");
        EXPECT_TRUE(lastText().startsWith(QStringLiteral("You scored:  0\n")));
    }
}

TEST_F(UndoTest, SeveralPressesGoBackSeveralStepsThenSayNothingIsLeft)
{
    openAll();
    click("SeeAnswer");
    click("Yes"); // Q/A 1 no longer weak, on to Q/A 2
    click("SeeAnswer");
    click("No"); // Q/A 2 marked weak, on to Q/A 3
    click("SeeAnswer");
    click("DeleteQA"); // Q/A 3 goes, Q/A 4 moves up
    ASSERT_EQ(questions(), (QStringList{"first", "two\r\nlines", "fourth"}));
    // Two answers and one delete share a single stack, so Ctrl+Z takes them back in reverse order
    // whatever their kind.
    ASSERT_EQ(form->session().undoStack().size(), 3u);

    ctrlZ(); // the delete
    EXPECT_EQ(current(), 43);
    EXPECT_EQ(question(), QStringLiteral("third"));
    // Only the delete has been undone so far, so the mark set by the No on Q/A 2 must still stand.
    EXPECT_EQ(weakByte(42), 'T');
    ctrlZ(); // the NO
    EXPECT_EQ(current(), 42);
    EXPECT_EQ(weakByte(42), 'F');
    EXPECT_EQ(weakByte(41), 'F');
    EXPECT_EQ(form->session().incorrectCount(), 0);
    EXPECT_EQ(form->session().correctCount(), 1);
    ctrlZ(); // the YES
    EXPECT_EQ(current(), 41);
    EXPECT_EQ(form->session().correctCount(), 0);
    EXPECT_EQ(test::readBytes(datafile), original);

    dialogs.clear();
    ctrlZ();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("There is nothing to take back.")});
    EXPECT_EQ(test::readBytes(datafile), original);
    // Pressing Ctrl+Z once too often only shows a message; the quiz stays open.
    EXPECT_FALSE(form->isFinished());
}

TEST_F(UndoTest, EachDeletedQaIsKeptInDeletedTxt)
{
    openAll();
    goTo(2);
    click("SeeAnswer");
    click("DeleteQA");
    // 61 seconds take the local time from 15:07:09 to 15:08:10, so the two entries can be told
    // apart by time.
    clock.advance(61000);
    click("DeleteQA");
    // Each Q/A takes one line of tab-separated fields: local time, topic, question and answer. The
    // second field is the topic, not the number: "third" stood at number 2 when it went, but is
    // listed with 1. Line breaks and tabs inside a text are written as \n and \t, which keeps
    // lines and columns intact.
    EXPECT_EQ(deletedTxt(), QStringLiteral("2024-03-05 15:07:09\t2\ttwo\\nlines\ttab\\there\n"
                                           "2024-03-05 15:08:10\t1\tthird\ta3\n"));
    // Taking a delete back leaves the list as it is: it records what went, for good.
    ctrlZ();
    EXPECT_EQ(deletedTxt().count(QLatin1Char('\n')), 2);
}

TEST_F(UndoTest, ADeletedTxtThatCannotBeWrittenIsToldOnceAndTheDeleteStands)
{
    // A directory of that name makes opening the file for writing fail on any platform.
    QDir(state.selectedDatabasePath).mkdir(QStringLiteral("deleted.txt"));
    warningsExpected = true;
    openAll();
    click("SeeAnswer");
    click("DeleteQA");
    click("DeleteQA");
    EXPECT_EQ(questions(), (QStringList{"third", "fourth"}));
    int told = 0;
    // Both deletes fail to reach the list, but the message may appear only once, so the matches
    // are counted.
    for (const QString& text : dialogs.texts())
        told += text.startsWith(
            QStringLiteral("The Q/A was deleted, but it could not be added to deleted.txt.\n\n"));
    EXPECT_EQ(told, 1);
    // The undo works from the session's own stack, so it does not need deleted.txt.
    ctrlZ();
    ctrlZ();
    EXPECT_EQ(test::readBytes(datafile), original);
}

TEST_F(UndoTest, AFileChangedFromOutsideIsToldAndTheEntryGoes)
{
    openAll();
    goTo(3);
    click("SeeAnswer");
    click("No");
    // Another program puts a different Q/A where the answered one was.
    test::makeDatabase(state.selectedDatabasePath,
                       {qa("1", "first"), qa("1", "new"), qa("1", "other")});
    ctrlZ();
    EXPECT_EQ(lastText(), QStringLiteral("The answer to Q/A # 3 cannot be taken back: the database "
                                         "no longer holds that Q/A there."));
    // The refused undo leaves the score alone, yet its entry is dropped, so it cannot block older
    // entries on the next press.
    EXPECT_EQ(form->session().incorrectCount(), 1);
    EXPECT_TRUE(form->session().undoStack().empty());

    goTo(3);
    click("SeeAnswer");
    click("DeleteQA");
    // Putting a Q/A back as number 3 needs at least two others before it. With one left there
    // would be a gap at number 2, so the undo is refused and the file stays as it is.
    test::makeDatabase(state.selectedDatabasePath, {qa("1", "only")});
    ctrlZ();
    EXPECT_EQ(lastText(), QStringLiteral("The deleted Q/A cannot be put back as Q/A # 3: the "
                                         "database now holds only 1 Q/A(s)."));
    EXPECT_EQ(questions(), QStringList{"only"});
    EXPECT_TRUE(form->session().undoStack().empty());
}

TEST_F(UndoTest, AnInsertInBetweenKeepsTheUndoOnItsQa)
{
    dialogs.answer(MsgAnswer::No); // the whole topic, not only its weak Q/As
    open(QStringLiteral("1"));
    click("SeeAnswer");
    click("Yes"); // Q/A 1 no longer weak, on to Q/A 3 (topic 1's next)
    click("SeeAnswer");
    // Returns to Q/A 1 so that AddQA inserts in front of the answered one and shifts it from
    // record 41 to 42.
    click("FirstQA");
    click("AddQA"); // a new Q/A before Q/A 1: the answered one is now Q/A 2
    type("Question", QStringLiteral("inserted"));
    click("ResumeQuizzing");
    ASSERT_EQ(qas()[1].WeakMark, 'F');
    // The undo entry was made for record 41. Unless it follows the shift, it would act on the
    // inserted Q/A instead of "first".
    ctrlZ();
    EXPECT_EQ(questions(), (QStringList{"inserted", "first", "two\r\nlines", "third", "fourth"}));
    EXPECT_EQ(current(), 42);
    EXPECT_EQ(question(), QStringLiteral("first"));
    EXPECT_EQ(qas()[1].WeakMark, 'T');
    EXPECT_EQ(form->session().correctCount(), 0);
}

TEST_F(UndoTest, TheIdAttachedToAnAnswerComesBackWithItsUndo)
{
    openAll();
    click("SeeAnswer");
    click("Yes");
    // Attaches a caller's own value to the newest answer, so that whoever receives the undo result
    // can match it to its own data.
    form->session().setLastAnswerId(0xfeedu);
    // Called on the session directly, because Ctrl+Z does not give the test the result to look at.
    const QuizSession::UndoResult result = form->session().undo();
    EXPECT_EQ(result.outcome, QuizSession::UndoOutcome::Undone);
    EXPECT_EQ(result.entry.kind, QuizUndo::Kind::Answer);
    EXPECT_EQ(result.entry.callerId, 0xfeedu);
    EXPECT_EQ(result.entry.record, 41);
}

} // namespace
