#include "db/DurableFile.h"

#include "platform/ProgressSink.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

constexpr std::size_t kCopyBlock = 1 << 20;
// Between two pieces of a kernel copy the progress is told how far it got.
constexpr qint64 kCopyPiece = qint64(64) << 20;

struct CopyProgress {
    ProgressSink* sink{nullptr};
    qint64 done{0};
    qint64 total{0};
    void add(qint64 n)
    {
        done += n;
        if (sink)
            sink->step(done, total);
    }
};

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd{fd} {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        reset();
        m_fd = other.release();
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool copyThroughBuffer(FileIo& io, int from, int to, qint64 pos, qint64 left,
                       std::vector<char>& buffer, CopyProgress& progress)
{
    if (buffer.empty())
        buffer.resize(kCopyBlock);
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<qint64>(left, qint64(buffer.size())));
        const ssize_t got = preadFull(io, from, buffer.data(), want, pos);
        if (got < 0)
            return false;
        if (got == 0) {
            errno = EIO; // the file shrank under us
            return false;
        }
        if (!writeAll(io, to, buffer.data(), static_cast<std::size_t>(got)))
            return false;
        pos += got;
        left -= got;
        progress.add(got);
    }
    return true;
}

// Copies in the kernel where it can (no trip through this process, shared blocks where the
// file system offers them), through a buffer where the kernel refuses.
bool copyRange(FileIo& io, int from, int to, ByteRange range, std::vector<char>& buffer,
               CopyProgress& progress)
{
    off_t pos = range.offset;
    qint64 left = range.length;
    while (left > 0) {
        const ssize_t n = io.copyFileRange(from, &pos, to, std::size_t(std::min(left, kCopyPiece)));
        if (n > 0) {
            left -= n;
            progress.add(n);
            // Start writing the piece just copied, so the flush at the end has less to wait for.
            const off_t end = ::lseek(to, 0, SEEK_CUR);
            if (end >= n)
                ::sync_file_range(to, end - n, n, SYNC_FILE_RANGE_WRITE);
            continue;
        }
        if (n == 0) {
            errno = EIO; // the file shrank under us
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EPERM || errno == ETXTBSY)
            return copyThroughBuffer(io, from, to, pos, left, buffer, progress);
        return false;
    }
    return true;
}

} // namespace

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {

// Writes the ranges of source (or none) and appendix to a work file beside target, flushes it
// and renames it over target. keep: the owner, group and mode to give it; null for a new file.
FileError writeThroughWorkFile(const QString& path, const QString& target, int source,
                               const struct stat* keep, const std::vector<ByteRange>& ranges,
                               FileIo& io, const QByteArray& appendix, mode_t newMode,
                               ProgressSink* sink)
{
    const QByteArray targetName = QFile::encodeName(target);
    const QString folder = QFileInfo(target).absolutePath();
    // Messages name the question file the user knows, never the work file.
    QByteArray workName = QFile::encodeName(folder + QStringLiteral("/tempfile.XXXXXX"));
    Fd work{::mkstemp(workName.data())};
    if (work.get() < 0)
        return FileError::fromErrno(errno, path);
    auto fail = [&](int err) {
        work.reset();
        ::unlink(workName.constData());
        return FileError::fromErrno(err, path);
    };

    if (keep) {
        // The file keeps its owner, group and mode (its group where the user may give it).
        if (::geteuid() == 0) {
            if (::fchown(work.get(), keep->st_uid, keep->st_gid) != 0)
                return fail(errno); // the user must keep owning the file
        } else if (::fchown(work.get(), uid_t(-1), keep->st_gid) != 0) {
            // Not in the file's group: the file gets the user's group, as any new file does.
        }
        ::fchmod(work.get(), keep->st_mode & 07777);
    } else {
        ::fchmod(work.get(), newMode);
    }
    std::vector<char> buffer;
    CopyProgress progress{sink};
    for (const ByteRange& range : ranges)
        progress.total += range.length;
    for (const ByteRange& range : ranges) {
        if (!copyRange(io, source, work.get(), range, buffer, progress))
            return fail(errno);
    }
    if (!writeAll(io, work.get(), appendix.constData(), std::size_t(appendix.size())))
        return fail(errno);
    if (io.fsync(work.get()) != 0)
        return fail(errno);
    if (::close(work.release()) != 0) {
        const int err = errno;
        ::unlink(workName.constData());
        return FileError::fromErrno(err, path);
    }
    if (io.rename(workName.constData(), targetName.constData()) != 0) {
        const int err = errno;
        ::unlink(workName.constData());
        return FileError::fromErrno(err, path);
    }
    if (!syncFolder(folder)) {
        FileError error = FileError::fromErrno(errno, path);
        error.replaced = true;
        return error;
    }
    return {};
}

} // namespace

FileError rewriteFromRanges(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                            const QByteArray& appendix, ProgressSink* progress)
{
    // A linked question file is rewritten where it really lies.
    const QFileInfo info(path);
    const QString real = info.isSymLink() ? info.canonicalFilePath() : path;
    if (real.isEmpty())
        return FileError::fromErrno(ENOENT, path);
    Fd source{::open(QFile::encodeName(real).constData(), O_RDONLY | O_CLOEXEC)};
    if (source.get() < 0)
        return FileError::fromErrno(errno, path);
    struct stat st = {};
    if (::fstat(source.get(), &st) != 0)
        return FileError::fromErrno(errno, path);
    return writeThroughWorkFile(path, real, source.get(), &st, ranges, io, appendix, 0, progress);
}

FileError writeNewFile(const QString& path, const QString& sourcePath, const QByteArray& content,
                       mode_t mode, FileIo& io)
{
    Fd source;
    std::vector<ByteRange> ranges;
    if (!sourcePath.isEmpty()) {
        source = Fd{::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC)};
        struct stat st = {};
        if (source.get() < 0 || ::fstat(source.get(), &st) != 0)
            return FileError::fromErrno(errno, sourcePath);
        ranges.push_back({0, st.st_size});
    }
    return writeThroughWorkFile(path, path, source.get(), nullptr, ranges, io, content, mode,
                                nullptr);
}

} // namespace tessaro
