#pragma once

#include "base/UniqueFd.h"

#include <QString>

namespace tessaro {

// One running copy per user: a lock (flock) on a file in the user's runtime folder. The kernel
// lets go of it when its owner ends, however it ends, so a crashed copy never blocks the next;
// and taking it writes nothing, so it costs no flush at start-up.
class InstanceGuard
{
public:
    explicit InstanceGuard(const QString& lockPath = defaultLockPath());

    bool tryAcquire();
    const QString& lockPath() const { return m_path; }
    static QString defaultLockPath();

private:
    QString m_path;
    UniqueFd m_fd;
};

} // namespace tessaro
