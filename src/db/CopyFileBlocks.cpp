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

    const qint64 total = sourceStat.st_size;
    std::vector<char> buffer(kBlock);
    std::vector<char> check(kBlock);
    qint64 done = 0;
    qint64 flushed = 0;
    if (progress && !progress->step(0, total))
        return CopyResult{CopyStatus::Cancelled, {}};
    while (done < total) {
        const auto want = std::size_t(std::min<qint64>(total - done, qint64(kBlock)));
        if (!readAt(io, in, buffer.data(), want, off_t(done)))
            return sourceFailed(errno);
        if (FileError error = work.write(buffer.data(), want))
            return targetError(error);
        done += qint64(want);
        if (done - flushed >= kCopySlice || done == total) {
            if (io.fsync(work.fd()) != 0)
                return targetFailed(errno);
            flushed = done;
        }
        // Reported after every block so the windows keep painting; only what has been
        // flushed counts, so the bar shows what has reached the disk.
        if (progress && !progress->step(flushed, total))
            return CopyResult{CopyStatus::Cancelled, {}};
    }
    // A source that grew while it was read is not copied whole.
    char extra = 0;
    if (io.pread(in, &extra, 1, off_t(total)) != 0)
        return sourceFailed(EIO);

    // Read the copy back from the disk rather than from the cache where possible.
    io.fadvise(work.fd(), 0, 0, POSIX_FADV_DONTNEED);
    struct stat workStat = {};
    if (io.fstat(work.fd(), &workStat) != 0)
        return targetFailed(errno);
    if (workStat.st_size != total)
        return CopyResult{CopyStatus::Mismatch, {}};
    for (qint64 pos = 0; pos < total;) {
        const auto want = std::size_t(std::min<qint64>(total - pos, qint64(kBlock)));
        if (!readAt(io, in, buffer.data(), want, off_t(pos)))
            return sourceFailed(errno);
        if (!readAt(io, work.fd(), check.data(), want, off_t(pos)))
            return targetFailed(errno);
        if (std::memcmp(buffer.data(), check.data(), want) != 0)
            return CopyResult{CopyStatus::Mismatch, {}};
        pos += qint64(want);
    }

    FileError error = work.commit();
    if (error && !error.replaced)
        return targetError(error);
    // In place but not confirmed on disk: the copy is made, and says so.
    return CopyResult{CopyStatus::Ok, error};
}

} // namespace tessaro
