#pragma once

#include "db/FileError.h"
#include "db/FileIo.h"

#include <QString>

#include <functional>

namespace tessaro {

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
    FileError error; // for SourceFailed and TargetFailed

    bool ok() const { return status == CopyStatus::Ok; }
};

// Told how far the copy has got; returns false to cancel it.
using CopyProgressFn = std::function<bool(qint64 done, qint64 total)>;

// Copies source to target and proves it: the bytes go to a work file beside the target,
// every read, write, flush and close is checked, the work file is read back and compared
// with the source, and only then renamed over the target and the folder flushed. On any
// failure the work file is removed and an existing target stays as it was.
CopyResult CopyFileBlocks(const QString& source, const QString& target,
                          FileIo& io = FileIo::system(), const CopyProgressFn& progress = {});

// How many bytes are written between two flushes to the disk.
constexpr qint64 kCopySlice = qint64(4) << 20;

} // namespace tessaro
