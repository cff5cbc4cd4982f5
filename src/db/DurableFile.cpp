#include "db/DurableFile.h"

#include "base/AlignedBuffer.h"
#include "base/AtomicFile.h"
#include "base/BackgroundClose.h"
#include "base/ProgressSink.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaro {
namespace {

constexpr std::size_t kCopyBlock = std::size_t(4) << 20;
// Between two pieces of a kernel copy the progress is told how far it got: small enough for
// the window to paint between them, large enough to cost nothing.
constexpr qint64 kCopyPiece = qint64(16) << 20;
constexpr qint64 kPage = 4096;

// Copies ranges of one descriptor to the end of the work file: in the kernel where it can (no
// trip through this process, shared blocks where the file system offers them), through a
// buffer where the kernel refuses or the range moves by part of a page. What is copied is
// written back as the copy goes.
class RangeCopier
{
public:
    RangeCopier(FileIo& io, int from, AtomicFile& to, JobProgress& progress)
        : m_io{io}, m_from{from}, m_to{to}, m_progress{progress}
    {
    }

    // False with errno set on a failure (ECANCELED when the user stopped the copy).
    bool copy(const ByteRange& range)
    {
        if (!range.bytes.isEmpty()) {
            const auto size = static_cast<std::size_t>(range.bytes.size());
            return writeAll(m_io, m_to.fd(), range.bytes.constData(), size) && wrote(qint64(size));
        }
        off_t pos = range.offset;
        qint64 left = range.length;
        // A range that moves by other than whole pages (the records behind an inserted or
        // deleted one move by 5670 bytes) is copied faster through a buffer: the kernel's copy
        // then moves every byte between misaligned places, the buffer only once.
        if ((range.offset - m_to.size()) % kPage != 0)
            return copyThroughBuffer(pos, left);
        while (left > 0) {
            const qint64 piece = std::min(left, kCopyPiece);
            const ssize_t n = m_io.copyFileRange(m_from, &pos, m_to.fd(), std::size_t(piece));
            if (n > 0) {
                left -= n;
                if (!wrote(n))
                    return false;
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
        m_buffer.resize(kCopyBlock + AlignedBuffer::kAlign);
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<qint64>(left, qint64(kCopyBlock)));
            // Placed as in the source's pages, so reading it in is an aligned copy.
            char* data = m_buffer.data() + pos % qint64(AlignedBuffer::kAlign);
            const ssize_t got = preadFull(m_io, m_from, data, want, pos);
            if (got < 0)
                return false;
            if (got == 0) {
                errno = EIO; // the file shrank under us
                return false;
            }
            if (!writeAll(m_io, m_to.fd(), data, static_cast<std::size_t>(got)))
                return false;
            pos += got;
            left -= got;
            if (!wrote(got))
                return false;
        }
        return true;
    }

    bool wrote(qint64 n)
    {
        if (FileError error = m_to.appended(n)) {
            errno = error.err;
            return false;
        }
        if (!m_progress.advance(n)) {
            errno = ECANCELED;
            return false;
        }
        return true;
    }

    FileIo& m_io;
    int m_from;
    AtomicFile& m_to;
    JobProgress& m_progress;
    AlignedBuffer m_buffer;
};

qint64 bytesOf(const std::vector<ByteRange>& ranges)
{
    qint64 total = 0;
    for (const ByteRange& range : ranges)
        total += range.length;
    return total;
}

// Writes the ranges of source (or none) and what append writes into the work file and puts it
// in place. The replaced file's blocks are freed in the background once this succeeds.
FileError writeRanges(AtomicFile& work, UniqueFd& source, const std::vector<ByteRange>& ranges,
                      FileIo& io, const AppendFunction& append, JobProgress& progress,
                      const QString& what)
{
    RangeCopier copier(io, source.get(), work, progress);
    for (const ByteRange& range : ranges) {
        if (!copier.copy(range)) {
            const int err = errno;
            work.discard();
            return FileError::fromErrno(err, what);
        }
    }
    FileError error = append ? append(work) : FileError{};
    if (!error)
        error = work.drain(&progress); // the last slices, with steps between them
    if (error)
        work.discard();
    else
        error = work.commit(ReplaceMode::Replace, &progress);
    if (!error || error.replaced)
        closeInBackground(source.release());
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
    JobProgress job(progress, bytesOf(ranges) + AtomicFile::kCommitSteps);
    return rewriteAppending(path, ranges, io, append, job);
}

FileError rewriteAppending(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                           const AppendFunction& append, JobProgress& progress)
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
    if (!progress.again())
        return FileError::fromErrno(ECANCELED, path);
    return writeRanges(work, source, ranges, io, append, progress, path);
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
    JobProgress progress(nullptr, bytesOf(ranges) + AtomicFile::kCommitSteps);
    return writeRanges(
        work, source, ranges, io, [&content](AtomicFile& w) { return w.write(content); }, progress,
        path);
}

} // namespace tessaro
