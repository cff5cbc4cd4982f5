#include "db/DurableFile.h"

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

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd{fd} {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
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

bool copyRange(FileIo& io, int from, int to, ByteRange range, std::vector<char>& buffer)
{
    qint64 pos = range.offset;
    qint64 left = range.length;
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<qint64>(left, qint64(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), want, pos);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0) {
            errno = EIO; // the file shrank under us
            return false;
        }
        if (!writeAll(io, to, buffer.data(), static_cast<std::size_t>(got)))
            return false;
        pos += got;
        left -= got;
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

FileError rewriteFromRanges(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                            const QByteArray& appendix)
{
    // A linked question file is rewritten where it really lies.
    const QFileInfo info(path);
    const QString real = info.isSymLink() ? info.canonicalFilePath() : path;
    if (real.isEmpty())
        return FileError::fromErrno(ENOENT, path);
    const QByteArray target = QFile::encodeName(real);
    const QString folder = QFileInfo(real).absolutePath();

    Fd source{::open(target.constData(), O_RDONLY | O_CLOEXEC)};
    if (source.get() < 0)
        return FileError::fromErrno(errno, path);
    struct stat st = {};
    if (::fstat(source.get(), &st) != 0)
        return FileError::fromErrno(errno, path);

    QByteArray workName = QFile::encodeName(folder + QStringLiteral("/tempfile.XXXXXX"));
    Fd work{::mkstemp(workName.data())};
    if (work.get() < 0)
        return FileError::fromErrno(errno, folder);
    const QString workPath = QFile::decodeName(workName);
    auto fail = [&](int err) {
        work.reset();
        ::unlink(workName.constData());
        return FileError::fromErrno(err, workPath);
    };

    ::fchmod(work.get(), st.st_mode & 07777);
    if (::geteuid() == 0 && ::fchown(work.get(), st.st_uid, st.st_gid) != 0)
        return fail(errno); // the user must keep owning the file
    std::vector<char> buffer(kCopyBlock);
    for (const ByteRange& range : ranges) {
        if (!copyRange(io, source.get(), work.get(), range, buffer))
            return fail(errno);
    }
    if (!writeAll(io, work.get(), appendix.constData(), std::size_t(appendix.size())))
        return fail(errno);
    if (io.fsync(work.get()) != 0)
        return fail(errno);
    if (::close(work.release()) != 0) {
        const int err = errno;
        ::unlink(workName.constData());
        return FileError::fromErrno(err, workPath);
    }
    if (io.rename(workName.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(workName.constData());
        return FileError::fromErrno(err, path);
    }
    if (!syncFolder(folder)) {
        FileError error = FileError::fromErrno(errno, folder);
        error.replaced = true;
        return error;
    }
    return {};
}

} // namespace tessaro
