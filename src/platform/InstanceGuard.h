#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace tessaro {

// One running copy per user: a lock file in the user's runtime folder. A lock left by a
// copy that crashed is taken over.
class InstanceGuard
{
public:
    explicit InstanceGuard(const QString& lockPath = defaultLockPath());
    ~InstanceGuard();

    bool tryAcquire();
    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace tessaro
