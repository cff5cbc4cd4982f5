#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"
#include "base/WorkResult.h"

#include <QString>

namespace tessaro {

class ProgressSink;

// What made a copy fail.
enum class CopyStatus {
    None,          // the copy did not fail
    SourceFailed,  // the source could not be opened or read
    TargetFailed,  // the copy could not be written, flushed or put in place
    TargetRefused, // the target is a symbolic link or the source itself
    Mismatch,      // the copy read back differs from the source
};

// How a copy ended and, when it failed, why. error is set for SourceFailed, TargetFailed and
// TargetRefused; when done, it is set (replaced) when the copy is in place but the disk did not
// confirm its folder entry.
struct CopyResult : WorkResult {
    CopyStatus status{CopyStatus::None};

    static CopyResult failure(CopyStatus status, FileError error)
    {
        return {WorkResult::failure(std::move(error)), status};
    }
};

// Copies source to target and proves it: the bytes go to a work file beside the target,
// every read, write, flush and close is checked, and the copy is written back to the disk as
// it goes; each slice the disk has written is dropped from the cache, read back and compared
// with the source (with a 64-bit digest of each block taken as it was copied). Only then is the
// work file flushed, renamed over the target and the folder flushed (through AtomicFile). On any
// failure the work file is removed and an existing target stays as it was. progress is told, after
// every block, the bytes copied plus the bytes checked (of twice the size), then the flush, the
// rename and the folder flush (AtomicFile::kCommitSteps more); the last step comes after the last
// flush. Its false cancels the copy until the rename.
CopyResult CopyFileBlocks(const QString& source, const QString& target,
                          FileIo& io = FileIo::system(), ProgressSink* progress = nullptr);

// A copy whose progress total is above this (a copy of more than 4 MiB: the total counts each
// byte twice, copied and checked) shows its progress at once.
constexpr qint64 kCopySlice = qint64(8) << 20;

} // namespace tessaro
