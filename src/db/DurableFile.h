#pragma once

#include "base/AtomicFile.h"
#include "base/FileError.h"
#include "base/FileIo.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <vector>

namespace tessaro {

class JobProgress;
class ProgressSink;

struct ByteRange {
    qint64 offset;
    qint64 length;
    QByteArray bytes{}; // when not empty: these bytes in the range's place (length their size)
};

// Replaces the file at path by the given byte ranges of its current content, in order,
// followed by appendix.
// The new content goes to a work file in the same folder, is flushed, and is renamed over
// the old file in one step (then the folder is flushed): the file is never absent, and on
// any failure the old file stays whole and the work file is removed.
// The copy is written back to the disk as it goes. progress is told the bytes copied, then the
// flush, the rename and the folder flush (the last step comes after the last flush); its false
// stops the rewrite before the rename with ECANCELED, the old file whole. The replaced file's
// last descriptor here is closed in the background (closeInBackground): freeing a large file's
// blocks is no part of the wait.
FileError rewriteFromRanges(const QString& path, const std::vector<ByteRange>& ranges,
                            FileIo& io = FileIo::system(), const QByteArray& appendix = {},
                            ProgressSink* progress = nullptr);

// Writes the new part of a file into the work file; an error stops the rewrite.
using AppendFunction = std::function<FileError(AtomicFile& work)>;

// As rewriteFromRanges, with the appendix written piece by piece by append, so that it need
// never be whole in memory. An error append returns leaves the old file as it was.
FileError rewriteAppending(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                           const AppendFunction& append, ProgressSink* progress = nullptr);
// The same as one part of a larger job: the copy advances progress by its bytes and the commit
// by AtomicFile::kCommitSteps; append may advance it by units of its own.
FileError rewriteAppending(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                           const AppendFunction& append, JobProgress& progress);

// Makes a new file at path (replacing any) with the whole of sourcePath (none when empty)
// followed by content, in the same way: work file, flush, rename, flush of the folder.
FileError writeNewFile(const QString& path, const QString& sourcePath, const QByteArray& content,
                       mode_t mode, FileIo& io = FileIo::system());

} // namespace tessaro
