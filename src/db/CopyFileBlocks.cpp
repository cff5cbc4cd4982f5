#include "db/CopyFileBlocks.h"

#include "base/AtomicFile.h"
#include "base/ProgressSink.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace tessaro {
namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;

// Reads exactly size bytes at offset, or fails (a short file reads as EIO).
bool readAt(FileIo& io, int fd, char* data, std::size_t size, off_t offset)
{
    const ssize_t got = preadFull(io, fd, data, size, offset);
    if (got >= 0 && std::size_t(got) != size)
        errno = EIO;
    return got >= 0 && std::size_t(got) == size;
}

} // namespace

CopyResult CopyFileBlocks(const QString& source, const QString& target, FileIo& io,
                          ProgressSink* progress)
{
    auto sourceFailed = [&](int err) {
        return CopyResult{CopyStatus::SourceFailed, FileError::fromErrno(err, source)};
    };
    auto targetFailed = [&](int err) {
        return CopyResult{CopyStatus::TargetFailed, FileError::fromErrno(err, target)};
    };
    auto targetError = [&](FileError error) {
        error.what = target;
        return CopyResult{CopyStatus::TargetFailed, error};
    };

    // Not blocking on a pipe; only a regular file is a database to copy.
    const int in = openRegular(io, QFile::encodeName(source).constData());
    if (in < 0)
        return sourceFailed(errno);
    const UniqueFd sourceFd(io, in);
    struct stat sourceStat = {};
    if (io.fstat(in, &sourceStat) != 0)
        return sourceFailed(errno);

    // Writing through a link, or onto the source itself, would destroy what is being copied.
    const QByteArray targetName = QFile::encodeName(target);
    struct stat targetStat = {};
    if (io.lstat(targetName.constData(), &targetStat) == 0) {
        if (S_ISLNK(targetStat.st_mode) ||
            (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino))
            return CopyResult{CopyStatus::TargetRefused, FileError::fromErrno(EEXIST, target)};
        if (S_ISDIR(targetStat.st_mode))
            return targetFailed(EISDIR);
    }

    AtomicFile work(io);
    if (FileError error = work.create(target, 0666))
        return targetError(error);

    // The units of the progress: the bytes copied, the same bytes read back, the commit's steps.
    const qint64 total = sourceStat.st_size;
    JobProgress job(progress, 2 * total + AtomicFile::kCommitSteps);
    std::vector<char> buffer(kBlock);
    std::vector<char> check(kBlock);
    qint64 copied = 0;
    qint64 checked = 0;
    const CopyResult cancelled{CopyStatus::Cancelled, {}};
    const CopyResult ok{CopyStatus::Ok, {}};

    // Reads back what has been written back so far (up to `upTo`) and compares it with the
    // source. Its pages are dropped from the cache first, so the read comes from the disk.
    auto readBack = [&](qint64 upTo) {
        if (upTo <= checked)
            return ok;
        io.fadvise(work.fd(), off_t(checked), upTo == total ? 0 : off_t(upTo - checked),
                   POSIX_FADV_DONTNEED);
        while (checked < upTo) {
            const auto want = std::size_t(std::min<qint64>(upTo - checked, qint64(kBlock)));
            if (!readAt(io, in, buffer.data(), want, off_t(checked)))
                return sourceFailed(errno);
            if (!readAt(io, work.fd(), check.data(), want, off_t(checked)))
                return targetFailed(errno);
            if (std::memcmp(buffer.data(), check.data(), want) != 0)
                return CopyResult{CopyStatus::Mismatch, {}};
            checked += qint64(want);
            if (!job.at(copied + checked))
                return cancelled;
        }
        return ok;
    };

    if (!job.at(0))
        return cancelled;
    while (copied < total) {
        const auto want = std::size_t(std::min<qint64>(total - copied, qint64(kBlock)));
        if (!readAt(io, in, buffer.data(), want, off_t(copied)))
            return sourceFailed(errno);
        if (FileError error = work.write(buffer.data(), want))
            return targetError(error);
        copied += qint64(want);
        if (!job.at(copied + checked))
            return cancelled;
        // The disk writes the copy while it goes on; what it has written is checked at once.
        if (const CopyResult r = readBack(work.writtenBack()); !r.ok())
            return r;
    }
    // A source that grew while it was read is not copied whole.
    char extra = 0;
    if (io.pread(in, &extra, 1, off_t(total)) != 0)
        return sourceFailed(EIO);

    if (FileError error = work.drain(&job))
        return error.err == ECANCELED ? cancelled : targetError(error);
    struct stat workStat = {};
    if (io.fstat(work.fd(), &workStat) != 0)
        return targetFailed(errno);
    if (workStat.st_size != total)
        return CopyResult{CopyStatus::Mismatch, {}};
    if (const CopyResult r = readBack(total); !r.ok())
        return r;

    FileError error = work.commit(ReplaceMode::Replace, &job);
    if (error.err == ECANCELED && !error.replaced)
        return cancelled;
    if (error && !error.replaced)
        return targetError(error);
    // In place but not confirmed on disk: the copy is made, and says so.
    return CopyResult{CopyStatus::Ok, error};
}

} // namespace tessaro
