#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"
#include "base/UniqueFd.h"
#include "base/WriteBehind.h"

#include <QString>

#include <sys/stat.h>

#include <optional>

namespace tessaro {

class JobProgress;

enum class ReplaceMode {
    Replace,      // an existing file of the name is replaced in one step
    KeepExisting, // an existing file of the name is left alone: placing fails with EEXIST
};

// The one way the program writes a file as a whole. The bytes go to a work file beside the
// target (".<name>.<8 hex digits>.part", a name the program knows as its own), every write is
// checked, the work file is flushed, renamed into place in one step, and the folder flushed.
// The target is never absent or half written; on every failure the work file is removed. While
// it is being written the work file is locked (flock), which tells a stale one from a live one.
// A large file is written back to the disk in slices as it is written (WriteBehind), so the
// flush at the end is short.
//
// Errors name the target, the file the user knows, never the work file. A rename that succeeded
// but whose folder flush failed is reported with FileError::replaced: made, not confirmed.
class AtomicFile
{
public:
    explicit AtomicFile(FileIo& io = FileIo::system()) : m_io{io} {}
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the work file for target, with the given mode (less the umask).
    FileError create(const QString& target, mode_t mode = 0666);
    // The same, giving the work file the owner, group and mode of an existing file.
    FileError createLike(const QString& target, const struct stat& original);

    int fd() const { return m_fd.get(); }
    const QString& target() const { return m_target; }

    // Writes all of data at the end of what is written so far.
    FileError write(const char* data, std::size_t size);
    FileError write(const QByteArray& data)
    {
        return write(data.constData(), std::size_t(data.size()));
    }

    // size bytes were added at the end of the work file by other means (a kernel copy into
    // fd()): they are written back with the rest.
    FileError appended(qint64 size);
    // Waits until what is written so far has been written back to the disk, reporting to
    // progress between slices (its false stops with ECANCELED and removes the work file).
    FileError drain(JobProgress* progress = nullptr);
    // The bytes from the start that have been written back so far.
    qint64 writtenBack() const { return m_behind ? m_behind->writtenBack() : 0; }
    qint64 size() const { return m_size; }

    // Flushes, closes and renames the work file over the target, then flushes the folder.
    // progress, when given, advances one unit after each of the three (kCommitSteps); its
    // false after the flush cancels: the work file is removed, the target stays as it was and
    // the error is ECANCELED. After the rename nothing is undone.
    FileError commit(ReplaceMode mode = ReplaceMode::Replace, JobProgress* progress = nullptr);
    static constexpr int kCommitSteps = 3;

    // commit in two steps, for a caller that picks the final name only at the end:
    // finish() flushes and closes the work file; place() gives it a name in the same folder.
    // A place() refused with EEXIST under KeepExisting keeps the work file for another name;
    // any other failure removes it.
    FileError finish();
    FileError place(const QString& path, ReplaceMode mode, JobProgress* progress = nullptr);

    // Removes the work file (nothing once it has been placed).
    void discard();

private:
    FileError open(const QString& target, mode_t mode);
    FileError fail(int err);

    FileIo& m_io;
    QString m_target;
    QByteArray m_workPath;
    UniqueFd m_fd;
    std::optional<WriteBehind> m_behind;
    qint64 m_size{0};
};

// Replaces path with bytes through an AtomicFile: the old file stays whole on any failure.
FileError writeFileDurably(const QString& path, const QByteArray& bytes,
                           FileIo& io = FileIo::system());

// Flushes a folder's entries to the disk (after a file was made, renamed or removed in it).
FileError syncFolder(const QString& folder, FileIo& io = FileIo::system());

// True for the names of the program's own work files (and those older versions left).
bool isWorkFileName(const QString& name);

// Removes the work files a crashed or killed run left in folder: only files with the
// program's work-file names, and only those no running writer holds. Returns how many.
int removeStaleWorkFiles(const QString& folder, FileIo& io = FileIo::system());

// A folder that holds nothing but stale work files (a new database whose copy never finished)
// is removed. True when the folder is gone.
bool removeAbandonedFolder(const QString& folder, FileIo& io = FileIo::system());

} // namespace tessaro
