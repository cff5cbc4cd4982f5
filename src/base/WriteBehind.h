#pragma once

#include "base/FileIo.h"

#include <QtGlobal>

#include <functional>

namespace tessaro {

// Writes a file back to the disk while it is still being written, a slice at a time
// (sync_file_range), so that the flush at the end finds little left and no single call waits
// for gigabytes. Each range written is started at once; the oldest ones are waited for once
// more than a window of them is under way, which keeps the disk busy and the waits short.
//
// The ranges are told in ascending order. Nothing here makes a file durable: the final
// fsync/fdatasync still does that (and reports what the waits might have missed).
class WriteBehind
{
public:
    // Measured on a 5.67 GB copy: a window of 32 MiB kept the disk at half the speed a single
    // flush at the end reaches; 512 MiB comes close to it. A slice is still waited for in a few
    // tens of milliseconds.
    static constexpr qint64 kSlice = qint64(32) << 20;
    static constexpr qint64 kWindow = qint64(512) << 20;

    WriteBehind(FileIo& io, int fd) : m_io{io}, m_fd{fd} {}
    // Slices of another size: where few pages of each slice are written, smaller slices reach
    // the disk sooner after they are written.
    WriteBehind(FileIo& io, int fd, qint64 slice, qint64 window)
        : m_io{io}, m_fd{fd}, m_slice{slice}, m_window{window}
    {
    }

    // [offset, offset + length) was written. False (errno set) when the disk reported an error
    // for a range waited for.
    bool wrote(qint64 offset, qint64 length);
    // Waits until everything told so far has been written back, a slice at a time; between
    // slices it calls between (when given), whose false stops the wait (errno ECANCELED).
    bool drain(const std::function<bool()>& between = {});
    // Everything below this offset has been written back (as far as the disk said).
    qint64 writtenBack() const { return m_waited; }

private:
    bool start(qint64 end);
    bool waitUntil(qint64 end);

    FileIo& m_io;
    int m_fd;
    qint64 m_slice{kSlice};
    qint64 m_window{kWindow};
    qint64 m_begin{-1}; // the first offset told
    qint64 m_end{0};    // the end of what was told
    qint64 m_started{0};
    qint64 m_waited{0};
    bool m_unsupported{false};
};

} // namespace tessaro
