#include "platform/InstanceGuard.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace tessaro {

InstanceGuard::InstanceGuard(const QString& lockPath)
    : m_lock{std::make_unique<QLockFile>(lockPath)}
{
    m_lock->setStaleLockTime(0); // only a dead owner makes a lock stale
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::tryAcquire()
{
    return m_lock->isLocked() || m_lock->tryLock(0);
}

QString InstanceGuard::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/tessaro-TRXW1-0.lock");
}

} // namespace tessaro
