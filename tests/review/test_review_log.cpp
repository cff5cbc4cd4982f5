/*
 * Checks the review log, a text file with one event a line, each closed by a "." field: what
 * ReviewLog appends, what readReviewLog makes of it, and how mergeReviewLog unites two copies.
 * Each test has its own temporary folder and a clock moved by hand, so the bytes of a line are
 * known but for its id, which append returns. A visitor turns the events read into text, so that
 * whole logs compare as strings. Write faults come from a FaultyIo handed in for the system's
 * calls, and afterwards the file must match what the call reported.
 */
#include "base/Clock.h"
#include "review/ReviewLog.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <vector>

using namespace tessaro;

namespace {

constexpr std::int64_t kNewYear = 1798761600000; // 2027-01-01 00:00 UTC

// Sixteen lowercase digits with leading zeros, the form ids have in the log: 255 gives
// 00000000000000ff. The cast is there because the format wants unsigned long long, which
// std::uint64_t need not be.
QString hex(std::uint64_t v)
{
    return QString::asprintf("%016llx", static_cast<unsigned long long>(v));
}

// Each event read, written out as a line of the test's own.
struct Events : ReviewLogVisitor {
    // In the order the reader reported the events, so comparing the text also checks their order.
    QStringList seen;
    void review(const ReviewEntry& r) override
    {
        // Each arg fills the lowest numbered marker still left, so the calls must stay in the
        // order of the numbers. The flags are cast to int to show as 0 or 1.
        seen << QStringLiteral("review %1 at %2: %3 grade %4 record %5 of %6, %7 ms, hint %8, "
                               "weak %9")
                    .arg(hex(r.id))
                    .arg(r.timeUtcMs)
                    .arg(QString::fromLatin1(keyText(r.key)))
                    .arg(r.grade)
                    .arg(r.record)
                    .arg(r.recordCount)
                    .arg(r.answerMs)
                    .arg(int(r.hintUsed))
                    .arg(int(r.weakBefore));
    }
    void undo(const UndoEntry& u) override
    {
        seen << QStringLiteral("undo %1 at %2 of %3")
                    .arg(hex(u.id))
                    .arg(u.timeUtcMs)
                    .arg(hex(u.reviewId));
    }
    void alias(const AliasEntry& a) override
    {
        seen << QStringLiteral("alias %1 at %2: %3 -> %4 record %5 of %6")
                    .arg(hex(a.id))
                    .arg(a.timeUtcMs)
                    .arg(QString::fromLatin1(keyText(a.from)), QString::fromLatin1(keyText(a.to)))
                    .arg(a.record)
                    .arg(a.recordCount);
    }
    void settings(const SettingsEntry& s) override
    {
        // The shortest text that reads back as the same double, so a weight that lost precision in
        // the log would show here. No weights at all gives "[]".
        QStringList weights;
        for (double w : s.settings.weights)
            weights << QString::number(w, 'g', QLocale::FloatingPointShortest);
        seen << QStringLiteral("settings %1 at %2: %3 %4 %5 [%6]")
                    .arg(hex(s.id))
                    .arg(s.timeUtcMs)
                    .arg(s.settings.desiredRetention)
                    .arg(s.settings.newPerDay)
                    .arg(s.settings.dayStartHour)
                    .arg(weights.join(QLatin1Char(',')));
    }
};

struct Read {
    LogReadResult result;
    QStringList events;
};

// A std::string, which gtest prints readably and, with several lines, compares line by line on a
// mismatch.
std::string joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

Read readLog(const QString& path)
{
    Events events;
    Read r;
    r.result = readReviewLog(path, events);
    r.events = events.seen;
    return r;
}

// The two keys share their first half and differ in the second, so a swap of an alias's ends, or a
// lost second half, shows in the text.
const CardKey kVerse{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
const CardKey kEdited{0x0123456789abcdefULL, 0x00000000000000ffULL};

// The id and the time are left unset, since append supplies both and returns them. With record 42
// and grade 3 the fields match those of reviewLine below.
ReviewEntry review(int grade, qint64 record)
{
    ReviewEntry r;
    r.key = kVerse;
    r.grade = grade;
    r.record = record;
    r.recordCount = 45;
    r.answerMs = 5230;
    r.weakBefore = true;
    return r;
}

// A line of the log as a test writes it by hand.
QByteArray reviewLine(const char* id, std::int64_t time, int grade = 3)
{
    return QByteArray("R1 ") + id + ' ' + QByteArray::number(time) +
           " 0123456789abcdef-fedcba9876543210 " + QByteArray::number(grade) +
           " 42 45 5230 0 1 .\n";
}

// The writer is given the folder and picks the file name itself, while the reader and the merge
// take the path of the file. The clock moves only when a test advances it.
class ReviewLogTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    SetClock clock{kNewYear};
    QString db() const { return dir.filePath(QStringLiteral("db")); }
    QString log() const { return db() + QStringLiteral("/datafile.srs"); }
    // Only the folder is made here, so a test starts without a log unless it writes one.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(db())); }
};

} // namespace

TEST_F(ReviewLogTest, EveryEventIsOneLineReadBackAsWritten)
{
    ReviewLog writer(db(), clock);
    EXPECT_EQ(writer.path(), log());
    EXPECT_FALSE(QFileInfo::exists(log())); // made at the first answer, not before

    const ReviewLog::Appended yes = writer.append(review(3, 42));
    ASSERT_TRUE(yes.recorded);
    EXPECT_EQ(yes.timeUtcMs, kNewYear);
    // The id is not known beforehand, so the expected line is built from the one append returned.
    EXPECT_EQ(test::readBytes(log()), "R1 " + hex(yes.id).toLatin1() +
                                          " 1798761600000 0123456789abcdef-fedcba9876543210 3 42 "
                                          "45 5230 0 1 .\n");
    clock.advance(1500);
    // Both flags are turned round and the answer time is 0, so that swapped or fixed fields would
    // show beside the first review.
    ReviewEntry no = review(1, 43);
    no.hintUsed = true;
    no.weakBefore = false;
    no.answerMs = 0;
    const ReviewLog::Appended noLine = writer.append(no);
    // The clock stands still after this, so the undo, the alias and both settings share the time
    // 1798761602500 and are told apart by their ids alone.
    clock.advance(1000);
    UndoEntry undo;
    // An undo names the review by the id its append returned, not by card or position.
    undo.reviewId = noLine.id;
    const ReviewLog::Appended undoLine = writer.append(undo);
    AliasEntry alias;
    alias.from = kVerse;
    alias.to = kEdited;
    alias.record = 42;
    alias.recordCount = 45;
    const ReviewLog::Appended aliasLine = writer.append(alias);
    SettingsEntry settings;
    // Retention, new cards a day, the hour a day starts, and three weights. The last of them,
    // 1e-05, makes the log carry a number in exponent form.
    settings.settings = {0.85, 20, 3, {0.212, 1.2931, 1e-05}};
    const ReviewLog::Appended settingsLine = writer.append(settings);
    // Settings without weights are written with "-" in that field, which keeps the number of
    // fields the same, and are read back as an empty list.
    const ReviewLog::Appended defaults = writer.append(SettingsEntry{});
    for (const auto* a : {&noLine, &undoLine, &aliasLine, &settingsLine, &defaults})
        ASSERT_TRUE(a->recorded);
    const std::set<std::uint64_t> ids = {yes.id,       noLine.id,       undoLine.id,
                                         aliasLine.id, settingsLine.id, defaults.id};
    // A set drops duplicates, so a size of 6 means six different ids. None may be 0, the id a
    // failed append returns.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(ids.count(0), 0u);

    const Read r = readLog(log());
    EXPECT_FALSE(r.result.error);
    EXPECT_FALSE(r.result.missing);
    EXPECT_FALSE(r.result.tornTail);
    EXPECT_EQ(r.result.events, 6);
    EXPECT_EQ(r.result.notUnderstood, 0);
    EXPECT_EQ(joined(r.events),
              joined({
                  "review " + hex(yes.id) +
                      " at 1798761600000: 0123456789abcdef-fedcba9876543210 grade 3 record 42 of "
                      "45, 5230 ms, hint 0, weak 1",
                  "review " + hex(noLine.id) +
                      " at 1798761601500: 0123456789abcdef-fedcba9876543210 grade 1 record 43 of "
                      "45, 0 ms, hint 1, weak 0",
                  "undo " + hex(undoLine.id) + " at 1798761602500 of " + hex(noLine.id),
                  "alias " + hex(aliasLine.id) +
                      " at 1798761602500: 0123456789abcdef-fedcba9876543210 -> "
                      "0123456789abcdef-00000000000000ff record 42 of 45",
                  "settings " + hex(settingsLine.id) +
                      " at 1798761602500: 0.85 20 3 [0.212,1.2931,1e-05]",
                  "settings " + hex(defaults.id) + " at 1798761602500: 0.9 10 4 []",
              }));
    // The text above went through the reader, which could hide a change in the written form; these
    // lines pin the bytes themselves.
    const QList<QByteArray> lines = test::readBytes(log()).split('\n');
    EXPECT_EQ(lines[2], "U1 " + hex(undoLine.id).toLatin1() + " 1798761602500 " +
                            hex(noLine.id).toLatin1() + " .");
    EXPECT_EQ(lines[4], "S1 " + hex(settingsLine.id).toLatin1() +
                            " 1798761602500 0.85 20 3 0.212,1.2931,1e-05 .");
    EXPECT_EQ(lines[5], "S1 " + hex(defaults.id).toLatin1() + " 1798761602500 0.9 10 4 - .");

    EXPECT_EQ(writer.takeNotRecordingMessage(), QString());
    const Read none = readLog(dir.filePath(QStringLiteral("elsewhere.srs")));
    // A log that does not exist is reported as missing, not as an error, and gives no events.
    EXPECT_TRUE(none.result.missing);
    EXPECT_FALSE(none.result.error);
    EXPECT_TRUE(none.events.isEmpty());
}

TEST_F(ReviewLogTest, ACutOffLastLineIsIgnoredAndTheNextAppendStartsANewLine)
{
    // The crash cut the last review inside its answer time: what is left would read as a
    // whole review of 52 ms but for the closing ".".
    const QByteArray whole = reviewLine("00000000000000a1", kNewYear);
    // The key ends at byte 67, and " 3 42 45" takes the line to byte 75. Byte 78 is therefore the
    // second digit of 5230.
    const QByteArray cut = reviewLine("00000000000000a2", kNewYear + 1).left(78);
    ASSERT_TRUE(cut.endsWith(" 52"));
    test::writeBytes(log(), whole + cut);

    Read r = readLog(log());
    // A last line without its line break is reported as torn and counted neither as an event nor
    // as not understood.
    EXPECT_TRUE(r.result.tornTail);
    EXPECT_EQ(r.result.events, 1);
    EXPECT_EQ(r.result.notUnderstood, 0);

    ReviewLog writer(db(), clock);
    const ReviewLog::Appended a = writer.append(review(3, 42));
    ASSERT_TRUE(a.recorded);
    const QByteArray after = test::readBytes(log());
    // The cut bytes stay and a line break closes them off. Without it the new review would run on
    // from " 52" and be lost with the cut line.
    EXPECT_TRUE(after.startsWith(whole + cut + "\nR1 " + hex(a.id).toLatin1()));
    r = readLog(log());
    EXPECT_FALSE(r.result.tornTail);
    EXPECT_EQ(r.result.events, 2);
    EXPECT_EQ(r.result.notUnderstood, 1); // the cut line, now ended, is still no review
    ASSERT_EQ(r.events.size(), 2);
    EXPECT_TRUE(r.events[0].startsWith(QStringLiteral("review 00000000000000a1 ")));
    EXPECT_TRUE(r.events[1].startsWith(QStringLiteral("review ") + hex(a.id)));
}

TEST_F(ReviewLogTest, LinesNotUnderstoodArePassedOverCountedAndKept)
{
    // Much longer than any line the log writes; it must count as one line passed over, not as
    // several pieces.
    const QByteArray longLine(100 * 1024, 'x');
    const QByteArray lines[] = {
        reviewLine("00000000000000b1", kNewYear),
        "R7 00000000000000b2 1798761600000 a field of a later version .\n", // a newer tag
        "this is no line of the log\n",
        reviewLine("00000000000000b3", kNewYear, 7), // no grade 7
        "R1 00000000000000b4 1798761600000 0123456789abcdef-fedcba9876543210 3 42 45 5230 0 1 "
        "extra .\n",
        "U1 00000000000000B5 1798761600000 00000000000000b1 .\n", // capital hex
        "S1 00000000000000b6 1798761600000 1.5 10 4 - .\n",       // retention above 1
        "S1 00000000000000b7 1798761600000 0.9 10 4 0.2,,0.3 .\n",
        "\n", // an empty line says nothing
        longLine + "\n",
        "U1 00000000000000b8 1798761600000 00000000000000b1 .\r\n", // written on another system
    };
    // Of the eleven lines, the first and the last are understood, the empty one is not counted at
    // all, and the other eight are not understood.
    QByteArray bytes;
    for (const QByteArray& l : lines)
        bytes += l;
    test::writeBytes(log(), bytes);

    const Read r = readLog(log());
    EXPECT_EQ(r.result.events, 2);
    EXPECT_EQ(r.result.notUnderstood, 8);
    EXPECT_FALSE(r.result.tornTail);
    EXPECT_EQ(joined(r.events),
              joined({"review 00000000000000b1 at 1798761600000: "
                      "0123456789abcdef-fedcba9876543210 grade 3 record 42 of 45, "
                      "5230 ms, hint 0, weak 1",
                      "undo 00000000000000b8 at 1798761600000 of 00000000000000b1"}));
    // The message agrees in number with the count, and a count of 0 gives no message.
    EXPECT_EQ(notUnderstoodMessage(log(), r.result.notUnderstood),
              "8 lines of the review log " + log() + " were not understood and are passed over.");
    EXPECT_EQ(notUnderstoodMessage(log(), 1),
              "1 line of the review log " + log() + " was not understood and is passed over.");
    EXPECT_EQ(notUnderstoodMessage(log(), 0), QString());

    // An append keeps every byte that was there.
    ReviewLog writer(db(), clock);
    ASSERT_TRUE(writer.append(review(3, 42)).recorded);
    EXPECT_TRUE(test::readBytes(log()).startsWith(bytes));
    // The two events understood before and the one just appended.
    EXPECT_EQ(readLog(log()).result.events, 3);
}

TEST_F(ReviewLogTest, ALongLogIsReadAcrossManyBlocks)
{
    QByteArray bytes;
    const int count = 30000; // about 2.8 MB: lines cross the reader's block boundaries
    // Ids run from 1 up, times by a millisecond and grades through 1 to 4, so the visitor below
    // can work out each expected review from its own count. The temporary array behind constData()
    // lives until the whole expression ends, which covers the call.
    for (int i = 0; i < count; ++i)
        bytes +=
            reviewLine(hex(std::uint64_t(i) + 1).toLatin1().constData(), kNewYear + i, i % 4 + 1);
    test::writeBytes(log(), bytes);
    // Compares as it goes and collects no text for 30000 reviews.
    struct Check : ReviewLogVisitor {
        int n{0};
        bool inOrder{true};
        void review(const ReviewEntry& r) override
        {
            // Once false it stays false, so one review lost, doubled or out of place is enough to
            // fail the check after the read.
            inOrder = inOrder && r.id == std::uint64_t(n) + 1 && r.timeUtcMs == kNewYear + n &&
                      r.grade == n % 4 + 1;
            ++n;
        }
    } check;
    const LogReadResult r = readReviewLog(log(), check);
    EXPECT_EQ(check.n, count);
    EXPECT_TRUE(check.inOrder);
    EXPECT_EQ(r.events, count);
    EXPECT_EQ(r.notUnderstood, 0);
}

// However the file is divided, each line has to be handled by exactly one piece: the events joined
// and the counts added must equal those of a single read. A line read by two pieces, or by none,
// would change them.
TEST_F(ReviewLogTest, PiecesCutAnywhereReadTogetherAsTheWholeLog)
{
    // Every kind of line, one too long to be a line of ours (longer than a short piece's
    // buffer, shorter than a whole read's), a line from another system, and a last line cut
    // off by a crash.
    const QByteArray tooLong = "R1 00000000000000c9 " + QByteArray(200 * 1024, '7') + " .\n";
    // Six lines are whole events: the reviews c1, c4 and c6, the undo c2, the alias c3 and the
    // settings c5. The line of plain words and the long one are not understood, the empty one does
    // not count, and c7 is the torn tail.
    const QByteArray bytes = reviewLine("00000000000000c1", kNewYear, 1) +
                             "U1 00000000000000c2 1798761600001 00000000000000c1 .\n" + "\n" +
                             "this is no line of the log\n" +
                             "A1 00000000000000c3 1798761600002 0123456789abcdef-fedcba9876543210 "
                             "0123456789abcdef-00000000000000ff 42 45 .\r\n" +
                             tooLong + reviewLine("00000000000000c4", kNewYear + 3, 4) +
                             "S1 00000000000000c5 1798761600004 0.85 20 5 - .\n" +
                             reviewLine("00000000000000c6", kNewYear + 5, 2) +
                             "R1 00000000000000c7 17987616";
    test::writeBytes(log(), bytes);
    // The reviews alone, as the schedule's second pass reads them, and every line.
    for (const unsigned kinds : {unsigned(ReviewLines), unsigned(AllLines)}) {
        SCOPED_TRACE(kinds);
        Events all;
        // The range is left at its default here, which takes in the whole file; this read is the
        // yardstick for all the pieces.
        const LogReadResult read = readReviewLog(log(), all, FileIo::system(), {kinds, nullptr});
        const Read whole{read, all.seen};
        ASSERT_EQ(whole.events.size(), kinds == AllLines ? 6 : 3);
        // The long line counts among the lines of no known kind, not as a review.
        EXPECT_EQ(whole.result.notUnderstood, kinds == AllLines ? 2 : 0);
        // The torn tail is reported even when only reviews are asked for.
        EXPECT_TRUE(whole.result.tornTail);

        // The cuts must be in rising order and make one piece more than there are cuts. Cuts 10
        // and 50 give 0 to 10, 10 to 50, and 50 to the end, which is written as -1.
        auto inPieces = [&](const std::vector<qint64>& cuts) {
            Read r;
            for (std::size_t i = 0; i <= cuts.size(); ++i) {
                Events events;
                LogReadOptions options;
                options.kinds = kinds;
                options.from = i == 0 ? 0 : cuts[i - 1];
                options.to = i < cuts.size() ? cuts[i] : -1;
                const LogReadResult part = readReviewLog(log(), events, FileIo::system(), options);
                r.events += events.seen;
                r.result.events += part.events;
                r.result.notUnderstood += part.notUnderstood;
                // The pieces before the tail do not report it, so the flags are joined with "or",
                // while the counts are added.
                r.result.tornTail = r.result.tornTail || part.tornTail;
            }
            return r;
        };
        // This line has 204823 bytes. Stepping through its inside by 997 leaves some 205 cuts
        // there, while its first and last bytes, and the other lines, are still cut at every byte.
        const qint64 longFrom = bytes.indexOf(tooLong);
        const qint64 longTo = longFrom + tooLong.size();
        // Both ends are included: a cut at 0 makes the first piece empty, and a cut at the file's
        // size the last.
        for (qint64 cut = 0; cut <= bytes.size(); ++cut) {
            // Inside the long line every 997th byte is enough.
            if (cut > longFrom + 2 && cut < longTo - 2 && (cut - longFrom) % 997 != 0)
                continue;
            SCOPED_TRACE(cut);
            // One cut, two cuts, and two equal cuts, which make an empty piece. The third form
            // also has a piece of at most 57 bytes, shorter than a review line, so it can lie
            // wholly inside one.
            for (const std::vector<qint64>& cuts :
                 {std::vector<qint64>{cut}, std::vector<qint64>{cut / 2, cut},
                  std::vector<qint64>{cut, cut, std::min<qint64>(cut + 57, bytes.size())}}) {
                const Read r = inPieces(cuts);
                ASSERT_EQ(joined(r.events), joined(whole.events));
                ASSERT_EQ(r.result.events, whole.result.events);
                ASSERT_EQ(r.result.notUnderstood, whole.result.notUnderstood);
                ASSERT_EQ(r.result.tornTail, whole.result.tornTail);
            }
        }
    }
}

TEST_F(ReviewLogTest, AReadOnlyFolderStillTakesAnswersAndSaysOnceThatNoneIsRecorded)
{
    // Root passes every permission: there a read-only file system of the test's own is used.
    QString folder = db();
    // Mounted only when the test runs as root; otherwise the permissions of the test's own folder
    // are taken away.
    test::SmallTmpfs readOnly;
    const QByteArray existing = reviewLine("00000000000000c1", kNewYear);
    if (::geteuid() == 0) {
        folder = dir.filePath(QStringLiteral("ro"));
        if (!readOnly.mount(folder, 64))
            GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        // The log has to be written before the file system is made read-only.
        test::writeBytes(folder + QStringLiteral("/datafile.srs"), existing);
        if (!readOnly.makeReadOnly())
            GTEST_SKIP() << "the tmpfs cannot be made read-only here";
    } else {
        test::writeBytes(log(), existing);
        ASSERT_TRUE(QFile::setPermissions(log(), QFile::ReadOwner));
        // Without write permission no file can be made in the folder; the execute permission stays
        // so that the log in it can still be opened for reading.
        ASSERT_TRUE(QFile::setPermissions(db(), QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString path = folder + QStringLiteral("/datafile.srs");
    ReviewLog writer(folder, clock);
    // A failed append returns normally with recorded false, so answering can go on; the reason is
    // kept in error().
    EXPECT_FALSE(writer.append(review(3, 42)).recorded);
    EXPECT_EQ(writer.error().kind, FileErrorKind::AccessError);
    EXPECT_EQ(writer.takeNotRecordingMessage(),
              "Reviews are not being recorded: " + path + ": Path/File access error.");
    // Taking the message clears it, so the caller can ask after every answer and show it once.
    EXPECT_EQ(writer.takeNotRecordingMessage(), QString());
    // A second failure in the same writer raises no new message.
    EXPECT_FALSE(writer.append(review(1, 42)).recorded);
    EXPECT_EQ(writer.takeNotRecordingMessage(), QString()); // once a run
    EXPECT_EQ(test::readBytes(path), existing);
    // Given back so that the temporary folder can be removed with its contents.
    if (::geteuid() != 0)
        QFile::setPermissions(db(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Every kind of call is failed at every place where an append makes it, with a log present and
// without. No particular outcome is demanded for a given fault; the file must agree with what
// append returned.
TEST_F(ReviewLogTest, AFaultAtAnyCallOfAnAppendLeavesTheLogAsTheAppendSays)
{
    using Call = test::FaultyIo::Call;
    // An existing log whose last line was cut off (so the append also writes a line break),
    // and no log at all (so the append makes it and flushes the folder).
    const QByteArray before = reviewLine("00000000000000d1", kNewYear) + "R1 00000000000000d2";
    for (const bool exists : {true, false}) {
        for (const Call call : {Call::Open, Call::Fstat, Call::Read, Call::Write, Call::Fsync,
                                Call::Fdatasync, Call::Close}) {
            // Count the calls a whole append makes, then fail each one in turn; writes of
            // 16 bytes at most, so a failure can come in the middle of the line.
            auto prepare = [&] {
                // Each attempt starts from the same state: whatever the last one left is removed,
                // and the old log is written again or left out.
                QFile::remove(log());
                if (exists)
                    test::writeBytes(log(), before);
            };
            prepare();
            // Made without a fault, it only counts the calls of each kind, which gives the number
            // of places to fail below.
            test::FaultyIo counting;
            counting.shortWrites = 16;
            ASSERT_TRUE(ReviewLog(db(), clock, counting).append(review(3, 42)).recorded);
            // For Write this is at least 6, since a line of 87 bytes goes out 16 at a time.
            const int made = counting.calls[int(call)];
            SCOPED_TRACE(testing::Message() << "log exists " << exists << ", call " << int(call));
            // Only an existing log is looked at (its length, its last byte); only a new one
            // flushes its folder.
            const bool existingOnly = call == Call::Read || call == Call::Fstat;
            // Read and Fstat are expected only with an existing log and Fsync only with a new one;
            // Open, Write, Fdatasync and Close are made in both cases. A kind that is not made
            // leaves the loop below empty.
            EXPECT_EQ(made > 0, existingOnly ? exists : call == Call::Fsync ? !exists : true);
            for (int k = 1; k <= made; ++k) {
                SCOPED_TRACE(testing::Message() << "log exists " << exists << ", call " << int(call)
                                                << " #" << k << " of " << made);
                prepare();
                // Odd calls fail with EIO and even ones with ENOSPC, so both errors are tried
                // where a kind of call is made more than once.
                test::FaultyIo io(call, k, k % 2 ? EIO : ENOSPC);
                io.shortWrites = 16;
                ReviewLog writer(db(), clock, io);
                const ReviewLog::Appended a = writer.append(review(3, 42));
                const QByteArray line =
                    "R1 " + hex(a.id).toLatin1() +
                    " 1798761600000 0123456789abcdef-fedcba9876543210 3 42 45 5230 0 1 .\n";
                if (a.recorded) {
                    // Recorded means that the whole line is there, after a line break that ends
                    // the cut one if there was a log.
                    EXPECT_EQ(test::readBytes(log()), exists ? before + "\n" + line : line);
                    EXPECT_FALSE(writer.error());
                } else {
                    EXPECT_TRUE(writer.error());
                    // An id of 0 names no event, so a later undo cannot refer to an answer that
                    // was not recorded.
                    EXPECT_EQ(a.id, 0u);
                    // Nothing of the line is left: the old bytes alone, or no log.
                    if (exists)
                        EXPECT_EQ(test::readBytes(log()), before);
                    else
                        EXPECT_TRUE(!QFileInfo::exists(log()) || test::readBytes(log()).isEmpty());
                    EXPECT_TRUE(writer.takeNotRecordingMessage().startsWith(
                        QStringLiteral("Reviews are not being recorded: ") + log() + ": "));
                }
                const Read r = readLog(log());
                // An old log gives 1 event, or 2 with the new one; a new log gives 0 or 1. The cut
                // line d2 adds nothing in any case.
                EXPECT_EQ(r.result.events, 1 + (a.recorded ? 1 : 0) - (exists ? 0 : 1));
            }
        }
    }
}

TEST_F(ReviewLogTest, TwoCopiesMergeIntoTheirUnion)
{
    // Both copies began as one log; then each machine answered on its own.
    const QByteArray common =
        reviewLine("00000000000000e1", kNewYear) + reviewLine("00000000000000e2", kNewYear + 1);
    const QByteArray mine = reviewLine("00000000000000e3", kNewYear + 2);
    // Of these, f1, f2 and f3 are new, e1 repeats a common line, and f4 has lost its end and must
    // not be copied.
    const QByteArray theirs = reviewLine("00000000000000f1", kNewYear + 3) +
                              "R7 00000000000000f2 1798761600000 a later version's line .\n" +
                              reviewLine("00000000000000e1", kNewYear) + // their copy again
                              "U1 00000000000000f3 1798761600004 00000000000000e2 .\n" +
                              "U1 00000000000000f4 1798761"; // cut off
    test::writeBytes(log(), common + mine);
    const QString other = dir.filePath(QStringLiteral("datafile (conflict).srs"));
    test::writeBytes(other, common + theirs);

    MergeResult m = mergeReviewLog(log(), other);
    EXPECT_FALSE(m.error);
    EXPECT_EQ(m.added, 3);
    // The common e1 and e2, and the second e1 in the other copy: the count is of lines in the
    // other log, not of different events.
    EXPECT_EQ(m.present, 3);
    EXPECT_EQ(m.passedOver, 1);
    // The log's own lines stay where they are, and the new ones follow in the order of the other
    // log. The R7 line is copied as it stands although this reader cannot understand it.
    const QByteArray merged = common + mine + reviewLine("00000000000000f1", kNewYear + 3) +
                              "R7 00000000000000f2 1798761600000 a later version's line .\n" +
                              "U1 00000000000000f3 1798761600004 00000000000000e2 .\n";
    EXPECT_EQ(test::readBytes(log()), merged);
    const Read r = readLog(log());
    // The reviews e1, e2, e3 and f1, and the undo f3.
    EXPECT_EQ(r.result.events, 5);
    EXPECT_EQ(r.result.notUnderstood, 1); // the later version's line, kept

    // Again: nothing new. The other way round: the same union.
    m = mergeReviewLog(log(), other);
    EXPECT_EQ(m.added, 0);
    // All six whole lines of the other log are now found here: the three from before, and f1, f2
    // and f3.
    EXPECT_EQ(m.present, 6);
    EXPECT_EQ(test::readBytes(log()), merged);
    // Of the six lines in the merged log, e3 alone is new to the other copy. It goes in after the
    // cut f4 line and must still be readable, which the count of events shows.
    m = mergeReviewLog(other, log());
    EXPECT_EQ(m.added, 1);                      // mine
    EXPECT_EQ(readLog(other).result.events, 6); // their own second copy of a line stays

    // Into a folder without a log: the log is made.
    const QString fresh = dir.filePath(QStringLiteral("fresh.srs"));
    m = mergeReviewLog(fresh, log());
    // The merged log has six lines, no duplicate and no cut end, so the new file comes out the
    // same byte for byte.
    EXPECT_EQ(m.added, 6);
    EXPECT_EQ(test::readBytes(fresh), merged);

    // A missing other log is an error that changes nothing.
    m = mergeReviewLog(log(), dir.filePath(QStringLiteral("nowhere.srs")));
    // A missing log is thus an error when it is merged from, but not when it is merged into.
    EXPECT_EQ(m.error.kind, FileErrorKind::FileNotFound);
    EXPECT_EQ(test::readBytes(log()), merged);
}

TEST_F(ReviewLogTest, AMergeThatFailsToWriteLeavesTheLogAsItWas)
{
    using Call = test::FaultyIo::Call;
    const QByteArray mine = reviewLine("00000000000000e1", kNewYear);
    test::writeBytes(log(), mine);
    const QString other = dir.filePath(QStringLiteral("other.srs"));
    // Two lines, both new to the log, so the merge has something to write and reaches the failing
    // call.
    test::writeBytes(other, reviewLine("00000000000000f1", kNewYear) +
                                reviewLine("00000000000000f2", kNewYear + 1));
    // A failed Write stops the merge while it is writing. Fdatasync comes once the lines are
    // written, so after that failure they have to be taken out again.
    for (const Call call : {Call::Write, Call::Fdatasync}) {
        SCOPED_TRACE(int(call));
        // Made anew for each kind, because the fault is set for the first call of that kind.
        test::FaultyIo io(call, 1, ENOSPC);
        const MergeResult m = mergeReviewLog(log(), other, io);
        EXPECT_EQ(m.error.kind, FileErrorKind::DiskFull);
        // Nothing counts as added unless it stays in the log, even though two new lines were
        // found.
        EXPECT_EQ(m.added, 0);
        EXPECT_EQ(test::readBytes(log()), mine);
    }
}
