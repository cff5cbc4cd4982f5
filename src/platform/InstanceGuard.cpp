#include "platform/InstanceGuard.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaro {

InstanceGuard::InstanceGuard(const QString& lockPath) : m_path{lockPath} {}

bool InstanceGuard::tryAcquire()
{
    if (m_fd)
        return true;
    FileIo& io = FileIo::system();
    const int fd = io.open(QFile::encodeName(m_path).constData(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No lock can be had at all (a folder not ours, a full disk): that is no other copy
        // running, and the program starts unguarded rather than not at all.
        const int err = errno; // before the log's own calls
        qCWarning(lcFiles) << "the instance lock" << m_path
                           << "could not be opened:" << qt_error_string(err);
        return true;
    }
    UniqueFd lock(io, fd);
    if (io.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK)
            return false; // another copy holds it
        qCWarning(lcFiles) << "the instance lock" << m_path
                           << "could not be taken:" << qt_error_string(err);
        return true;
    }
    m_fd = std::move(lock);
    return true;
}

QString InstanceGuard::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // A shared temporary folder holds one lock file per user: another user's is not ours to
    // open.
    if (folder.isEmpty())
        return QDir::tempPath() + QStringLiteral("/tessaro-TRXW1-0-%1.lock").arg(::getuid());
    return folder + QStringLiteral("/tessaro-TRXW1-0.lock");
}

} // namespace tessaro
