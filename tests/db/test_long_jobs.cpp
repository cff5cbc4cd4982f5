// The long jobs as a progress window sees them: every phase reports, the last step comes after
// the last flush, and a stop at any step leaves the files as the job promises.
#include "base/AtomicFile.h"
#include "base/BackgroundClose.h"
#include "base/FileIo.h"
#include "base/ProgressSink.h"
#include "base/WriteBehind.h"
#include "db/CardImport.h"
#include "db/CopyFileBlocks.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TextSearch.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tessaro;
using test::qa;

namespace {

// What a job did, in order: its steps, its waits for the disk, its renames.
struct JobLog {
    enum class Kind { Step, Wait, Rename };
    struct Event {
        Kind kind;
        qint64 done{0};
        qint64 total{0};
    };
    std::vector<Event> events;

    int steps() const
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [](const Event& e) { return e.kind == Kind::Step; }));
    }
};

// The file layer, logging every call that waits for the disk and every rename.
class LoggingIo : public FileIo
{
public:
    explicit LoggingIo(JobLog& log) : m_log{log} {}
    int fsync(int fd) override { return wait(FileIo::fsync(fd)); }
    int fdatasync(int fd) override { return wait(FileIo::fdatasync(fd)); }
    int syncFileRange(int fd, off_t offset, off_t length, unsigned int flags) override
    {
        const int r = FileIo::syncFileRange(fd, offset, length, flags);
        return flags & SYNC_FILE_RANGE_WAIT_AFTER ? wait(r) : r;
    }
    int rename(const char* from, const char* to) override
    {
        m_log.events.push_back({JobLog::Kind::Rename});
        return FileIo::rename(from, to);
    }

private:
    int wait(int result)
    {
        m_log.events.push_back({JobLog::Kind::Wait});
        return result;
    }
    JobLog& m_log;
};

// Logs every step; with stopAt, asks to stop at that step (counted from 1) and after it.
class RecordingSink : public test::CancelAt
{
public:
    explicit RecordingSink(JobLog& log, int stopAt = std::numeric_limits<int>::max())
        : CancelAt{stopAt}, m_log{log}
    {
    }
    bool step(qint64 done, qint64 total) override
    {
        m_log.events.push_back({JobLog::Kind::Step, done, total});
        return CancelAt::step(done, total);
    }

private:
    JobLog& m_log;
};

// A finished job: steps that only go forward to their total, the last one after every wait
// and rename, and never more than one wait between two steps (no phase without progress).
void expectStepsToTheEnd(const JobLog& log, const std::string& job)
{
    ASSERT_GE(log.steps(), 2) << job;
    const JobLog::Event& last = log.events.back();
    ASSERT_EQ(last.kind, JobLog::Kind::Step) << job << ": the last event is no step";
    EXPECT_EQ(last.done, last.total) << job;
    qint64 done = -1;
    qint64 total = -1;
    int waits = 0;
    bool stepped = false;
    for (const JobLog::Event& e : log.events) {
        if (e.kind == JobLog::Kind::Wait) {
            EXPECT_TRUE(stepped) << job << ": a wait before the first step";
            EXPECT_LE(++waits, 1) << job << ": two waits with no step between them";
            continue;
        }
        if (e.kind == JobLog::Kind::Rename)
            continue;
        stepped = true;
        waits = 0;
        EXPECT_GE(e.done, done) << job;
        if (total >= 0) {
            EXPECT_EQ(e.total, total) << job;
        }
        done = e.done;
        total = e.total;
    }
}

QStringList entries(const QString& folder)
{
    return test::entries(folder, QDir::Files | QDir::Hidden | QDir::System);
}

// Q/As with distinct texts; every tenth is weak.
std::vector<QaRecord> manyQas(int count)
{
    std::vector<QaRecord> qas;
    qas.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        qas.push_back(qa(QString::number(i % 40 + 1), QStringLiteral("question %1").arg(i),
                         QStringLiteral("answer %1").arg(i), i % 10 == 0 ? 'T' : 'F'));
    return qas;
}

class LongJobTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void TearDown() override { waitForBackgroundCloses(); }
};

// Some slices of the write-behind: the end of each job waits for them one by one.
constexpr int kLargeQas = 12000;
static_assert(qint64(kLargeQas) * QaRecord::kSize > 2 * WriteBehind::kSlice);

} // namespace

TEST_F(LongJobTest, EveryLongJobReportsToItsEndWithTheLastStepAfterTheLastFlush)
{
    const QString source = test::makeDatabase(dir.path() + "/big", manyQas(kLargeQas));
    const QByteArray original = test::readBytes(source);
    const QString input = dir.path() + "/more.txt";
    test::writeBytes(input, "1\tq1\ta1\tF\tF\tF\n2\tq2\ta2\tT\tF\tF\n");

    // Text that turns out to be Windows-1252 only at its end is read a second time; a vocabulary
    // file has its lessons (after the entries) read first.
    const QString other = test::makeDatabase(dir.path() + "/other", {});
    const QString cp1252 = dir.path() + "/cp1252.txt";
    const QString vocabulary = dir.path() + "/words.kvtml";
    QByteArray text;
    QByteArray words = "<kvtml version=\"2.0\"><entries>";
    for (int i = 0; i < 3000; ++i) {
        text += "1\tquestion " + QByteArray::number(i) + "\tanswer\tF\tF\tF\n";
        words += "<entry id=\"" + QByteArray::number(i) +
                 "\"><translation id=\"0\"><text>q</text></translation><translation "
                 "id=\"1\"><text>a</text></translation></entry>";
    }
    test::writeBytes(cp1252, text + "1\t\x93quoted\x94\tanswer\tF\tF\tF\n");
    test::writeBytes(vocabulary, words + "</entries><lessons><container><name>Unit</name>"
                                         "<entry id=\"1\"/></container></lessons></kvtml>");

    struct Job {
        const char* name;
        std::function<bool(FileIo& io, ProgressSink& sink)> run;
    };
    const std::vector<Job> jobs{
        {"verified copy",
         [&](FileIo& io, ProgressSink& sink) {
             return CopyFileBlocks(source, dir.path() + "/TRXBACKUP.dat", io, &sink).done();
         }},
        {"insert",
         [&](FileIo& io, ProgressSink& sink) {
             QuestionFile file;
             file.setFileIo(&io);
             return file.open(source, QuestionFile::Access::ReadWrite) &&
                    file.insertAt(kFirstQaRecord, &sink);
         }},
        {"delete",
         [&](FileIo& io, ProgressSink& sink) {
             QuestionFile file;
             file.setFileIo(&io);
             return file.open(source, QuestionFile::Access::ReadWrite) &&
                    file.removeAt(kFirstQaRecord, &sink);
         }},
        {"unmark all",
         [&](FileIo& io, ProgressSink& sink) {
             return unmarkAll(source, Mark::Weak, &sink, io).done();
         }},
        {"import",
         [&](FileIo& io, ProgressSink& sink) {
             return importCards(source, input, ImportOptions{}, io, &sink).imported;
         }},
        {"import, Windows-1252 found at the end",
         [&](FileIo& io, ProgressSink& sink) {
             const ImportReport report = importCards(other, cp1252, ImportOptions{}, io, &sink);
             return report.imported && report.encoding == TextEncoding::Cp1252;
         }},
        {"import, vocabulary file",
         [&](FileIo& io, ProgressSink& sink) {
             return importCards(other, vocabulary, ImportOptions{}, io, &sink).imported;
         }},
    };
    for (const Job& job : jobs) {
        JobLog log;
        LoggingIo io(log);
        RecordingSink sink(log);
        ASSERT_TRUE(job.run(io, sink)) << job.name;
        expectStepsToTheEnd(log, job.name);
    }
    // The jobs did their work: insert and delete cancel out, unmark cleared every tenth mark,
    // the import added two.
    const auto after = test::readQas(source);
    ASSERT_EQ(after.size(), std::size_t(kLargeQas + 2));
    EXPECT_EQ(after[0].WeakMark, 'F');
    EXPECT_EQ(after[0].Question,
              QaRecord::fromBytes(original.constData() + recordOffset(kFirstQaRecord)).Question);
    EXPECT_EQ(test::readBytes(dir.path() + "/TRXBACKUP.dat"), original);
    EXPECT_EQ(entries(dir.path() + "/big"), QStringList{"datafile.dat"});
    EXPECT_EQ(test::readQas(other).size(), std::size_t(3001 + 3000));
}

// A stop at each step in turn: before the rename the target stays as it was, after it the copy
// is complete; never a work file left.
TEST_F(LongJobTest, ACopyStoppedAtAnyStepLeavesTheOldTargetOrTheWholeCopy)
{
    const QString source = test::makeDatabase(dir.path() + "/db", manyQas(600)); // 3.6 MB
    const QString target = dir.path() + "/TRXBACKUP.dat";
    JobLog full;
    RecordingSink counting(full);
    ASSERT_TRUE(CopyFileBlocks(source, target, FileIo::system(), &counting).done());
    int cancelled = 0;
    for (int k = 1; k <= full.steps(); ++k) {
        test::writeBytes(target, "an older backup");
        JobLog log;
        RecordingSink stop(log, k);
        const CopyResult r = CopyFileBlocks(source, target, FileIo::system(), &stop);
        if (r.cancelled()) {
            ++cancelled;
            EXPECT_EQ(test::readBytes(target), QByteArray("an older backup")) << "step " << k;
        } else {
            EXPECT_TRUE(r.done()) << "step " << k;
            EXPECT_EQ(test::readBytes(target), test::readBytes(source)) << "step " << k;
        }
        EXPECT_EQ(entries(dir.path()), QStringList{"TRXBACKUP.dat"}) << "step " << k;
    }
    // Every step up to the flush cancels; the two after the rename cannot.
    EXPECT_EQ(cancelled, full.steps() - 2);
}

TEST_F(LongJobTest, ARewriteStoppedAtAnyStepLeavesTheOldFileOrTheNewOne)
{
    const QString path = test::makeDatabase(dir.path(), manyQas(600));
    const QByteArray old = test::readBytes(path);
    QByteArray inserted = old;
    inserted.insert(recordOffset(kFirstQaRecord),
                    old.mid(recordOffset(kFirstQaRecord), QaRecord::kSize));
    JobLog full;
    RecordingSink counting(full);
    {
        QuestionFile file;
        ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadWrite));
        ASSERT_TRUE(file.insertAt(kFirstQaRecord, &counting));
    }
    test::writeBytes(path, old);
    for (int k = 1; k <= full.steps(); ++k) {
        JobLog log;
        RecordingSink stop(log, k);
        QuestionFile file;
        ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadWrite));
        const bool done = file.insertAt(kFirstQaRecord, &stop);
        EXPECT_EQ(test::readBytes(path), done ? inserted : old) << "step " << k;
        if (!done) {
            EXPECT_EQ(file.error().err, ECANCELED) << "step " << k;
        }
        EXPECT_EQ(entries(dir.path()), QStringList{"datafile.dat"}) << "step " << k;
        file.close();
        test::writeBytes(path, old);
    }
}

// Unmark stops between blocks: the Q/As before the stop are unmarked and flushed, the rest
// keep their marks, and a later stop never unmarks fewer.
TEST_F(LongJobTest, AnUnmarkStoppedAtAnyStepHasUnmarkedAPrefixOfTheFile)
{
    const int count = 2000;
    std::vector<QaRecord> qas = manyQas(count);
    for (QaRecord& r : qas)
        r.WeakMark = 'T';
    const QString path = test::makeDatabase(dir.path(), qas);
    const QByteArray marked = test::readBytes(path);
    JobLog full;
    RecordingSink counting(full);
    ASSERT_TRUE(unmarkAll(path, Mark::Weak, &counting).done());
    qsizetype before = 0;
    for (int k = 1; k <= full.steps(); ++k) {
        test::writeBytes(path, marked);
        JobLog log;
        RecordingSink stop(log, k);
        const WorkResult result = unmarkAll(path, Mark::Weak, &stop);
        ASSERT_FALSE(result.failed()) << "step " << k;
        const auto after = test::readQas(path);
        const auto firstMarked = std::find_if(after.begin(), after.end(),
                                              [](const QaRecord& r) { return r.WeakMark == 'T'; });
        const qsizetype unmarked = firstMarked - after.begin();
        EXPECT_TRUE(std::all_of(firstMarked, after.end(),
                                [](const QaRecord& r) { return r.WeakMark == 'T'; }))
            << "step " << k;
        EXPECT_GE(unmarked, before) << "step " << k;
        // Stopped only when Q/As were left marked; a stop during the flush stops nothing.
        EXPECT_EQ(result.cancelled(), unmarked < count) << "step " << k;
        before = unmarked;
        EXPECT_EQ(entries(dir.path()), QStringList{"datafile.dat"}) << "step " << k;
    }
    EXPECT_EQ(before, count); // a stop at the last step comes after everything is flushed
}

TEST_F(LongJobTest, ASearchStoppedAtAnyStepFindsNothingAndChangesNothing)
{
    std::vector<QaRecord> qas = manyQas(3000);
    qas.back().Answer = QStringLiteral("the needle");
    const QString path = test::makeDatabase(dir.path(), qas);
    const QByteArray bytes = test::readBytes(path);
    const TextSearch search(QStringLiteral("NEEDLE"));
    auto run = [&](ProgressSink& sink, qint64& at) {
        QuestionFile file;
        EXPECT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
        QaRecord found;
        return scanRecords(
            file, kFirstQaRecord, ScanDirection::Up,
            [&search](const char* r) { return search.matches(r); }, &sink, at, found);
    };
    JobLog full;
    RecordingSink counting(full);
    qint64 at = 0;
    ASSERT_TRUE(run(counting, at).found());
    EXPECT_EQ(at, kFirstQaRecord + 2999);
    for (int k = 1; k <= full.steps(); ++k) {
        JobLog log;
        RecordingSink stop(log, k);
        qint64 none = 0;
        EXPECT_TRUE(run(stop, none).cancelled()) << "step " << k;
        EXPECT_EQ(none, 0) << "step " << k;
    }
    EXPECT_EQ(test::readBytes(path), bytes);
    EXPECT_EQ(entries(dir.path()), QStringList{"datafile.dat"});
}

// The write-behind starts every range once, in order, a slice at a time, waits for them in
// order with no more than its window under way, and has waited for all of it once drained; with
// its own sizes as with the default ones.
TEST(WriteBehindTest, StartsEveryRangeOnceAndWaitsInOrderWithinItsWindow)
{
    struct Call {
        qint64 offset, length;
        bool wait;
    };
    class RangeIo : public FileIo
    {
    public:
        std::vector<Call> calls;
        int syncFileRange(int, off_t offset, off_t length, unsigned int flags) override
        {
            calls.push_back({offset, length, (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0});
            return 0;
        }
    };
    struct Sizes {
        qint64 slice, window; // 0: the default sizes
    };
    for (const Sizes sizes : {Sizes{0, 0}, Sizes{qint64(2) << 20, qint64(8) << 20}}) {
        RangeIo io;
        const qint64 slice = sizes.slice ? sizes.slice : WriteBehind::kSlice;
        const qint64 window = sizes.window ? sizes.window : WriteBehind::kWindow;
        WriteBehind behind =
            sizes.slice ? WriteBehind(io, -1, sizes.slice, sizes.window) : WriteBehind(io, -1);
        const qint64 piece = (qint64(3) << 20) + 12345; // pieces that end anywhere in a slice
        qint64 end = 4096;
        while (end < qint64(100) << 20) {
            ASSERT_TRUE(behind.wrote(end, piece));
            end += piece;
            EXPECT_LE(end - behind.writtenBack(), window + 2 * slice) << slice;
        }
        ASSERT_TRUE(behind.drain());
        EXPECT_EQ(behind.writtenBack(), end);
        qint64 started = 4096;
        qint64 waited = 4096;
        int starts = 0;
        for (const Call& c : io.calls) {
            qint64& upTo = c.wait ? waited : started;
            EXPECT_EQ(c.offset, upTo) << slice;
            upTo = c.offset + c.length;
            EXPECT_LE(waited, started) << slice;
            if (!c.wait) {
                EXPECT_LE(c.length, slice) << slice;
                ++starts;
            }
        }
        EXPECT_EQ(started, end) << slice;
        EXPECT_EQ(waited, end) << slice;
        // A slice at a time: as many starts as whole slices, and one for the rest.
        EXPECT_EQ(starts, (end - 4096 + slice - 1) / slice) << slice;
    }
}
