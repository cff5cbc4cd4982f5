/*
 * Keeps three marks in a growing file: told (m_end), started (m_started) and waited for
 * (m_waited). wrote() moves the first and lets the others follow a slice at a time, while drain()
 * brings all three together. Where range calls are refused, fdatasync takes over for the waits.
 */
#include "base/WriteBehind.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace tessaro {
namespace {

// A file system or kernel without sync_file_range for this file.
bool unsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == ESPIPE || err == EOPNOTSUPP;
}

} // namespace

bool WriteBehind::wrote(qint64 offset, qint64 length)
{
    if (length <= 0)
        return true;
    // The first offset sets every mark, so a file continued partway is not waited for from 0.
    if (m_begin < 0)
        m_begin = m_started = m_waited = offset;
    m_end = std::max(m_end, offset + length);
    // Only whole slices start here: with 32 MiB slices, 70 MiB told starts 64 and leaves 6 for a
    // later call or drain().
    while (m_end - m_started >= m_slice) {
        if (!start(m_started + m_slice))
            return false;
    }
    while (m_started - m_waited > m_window) {
        if (!waitUntil(m_waited + m_slice))
            return false;
    }
    return true;
}

bool WriteBehind::drain(const std::function<bool()>& between)
{
    if (m_end > m_started && !start(m_end))
        return false;
    while (m_waited < m_end) {
        if (!waitUntil(std::min(m_end, m_waited + m_slice)))
            return false;
        if (between && !between()) {
            errno = ECANCELED;
            return false;
        }
    }
    return true;
}

bool WriteBehind::start(qint64 end)
{
    if (!m_unsupported) {
        int done;
        do
            done = m_io.syncFileRange(m_fd, m_started, end - m_started, SYNC_FILE_RANGE_WRITE);
        while (done != 0 && errno == EINTR);
        if (done != 0) {
            if (!unsupported(errno))
                return false;
            m_unsupported = true;
        }
    }
    // The mark moves even when nothing could be started, since the waits are measured from it.
    m_started = end;
    return true;
}

bool WriteBehind::waitUntil(qint64 end)
{
    int done;
    do {
        // Where ranges cannot be written back alone, a full flush stands in (rarely: a slice
        // is only waited for once the window is full).
        done = m_unsupported
                   ? m_io.fdatasync(m_fd)
                   : m_io.syncFileRange(m_fd, m_waited, end - m_waited,
                                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                            SYNC_FILE_RANGE_WAIT_AFTER);
    } while (done != 0 && errno == EINTR);
    if (done != 0) {
        if (m_unsupported || !unsupported(errno))
            return false;
        // The range is still unconfirmed, so it is tried again with fdatasync; the flag now set
        // keeps this from repeating.
        m_unsupported = true;
        return waitUntil(end);
    }
    // fdatasync covers the whole file, so everything started counts as written back, even past
    // end.
    m_waited = m_unsupported ? m_started : end;
    return true;
}

} // namespace tessaro
