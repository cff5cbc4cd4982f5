#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"

#include <QString>

namespace tessaro {

class ProgressSink;

enum class CopyStatus {
    Ok,
    SourceFailed,  // the source could not be opened or read
    TargetFailed,  // the copy could not be written, flushed or put in place
    TargetRefused, // the target is a symbolic link or the source itself
    Mismatch,      // the copy read back differs from the source
    Cancelled,
};

struct CopyResult {
    CopyStatus status{CopyStatus::Ok};
    // For SourceFailed and TargetFailed; with Ok, set (replaced) when the copy is in place but
    // the disk did not confirm its folder entry.
    FileError error;

    bool ok() const { return status == CopyStatus::Ok; }
};

// Copies source to target and proves it: the bytes go to a work file beside the target,
// every read, write, flush and close is checked, the work file is read back and compared
// with the source, and only then renamed over the target and the folder flushed (through
// AtomicFile). On any failure the work file is removed and an existing target stays as it was.
// progress is told the bytes flushed so far after every block; its false cancels the copy.
CopyResult CopyFileBlocks(const QString& source, const QString& target,
                          FileIo& io = FileIo::system(), ProgressSink* progress = nullptr);

// How many bytes are written between two flushes to the disk. A copy of more than this shows
// its progress at once.
constexpr qint64 kCopySlice = qint64(4) << 20;

} // namespace tessaro
