/*
 * Lets a PDF be written through a QIODevice into a work file that gets its final name only when
 * complete. The order is create, writes, then commit or discard; the destructor discards as well.
 * The first error is kept throughout, and it decides in commit whether the file is placed at all.
 */
#include "platform/PdfWorkFile.h"

#include <QFile>

#include <cerrno>
#include <filesystem>

namespace tessaro {

PdfWorkFile::PdfWorkFile(FileIo& io) : m_file{io} {}

PdfWorkFile::~PdfWorkFile()
{
    discard();
}

bool PdfWorkFile::fail(const FileError& error)
{
    // Later errors are mostly consequences of the first, so they do not replace it.
    if (!m_error)
        m_error = error;
    return false;
}

bool PdfWorkFile::create(const QString& folder)
{
    m_folder = folder;
    m_error = {};
    m_notConfirmed = {};
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec)
        return fail(FileError::fromErrno(ec.value(), folder));
    removeStaleWorkFiles(folder);
    // The work file's name ends in ".part" and begins with a dot, like every work file of ours.
    if (const FileError error = m_file.create(folder + QStringLiteral("/printout.pdf"), 0666)) {
        // Errors on the work file are told with the folder's name, as the user never chose the
        // work file's.
        FileError named = error;
        named.what = folder;
        return fail(named);
    }
    // Unbuffered, so each write reaches writeData at once and a failure is known before commit
    // looks for it.
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 PdfWorkFile::readData(char*, qint64)
{
    return -1;
}

qint64 PdfWorkFile::writeData(const char* data, qint64 size)
{
    if (m_error || m_file.fd() < 0)
        return -1;
    if (FileError error = m_file.write(data, std::size_t(size))) {
        error.what = m_folder;
        fail(error);
        return -1;
    }
    return size;
}

QString PdfWorkFile::commit(const QString& baseName)
{
    if (isOpen())
        QIODevice::close();
    // EBADF is recorded only when no earlier error explains the failure, as when commit comes
    // without a create.
    if (m_error || m_file.fd() < 0) {
        fail(FileError::fromErrno(EBADF, m_folder));
        discard();
        return {};
    }
    if (FileError error = m_file.finish()) {
        error.what = m_folder;
        fail(error);
        return {};
    }
    for (int copy = 1; copy < 1000; ++copy) {
        // With "Key.pdf" and "Key (2).pdf" taken, the third pass places "Key (3).pdf"; the numbers
        // end at 999.
        const QString name = copy == 1 ? baseName : baseName + QStringLiteral(" (%1)").arg(copy);
        const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
        const FileError error = m_file.place(path, ReplaceMode::KeepExisting);
        // A name already taken is passed over; a folder flush not confirmed still leaves the
        // PDF whole and in place.
        if (!error || error.replaced) {
            m_notConfirmed = error;
            return path;
        }
        if (error.err != EEXIST) {
            fail(error);
            break;
        }
    }
    // No error by now means that every name tried was taken.
    if (!m_error)
        fail(FileError::fromErrno(EEXIST, m_folder));
    discard();
    return {};
}

void PdfWorkFile::discard()
{
    if (isOpen())
        QIODevice::close();
    m_file.discard();
}

} // namespace tessaro
