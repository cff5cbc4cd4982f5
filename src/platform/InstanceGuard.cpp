#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>

namespace tessaro {

InstanceGuard::InstanceGuard(const QString& lockPath) : m_path{lockPath} {}

bool InstanceGuard::tryAcquire()
{
    if (m_fd)
        return true;
    FileIo& io = FileIo::system();
    const int fd = io.open(QFile::encodeName(m_path).constData(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    UniqueFd lock(io, fd);
    if (io.flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false; // another copy holds it
    m_fd = std::move(lock);
    return true;
}

QString InstanceGuard::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/tessaro-TRXW1-0.lock");
}

} // namespace tessaro
