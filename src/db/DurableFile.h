#pragma once

#include "base/AtomicFile.h"
#include "base/FileError.h"
#include "base/FileIo.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <vector>

namespace tessaro {

class ProgressSink;

struct ByteRange {
    qint64 offset;
    qint64 length;
};

// Replaces the file at path by the given byte ranges of its current content, in order,
// followed by appendix.
// The new content goes to a work file in the same folder, is flushed, and is renamed over
// the old file in one step (then the folder is flushed): the file is never absent, and on
// any failure the old file stays whole and the work file is removed.
// progress is told the bytes copied (a rewrite is not cancelled: it goes on to the end).
FileError rewriteFromRanges(const QString& path, const std::vector<ByteRange>& ranges,
                            FileIo& io = FileIo::system(), const QByteArray& appendix = {},
                            ProgressSink* progress = nullptr);

// Writes the new part of a file into the work file; an error stops the rewrite.
using AppendFunction = std::function<FileError(AtomicFile& work)>;

// As rewriteFromRanges, with the appendix written piece by piece by append, so that it need
// never be whole in memory. An error append returns leaves the old file as it was.
FileError rewriteAppending(const QString& path, const std::vector<ByteRange>& ranges, FileIo& io,
                           const AppendFunction& append, ProgressSink* progress = nullptr);

// Makes a new file at path (replacing any) with the whole of sourcePath (none when empty)
// followed by content, in the same way: work file, flush, rename, flush of the folder.
FileError writeNewFile(const QString& path, const QString& sourcePath, const QByteArray& content,
                       mode_t mode, FileIo& io = FileIo::system());

} // namespace tessaro
