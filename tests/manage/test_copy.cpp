/*
 * Runs CopyFileBlocks on real files in a temporary folder and checks its status, the target's
 * bytes and the exact list of files left behind. Faults enter through the FileIo argument, either
 * from FaultyIo, which is told what call to fail, or from a subclass here that alters what is read
 * back; progress and cancelling go through a sink. The rule behind the failure tests is that a
 * copy which does not finish leaves an old target as it was and no work file beside it.
 */
#include "base/AtomicFile.h"
#include "base/ProgressSink.h"
#include "db/CopyFileBlocks.h"
#include "manage/DatabaseJobs.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace tessaro;
using test::entries;
using test::FaultyIo;

namespace {

// Hands the copy's reports to a function; its false cancels.
class Steps : public ProgressSink
{
public:
    explicit Steps(std::function<bool(qint64, qint64)> fn) : m_fn{std::move(fn)} {}
    bool step(qint64 done, qint64 total) override
    {
        // The cancel sticks: once m_fn has returned false, the || stops before calling it and step
        // keeps answering false. A test that counts calls therefore sees the count stand still at
        // the one that cancelled.
        m_cancelled = m_cancelled || !m_fn(done, total);
        return !m_cancelled;
    }
    bool cancelled() const override { return m_cancelled; }

private:
    std::function<bool(qint64, qint64)> m_fn;
    bool m_cancelled{false};
};

QByteArray pattern(qint64 size, int seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        // The arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run. The top
        // byte is used because the low bits of such a generator repeat after short periods. With
        // seed 1 the first x is 1103527590 and the first byte 65.
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

class CopyTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString source;
    QString target;

    void SetUp() override
    {
        source = dir.filePath(QStringLiteral("datafile.dat"));
        target = dir.filePath(QStringLiteral("TRXBIBLE.dat"));
    }
};

} // namespace

TEST_F(CopyTest, CopiesEveryLengthByteForByteAndReportsProgressToTheEnd)
{
    // Size 0 has no bytes to copy, yet its total is still kCommitSteps, so a report is expected
    // even there. The last two sizes run one and three bytes past a whole MiB, to try a tiny tail.
    const qint64 sizes[] = {0, 1, 32000, 226800, (1 << 20) + 1, 9 * (1 << 20) + 3};
    for (qint64 size : sizes) {
        const QByteArray bytes = pattern(size, int(size));
        test::writeBytes(source, bytes);
        QList<qint64> reports;
        // Each byte counts twice, copied and read back, then the flush, rename and folder flush.
        const qint64 units = 2 * size + AtomicFile::kCommitSteps;
        Steps steps([&](qint64 done, qint64 total) {
            EXPECT_EQ(total, units);
            reports << done;
            return true;
        });
        const CopyResult r = CopyFileBlocks(source, target, FileIo::system(), &steps);
        ASSERT_TRUE(r.done()) << size;
        EXPECT_EQ(test::readBytes(target), bytes) << size;
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last(), units);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(entries(dir.path()), (QStringList{"TRXBIBLE.dat", "datafile.dat"}));
    }
}

TEST_F(CopyTest, ShortWritesStillGiveTheWholeFile)
{
    const QByteArray bytes = pattern(300000);
    test::writeBytes(source, bytes);
    FaultyIo io;
    io.shortWrites = 4099;
    ASSERT_TRUE(CopyFileBlocks(source, target, io).done());
    EXPECT_EQ(test::readBytes(target), bytes);
}

TEST_F(CopyTest, AFailedCallKeepsTheOldTargetAndLeavesNothingBehind)
{
    using Call = FaultyIo::Call;
    struct {
        const char* what;
        Call call;
        // Which call of that kind fails, counted from 1: Open 1 is the source and Open 2 the work
        // file. This ties the table to the order of calls in the copy, so an added open or read
        // there shifts the rows.
        int k;
        int err;
        bool zero;
        CopyStatus status;
        FileErrorKind kind;
    } cases[] = {
        {"source missing", Call::Open, 1, ENOENT, false, CopyStatus::SourceFailed,
         FileErrorKind::FileNotFound},
        {"work file refused", Call::Open, 2, EACCES, false, CopyStatus::TargetFailed,
         FileErrorKind::AccessError},
        {"disk full at once", Call::Write, 1, ENOSPC, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskFull},
        {"disk full later", Call::Write, 2, ENOSPC, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskFull},
        {"write error", Call::Write, 2, EIO, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskNotReady},
        {"write makes no progress", Call::Write, 1, 0, true, CopyStatus::TargetFailed,
         FileErrorKind::DiskFull},
        {"flush fails", Call::Fsync, 1, EIO, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskNotReady},
        {"writing back fails", Call::SyncRange, 1, EIO, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskNotReady},
        {"source read fails", Call::Read, 1, EIO, false, CopyStatus::SourceFailed,
         FileErrorKind::DiskNotReady},
        {"read back fails", Call::Read, 5, EIO, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskNotReady},
        {"close fails", Call::Close, 1, EIO, false, CopyStatus::TargetFailed,
         FileErrorKind::DiskNotReady},
        {"rename fails", Call::Rename, 1, EXDEV, false, CopyStatus::TargetFailed,
         FileErrorKind::Other},
    };
    // Long enough for a second write and a fifth read, which rows above count on. Read 1 and Read
    // 5 carry the same EIO but blame the source and the target, since by the fifth the copy is
    // reading its own work file.
    const QByteArray bytes = pattern((1 << 20) + 500000);
    const QByteArray old("the old backup");
    for (const auto& c : cases) {
        test::writeBytes(source, bytes);
        test::writeBytes(target, old);
        FaultyIo io(c.call, c.k, c.err);
        io.zeroWrite = c.zero;
        const CopyResult r = CopyFileBlocks(source, target, io);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.error.kind, c.kind) << c.what;
        EXPECT_EQ(test::readBytes(target), old) << c.what;
        EXPECT_EQ(test::readBytes(source), bytes) << c.what;
        EXPECT_EQ(entries(dir.path()), (QStringList{"TRXBIBLE.dat", "datafile.dat"})) << c.what;
    }
}

// A disk that gives back one byte changed when the copy reads its own work file.
class ChangingReadBack : public FileIo
{
public:
    explicit ChangingReadBack(qint64 at) : m_at{at} {}
    int open(const char* path, int flags, mode_t mode) override
    {
        const int fd = FileIo::open(path, flags, mode);
        if (m_source < 0)
            m_source = fd; // the copy opens its source first
        return fd;
    }
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override
    {
        const ssize_t got = FileIo::pread(fd, data, size, offset);
        // The file offset becomes an index into this read: with m_at 1048653 and a read starting
        // at 1048576, byte 77 is changed. The XOR flips one bit, so the byte is sure to differ. An
        // m_at of -1 lies below any file offset and changes nothing.
        if (fd != m_source && got > 0 && m_at >= offset && m_at < offset + got)
            static_cast<char*>(data)[m_at - offset] ^= 0x20;
        return got;
    }

private:
    qint64 m_at;
    int m_source{-1};
};

TEST_F(CopyTest, ABlockReadBackDifferentIsAMismatchAndKeepsTheOldTarget)
{
    const QByteArray bytes = pattern(3 * (1 << 20) + 1234);
    const QByteArray old("the old backup");
    // In the first block, in the middle one, and in the last byte of the file.
    for (const qint64 at : {qint64(0), qint64((1 << 20) + 77), qint64(bytes.size() - 1)}) {
        test::writeBytes(source, bytes);
        test::writeBytes(target, old);
        // A new object for each copy, because m_source keeps the first descriptor it saw and could
        // take the wrong file for the source in a second copy.
        ChangingReadBack io(at);
        EXPECT_EQ(CopyFileBlocks(source, target, io).status, CopyStatus::Mismatch) << at;
        EXPECT_EQ(test::readBytes(target), old) << at;
        EXPECT_EQ(entries(dir.path()), (QStringList{"TRXBIBLE.dat", "datafile.dat"})) << at;
    }
    // The same disk reading back true copies: the copy is made.
    ChangingReadBack honest(-1);
    EXPECT_TRUE(CopyFileBlocks(source, target, honest).done());
    EXPECT_EQ(test::readBytes(target), bytes);
}

TEST_F(CopyTest, ALinkOrTheSourceItselfIsNeverWrittenThrough)
{
    const QByteArray bytes = pattern(20000);
    test::writeBytes(source, bytes);
    const QString other = dir.filePath(QStringLiteral("other.dat"));
    test::writeBytes(other, "other");

    ASSERT_TRUE(QFile::link(source, target));
    EXPECT_EQ(CopyFileBlocks(source, target).status, CopyStatus::TargetRefused);
    QFile::remove(target);
    ASSERT_TRUE(QFile::link(other, target));
    EXPECT_EQ(CopyFileBlocks(source, target).status, CopyStatus::TargetRefused);
    QFile::remove(target);
    // Unlike the symbolic links above, a hard link looks like an ordinary file; what gives it away
    // is that it shares the source's inode.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()),
              0);
    EXPECT_EQ(CopyFileBlocks(source, target).status, CopyStatus::TargetRefused);
    EXPECT_EQ(CopyFileBlocks(source, source).status, CopyStatus::TargetRefused);

    EXPECT_EQ(test::readBytes(source), bytes);
    EXPECT_EQ(test::readBytes(other), QByteArray("other"));
}

TEST_F(CopyTest, CancelStopsTheCopyAndRemovesTheWorkFile)
{
    test::writeBytes(source, pattern(9 * (1 << 20)));
    int calls = 0;
    // The first call gives 1 < 2 and goes on, the second 2 < 2 and cancels.
    Steps steps([&](qint64, qint64) { return ++calls < 2; });
    const CopyResult r = CopyFileBlocks(source, target, FileIo::system(), &steps);
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(entries(dir.path()), QStringList{"datafile.dat"});
}

TEST_F(CopyTest, AVanishedTargetFolderIsAPathNotFound)
{
    test::writeBytes(source, "x");
    const CopyResult r = CopyFileBlocks(source, dir.filePath(QStringLiteral("gone/TRXA.dat")));
    EXPECT_EQ(r.status, CopyStatus::TargetFailed);
    // Opening a file in a folder that is not there fails with ENOENT, the same code as a missing
    // file. targetErrorKind reads it from the target's side, where it means the folder.
    EXPECT_EQ(targetErrorKind(r.error), FileErrorKind::PathNotFound);
}

TEST_F(CopyTest, ARealFullDiskKeepsTheOldBackup)
{
    const QString mountPoint = dir.filePath(QStringLiteral("stick"));
    test::SmallTmpfs stick;
    if (!stick.mount(mountPoint, 64))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";

    const QString old = mountPoint + QStringLiteral("/TRXBIBLE.dat");
    // Old and new are equally long but have different seeds, so the check below can tell which one
    // survived. The old file has to fit on the small disk and the work file beside it must not:
    // together they need 80000 bytes.
    test::writeBytes(old, pattern(40000, 1));
    test::writeBytes(source, pattern(40000, 2));
    const CopyResult r = CopyFileBlocks(source, old);
    EXPECT_EQ(r.status, CopyStatus::TargetFailed);
    EXPECT_EQ(r.error.kind, FileErrorKind::DiskFull);
    EXPECT_EQ(test::readBytes(old), pattern(40000, 1));
    EXPECT_EQ(entries(mountPoint), QStringList{"TRXBIBLE.dat"});
}
