#include "db/DurableFile.h"

#include "base/AtomicFile.h"
#include "base/ProgressSink.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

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

// Copies ranges of one descriptor to the end of the work file: in the kernel where it can (no
// trip through this process, shared blocks where the file system offers them), through a
// buffer where the kernel refuses.
class RangeCopier
{
public:
    RangeCopier(FileIo& io, int from, int to, CopyProgress& progress)
        : m_io{io}, m_from{from}, m_to{to}, m_progress{progress}
    {
    }

    bool copy(ByteRange range)
    {
        off_t pos = range.offset;
        qint64 left = range.length;
        while (left > 0) {
            const ssize_t n =
                m_io.copyFileRange(m_from, &pos, m_to, std::size_t(std::min(left, kCopyPiece)));
            if (n > 0) {
                left -= n;
                wrote(n);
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
                return copyThroughBuffer(pos, left);
            return false;
        }
        return true;
    }

private:
    bool copyThroughBuffer(qint64 pos, qint64 left)
    {
        if (m_buffer.empty())
            m_buffer.resize(kCopyBlock);
        while (left > 0) {
            const auto want =
                static_cast<std::size_t>(std::min<qint64>(left, qint64(m_buffer.size())));
            const ssize_t got = preadFull(m_io, m_from, m_buffer.data(), want, pos);
            if (got < 0)
                return false;
            if (got == 0) {
                errno = EIO; // the file shrank under us
                return false;
            }
            if (!writeAll(m_io, m_to, m_buffer.data(), static_cast<std::size_t>(got)))
                return false;
            pos += got;
            left -= got;
            wrote(got);
        }
        return true;
    }

    // Starts writing the piece just copied, so the flush at the end has less to wait for.
    void wrote(qint64 n)
    {
        m_io.syncFileRange(m_to, m_written, n, SYNC_FILE_RANGE_WRITE);
        m_written += n;
        m_progress.add(n);
    }

    FileIo& m_io;
    int m_from;
    int m_to;
    CopyProgress& m_progress;
    qint64 m_written{0};
    std::vector<char> m_buffer;
};

// Writes the ranges of source (or none) and what append writes into the work file and puts it
// in place.
FileError writeRanges(AtomicFile& work, int source, const std::vector<ByteRange>& ranges,
                      FileIo& io, const AppendFunction& append, ProgressSink* sink,
                      const QString& what)
{
    CopyProgress progress{sink};
    for (const ByteRange& range : ranges)
        progress.total += range.length;
    RangeCopier copier(io, source, work.fd(), progress);
    for (const ByteRange& range : ranges) {
        if (!copier.copy(range)) {
            const int err = errno;
            work.discard();
            return FileError::fromErrno(err, what);
        }
    }
    FileError error = append ? append(work) : FileError{};
    if (error)
        work.discard();
    else
        error = work.commit();
    // Messages name the question file the user knows.
    error.what = what;
    return error;
}

} // namespace

FileError rewriteFromRanges(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                            const QByteArray& appendix, ProgressSink* progress)
{
    return rewriteAppending(
        path, ranges, io, [&appendix](AtomicFile& work) { return work.write(appendix); }, progress);
}

FileError rewriteAppending(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                           const AppendFunction& append, ProgressSink* progress)
{
    // A linked question file is rewritten where it really lies.
    const QFileInfo info(path);
    const QString real = info.isSymLink() ? info.canonicalFilePath() : path;
    if (real.isEmpty())
        return FileError::fromErrno(ENOENT, path);
    const int fd = openRegular(io, QFile::encodeName(real).constData());
    if (fd < 0)
        return FileError::fromErrno(errno, path);
    UniqueFd source(io, fd);
    struct stat st = {};
    if (io.fstat(fd, &st) != 0)
        return FileError::fromErrno(errno, path);
    AtomicFile work(io);
    if (FileError error = work.createLike(real, st)) {
        error.what = path;
        return error;
    }
    return writeRanges(work, fd, ranges, io, append, progress, path);
}

FileError writeNewFile(const QString& path, const QString& sourcePath, const QByteArray& content,
                       mode_t mode, FileIo& io)
{
    UniqueFd source;
    std::vector<ByteRange> ranges;
    if (!sourcePath.isEmpty()) {
        const int fd = openRegular(io, QFile::encodeName(sourcePath).constData());
        if (fd < 0)
            return FileError::fromErrno(errno, sourcePath);
        source = UniqueFd(io, fd);
        struct stat st = {};
        if (io.fstat(fd, &st) != 0)
            return FileError::fromErrno(errno, sourcePath);
        ranges.push_back({0, st.st_size});
    }
    AtomicFile work(io);
    if (FileError error = work.create(path, 0666))
        return error;
    if (io.fchmod(work.fd(), mode) != 0) {
        const int err = errno;
        work.discard();
        return FileError::fromErrno(err, path);
    }
    return writeRanges(
        work, source.get(), ranges, io, [&content](AtomicFile& w) { return w.write(content); },
        nullptr, path);
}

} // namespace tessaro
