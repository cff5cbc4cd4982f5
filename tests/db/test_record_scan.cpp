/*
 * Checks the fast ways through a question file against slow, plainly written ones. A file test
 * fills a temporary folder with test::makeDatabase, opens the result and compares what a scan, a
 * search or a write does with records decoded one at a time or with the file's bytes. The Q/As
 * begin at record 41, after the forty topic names, so index i in a test's vector is record 41 + i.
 * CountingIo and StopAfter bring in disk faults and cancelling. Many search tests need no file:
 * they build records in memory and repeat the search on each instruction set the processor
 * supports.
 */
#include "base/FileIo.h"
#include "base/ProgressSink.h"
#include "db/Codepage.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TextSearch.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tessaro;
using test::qa;

namespace {

// The record-at-a-time reference: decode, then test as the Q/A's fields read.
bool referenceMatches(const QaRecord& r, const char* filter, int topic)
{
    const QString f = QLatin1String(filter);
    if (f == QLatin1String("any"))
        return true;
    if (f == QLatin1String("weak"))
        return r.isSet(Mark::Weak);
    if (f == QLatin1String("print"))
        return r.isSet(Mark::Print);
    if (f == QLatin1String("testmaker"))
        return r.isSet(Mark::TestMaker);
    // Only topic and weak-topic are left here. An unknown name would count as weak-topic, while
    // filterNamed below would take it as topic, so a new filter needs its own branch in both
    // functions.
    const bool inTopic = belongsToTopic(r, topic);
    return f == QLatin1String("topic") ? inTopic : inTopic && r.isSet(Mark::Weak);
}

RecordFilter filterNamed(const char* filter, int topic)
{
    const QString f = QLatin1String(filter);
    if (f == QLatin1String("any"))
        return RecordFilter::any();
    if (f == QLatin1String("weak"))
        return RecordFilter::marked(Mark::Weak);
    if (f == QLatin1String("print"))
        return RecordFilter::marked(Mark::Print);
    if (f == QLatin1String("testmaker"))
        return RecordFilter::marked(Mark::TestMaker);
    return RecordFilter::topic(topic, f == QLatin1String("weak-topic"));
}

// Counts and fails the calls of the question file.
class CountingIo : public FileIo
{
public:
    // The counts run over the object's whole life; nothing here resets them. A test that needs a
    // fresh count takes a new object or remembers the value before the call, as the topic name
    // check does with syncs.
    int preads{0}, pwrites{0}, syncs{0}, fstats{0};
    int failReadAt{0};      // the n-th pread fails with EIO
    int shortWrites{0};     // so many pwrites write only one byte
    int failWriteAfter{-1}; // pwrites fail with ENOSPC after so many bytes in all
    // Bytes that really reached the file, and the base for failWriteAfter: a limit is set as
    // written plus the room still wanted.
    qint64 written{0};

    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override
    {
        // Equality makes the fault hit exactly one call, and later reads go through, which lets a
        // test try again on the same open file. The default 0 never matches, as the count is at
        // least 1 here.
        if (++preads == failReadAt) {
            errno = EIO;
            return -1;
        }
        return FileIo::pread(fd, data, size, offset);
    }
    ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override
    {
        ++pwrites;
        // Behaves like a disk that fills up: the write that crosses the limit is shortened and
        // succeeds, and only the next one fails. With 3,000 bytes of room a write of 5,670 is cut
        // to 3,000; asking for the remaining 2,670 then finds no room and gets ENOSPC.
        if (failWriteAfter >= 0 && written + qint64(size) > failWriteAfter) {
            const qint64 room = failWriteAfter - written;
            if (room <= 0) {
                errno = ENOSPC;
                return -1;
            }
            size = std::size_t(room);
        }
        if (shortWrites > 0) {
            --shortWrites;
            size = 1;
        }
        const ssize_t n = FileIo::pwrite(fd, data, size, offset);
        written += n > 0 ? n : 0;
        return n;
    }
    int fdatasync(int fd) override
    {
        ++syncs;
        return FileIo::fdatasync(fd);
    }
    int fstat(int fd, struct stat* st) override
    {
        ++fstats;
        return FileIo::fstat(fd, st);
    }
};

class StopAfter : public ProgressSink
{
public:
    // steps is the number of calls to step that may pass: with 1 the first returns true and the
    // second stops the work; with 0 the first one does.
    explicit StopAfter(int steps) : m_left{steps} {}
    bool step(qint64 done, qint64 total) override
    {
        EXPECT_LE(done, total);
        // The assignment happens inside the negation: the counter goes down, m_stopped records
        // whether it fell below zero, and step returns the opposite. Further calls stay below
        // zero, so a stop is not taken back.
        return !(m_stopped = --m_left < 0);
    }
    bool cancelled() const override { return m_stopped; }

private:
    int m_left;
    bool m_stopped{false};
};

class RecordScanTest : public ::testing::Test
{
protected:
    // GoogleTest makes a new fixture for each test, so each gets an empty folder. It is removed
    // after the test body has ended, when files opened there as locals are already closed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(RecordScanTest, BlockScansAgreeWithRecordAtATimeScans)
{
    // Enough Q/As for several blocks (8, 16, 32, ... records), with matches at the first
    // and last Q/A and around the block edges; the file ends in part of a record.
    const int count = 140;
    std::vector<QaRecord> qas;
    std::mt19937 gen(7);
    for (int i = 0; i < count; ++i) {
        const int t = int(gen() % 4) + 1;
        // The topic is 1 to 4, except that one Q/A in nine gets a 3 behind a space, which is no
        // topic. Lower case t in the print mark is a near miss too. The compiler may choose the
        // order of the three draws for the marks; that does no harm, because the expected records
        // are worked out from the file itself.
        QaRecord r = qa(i % 9 == 0 ? QStringLiteral(" 3") : QString::number(t),
                        QStringLiteral("Q%1").arg(i), QStringLiteral("A"), gen() % 5 ? 'F' : 'T',
                        gen() % 7 ? 't' : 'T', gen() % 3 ? ' ' : 'T');
        qas.push_back(r);
    }
    // Counted from the first Q/A, blocks of 8, 16 and 32 cover the indexes 0 to 7, 8 to 23 and 24
    // to 55, so 7 and 8, 23 and 24, 55 and 56 are neighbours on either side of an edge. These are
    // the only Q/As of topic 5.
    for (int i : {0, 7, 8, 23, 24, 55, 56, count - 1}) // first, block edges, last
        qas[std::size_t(i)] = qa(QStringLiteral("5"), QStringLiteral("edge"), {}, 'T', 'T', 'T');
    const QString path = test::makeDatabase(dir.path(), qas);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1000, 'T')); // an incomplete last record, never handed over
    f.close();

    QuestionFile file;
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    // Records are numbered from 1 and the topic names count, so the number of whole records is
    // also the last one's number: 40 + 140 = 180. The 1,000 bytes at the end are less than a
    // record and add nothing.
    const qint64 last = file.wholeRecords();
    const char* filters[] = {"any", "weak", "print", "testmaker", "topic", "weak-topic"};
    for (const char* filter : filters) {
        // Topic 3 is drawn at random, 5 stands only at the edges and 40 nowhere, so the last one
        // makes a topic scan run to the end without a match.
        for (int topic : {3, 5, 40}) {
            const RecordFilter test = filterNamed(filter, topic);
            auto match = [&test](const char* bytes) { return test.matches(bytes); };
            // The starts reach two records past either end, here 39 to 182. Going up, a start
            // before the first Q/A counts as the first; going down, one after the last counts as
            // the last. The other two cases find nothing.
            for (qint64 from = kFirstQaRecord - 2; from <= last + 2; ++from) {
                for (ScanDirection dir : {ScanDirection::Up, ScanDirection::Down}) {
                    qint64 expected = 0;
                    QaRecord r;
                    if (dir == ScanDirection::Up) {
                        // The reading itself ends this loop: read returns false past the last
                        // whole record, so the piece at the end is no candidate for the reference
                        // either.
                        for (qint64 n = std::max(from, kFirstQaRecord); file.read(n, r); ++n) {
                            if (referenceMatches(r, filter, topic)) {
                                expected = n;
                                break;
                            }
                        }
                    } else {
                        for (qint64 n = std::min(from, last); n >= kFirstQaRecord; --n) {
                            if (file.read(n, r) && referenceMatches(r, filter, topic)) {
                                expected = n;
                                break;
                            }
                        }
                    }
                    // got and found start with values that no match here can give, so the checks
                    // can tell that a scan without a result left both as they were.
                    qint64 got = -1;
                    QaRecord found = qa("untouched", "");
                    const ScanResult outcome =
                        scanRecords(file, from, dir, match, nullptr, got, found);
                    const auto where = testing::Message()
                                       << filter << " topic " << topic << " from " << from
                                       << (dir == ScanDirection::Up ? " up" : " down");
                    if (expected == 0) {
                        EXPECT_TRUE(outcome.notFound()) << where;
                        EXPECT_EQ(got, -1) << where;
                        EXPECT_EQ(found.topicText(), QStringLiteral("untouched")) << where;
                    } else {
                        ASSERT_TRUE(outcome.found()) << where;
                        EXPECT_EQ(got, expected) << where;
                        QaRecord direct;
                        file.read(expected, direct);
                        EXPECT_EQ(found.toBytes(), direct.toBytes()) << where;
                    }
                }
            }
        }
    }
}

TEST(TopicNumberAtTest, ReadsTheTopicAsTheDecodedFieldDoes)
{
    // The number is the exact text before the padding, and only spaces are padding: a tab, a NUL
    // or a second word after the digits gives 0. The size passed with 4 and NUL keeps the NUL in
    // the array. The last literal is in two parts because the 7 would otherwise be read as one
    // more hex digit of the escape.
    const struct {
        QByteArray field; // padded with spaces to the full width
        int topic;
    } cases[] = {
        {"1", 1},
        {"7", 7},
        {"40", 40},
        {"10", 10},
        {"39 ", 39},
        {"0", 0},
        {"41", 0},
        {"07", 0},
        {" 7", 0},
        {"+7", 0},
        {"-7", 0},
        {"7\t", 0},
        {"7x", 0},
        {"40 1", 0},
        {"", 0},
        {"100", 0},
        {QByteArray("4\0", 2), 0},
        {"\x93"
         "7",
         0},
    };
    for (const auto& c : cases) {
        QByteArray bytes = QaRecord{}.toBytes();
        bytes.replace(0, c.field.size(), c.field);
        const QaRecord decoded = QaRecord::fromBytes(bytes.constData());
        EXPECT_EQ(topicNumberAt(bytes.constData()), c.topic) << c.field.toStdString();
        EXPECT_EQ(topicNumberAt(bytes.constData()), topicNumberOf(decoded))
            << c.field.toStdString();
    }
}

TEST_F(RecordScanTest, ReadErrorsAndCancellingStopAScan)
{
    std::vector<QaRecord> qas(60, qa("1", "q"));
    qas.back().WeakMark = 'T';
    const QString path = test::makeDatabase(dir.path(), qas);
    CountingIo io; // declared first: the file closes through it
    QuestionFile file;
    io.failReadAt = 2;
    file.setFileIo(&io);
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    const RecordFilter weak = RecordFilter::marked(Mark::Weak);
    auto match = [&weak](const char* b) { return weak.matches(b); };
    qint64 n = 0;
    QaRecord r;
    EXPECT_TRUE(scanRecords(file, 41, ScanDirection::Up, match, nullptr, n, r).failed());
    EXPECT_EQ(file.error().kind, FileErrorKind::DiskNotReady);
    EXPECT_TRUE(file.error().message().startsWith(path)) << file.error().message().toStdString();
    EXPECT_EQ(n, 0);

    // One step passes and the second cancels before record 100, the only weak one, is reached, so
    // n keeps its 0. The failing read has been used up, so this scan and the next run on a working
    // file.
    StopAfter stop(1);
    EXPECT_TRUE(scanRecords(file, 41, ScanDirection::Up, match, &stop, n, r).cancelled());
    EXPECT_TRUE(stop.cancelled());
    EXPECT_EQ(n, 0);
    StopAfter never(1000);
    EXPECT_TRUE(scanRecords(file, 41, ScanDirection::Up, match, &never, n, r).found());
    EXPECT_EQ(n, 100);
}

TEST_F(RecordScanTest, ARecordReadFailureIsNoEndOfFile)
{
    const QString path = test::makeDatabase(dir.path(), {qa("1", "q")});
    CountingIo io; // declared first: the file closes through it
    QuestionFile file;
    io.failReadAt = 1;
    file.setFileIo(&io);
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    QaRecord r;
    // The two flags must tell a broken read from a missing record, and speak for the latest read
    // only. Record 41 fails once and is then read; record 42 lies past the single Q/A, which sets
    // eof and leaves readFailed false.
    EXPECT_FALSE(file.read(41, r));
    EXPECT_TRUE(file.readFailed());
    EXPECT_FALSE(file.eof());
    EXPECT_TRUE(file.read(41, r));
    EXPECT_FALSE(file.read(42, r));
    EXPECT_TRUE(file.eof());
    EXPECT_FALSE(file.readFailed());
}

TEST_F(RecordScanTest, BlocksFormattedOnSeveralThreadsArriveInTheFileOrder)
{
    // 1000 Q/As are three blocks (370 records each), then part of a record never handed over.
    std::vector<QaRecord> qas;
    // The blocks hold Q1 to Q370, Q371 to Q740 and Q741 to Q1000, which is why the output of two
    // blocks ends just before the line Q741.
    for (int i = 1; i <= 1000; ++i)
        qas.push_back(qa("1", QStringLiteral("Q%1").arg(i)));
    const QString path = test::makeDatabase(dir.path(), qas);
    QFile tail(path);
    ASSERT_TRUE(tail.open(QIODevice::Append));
    tail.write(QByteArray(100, 'Q'));
    tail.close();
    QByteArray expected;
    for (int i = 1; i <= 1000; ++i)
        expected += "Q" + QByteArray::number(i) + "\n";

    // Each Q/A's question on a line; the first block takes longest, so later ones wait for it.
    auto questions = [](qint64 first, qint64 count, const char* block, QByteArray& out) {
        if (first == kFirstQaRecord)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (qint64 i = 0; i < count; ++i) {
            // Finds question i in the raw block: i whole records on, then the offset of the field.
            // strchr stops at the first space, which is there because these questions are short
            // and padded. A question with a space in it would be cut, and one filling its field
            // would run on into the answer.
            const char* q = block + i * QaRecord::kSize + QaRecord::kQuestionOffset;
            out.append(q, qsizetype(std::strchr(q, ' ') - q)).append('\n');
        }
    };
    // A deliver that copies each piece's bytes into got, as a writer would (the thread reuses
    // its piece's buffer), and refuses the piece numbered refuseAt (counted from 1; 0: none).
    auto collect = [](QByteArray& got, int& pieces, int refuseAt = 0) {
        // got and pieces belong to the caller and are shared by reference, while refuseAt is
        // copied, as it ends when collect returns. The piece is appended before the verdict, so a
        // refused piece is in got as well. The count must start at 0, which is why pieces is reset
        // before the second run below.
        return [&got, &pieces, refuseAt](const QByteArray& piece) {
            got.append(piece.constData(), piece.size());
            return ++pieces != refuseAt;
        };
    };
    for (int threads : {1, 2, 4}) {
        QuestionFile file;
        ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
        QByteArray got;
        int pieces = 0;
        // notFound is the good end of a pass: the blocks ran out and none was refused. A refusal
        // comes back as found, as in a scan that stops at its match.
        EXPECT_TRUE(formatBlocksInOrder(file, threads, questions, collect(got, pieces)).notFound());
        EXPECT_EQ(got, expected) << threads << " threads";

        // A piece that cannot be taken stops every thread: nothing after it is delivered.
        pieces = 0;
        got.clear();
        EXPECT_TRUE(formatBlocksInOrder(file, threads, questions, collect(got, pieces, 2)).found());
        EXPECT_EQ(pieces, 2);
        EXPECT_EQ(got, expected.left(expected.indexOf("Q741\n"))) << threads << " threads";

        // An exception in one thread reaches the caller; the others stop.
        EXPECT_THROW(formatBlocksInOrder(
                         file, threads,
                         [&](qint64 first, qint64 count, const char* block, QByteArray& out) {
                             if (first > kFirstQaRecord)
                                 throw std::runtime_error("no room");
                             questions(first, count, block, out);
                         },
                         [](const QByteArray&) { return true; }),
                     std::runtime_error);
    }

    // A read error ends the pass after the blocks read before it, which are all delivered.
    for (int threads : {1, 2, 4}) {
        CountingIo io; // declared first: the file closes through it
        QuestionFile file;
        // A block is one read, so the third read is the third block, Q741 onwards, as long as the
        // reads go in file order whichever thread makes them. The two blocks before it still have
        // to be delivered, although the pass ends as failed.
        io.failReadAt = 3;
        file.setFileIo(&io);
        ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
        QByteArray got;
        int pieces = 0;
        EXPECT_TRUE(formatBlocksInOrder(file, threads, questions, collect(got, pieces)).failed());
        EXPECT_EQ(file.error().kind, FileErrorKind::DiskNotReady);
        EXPECT_EQ(got, expected.left(expected.indexOf("Q741\n"))) << threads << " threads";
    }
}

// ---- Search ----

namespace {

// Today's search of one record, as the decoded fields read.
bool referenceSearch(const QaRecord& r, const QString& text)
{
    // Capitals rather than small letters, because ß becomes SS that way and then meets ss. The two
    // fields are searched one by one, so nothing is found across them, and an empty text is found
    // in any record.
    const QString wanted = text.toUpper();
    return r.questionText().toUpper().contains(wanted) || r.answerText().toUpper().contains(wanted);
}

QByteArray recordWith(const QByteArray& question, const QByteArray& answer,
                      const QByteArray& topic = "1")
{
    // Builds the raw bytes directly, so a test can place bytes that storing would not write. Each
    // text replaces as many bytes as it has, which keeps the record's size; callers must keep
    // texts within their fields. The topic 1 and Spar in the spare bytes are bait: a search
    // reaching beyond question and answer would find them.
    QByteArray bytes(QaRecord::kSize, ' ');
    bytes.replace(0, topic.size(), topic);
    bytes.replace(QaRecord::kQuestionOffset, question.size(), question);
    bytes.replace(QaRecord::kAnswerOffset, answer.size(), answer);
    bytes.replace(QaRecord::kSpareOffset, 4, "Spar");
    return bytes;
}

} // namespace

TEST(TextSearchTest, FoldsCaseAsTheDecodedTextDoes)
{
    // ß is the hard case, one byte that stands for two capitals. aße reads ASSE, so AS and SE are
    // found although they end or begin within the ß, but ASE is not, as it would skip an S. A
    // literal such as \xdf followed by e is split because e is a hex digit and would join the
    // escape.
    struct {
        const char* text;     // UTF-8
        const char* question; // Windows-1252 bytes
        const char* answer;
        bool found;
    } cases[] = {
        {"été", "\xc9T\xc9", "", true},   // é/É
        {"ŠŽ", "", "x \x9a\x9e y", true}, // š/Š, ž/Ž in the answer only
        {"ÿ", "\x9f", "", true},          // Ÿ is ÿ in capitals
        {"œuvre",
         "\x8c"
         "UVRE",
         "", true},              // œ/Œ
        {"µ", "\xb5", "", true}, // µ has a capital outside the code page
        {"ƒ", "\x83", "", true},
        {"Straße", "STRASSE", "", true}, // ß is SS in capitals
        {"STRASSE",
         "stra\xdf"
         "e",
         "", true},
        {"ss", "\xdf", "", true},
        {"s", "\xdf", "", true},
        {"AS", "a\xdf", "", true}, // the match ends inside ß's capitals
        {"SE",
         "\xdf"
         "e",
         "", true}, // and begins inside them
        {"ASE",
         "a\xdf"
         "e",
         "", false}, // but no letter in the middle is skipped
        {"Jesus wept", "", "JESUS WEPT.", true},
        {"wept.", "JESUS WEPT", "", false},
        {"ab", "a", "b", false}, // never across the two fields
        {"ipsum", "", "", false},
        {"1", "", "", false},           // never in the topic field
        {"Spar", "", "", false},        // nor in the spare bytes
        {"end ", "the end", "", false}, // trailing spaces are not text
        {"the end", "the end", "", true},
        {" end", "the end", "", true},
        {"Ω", "O", "", false}, // no byte gives it
        {"", "", "", true},
        {"€", "\x80", "", true},
        {"\xc3\xa9", "E", "", false}, // é is not E
    };
    for (const auto& c : cases) {
        const QByteArray bytes = recordWith(c.question, c.answer);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(TextSearch(text).matches(bytes.constData()), c.found) << c.text;
        // The reference is held to the table as well, since the random tests below have no table
        // and trust it alone.
        EXPECT_EQ(referenceSearch(QaRecord::fromBytes(bytes.constData()), text), c.found) << c.text;
    }
}

TEST(TextSearchTest, AgreesWithDecodingOnRandomText)
{
    // Bytes that fold in every way the code page knows, plus spaces and plain letters.
    const QByteArray alphabet("aAsSeE \xdf\x9a\x8a\x9c\x8c\x9e\x8e\xff\x9f\xb5\xe9\xc9\x83xX");
    std::mt19937 gen(11);
    auto randomText = [&](int maxLength) {
        QByteArray t;
        const int n = int(gen() % std::uint32_t(maxLength + 1));
        for (int i = 0; i < n; ++i)
            t.append(alphabet.at(int(gen() % std::uint32_t(alphabet.size()))));
        return t;
    };
    for (int i = 0; i < 4000; ++i) {
        const QByteArray bytes = recordWith(randomText(12), randomText(12));
        const QByteArray needle = randomText(4);
        const QString text = fromCp1252(needle);
        // Searching again with the lower-case form checks that the term is folded too, and not
        // only the record.
        const QString lowered = text.toLower();
        for (const QString& t : {text, lowered}) {
            ASSERT_EQ(TextSearch(t).matches(bytes.constData()),
                      referenceSearch(QaRecord::fromBytes(bytes.constData()), t))
                << "text " << needle.toHex().constData() << " in "
                << bytes.mid(QaRecord::kQuestionOffset, 12).toHex().constData() << "/"
                << bytes.mid(QaRecord::kAnswerOffset, 12).toHex().constData();
        }
    }
}

namespace {

// Every set of instructions this processor runs the search on, the portable one included.
std::vector<TextSearch::Vectors> vectorSets()
{
    std::vector<TextSearch::Vectors> sets;
    for (auto v :
         {TextSearch::Vectors::Bytes32, TextSearch::Vectors::Bytes16, TextSearch::Vectors::None}) {
        if (TextSearch::supported(v))
            sets.push_back(v);
    }
    return sets;
}

} // namespace

TEST(TextSearchTest, FindsTextEndingAtEveryVectorEdgeAndAtTheEndOfTheField)
{
    ASSERT_TRUE(TextSearch::supported(TextSearch::Vectors::None));
    const std::vector<TextSearch::Vectors> sets = vectorSets();
    // 15, 16 and 17 end the word just before, on and just after a 16-byte boundary counted from
    // the field's start; 31 to 33 and 63 to 65 do the same for 32 and 64. With 5 there is no
    // filler, so xzebra is expected only above it. The last two lengths leave one byte of padding
    // and none.
    for (const int end : {5, 6, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 97, 128, 1000,
                          QaRecord::kTextWidth - 1, QaRecord::kTextWidth}) {
        // Filler, then "Zebra" ending at byte `end`, then padding (none at the field's end).
        const QByteArray question = QByteArray(end - 5, 'x') + "Zebra";
        const QByteArray bytes = recordWith(question, "");
        const struct {
            const char* text;
            bool found;
        } cases[] = {
            {"zebra", true},   {"ZEBRA", true},   {"xzebra", end > 5},
            {"zebrax", false}, {"zebra ", false}, // the padding is no text
            {"zebr", true},    {"ebra", true},
        };
        for (const TextSearch::Vectors v : sets) {
            for (const auto& c : cases) {
                EXPECT_EQ(TextSearch(QString::fromUtf8(c.text), v).matches(bytes.constData()),
                          c.found)
                    << c.text << " ending at " << end << ", instructions " << int(v);
            }
        }
    }
}

TEST(TextSearchTest, FindsTextAcrossALineBreakAndBehindLongSpaces)
{
    // Text, 2,000 spaces, then text up to the field's last byte.
    const QByteArray spaced = "zebra crossing" + QByteArray(2000, ' ');
    // 14 + 2,000 bytes are taken, so the tail is 796 times y and the six letters of ZEBRAS, 2,816
    // bytes in all. The spaces have text behind them and therefore count as text: crossing with
    // one space is found, but crossing, two spaces and y is not, as the y comes only after 2,000.
    const QByteArray tail = QByteArray(QaRecord::kTextWidth - spaced.size() - 6, 'y') + "ZEBRAS";
    const QByteArray bytes = recordWith("the end of the\r\nline", spaced + tail);
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"the\r\nline", true}, {"THE\r\nLINE", true},  {"the line", false},
        {"the\nline", false},  {"zebras", true},       {"yzebras", true},
        {"crossing ", true},   {"crossing  y", false}, {"zebra crossing", true},
    };
    for (const TextSearch::Vectors v : vectorSets()) {
        for (const auto& c : cases) {
            EXPECT_EQ(TextSearch(QString::fromUtf8(c.text), v).matches(bytes.constData()), c.found)
                << c.text << ", instructions " << int(v);
        }
    }
}

TEST(TextSearchTest, EveryInstructionSetAgreesWithDecodingOnLongRandomText)
{
    // Few letters, so that pairs of anchors stand often at every position of a vector.
    const QByteArray alphabet("zZbB  aAeE\xdf\x9a\x8a\r\n");
    std::mt19937 gen(29);
    auto pick = [&] { return alphabet.at(int(gen() % std::uint32_t(alphabet.size()))); };
    const std::vector<TextSearch::Vectors> sets = vectorSets();
    for (int i = 0; i < 1500; ++i) {
        // Some fields are text to their last byte.
        const int length = gen() % 6 == 0 ? QaRecord::kTextWidth : int(gen() % 200);
        QByteArray question;
        for (int k = 0; k < length; ++k)
            question.append(pick());
        const QByteArray bytes = recordWith(question, "");
        QByteArray needle;
        // n is fixed once, when the loop starts, so the needle has two to five bytes. They come
        // from the same few letters as the field, which makes matches and near misses likely.
        for (int k = 0, n = 2 + int(gen() % 4); k < n; ++k)
            needle.append(pick());
        const QString text = fromCp1252(needle);
        const bool expected = referenceSearch(QaRecord::fromBytes(bytes.constData()), text);
        for (const TextSearch::Vectors v : sets) {
            ASSERT_EQ(TextSearch(text, v).matches(bytes.constData()), expected)
                << "text " << needle.toHex().constData() << " in " << question.toHex().constData()
                << ", instructions " << int(v);
        }
    }
}

TEST_F(RecordScanTest, SearchFindsMatchesAtBlockEdgesAndInTheLastRecord)
{
    std::vector<QaRecord> qas(60, qa("1", "nothing here", "nor here"));
    qas[7] = qa("1", "x", "Šibenik"); // record 48: the last of the first block
    qas[8] = qa("1", "šibenik", "");  // record 49: the first of the next
    qas[59] = qa("1", "", "ŠIBENIK"); // the last record
    const QString path = test::makeDatabase(dir.path(), qas);
    QuestionFile file;
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    const TextSearch wanted(QStringLiteral("šibenik"));
    auto match = [&wanted](const char* b) { return wanted.matches(b); };
    std::vector<qint64> hits;
    qint64 n = 0;
    QaRecord r;
    // Goes on one record after each hit: from 41 it finds 48, from 49 the same record 49, from 50
    // it finds 100, and from 101 nothing, which ends the loop. Starting again at n would give the
    // same hit for ever.
    for (qint64 from = 41; scanRecords(file, from, ScanDirection::Up, match, nullptr, n, r).found();
         from = n + 1)
        hits.push_back(n);
    EXPECT_EQ(hits, (std::vector<qint64>{48, 49, 100}));
}

namespace {

// The index of the first record whose decoded question or answer holds the term, both
// case-folded and in capitals (the search's rule), or -1.
qint64 firstByDecoding(const QByteArray& records, const QString& term)
{
    // Folding comes first because capitals alone leave some letters apart: ẞ and the ohm sign keep
    // their form in capitals, but fold to ss and ω and so end up as SS and Ω. Term and fields must
    // go through the same two steps.
    const QString wanted = term.toCaseFolded().toUpper();
    for (qint64 i = 0; i < records.size() / QaRecord::kSize; ++i) {
        const QaRecord r = QaRecord::fromBytes(records.constData() + i * QaRecord::kSize);
        if (r.questionText().toCaseFolded().toUpper().contains(wanted) ||
            r.answerText().toCaseFolded().toUpper().contains(wanted))
            return i;
    }
    return -1;
}

} // namespace

TEST(TextSearchTest, ARunOfRecordsGivesTheFirstMatchingRecord)
{
    // Three records; the term's bytes stand where only the one named matches.
    const QByteArray fullAnswer = QByteArray(QaRecord::kTextWidth - 5, 'y') + "ZEBRA";
    const QByteArray fullQuestion = QByteArray(QaRecord::kTextWidth - 3, 'y') + "zeb";
    // first counts from 0 within the run and is no record number; -1 means no match. The row with
    // 9837 guards against hits in raw bytes: 98 is part of a reference there, and only the second
    // record has it as text. Reference 383 is the long s, which folds to s and so can complete a
    // term beside plain letters.
    const struct {
        const char* name;
        QByteArray records;
        const char* term;
        qint64 first;
    } cases[] = {
        {"at the very end of the last record's answer",
         recordWith("x", "") + recordWith("", "") + recordWith("", fullAnswer), "zebra", 2},
        {"never across the question's end and the answer",
         recordWith(fullQuestion, "ra") + recordWith("", "zebra"), "zebra", 1},
        {"never across two records",
         recordWith("", QByteArray(QaRecord::kTextWidth - 3, 'y') + "zeb") + recordWith("ra", ""),
         "zebra", -1},
        {"never in the topic field or the marks", recordWith("", "", "zebra") + recordWith("", ""),
         "zebra", -1},
        {"across a line break", recordWith("zebra", "") + recordWith("a\r\nzebra", ""), "a\r\nzeb",
         1},
        {"after a reference in the same field",
         recordWith("&#937; zebr", "") + recordWith("&#937; zebra", ""), "zebra", 1},
        {"a reference that reads as the term's letters",
         recordWith("&#937;traSSe", "") + recordWith("&#383;tra\xdf"
                                                     "e",
                                                     ""),
         "Stra\xc3\x9f"
         "e",
         1},
        {"a reference after the pair gives the term's last letter",
         recordWith("zebra", "") + recordWith("zebra&#383;", ""), "zebras", 1},
        {"and one before it the first", recordWith("&#383;zebra", "") + recordWith("", ""), "szeb",
         0},
        {"the digits of a reference are no text", recordWith("&#9837;", "") + recordWith("98", ""),
         "98", 1},
        {"the padding is no text", recordWith("zebra", "") + recordWith("", ""), "zebra ", -1},
        {"the first of several", recordWith("", "zebra") + recordWith("ZEBRA", ""), "zebra", 0},
    };
    for (const TextSearch::Vectors v : vectorSets()) {
        for (const auto& c : cases) {
            const QString term = QString::fromUtf8(c.term);
            const qint64 count = c.records.size() / QaRecord::kSize;
            EXPECT_EQ(TextSearch(term, v).firstMatch(c.records.constData(), count), c.first)
                << c.name << ", instructions " << int(v);
            EXPECT_EQ(firstByDecoding(c.records, term), c.first) << c.name;
        }
    }
}

TEST(TextSearchTest, ARunOfRandomRecordsAgreesWithDecoding)
{
    // Pieces of text that make pairs of anchors often, references (among them ones to letters
    // that fold to Latin ones, ſ and ẞ, and an escaped &), and line breaks; the topic and the
    // marks hold the letters too.
    static const char* const kPieces[] = {
        "z",  "Z",    "e", "b",      "B",      "r",       "a",     "s",       "\xdf",    " ",
        "ze", "\r\n", "&", "&#937;", "&#383;", "&#7838;", "&#38;", "&#x3A9;", "&#0937;", "zebra"};
    static const char* const kTerms[] = {"zeb",  "ZEBRA",     "eb", "zb",  "bra",    "a\r\nz",
                                         "stra", "s\xc3\x9f", "&#", "e z", "zebras", "sze"};
    std::mt19937 gen(31);
    auto text = [&](int maxPieces) {
        QByteArray t;
        for (int k = 0, n = int(gen() % std::uint32_t(maxPieces + 1)); k < n; ++k)
            t.append(kPieces[gen() % std::size(kPieces)]);
        return t.left(QaRecord::kTextWidth);
    };
    const std::vector<TextSearch::Vectors> sets = vectorSets();
    for (int i = 0; i < 400; ++i) {
        QByteArray records;
        const int count = 1 + int(gen() % 6);
        for (int k = 0; k < count; ++k) {
            // Some fields are text to their last byte.
            QByteArray question = text(8);
            // Puts the text at the very end of the field: the filler is a full width long, and the
            // last 2,816 bytes of filler and text are kept. Ten bytes of text thus get 2,806 times
            // y before them and no padding behind.
            if (gen() % 5 == 0)
                question =
                    (QByteArray(QaRecord::kTextWidth, 'y') + question).right(QaRecord::kTextWidth);
            QByteArray bytes = recordWith(question, text(8), text(3).left(QaRecord::kTopicWidth));
            // The weak mark is the byte right behind the answer (2,847 + 2,816 = 5,663). A letter
            // of the terms there would show up a search that reads past the field.
            bytes[QaRecord::kWeakOffset] = "zeZ"[gen() % 3];
            records += bytes;
        }
        const QString term = QString::fromUtf8(kTerms[gen() % std::size(kTerms)]);
        const qint64 expected = firstByDecoding(records, term);
        for (const TextSearch::Vectors v : sets) {
            ASSERT_EQ(TextSearch(term, v).firstMatch(records.constData(), count), expected)
                << "term " << term.toStdString() << ", round " << i << ", instructions " << int(v);
        }
    }
}

namespace {

// A record of texts in their stored form (references for what Windows-1252 lacks).
QByteArray storedRecord(const QString& question, const QString& answer)
{
    return recordWith(storedFieldBytes(question, QaRecord::kTextWidth),
                      storedFieldBytes(answer, QaRecord::kTextWidth));
}

} // namespace

TEST(TextSearchTest, ARunOfRecordsFindsTermsOfEveryScriptAcrossTheStoredForm)
{
    // 402 times я is 2,814 stored bytes: after two letters the field is full to its last byte.
    const QString fullOfYa = QStringLiteral("ab") + QString(402, QChar(0x044F));
    const struct {
        const char* name;
        QByteArray records;
        const char* term;
        qint64 first;
    } cases[] = {
        {"\u0386 at the start of the last record's answer",
         storedRecord(QStringLiteral("x"), QStringLiteral("y")) +
             storedRecord(QStringLiteral(""), QStringLiteral("\u0386\u03B3\u03B9\u03BF\u03C2")),
         "\u03AC\u03B3\u03B9", 1},
        {"\u042F at the very end of a full field",
         storedRecord(QStringLiteral("x"), QStringLiteral("")) +
             storedRecord(fullOfYa, QStringLiteral("")),
         "\u042F\u042F\u042F", 1},
        {"a full field holds nothing after its end",
         storedRecord(fullOfYa, QStringLiteral("")) +
             storedRecord(QStringLiteral(""), QStringLiteral("")),
         "\u044Fc", -1},
        {"across a line break",
         storedRecord(QStringLiteral("\u043C\u0438\u0440"), QStringLiteral("")) +
             storedRecord(QStringLiteral("\u043C\u0438\u0440\r\n\u042F"), QStringLiteral("")),
         "\u0440\r\n\u044F", 1},
        {"a reference at the start of the field",
         storedRecord(QStringLiteral("mega"), QStringLiteral("\u03A9mega")), "\u03C9meg", 0},
        {"\u00DF and \u1E9E",
         storedRecord(QStringLiteral("Strasze"), QStringLiteral("")) +
             storedRecord(QStringLiteral("STRA\u1E9EE"), QStringLiteral("")),
         "stra\u00DFe", 1},
        {"\u1E9E and \u00DF",
         storedRecord(QStringLiteral("Strase"), QStringLiteral("")) +
             storedRecord(QStringLiteral("Stra\u00DFe"), QStringLiteral("")),
         "STRA\u1E9EE", 1},
        {"a hexadecimal reference another copy wrote",
         recordWith("&#937;", "") + recordWith("", "&#x3A9;mega"), "\u03C9m", 1},
        {"a literal reference typed by a user is no character",
         storedRecord(QStringLiteral("&#937;"), QStringLiteral("")) +
             storedRecord(QStringLiteral("\u03A9"), QStringLiteral("")),
         "\u03C9", 1},
        {"the digits of a reference are no text",
         storedRecord(QStringLiteral("\u03A9"), QStringLiteral("")) +
             storedRecord(QStringLiteral("\u03A9 93"), QStringLiteral("")),
         "\u03A93", -1},
        {"its rarest letter after the first, at the field's start",
         storedRecord(QStringLiteral("\u0431\u043E\u0432\u044C"), QStringLiteral("")) +
             storedRecord(QStringLiteral(""),
                          QStringLiteral("\u043B\u044E\u0431\u043E\u0432\u044C")),
         "\u041B\u042E\u0411\u041E\u0412\u042C", 1},
        {"a letter before the rarest stored in references of two lengths",
         recordWith("&#969;&#1102;", "") + recordWith("&#8486;&#1103;", ""), "\u03C9\u044F", 1},
        {"a term absent from Russian text",
         storedRecord(QStringLiteral("\u043B\u044E\u0431\u0438\u0442\u044C"),
                      QStringLiteral("\u043B\u044E\u0434\u0438")),
         "\u043B\u044E\u0431\u043E\u0432\u044C", -1},
    };
    for (const TextSearch::Vectors v : vectorSets()) {
        for (const auto& c : cases) {
            const QString term = QString::fromUtf8(c.term);
            const qint64 count = c.records.size() / QaRecord::kSize;
            EXPECT_EQ(TextSearch(term, v).firstMatch(c.records.constData(), count), c.first)
                << c.name << ", instructions " << int(v);
            EXPECT_EQ(firstByDecoding(c.records, term), c.first) << c.name;
        }
    }
}

TEST(TextSearchTest, ARunOfRandomRecordsWithReferencesAgreesWithDecoding)
{
    // Stored Greek and Cyrillic letters in both cases, references other copies write
    // (hexadecimal, leading zeros), an escaped literal reference, and the bytes references are
    // made of.
    static const char* const kPieces[] = {
        "&#940;", "&#902;", "&#945;", "&#913;",  "&#1103;", "&#1071;",     "&#1102;", "&#1070;",
        "&#962;", "&#963;", "&#931;", "&#x44F;", "&#0937;", "&#38;#1103;", "&#937;",  "a",
        "3",      "0",      ";",      "#",       "&",       " ",           "\r\n",    "&#7838;"};
    // Kept as UTF-32, so one element is one character. Both small sigmas are among them because
    // they share the capital Σ and must find each other.
    static const char32_t kTermCharacters[] = {0x03B1, 0x03AC, 0x0386, 0x044F, 0x042F, 0x044E,
                                               0x03C3, 0x03C2, 0x03C9, U'a',   U'3',   U' '};
    std::mt19937 gen(37);
    auto text = [&](int maxPieces) {
        QByteArray t;
        for (int k = 0, n = int(gen() % std::uint32_t(maxPieces + 1)); k < n; ++k)
            t.append(kPieces[gen() % std::size(kPieces)]);
        // Drops a text wider than the field whole, since a cut could fall inside a reference. Ten
        // pieces of at most 11 bytes stay far below 2,816, so in this test the text comes back as
        // it is.
        return t.left(t.size() > QaRecord::kTextWidth ? 0 : QaRecord::kTextWidth);
    };
    const std::vector<TextSearch::Vectors> sets = vectorSets();
    for (int i = 0; i < 400; ++i) {
        QByteArray records;
        const int count = 1 + int(gen() % 5);
        for (int k = 0; k < count; ++k) {
            QByteArray answer = text(10);
            // The filler takes exactly the room that the answer leaves, so the last piece ends on
            // the field's last byte and has no padding to stop at.
            if (gen() % 5 == 0) // text to the field's last byte
                answer = QByteArray(QaRecord::kTextWidth - answer.size(), 'y') + answer;
            records += recordWith(text(10), answer);
        }
        QString term;
        for (int k = 0, n = 1 + int(gen() % 3); k < n; ++k) {
            const char32_t c = kTermCharacters[gen() % std::size(kTermCharacters)];
            term += QString::fromUcs4(&c, 1);
        }
        const qint64 expected = firstByDecoding(records, term);
        for (const TextSearch::Vectors v : sets) {
            ASSERT_EQ(TextSearch(term, v).firstMatch(records.constData(), count), expected)
                << "term " << term.toStdString() << ", round " << i << ", instructions " << int(v);
        }
    }
}

TEST_F(RecordScanTest, ABlockSearchFindsMatchesAtBlockEdgesAndInTheLastRecord)
{
    // любовь in capitals: 42 stored bytes, the end of the last record's answer.
    const QString love = QStringLiteral("\u041B\u042E\u0411\u041E\u0412\u042C");
    const QString end = QStringLiteral("ZEBRA CROSSING ") + love;
    // These answers hold the first three letters of the second term, so they come close to a match
    // without being one.
    std::vector<QaRecord> qas(400, qa("1", "nothing here", "nor here \u043B\u044E\u0431"));
    // Record 48, the last of the first block, and 49, the first of the next.
    qas[7] = qa("1", "x", "Zebra crossing \u043B\u044E\u0431\u043E\u0432\u044C");
    qas[8] = qa("1", "zebra CROSSING \u043B\u044E\u0431\u043E\u0432\u044C", "");
    // The 15 characters of ZEBRA CROSSING with its space and 42 bytes of references leave room for
    // 2,759 times y. It is the stored size that fills the field; the text itself has only 2,780
    // characters.
    qas[399] = qa("1", "", QString(QaRecord::kTextWidth - 15 - 42, QLatin1Char('y')) + end);
    const QString path = test::makeDatabase(dir.path(), qas);
    QuestionFile file;
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    for (const QString& term : {QStringLiteral("zebra crossing"),
                                QStringLiteral("\u043B\u044E\u0431\u043E\u0432\u044C")}) {
        const TextSearch wanted(term);
        // Gets a block with its number of records and gives an index within it, or -1;
        // scanRecordBlocks turns that into the record number in n.
        auto firstIn = [&wanted](const char* b, qint64 count) {
            return wanted.firstMatch(b, count);
        };
        std::vector<qint64> hits;
        qint64 n = 0;
        QaRecord r;
        for (qint64 from = 41; scanRecordBlocks(file, from, firstIn, nullptr, n, r).found();
             from = n + 1)
            hits.push_back(n);
        EXPECT_EQ(hits, (std::vector<qint64>{48, 49, 440})) << term.toStdString();
        // r still holds record 440, because the last scan, which found nothing, left it alone.
        // Storing its text again must fill the field to the last byte, which shows that nothing
        // was lost at the end.
        EXPECT_TRUE(r.answerText().endsWith(end)) << term.toStdString();
        EXPECT_EQ(storedFieldBytes(r.answerText(), QaRecord::kTextWidth).trimmed().size(),
                  QaRecord::kTextWidth);
    }
}

// ---- Writing ----

TEST_F(RecordScanTest, UnmarkWritesOnlyTheChangedMarks)
{
    std::vector<QaRecord> qas(100, qa("1", "q", "a", 'F', ' '));
    for (int i : {0, 1, 2, 50, 99})
        qas[std::size_t(i)].WeakMark = 'T';
    // Lower case t is no set mark, so this record must keep it: the comparison of the whole file
    // below would show an F in its place.
    qas[10].WeakMark = 't';
    const QString path = test::makeDatabase(dir.path(), qas);
    QByteArray expected = test::readBytes(path);
    for (int i : {0, 1, 2, 50, 99})
        expected[recordOffset(41 + i) + QaRecord::kWeakOffset] = 'F';
    CountingIo io;
    ASSERT_TRUE(unmarkAll(path, Mark::Weak, nullptr, io).done());
    EXPECT_EQ(test::readBytes(path), expected);
    EXPECT_EQ(io.pwrites, 5); // one mark byte each: 41, 42, 43, 91, 140
    EXPECT_EQ(io.written, 5);
    EXPECT_EQ(io.syncs, 1);
    EXPECT_LE(io.fstats, 3); // the open's and the lengths: none for each write

    // Nothing marked: nothing written.
    CountingIo again;
    ASSERT_TRUE(unmarkAll(path, Mark::Weak, nullptr, again).done());
    EXPECT_EQ(again.pwrites, 0);
}

TEST_F(RecordScanTest, UnmarkFailsOnAReadErrorAndStopsWhenCancelled)
{
    std::vector<QaRecord> qas(100, qa("1", "q", "a", 'T'));
    const QString path = test::makeDatabase(dir.path(), qas);
    CountingIo io;
    io.failReadAt = 3;
    // Marks cleared before the failing read stay cleared: a run that fails is left partly done,
    // not undone, and the error names the file.
    const FileError error = unmarkAll(path, Mark::Weak, nullptr, io).error;
    EXPECT_EQ(error.kind, FileErrorKind::DiskNotReady);
    EXPECT_TRUE(error.message().startsWith(path));
    const auto after = test::readQas(path);
    EXPECT_EQ(after.front().WeakMark, 'F'); // what was read before is done
    EXPECT_EQ(after.back().WeakMark, 'T');

    // With no step allowed, the work stops at the first report of progress, so the last record is
    // still marked.
    StopAfter stop(0);
    CountingIo plain;
    EXPECT_TRUE(unmarkAll(path, Mark::Weak, &stop, plain).cancelled());
    EXPECT_TRUE(stop.cancelled());
    EXPECT_EQ(test::readQas(path).back().WeakMark, 'T');
}

TEST_F(RecordScanTest, SavesAreCompletedFlushedAndAFailedAppendLeavesNoPiece)
{
    const QString path = test::makeDatabase(dir.path(), {qa("1", "q")});
    CountingIo io; // declared first: the file closes through it
    QuestionFile file;
    file.setFileIo(&io);
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadWrite));

    // A short write is no error: the save must go on with the rest until the whole record is
    // written. Reading the file again by its path checks what is stored and not something the open
    // object may hold.
    io.shortWrites = 3; // the first writes give one byte each
    ASSERT_TRUE(file.write(41, qa("2", "changed")));
    EXPECT_EQ(test::readQas(path).front().questionText(), QStringLiteral("changed"));
    EXPECT_GE(io.syncs, 1);

    const qint64 length = file.length();
    // Measured from what has been written so far, as the limit holds for the object's whole life.
    // Record 42 is one past the last, so this write is an append; 3,000 of its 5,670 bytes get in
    // before ENOSPC, and the file must be back at its former length afterwards.
    io.failWriteAfter = io.written + 3000; // the disk fills in the middle of the record
    EXPECT_FALSE(file.write(42, qa("3", "appended")));
    EXPECT_EQ(file.error().kind, FileErrorKind::DiskFull);
    EXPECT_EQ(QFileInfo(path).size(), length);

    io.failWriteAfter = -1;
    const int syncs = io.syncs;
    ASSERT_TRUE(file.writeTopicName(1, QStringLiteral("Renamed")));
    EXPECT_EQ(io.syncs, syncs + 1);
    EXPECT_EQ(file.readTopicName(1).trimmed(), QStringLiteral("Renamed"));
}

TEST_F(RecordScanTest, FoldersAndPipesAreRefused)
{
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/datafile.dat")));
    const QString fifo = dir.filePath(QStringLiteral("datafile.dat"));
    // Opening a pipe for reading normally waits until someone opens it for writing. No one does so
    // here, so an open that took it for a plain file would not return, and the test would hang
    // instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& p : {folder + QStringLiteral("/datafile.dat"), fifo}) {
        for (auto access : {QuestionFile::Access::ReadOnly, QuestionFile::Access::ReadWrite}) {
            QuestionFile file;
            EXPECT_FALSE(file.open(p, access)) << p.toStdString(); // and does not hang
            EXPECT_FALSE(file.isOpen());
            EXPECT_TRUE(file.error()) << p.toStdString();
        }
    }
}
