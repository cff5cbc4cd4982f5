#include "platform/PdfWorkFile.h"

#include "db/DurableFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

PdfWorkFile::PdfWorkFile(FileIo& io) : m_io{io} {}

PdfWorkFile::~PdfWorkFile()
{
    discard();
}

bool PdfWorkFile::fail(int err, const QString& what)
{
    if (!m_error)
        m_error = FileError::fromErrno(err, what);
    return false;
}

bool PdfWorkFile::create(const QString& folder)
{
    m_folder = folder;
    m_error = {};
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec)
        return fail(ec.value(), folder);
    m_workName = QFile::encodeName(folder + QStringLiteral("/.tessaro-print-XXXXXX"));
    m_fd = ::mkstemp(m_workName.data());
    if (m_fd < 0)
        return fail(errno, folder);
    // mkstemp makes the file private; a printout is an ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 PdfWorkFile::readData(char*, qint64)
{
    return -1;
}

qint64 PdfWorkFile::writeData(const char* data, qint64 size)
{
    if (m_error || m_fd < 0)
        return -1;
    if (!writeAll(m_io, m_fd, data, std::size_t(size))) {
        fail(errno, m_folder);
        return -1;
    }
    return size;
}

QString PdfWorkFile::commit(const QString& baseName)
{
    if (m_fd < 0) {
        fail(EBADF, m_folder);
        return {};
    }
    QIODevice::close();
    if (!m_error && m_io.fsync(m_fd) != 0)
        fail(errno, m_folder);
    if (::close(m_fd) != 0)
        fail(errno, m_folder);
    m_fd = -1;
    if (m_error) {
        discard();
        return {};
    }
    for (int copy = 1; copy < 1000; ++copy) {
        const QString name = copy == 1 ? baseName : baseName + QStringLiteral(" (%1)").arg(copy);
        const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
        if (m_io.renameNoReplace(m_workName.constData(), QFile::encodeName(path).constData()) ==
            0) {
            m_workName.clear();
            syncFolder(m_folder); // the file is whole and in place; the folder entry follows
            return path;
        }
        if (errno != EEXIST) {
            fail(errno, path);
            break;
        }
    }
    if (!m_error)
        fail(EEXIST, m_folder);
    discard();
    return {};
}

void PdfWorkFile::discard()
{
    if (isOpen())
        QIODevice::close();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_workName.isEmpty())
        ::unlink(m_workName.constData());
    m_workName.clear();
}

} // namespace tessaro
