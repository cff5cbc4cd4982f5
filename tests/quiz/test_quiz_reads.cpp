/*
 * Checks what a quiz session does when its question file cannot be read or is too short, and that
 * no record is damaged by it. The tests share a fixture that writes 30 Q/As behind 40 topic
 * records, so Q/A n is record 40 + n. Sessions read through a file layer that counts preads and
 * fails chosen ones. A test takes the number to fail from the current count, acts, then compares
 * the record on screen, the warnings raised and the contents of the file.
 */
#include "base/FileIo.h"
#include "quiz/QuizSession.h"
#include "support/TestSupport.h"

#include <cerrno>

using namespace tessaro;
using test::qa;

namespace {

// Fails the chosen preads with EIO, or every pread once a rewrite has put its file in place.
class FailingReads : public FileIo
{
public:
    std::vector<int> failing; // 1-based numbers of the preads that fail
    // Has no effect until a rename has succeeded, so the reads that come before it still work.
    bool failAfterRename{false};
    int preads{0};
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override
    {
        // Counted before the check below, so preads + 1, taken between two calls, names the very
        // next read.
        ++preads;
        if (std::find(failing.begin(), failing.end(), preads) != failing.end() ||
            (failAfterRename && m_renamed)) {
            errno = EIO;
            return -1;
        }
        return FileIo::pread(fd, data, size, offset);
    }
    int rename(const char* from, const char* to) override
    {
        const int done = FileIo::rename(from, to);
        // Stays set once a rename has succeeded; a failed one leaves it as it was.
        m_renamed = m_renamed || done == 0;
        return done;
    }

private:
    bool m_renamed{false};
};

class CountingView : public QuizView
{
public:
    int shows{0};
    void showCurrent() override { ++shows; }
    void clearNumberCaption() override {}
    void clearTexts() override {}
};

const QString kReadFailure = QStringLiteral("The question file could not be read.\n\n");

class QuizReadTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    test::TestDialogs dialogs;
    CountingView view;
    FailingReads io;
    QString path;

    void SetUp() override
    {
        // Only Q/As 3 and 30 are marked weak, so a "Weak" quiz stops at records 43 and 70 alone.
        std::vector<QaRecord> qas;
        for (int i = 1; i <= 30; ++i)
            qas.push_back(qa(QString::number(i % 2 + 1), QStringLiteral("question %1").arg(i),
                             QStringLiteral("answer %1").arg(i), i == 3 || i == 30 ? 'T' : 'F'));
        path = test::makeDatabase(dir.path(), qas);
    }
    std::unique_ptr<QuizSession> session(const QString& selection)
    {
        auto s = std::make_unique<QuizSession>(path, QuizSelection::fromText(selection).value(),
                                               dialogs, view);
        // Must come before open(), whose first read some tests make fail. The session is given the
        // address of a fixture member, so it must not outlive the fixture.
        s->file().setFileIo(&io);
        return s;
    }
    QStringList warnings() const
    {
        // The dialogs pile up until clear() is called, so a test with several failures expects a
        // running total.
        QStringList out;
        for (const auto& s : dialogs.shown()) {
            if (s.box.icon == MsgIcon::Warning)
                out << s.box.text;
        }
        return out;
    }
};

} // namespace

TEST_F(QuizReadTest, AFailedFirstReadClosesTheQuizWithoutWriting)
{
    for (const char* selection : {"All", "Random", "Weak"}) {
        const QByteArray before = test::readBytes(path);
        dialogs.clear();
        // Each selection gets a new session, but io is shared: without the reset, read number 1
        // would already be past for the second and third.
        io.preads = 0;
        io.failing = {1};
        auto s = session(QLatin1String(selection));
        EXPECT_EQ(s->open(), QuizSession::Opening::Close) << selection;
        ASSERT_EQ(warnings().size(), 1) << selection;
        EXPECT_EQ(warnings()[0], kReadFailure + path + QStringLiteral(": Disk not ready"));
        EXPECT_EQ(test::readBytes(path), before);
    }
}

// A file shorter than the 40 topic records is no database: no quiz opens on it.
TEST_F(QuizReadTest, AFileWithoutItsTopicRecordsIsRefused)
{
    const QByteArray whole = test::readBytes(path);
    // One empty file, and one with 39 whole records and only part of the fortieth.
    for (const qint64 bytes : {qint64(0), qint64(39 * QaRecord::kSize + 2835)}) {
        for (const char* selection : {"Random", "All"}) {
            SCOPED_TRACE(selection);
            // Cut from the saved whole each time, because the file on disk has already been
            // shortened by an earlier round.
            test::writeBytes(path, whole.left(bytes));
            dialogs.clear();
            auto s = session(QLatin1String(selection));
            EXPECT_EQ(s->open(), QuizSession::Opening::Close) << bytes;
            ASSERT_EQ(warnings().size(), 1) << bytes;
            EXPECT_EQ(warnings()[0],
                      QStringLiteral("This question file holds fewer than the 40 topic records "
                                     "every database begins with, so it is no database and "
                                     "cannot be quizzed.\n\n") +
                          path);
            EXPECT_EQ(test::readBytes(path), whole.left(bytes));
        }
    }
}

TEST_F(QuizReadTest, AnswersNeverWriteARecordThatCouldNotBeRead)
{
    // "All": the next Q/A cannot be read; Yes on the Q/A still shown writes only that one.
    auto s = session(QStringLiteral("All"));
    ASSERT_EQ(s->open(), QuizSession::Opening::Show);
    // Reads made by open() are already counted, so this fails the first one after it, and only
    // that one.
    io.failing = {io.preads + 1};
    EXPECT_TRUE(s->answer(false)); // Q/A 1 marked weak; reading Q/A 2 fails
    EXPECT_EQ(warnings().size(), 1);
    EXPECT_EQ(s->currentRecord(), 41);
    EXPECT_EQ(s->record().questionText(), QStringLiteral("question 1"));
    // The failing number has been passed, so the same step succeeds without any reset.
    EXPECT_TRUE(s->answer(true)); // reads Q/A 2 now
    EXPECT_EQ(s->currentRecord(), 42);
    const auto qas = test::readQas(path);
    // The earlier No had marked it weak; F shows that the Yes reached Q/A 1, while Q/A 2 below
    // keeps its own text.
    EXPECT_EQ(qas[0].WeakMark, 'F');
    EXPECT_EQ(qas[0].questionText(), QStringLiteral("question 1"));
    EXPECT_EQ(qas[1].questionText(), QStringLiteral("question 2"));

    // Navigation keeps the Q/A when its read fails.
    for (auto command : {&QuizSession::next, &QuizSession::previous, &QuizSession::first}) {
        // Renewed on every round, since a number that has been passed never fails again.
        io.failing = {io.preads + 1};
        (s.get()->*command)();
        EXPECT_EQ(s->currentRecord(), 42);
        EXPECT_EQ(s->record().questionText(), QStringLiteral("question 2"));
    }
    // One from the failed answer and one from each of the three commands.
    EXPECT_EQ(warnings().size(), 4);
    EXPECT_EQ(test::readQas(path)[1].questionText(), QStringLiteral("question 2"));
}

TEST_F(QuizReadTest, FailedAndCancelledScansKeepTheQaOnScreen)
{
    auto s = session(QStringLiteral("Weak"));
    ASSERT_EQ(s->open(), QuizSession::Opening::Show);
    ASSERT_EQ(s->currentRecord(), 43);

    io.failing = {io.preads + 1};
    s->next();
    EXPECT_EQ(s->currentRecord(), 43);
    EXPECT_EQ(warnings().size(), 1);

    io.failing = {io.preads + 1};
    // Only Q/A 29, record 69, holds this text, so the search has to read on from record 43 and
    // meets the failure.
    s->search(QStringLiteral("answer 29"));
    EXPECT_EQ(s->currentRecord(), 43);
    EXPECT_EQ(warnings().size(), 2);

    // Cancelled after the first block: no notice, nothing moves.
    s->setLongWork([](bool) { return std::make_unique<test::CancelAt>(1); });
    // Counts boxes of every kind, not just warnings, so any notice after a cancelled scan would
    // show.
    const qsizetype boxes = dialogs.shown().size();
    s->next();
    s->search(QStringLiteral("answer 29"));
    EXPECT_EQ(s->currentRecord(), 43);
    EXPECT_EQ(dialogs.shown().size(), boxes);

    // An empty function takes the cancelling away; the same command now gets from 43 to the other
    // weak Q/A, 40 + 30.
    s->setLongWork({});
    s->next();
    EXPECT_EQ(s->currentRecord(), 70);
}

TEST_F(QuizReadTest, NextOnTheLastMatchFindsItWithoutReadingBackwards)
{
    auto s = session(QStringLiteral("Weak"));
    ASSERT_EQ(s->open(), QuizSession::Opening::Show);
    s->last();
    ASSERT_EQ(s->currentRecord(), 70);
    // Taken after last(), so that the reads needed to get there do not count against the limit
    // below.
    const int before = io.preads;
    s->next();
    EXPECT_EQ(s->currentRecord(), 70);
    EXPECT_EQ(dialogs.shown().last().box.text, QStringLiteral("This is the last question."));
    EXPECT_LE(io.preads - before, 2); // the (empty) rest, and the Q/A itself
}

TEST_F(QuizReadTest, AReadErrorAfterADeleteEndsTheQuizWithoutAWrite)
{
    auto s = session(QStringLiteral("Weak"));
    ASSERT_EQ(s->open(), QuizSession::Opening::Show);
    ASSERT_EQ(s->currentRecord(), 43);
    // Every read after the delete's copy fails: the Q/A that would follow cannot be found.
    io.failAfterRename = true;
    // The delete itself has succeeded by then, so the quiz ends but the Q/A stays deleted.
    EXPECT_EQ(s->deleteQa(), QuizSession::AfterDelete::Ended);
    const auto qas = test::readQas(path);
    ASSERT_EQ(qas.size(), 29u);
    // Q/A 3 is gone and question 4 has moved up to index 2.
    EXPECT_EQ(qas[2].questionText(), QStringLiteral("question 4"));
    EXPECT_EQ(warnings().size(), 1);
    // Record 70 is still weak, so calling the deleted Q/A the last one would be untrue; the read
    // warning is the only explanation given.
    for (const auto& shown : dialogs.shown())
        EXPECT_NE(shown.box.text, QStringLiteral("That was the last question."));
}
