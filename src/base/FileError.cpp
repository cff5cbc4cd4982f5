/*
 * Sorts errno values into the program's error kinds and builds the user's text from them.
 * fromErrno() keeps the number beside the kind, because message() still needs it where the kind
 * has no wording of its own.
 */
#include "base/FileError.h"

#include <cerrno>
#include <cstring>

namespace tessaro {

FileErrorKind classifyErrno(int err)
{
    switch (err) {
    case 0:
        return FileErrorKind::None;
    case ENOENT:
        return FileErrorKind::FileNotFound;
    case ENOTDIR:
        return FileErrorKind::PathNotFound;
    case ENOSPC:
    case EDQUOT:
        return FileErrorKind::DiskFull;
    // A name already taken (EEXIST) reads as an access error, like a refused permission or a
    // read-only file system; only err still tells them apart.
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
        return FileErrorKind::AccessError;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return FileErrorKind::DiskNotReady;
    default:
        return FileErrorKind::Other;
    }
}

FileError FileError::fromErrno(int err, const QString& what)
{
    FileError error;
    error.kind = classifyErrno(err);
    error.err = err;
    error.what = what;
    return error;
}

QString FileError::message() const
{
    QString kindText;
    switch (kind) {
    // Without a failure the text is empty, even if what, reason or consequence is set.
    case FileErrorKind::None:
        return {};
    case FileErrorKind::FileNotFound:
        kindText = QStringLiteral("File not found");
        break;
    case FileErrorKind::PathNotFound:
        kindText = QStringLiteral("Path not found");
        break;
    case FileErrorKind::AccessError:
        kindText = QStringLiteral("Path/File access error");
        break;
    case FileErrorKind::DiskFull:
        kindText = QStringLiteral("Disk full");
        break;
    case FileErrorKind::DiskNotReady:
        kindText = QStringLiteral("Disk not ready");
        break;
    case FileErrorKind::Other:
        kindText = QString::fromLocal8Bit(std::strerror(err));
        break;
    }
    if (!reason.isEmpty())
        kindText = reason;
    // With what "a.dat" and ENOSPC this gives "a.dat: Disk full"; an empty what drops the colon
    // too.
    QString text = what.isEmpty() ? kindText : what + QStringLiteral(": ") + kindText;
    if (!consequence.isEmpty())
        text += QStringLiteral("\n\n") + consequence;
    return text;
}

} // namespace tessaro
