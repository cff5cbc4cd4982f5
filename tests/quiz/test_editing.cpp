/*
 * Adds, inserts, edits, deletes and searches Q/As through the quiz window, then checks what the
 * question file holds. Many tests start from the four Q/As written by SetUp; 40 topic records come
 * before them, so they are records 41 to 44 and qas()[i] is record 41 + i. Several tests compare
 * the file's raw bytes, because an action that came to nothing must leave no trace. For failures,
 * a FileIo subclass is put into the session's open file after the window has opened, so that a
 * chosen call fails while the others still reach the disk.
 */
#include "base/FileIo.h"
#include "db/CardImport.h"
#include "quiz/QuizFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>

using namespace tessaro;
using test::qa;

namespace {

// Keeps the order of the file, so one comparison shows both which Q/As are there and where they
// stand.
QStringList questions(const std::vector<QaRecord>& records)
{
    QStringList out;
    for (const QaRecord& r : records)
        out << r.questionText();
    return out;
}

class EditingTest : public test::QuizFixture
{
protected:
    void SetUp() override
    {
        // Topic 1 has records 41, 43 and 44, with one of topic 2 at 42, so moving within the topic
        // has to skip a record. Only "second" has its print mark set, which shows whether marks
        // travel with their Q/A when records move.
        makeDb({qa("1", "first", "a1"), qa("2", "other", "a2"), qa("1", "second", "a3", ' ', 'T'),
                qa("1", "LAST of Topic", "a4")});
    }
    void openTopic(const char* topic)
    {
        // Opening a numbered topic asks a question: No takes the whole topic, Yes the weak Q/As
        // alone. TearDown fails on an answer left over, so none is queued for a selection such as
        // All.
        dialogs.answer(MsgAnswer::No);
        open(QLatin1String(topic));
    }
};

// Everything but rename still works, so an operation gets as far as putting its result in place
// and fails there.
class FailingRename : public FileIo
{
public:
    int rename(const char*, const char*) override
    {
        errno = EIO;
        return -1;
    }
};

// The message shown to the user follows errno: ENOSPC here is what becomes "Disk full" in the test
// of a failed save.
class FullDisk : public FileIo
{
public:
    ssize_t pwrite(int, const void*, std::size_t, off_t) override
    {
        errno = ENOSPC;
        return -1;
    }
};

} // namespace

TEST_F(EditingTest, InsertAtTheFirstQaThenResumeContinuesWithTheNewOne)
{
    openTopic("1");
    click("SeeAnswer");
    click("AddQA");
    for (const char* name :
         {"AddAnotherQA", "ResumeQuizzing", "Exit2", "Question", "Answer", "Weak"})
        EXPECT_TRUE(shown(name)) << name;
    for (const char* name : {"AddAnotherQAtoEnd", "AddQA", "DeleteQA", "NextQA", "Yes", "SeeAnswer",
                             "Exit1", "GotoQA", "Search", "SearchQA"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(w<QPushButton>("AddAnotherQA")->hasFocus());
    // Resuming looks for the next Q/A of the selection after this record. The blank one went in at
    // 41, so 40 makes the resume stop at the new Q/A instead of passing it by.
    EXPECT_EQ(form->session().resumeRecord(), 40);
    EXPECT_TRUE(question().isEmpty());
    // The number shown is the record less the 40 topic records: 41 - 40 = 1.
    EXPECT_EQ(number(), QStringLiteral("Q/A #: 1"));

    type("Question", QStringLiteral("new question"));
    type("Answer", QStringLiteral("line one\nline two"));
    click("ResumeQuizzing");
    EXPECT_EQ(current(), 41);
    EXPECT_EQ(question(), QStringLiteral("new question"));
    EXPECT_TRUE(shown("SeeAnswer"));
    EXPECT_TRUE(shown("GotoQA"));
    const auto records = qas();
    EXPECT_EQ(questions(records),
              (QStringList{"new question", "first", "other", "second", "LAST of Topic"}));
    EXPECT_EQ(records[0].topicText(), QStringLiteral("1"));
    // The Return typed between the lines is stored as \r\n. The field has a fixed width and is
    // filled up with spaces, hence the trim.
    EXPECT_EQ(records[0].Answer.trimmed(), QStringLiteral("line one\r\nline two"));
    // No mark was clicked, yet all three are stored as F and not left blank.
    EXPECT_EQ(records[0].WeakMark, 'F');
    EXPECT_EQ(records[0].PrintMark, 'F');
    EXPECT_EQ(records[0].TestMakerMark, 'F');
    click("Exit1");
    EXPECT_EQ(lastText(), scoreText(0, 0)); // resuming is no answer
}

TEST_F(EditingTest, InsertThenResumeAtOnceLeavesTheFileAsItWas)
{
    const QByteArray before = test::readBytes(datafile);
    openTopic("1");
    click("SeeAnswer");
    click("LastQA");
    EXPECT_EQ(current(), 44);
    click("AddQA");
    click("ResumeQuizzing");
    // AddQA changes the file at once by moving the records behind the insert, so equal bytes mean
    // that resuming took the blank record out again.
    EXPECT_EQ(test::readBytes(datafile), before);
    // A helper file left behind by the insert or the removal would show up in this listing.
    EXPECT_EQ(QDir(state.selectedDatabasePath).entryList(QDir::Files), QStringList{"datafile.dat"});
}

TEST_F(EditingTest, InsertAddAnotherThenExitRemovesTheBlankOneAndKeepsTheOrder)
{
    openTopic("1");
    click("SeeAnswer");
    click("NextQA"); // "second", record 43
    click("AddQA");
    type("Question", QStringLiteral("new one"));
    click("AddAnotherQA");
    EXPECT_TRUE(question().isEmpty());
    // "new one" took 43 and pushed "second" to 44. The next blank goes in at 44, which puts
    // "second" at 45 until the blank is removed.
    EXPECT_EQ(current(), 44);
    click("AddAnotherQA"); // nothing typed: does nothing
    EXPECT_EQ(current(), 44);
    click("Exit2");
    EXPECT_TRUE(form->isFinished());
    EXPECT_EQ(questions(qas()),
              (QStringList{"first", "other", "new one", "second", "LAST of Topic"}));
    // Index 3 is record 44, where "second" ends up once the blank is gone.
    EXPECT_EQ(qas()[3].PrintMark, 'T'); // the shown Q/A kept its marks
}

TEST_F(EditingTest, AddToEndAppendsAndNothingTypedLeavesTheFileUnchanged)
{
    const QByteArray before = test::readBytes(datafile);
    openTopic("1");
    click("SeeAnswer");
    click("AddQAtoEnd");
    EXPECT_TRUE(shown("AddAnotherQAtoEnd"));
    EXPECT_FALSE(shown("AddAnotherQA"));
    // One past the last record, 44, which is where an appended Q/A goes.
    EXPECT_EQ(current(), 45);
    click("ResumeQuizzing");
    EXPECT_EQ(test::readBytes(datafile), before);
    EXPECT_EQ(current(), 43); // the Q/A of the topic after the one shown

    click("SeeAnswer");
    click("AddQAtoEnd");
    type("Question", QStringLiteral("appended 1"));
    click("AddAnotherQAtoEnd");
    type("Question", QStringLiteral("appended 2"));
    click("Weak");
    click("ResumeQuizzing");
    const auto records = qas();
    // Stops the test here if a record is missing, because the lines below index up to records[5].
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[4].questionText(), QStringLiteral("appended 1"));
    EXPECT_TRUE(records[4].answerText().isEmpty()); // question typed, answer box never entered
    EXPECT_EQ(records[5].WeakMark, 'T');
    EXPECT_EQ(records[5].topicText(), QStringLiteral("1"));
}

TEST_F(EditingTest, TheFirstQaOfAnEmptyTopicIsCreatedByTypingOverThePlaceholder)
{
    openTopic("7");
    type("Question", QStringLiteral("Genesis 1:1"));
    click("SeeAnswer");
    type("Answer", QStringLiteral("In the beginning God created the heaven and the earth."));
    click("Yes");
    const auto records = qas();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4].topicText(), QStringLiteral("7"));
    EXPECT_EQ(records[4].questionText(), QStringLiteral("Genesis 1:1"));
    EXPECT_EQ(records[4].WeakMark, 'F');
    // The new Q/A is the only one of topic 7, so answering it ends the quiz.
    EXPECT_TRUE(form->isFinished());
}

TEST_F(EditingTest, InsertInAnEmptyTopicThenResumeShowsTheNewQa)
{
    openTopic("8");
    click("SeeAnswer"); // the placeholder was never entered: nothing is in the file yet
    click("AddQA");
    type("Question", QStringLiteral("typed first"));
    click("ResumeQuizzing");
    EXPECT_FALSE(form->isFinished());
    EXPECT_EQ(question(), QStringLiteral("typed first"));
    // The file ended at 44 and the placeholder was not stored, so the insert lands on 45. Had the
    // placeholder been written too, mid(4) below would hold two questions.
    EXPECT_EQ(current(), 45);
    EXPECT_EQ(questions(qas()).mid(4), QStringList{"typed first"});
    EXPECT_EQ(qas().back().topicText(), QStringLiteral("8"));
}

TEST_F(EditingTest, LeavingABoxUnchangedKeepsItsBytes)
{
    // A text box gives back a plain space for a no-break one and \n for \r\n. Storing the box's
    // content after a mere visit would therefore change the bytes, so an unchanged box must not be
    // written back.
    makeDb({qa("1", QStringLiteral("no\u00A0break\u00A0"), QStringLiteral("two\r\nlines\ttab"))});
    const QByteArray before = test::readBytes(datafile);
    open(QStringLiteral("All"));
    click("SeeAnswer");
    for (const char* box : {"Question", "Answer"}) {
        QTest::mouseClick(w<QPlainTextEdit>(box)->viewport(), Qt::LeftButton);
        w(box)->setFocus(Qt::MouseFocusReason);
    }
    click("Yes"); // leaves the answer box, then marks the Q/A "F" as it was
    EXPECT_EQ(test::readBytes(datafile), before);
}

// The quiz window and an import store one text the same way: the file cannot tell them apart.
TEST_F(EditingTest, TypedTextIsStoredAsTheSameTextImported)
{
    makeDb({qa("1", "q", "a")});
    // The x's fill bytes 0 to 2814 of the field, and the cut falls at the line break: a \r alone
    // would still fit in byte 2815. The whole break has to go, and a space takes its place.
    const QString question = QString(2815, 'x') + QStringLiteral("\r\nmore");
    const QString answer = QStringLiteral("Zo\u0142\u0107 \u0113 H\u2083O\u207A e\u0301 \u0416");
    open(QStringLiteral("All"));
    form->session().saveQuestion(question);
    form->session().saveAnswer(answer);
    const QByteArray typed = test::readBytes(datafile);

    const QString imported = test::makeDatabase(dir.filePath(QStringLiteral("IMPORTED")), {});
    const QString input = dir.filePath(QStringLiteral("in.tsv"));
    // The import takes one Q/A a line with tabs between the fields, so the line break inside the
    // question is written as a backslash and an n. The replace works on a copy, because it would
    // otherwise change the text being tested.
    test::writeBytes(input, "1\t" + QString(question).replace("\r\n", "\\n").toUtf8() + "\t" +
                                answer.toUtf8() + "\tF\tF\tF\n");
    ImportOptions options;
    // The question is longer than its field, so the import has to be allowed to cut it, as the
    // window does.
    options.cutLong = true;
    ASSERT_TRUE(importCards(imported, input, options).imported);

    // The question and the answer lie side by side, so one span of two widths covers both. The
    // marks are outside it.
    const qint64 texts = recordOffset(41) + QaRecord::kQuestionOffset;
    const qsizetype both = 2 * QaRecord::kTextWidth;
    EXPECT_EQ(test::readBytes(imported).mid(texts, both), typed.mid(texts, both));
    EXPECT_EQ(typed.mid(texts + 2814, 2), QByteArray("x ")); // no carriage return alone
    // The spaces at the end check that the rest of the field is padded.
    const QByteArray answerBytes("Zo&#322;&#263; &#275; H&#8323;O&#8314; e&#769; &#1046;   ");
    EXPECT_EQ(typed.mid(recordOffset(41) + QaRecord::kAnswerOffset, answerBytes.size()),
              answerBytes);
    EXPECT_EQ(form->session().record().questionText(), QString(2815, 'x'));
}

TEST_F(EditingTest, AMarkTickedThenNextIsStoredOnTheQaShown)
{
    open(QStringLiteral("All"));
    click("SeeAnswer");
    click("PrintQA");
    click("NextQA");
    EXPECT_EQ(qas()[0].PrintMark, 'T');
    EXPECT_EQ(qas()[1].PrintMark, 'F');
    EXPECT_EQ(current(), 42);

    // A button pressed from the keyboard leaves the focus in the box: the text still being
    // edited is stored first, on the Q/A shown.
    auto* box = w<QPlainTextEdit>("Question");
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral(" more"));
    ASSERT_TRUE(box->hasFocus());
    // click() leaves the focus where it is, whereas a mouse click would move it and store the text
    // by leaving the box. The edit has to be stored before No marks the Q/A and moves on;
    // otherwise " more" would end up on record 43.
    w<QPushButton>("No")->click();
    EXPECT_EQ(current(), 43);
    EXPECT_EQ(qas()[1].questionText(), QStringLiteral("other more"));
    EXPECT_EQ(qas()[1].WeakMark, 'T');
    EXPECT_EQ(questions(qas())[2], QStringLiteral("second"));
}

TEST_F(EditingTest, DeleteMovesOnAndTheLastOfATopicIsNoticed)
{
    openTopic("1");
    click("SeeAnswer");
    click("DeleteQA");
    EXPECT_EQ(questions(qas()), (QStringList{"other", "second", "LAST of Topic"}));
    // With "first" gone the records behind it move down by one: "other" is 41 and "second" is 42,
    // the next of topic 1.
    EXPECT_EQ(current(), 42);
    EXPECT_EQ(question(), QStringLiteral("second"));
    click("LastQA");
    click("DeleteQA");
    EXPECT_EQ(lastText(), QStringLiteral("That was the last question."));
    // The deleted Q/A was record 43, the last in the file. "second" at 42 is all that is left of
    // topic 1, so the window goes back to it.
    EXPECT_EQ(current(), 42);
    EXPECT_EQ(question(), QStringLiteral("second"));
    EXPECT_FALSE(number().isEmpty());
}

TEST_F(EditingTest, DeletingTheOnlyQaOfATopicOffersTheEmptyTopic)
{
    openTopic("2");
    click("SeeAnswer");
    click("DeleteQA");
    EXPECT_EQ(lastText(), QStringLiteral("That was the last question."));
    EXPECT_EQ(questions(qas()), (QStringList{"first", "second", "LAST of Topic"}));
    EXPECT_FALSE(form->isFinished());
    EXPECT_EQ(current(), 44); // one past the last record, ready for a new Q/A of the topic
    EXPECT_EQ(form->session().record().topicText(), QStringLiteral("2"));
    EXPECT_TRUE(question().startsWith(
        QStringLiteral("BACKSPACE or DELETE this text and type in your own question.")));
    EXPECT_TRUE(shown("SeeAnswer"));
    EXPECT_FALSE(shown("Yes"));
    type("Question", QStringLiteral("replacement"));
    // Leaving the quiz stores the text just typed, which turns the placeholder into a real record
    // at the end of the file.
    click("Exit1");
    EXPECT_EQ(qas().back().topicText(), QStringLiteral("2"));
    EXPECT_EQ(qas().back().questionText(), QStringLiteral("replacement"));
}

// After deleting the last Q/A a selection has, no blank Q/A may reach the file.
TEST_F(EditingTest, DeletingTheLastOfASelectionThenExitStoresNoBlankQa)
{
    // A numbered topic that runs empty keeps the window open with a placeholder for a new Q/A. The
    // other selections end the quiz, showing the notice first and the score after it.
    const struct {
        const char* selection;
        std::vector<QaRecord> db;
        bool windowStays;
    } cases[] = {
        {"2", {qa("2", "only")}, true},
        {"All", {qa("1", "only")}, false},
        {"Weak", {qa("1", "strong"), qa("1", "only weak", "", 'T')}, false},
        {"Random", {qa("1", "only")}, false},
    };
    for (const auto& c : cases) {
        makeDb(c.db);
        dialogs.clear();
        if (QLatin1String(c.selection) == QLatin1String("2"))
            dialogs.answer(MsgAnswer::No);
        // The fixed 0.0 makes the Random case draw the same way on each run; the other cases get
        // it too.
        open(QLatin1String(c.selection), [] { return 0.0; });
        while (question() != QLatin1String("only") && question() != QLatin1String("only weak"))
            click("NextQA");
        click("SeeAnswer");
        click("DeleteQA");
        const QStringList titles = dialogs.titles();
        EXPECT_TRUE(titles.contains(QStringLiteral("TRX"))) << c.selection;
        EXPECT_EQ(form->isFinished(), !c.windowStays) << c.selection;
        if (c.windowStays) {
            // The user clears the placeholder and leaves the box empty: nothing is written.
            type("Question", QString());
            // type() with an empty text only selects the placeholder, so this key is what clears
            // it.
            QTest::keyClick(w<QPlainTextEdit>("Question"), Qt::Key_Delete);
            EXPECT_TRUE(question().isEmpty());
            click("Exit1");
        } else {
            EXPECT_EQ(titles.last(), QStringLiteral("Score")) << c.selection;
            EXPECT_EQ(titles[titles.size() - 2], QStringLiteral("TRX")) << c.selection;
        }
        EXPECT_EQ(qas().size(), c.db.size() - 1) << c.selection;
        for (const QaRecord& r : qas())
            EXPECT_FALSE(r.questionText().isEmpty()) << c.selection;
    }
}

TEST_F(EditingTest, AFailedDeleteKeepsTheDatabaseWholeAndSaysSo)
{
    const QByteArray before = test::readBytes(datafile);
    static FailingRename failing; // outlives the window, which closes its file through it
    warningsExpected = true;
    open(QStringLiteral("All"));
    // Set after opening, so the window opens its file normally and the failure is met only by the
    // delete.
    form->session().file().setFileIo(&failing);
    click("SeeAnswer");
    click("NextQA");
    click("DeleteQA");
    // The delete fails at the rename, which must leave the old file in place byte for byte and, as
    // the listing below checks, no second file beside it.
    EXPECT_EQ(test::readBytes(datafile), before);
    EXPECT_TRUE(lastText().startsWith(
        QStringLiteral("The Q/A could not be deleted; the database is unchanged.")));
    EXPECT_EQ(current(), 42);
    EXPECT_EQ(question(), QStringLiteral("other"));
    EXPECT_EQ(QDir(state.selectedDatabasePath).entryList(QDir::Files), QStringList{"datafile.dat"});
    click("NextQA"); // the window goes on working on the old file
    EXPECT_EQ(current(), 43);
}

TEST_F(EditingTest, AFailedSaveIsToldAndTheFileKeepsItsText)
{
    const QByteArray before = test::readBytes(datafile);
    static FullDisk full; // outlives the window, which closes its file through it
    warningsExpected = true;
    open(QStringLiteral("All"));
    form->session().file().setFileIo(&full);
    type("Question", QStringLiteral("lost?"));
    // Clicking the button takes the focus out of the question box, and that is when the text is
    // saved and the write fails.
    click("SeeAnswer");
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("The Q/A could not be saved.")));
    EXPECT_TRUE(lastText().contains(QStringLiteral("Disk full")));
    EXPECT_EQ(test::readBytes(datafile), before);
}

// A disk that takes part of the first write and nothing after it: the Q/A cannot be put back.
TEST_F(EditingTest, ASaveThatCannotBeUndoneNamesTheQaThatMayBeDamaged)
{
    struct StoppedDisk : FileIo {
        int writes{0};
        ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override
        {
            // The first write puts half of its bytes on the disk and returns that smaller count,
            // as pwrite may. Each later one fails with EIO, both for the rest of the text and for
            // putting the old bytes back.
            if (++writes > 1) {
                errno = EIO;
                return -1;
            }
            return FileIo::pwrite(fd, data, size / 2, offset);
        }
    };
    static StoppedDisk stopped; // outlives the window, which closes its file through it
    warningsExpected = true;
    open(QStringLiteral("All"));
    form->session().file().setFileIo(&stopped);
    type("Question", QStringLiteral("torn?"));
    click("SeeAnswer");
    // Record 41 is named by the number the user sees, 1. The file's bytes are not compared here,
    // because half of the write did reach it.
    EXPECT_EQ(lastText(),
              QStringLiteral("The Q/A could not be saved.\n\n") + datafile +
                  QStringLiteral(": Disk not ready\n\nQ/A # 1 may be damaged: the write stopped "
                                 "partway, and what was there before could not be put back. If "
                                 "it reads wrong, restore the database from a backup with "
                                 "Restore Database on the database screen."));
}

// A question file cut short, or left with a piece of a record at its end, while the window is
// open takes no new Q/A: adding or inserting one says why, naming the file, and every byte stays.
TEST_F(EditingTest, AFileOfTheWrongShapeTakesNoNewQa)
{
    const QByteArray whole = test::readBytes(datafile);
    const QString noDatabase =
        QStringLiteral(" bytes, fewer than the 40 topic records a question file starts with: it "
                       "is no database");
    const struct {
        QByteArray bytes;
        QString reason;
    } files[] = {
        {{}, QStringLiteral(": 0") + noDatabase},
        {whole.left(39 * 5670 + 2835), QStringLiteral(": 223,965") + noDatabase},
        {whole + "half a record",
         QStringLiteral(": the last record is partial (13 bytes left over): the file is damaged")},
    };
    warningsExpected = true;
    for (const auto& file : files) {
        SCOPED_TRACE(file.bytes.size());
        openTopic("1");
        // Written once the window is open, so that opening succeeds and the wrong shape is first
        // met when the new Q/A is stored.
        test::writeBytes(datafile, file.bytes);
        click("SeeAnswer");
        click("AddQAtoEnd");
        type("Question", QStringLiteral("appended"));
        click("AddAnotherQAtoEnd");
        EXPECT_EQ(lastText(),
                  QStringLiteral("The Q/A could not be saved.\n\n") + datafile + file.reason);
        EXPECT_EQ(test::readBytes(datafile), file.bytes);
        // Closes the window while the file still has the wrong shape, so that nothing done on
        // closing can touch the restored one.
        form.reset();
        test::writeBytes(datafile, whole);
    }
    // An insert before a Q/A moves the records behind it: refused the same way.
    openTopic("1");
    test::writeBytes(datafile, files[2].bytes);
    click("SeeAnswer");
    click("AddQA");
    // No text has to be typed for this message: the insert itself writes to the file, so it is
    // refused as soon as AddQA is clicked.
    EXPECT_EQ(lastText(),
              QStringLiteral("The Q/A could not be inserted.\n\n") + datafile + files[2].reason);
    EXPECT_EQ(test::readBytes(datafile), files[2].bytes);
}

TEST_F(EditingTest, ResumingWhenNothingFollowsEndsWithoutTouchingTheFile)
{
    const QByteArray before = test::readBytes(datafile);
    openTopic("1");
    click("SeeAnswer");
    click("LastQA");
    click("AddQAtoEnd");
    click("ResumeQuizzing"); // nothing typed, and no Q/A of the topic after the last one
    EXPECT_TRUE(form->isFinished());
    EXPECT_EQ(lastText(), scoreText(0, 0));
    EXPECT_EQ(test::readBytes(datafile), before);

    // Weak only: the copy made by an insert is removed, and nothing else.
    makeDb({qa("2", "other topic"), qa("1", "plain"), qa("1", "weak", "", 'T')});
    const QByteArray weakBefore = test::readBytes(datafile);
    // Yes limits the quiz to the weak Q/As of topic 1, here record 43.
    dialogs.answer(MsgAnswer::Yes);
    open(QStringLiteral("1"));
    click("SeeAnswer");
    click("FirstQA");
    // FirstQA goes to the first Q/A of the topic even when it is not weak: 42 is "plain".
    EXPECT_EQ(current(), 42);
    click("AddQA");
    click("ResumeQuizzing");
    EXPECT_EQ(test::readBytes(datafile), weakBefore);
}

TEST_F(EditingTest, SearchContinuesRestartsAndFinishes)
{
    makeDb({qa("1", "Love is patient", "x"), qa("2", "nothing", "LOVE never fails"),
            qa("3", "other", "y"), qa("4", "beloved", "z")});
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("3")); // the search ignores the selection
    // A topic record holding the word is never found: searches start at the first Q/A.
    QByteArray bytes = test::readBytes(datafile);
    // Four bytes replace four, so the records behind keep their offsets and the file its length.
    bytes.replace(recordOffset(5) + QaRecord::kQuestionOffset, 4, "love");
    test::writeBytes(datafile, bytes);
    auto* search = w<QLineEdit>("Search");
    EXPECT_EQ(search->text(), QStringLiteral("Search your database"));
    search->setText(QStringLiteral("love"));
    // The search ignores case and looks in both texts: 41 has "Love" in its question, 42 "LOVE" in
    // its answer, and 44 has it inside "beloved". Record 43 has no match and is passed over.
    const qint64 expected[] = {41, 42, 44};
    for (qint64 record : expected) {
        click("SearchQA");
        EXPECT_EQ(current(), record);
    }
    const int before = dialogs.shown().size();
    click("SearchQA");
    EXPECT_EQ(dialogs.shown().size(), before + 1);
    EXPECT_EQ(dialogs.shown().last().box.title, QStringLiteral("TRX Search"));
    EXPECT_EQ(lastText(), QStringLiteral("Search Finished!"));
    EXPECT_EQ(current(), 44); // the window keeps its Q/A
    click("SearchQA");
    EXPECT_EQ(current(), 41); // starts again

    search->setText(QStringLiteral("other"));
    click("SearchQA");
    // The text has changed, so the search begins again at 41 and comes to 43.
    EXPECT_EQ(current(), 43);
    search->setText(QStringLiteral("e n"));
    click("SearchQA");
    EXPECT_EQ(current(), 42); // a new text starts at the first Q/A; spaces count ("en" is in 41)

    search->setText(QStringLiteral("zebra"));
    click("SearchQA");
    EXPECT_EQ(lastText(), QStringLiteral("Search Finished!"));
    // A search without a match leaves the window on the Q/A found before.
    EXPECT_EQ(current(), 42);
}

TEST_F(EditingTest, EnterInTheSearchBoxSearches)
{
    open(QStringLiteral("All"));
    auto* search = w<QLineEdit>("Search");
    search->setFocus();
    // Enter presses the default button, so SearchQA has to be it while the focus is in the search
    // box, and must stop being it once the focus leaves, as checked at the end.
    EXPECT_TRUE(w<QPushButton>("SearchQA")->isDefault());
    search->setText(QStringLiteral("last of"));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(current(), 44);
    w<QPushButton>("SeeAnswer")->setFocus();
    EXPECT_FALSE(w<QPushButton>("SearchQA")->isDefault());
}

TEST_F(EditingTest, VerseSearchOpensTheConfiguredAddress)
{
    open(QStringLiteral("All"));
    click("SearchBible");
    ASSERT_EQ(shell.opened.size(), 1);
    const QUrl url = shell.opened[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.path(), QStringLiteral("/passage/"));
    // The verse comes from the address in the settings that open() passes on, not from the Q/A
    // shown, whose question is "first". The query is compared in its encoded form, with + for the
    // space and %3A for the colon.
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("search=John+3%3A16&version=KJV"));
}
