#include "db/CopyFileBlocks.h"

#include "db/DurableFile.h"
#include "platform/ProgressSink.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaro {
namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;

// Reads exactly size bytes at offset, or fails (a short file reads as EIO).
bool readAt(FileIo& io, int fd, char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = io.pread(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

class WorkFile
{
public:
    WorkFile(FileIo& io) : m_io{io} {}
    ~WorkFile() { discard(); }

    bool create(const QString& folder, const QString& targetName)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString name =
                QStringLiteral("%1/.%2.%3.part")
                    .arg(folder, targetName)
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            m_path = QFile::encodeName(name);
            m_fd = m_io.open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (m_fd >= 0)
                return true;
            if (errno != EEXIST)
                break;
        }
        m_path.clear();
        return false;
    }
    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return m_io.close(fd) == 0;
    }
    void kept() { m_path.clear(); }
    void discard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_path.isEmpty()) {
            const int saved = errno;
            ::unlink(m_path.constData());
            errno = saved;
        }
        m_path.clear();
    }

private:
    FileIo& m_io;
    QByteArray m_path;
    int m_fd{-1};
};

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

    const QByteArray sourceName = QFile::encodeName(source);
    const int in = io.open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return sourceFailed(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat sourceStat = {};
    if (::fstat(in, &sourceStat) != 0)
        return sourceFailed(errno);
    if (!S_ISREG(sourceStat.st_mode))
        return sourceFailed(EISDIR);

    // Writing through a link, or onto the source itself, would destroy what is being copied.
    const QByteArray targetName = QFile::encodeName(target);
    struct stat targetStat = {};
    if (::lstat(targetName.constData(), &targetStat) == 0) {
        if (S_ISLNK(targetStat.st_mode) ||
            (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino))
            return CopyResult{CopyStatus::TargetRefused, FileError::fromErrno(EEXIST, target)};
        if (S_ISDIR(targetStat.st_mode))
            return targetFailed(EISDIR);
    }

    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    WorkFile work(io);
    if (!work.create(folder, targetInfo.fileName()))
        return targetFailed(errno);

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
        if (!writeAll(io, work.fd(), buffer.data(), want))
            return targetFailed(errno);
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
    if (io.fsync(work.fd()) != 0)
        return targetFailed(errno);

    // Read the copy back from the disk rather than from the cache where possible.
    ::posix_fadvise(work.fd(), 0, 0, POSIX_FADV_DONTNEED);
    struct stat workStat = {};
    if (::fstat(work.fd(), &workStat) != 0)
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

    if (!work.close())
        return targetFailed(errno);
    if (io.rename(work.path().constData(), targetName.constData()) != 0)
        return targetFailed(errno);
    work.kept();
    if (!syncFolder(folder))
        return targetFailed(errno);
    return {};
}

} // namespace tessaro
