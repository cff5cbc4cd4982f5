/*
 * Presents a regular file, read through a FileIo, as a seekable QIODevice. Opening takes the
 * descriptor and the size, reads follow the device's position, and the first error is kept,
 * stopping further reads until the file is opened again.
 */
#include "db/InputFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaro {

InputFile::~InputFile()
{
    // The base class destructor cannot reach this override, so the descriptor is released here.
    close();
}

bool InputFile::open(OpenMode mode)
{
    close();
    m_error = {};
    if ((mode & WriteOnly) != 0) {
        m_error = FileError::fromErrno(EINVAL, {});
        return false;
    }
    m_fd = openRegular(*m_io, QFile::encodeName(m_path).constData(), O_RDONLY);
    if (m_fd < 0) {
        m_error = FileError::fromErrno(errno, {});
        m_opening = true;
        return false;
    }
    struct stat st = {};
    if (m_io->fstat(m_fd, &st) != 0) {
        // The error is taken before the close below, which could change errno.
        m_error = FileError::fromErrno(errno, {});
        m_io->close(m_fd);
        m_fd = -1;
        m_opening = true;
        return false;
    }
    m_opening = false;
    m_size = st.st_size;
    // Unbuffered: each read is one call of the file layer at the device's position.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void InputFile::close()
{
    if (m_fd >= 0) {
        m_io->close(m_fd);
        m_fd = -1;
    }
    if (isOpen())
        QIODevice::close();
}

QString InputFile::errorText() const
{
    if (!m_error)
        return {};
    if (cancelled())
        return QStringLiteral("cancelled");
    return (m_opening ? QStringLiteral("cannot open: ") : QStringLiteral("cannot read: ")) +
           m_error.message();
}

qint64 InputFile::readData(char* data, qint64 max)
{
    if (m_fd < 0 || failed())
        return -1;
    if (m_check && !m_check()) {
        m_error = FileError::fromErrno(ECANCELED, {});
        return -1;
    }
    // Reading at pos() leaves the descriptor's own offset unused, so seeking the device needs no
    // call to the file layer.
    const ssize_t n = preadFull(*m_io, m_fd, data, std::size_t(max), off_t(pos()));
    if (n < 0) {
        m_error = FileError::fromErrno(errno, {});
        return -1;
    }
    return n;
}

} // namespace tessaro
