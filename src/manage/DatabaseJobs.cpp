#include "manage/DatabaseJobs.h"

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/UniqueFd.h"
#include "db/DatabaseFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

// Names that make no visible database folder: none, the folder itself or its parent, a
// path, or a hidden folder (the folder lists leave out names that begin with a dot).
bool isNoName(const QString& name)
{
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
           name.contains(QChar(0));
}

// A new database folder is made with the sticky bit, which no database folder keeps once its
// question file is in place: an empty folder carrying it was left by a create or restore killed
// before its copy began. The bit is set by mkdir itself, so there is no moment in which such a
// folder stands unmarked.
constexpr mode_t kUnfinishedMark = S_ISVTX;

// Removes folder when it is empty and carries the mark of an unfinished creation by this user.
bool removeUnfinishedFolder(const QString& folder, FileIo& io)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat st = {};
    if (io.lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !(st.st_mode & kUnfinishedMark) || st.st_uid != ::geteuid())
        return false;
    if (io.rmdir(name.constData()) != 0) // refused unless empty
        return false;
    syncFolder(QFileInfo(folder).absolutePath(), io);
    return true;
}

// The folder holds its question file: it loses the mark of an unfinished creation. A mark left
// on is harmless (the folder is not empty, so it is never taken over), and only logged.
void markFinished(const QString& folder, FileIo& io)
{
    const int fd = io.open(QFile::encodeName(folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcFiles) << "the new database folder's mode not set:" << folder;
        return;
    }
    const UniqueFd guard(io, fd);
    struct stat st = {};
    if (io.fstat(fd, &st) != 0 || io.fchmod(fd, st.st_mode & 07777 & ~kUnfinishedMark) != 0)
        qCWarning(lcFiles) << "the new database folder's mode not set:" << folder;
}

// An entry of that name, ignoring case; a folder that a crashed copy left holding only its
// work file, or empty, does not count (it is removed).
bool nameTaken(const QString& parent, const QString& name, FileIo& io)
{
    const QString existing = findEntryIgnoringCase(parent, name);
    if (existing.isEmpty())
        return false;
    const QString path = parent + QLatin1Char('/') + existing;
    return !(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() &&
             (removeAbandonedFolder(path, io) || removeUnfinishedFolder(path, io)));
}

// Makes parent/name and copies source into it as the question file.
JobResult makeDatabaseFolder(const QString& parent, const QString& name, const QString& source,
                             FileIo& io, ProgressSink* progress)
{
    if (isNoName(name) || nameTaken(parent, name, io))
        return JobResult::failure(JobOutcome::NameTaken);
    const QString folder = parent + QLatin1Char('/') + name;
    const QByteArray folderName = QFile::encodeName(folder);
    if (io.mkdir(folderName.constData(), 0777 | kUnfinishedMark) != 0) {
        if (errno == EEXIST)
            return JobResult::failure(JobOutcome::NameTaken);
        return JobResult::failure(JobOutcome::FolderRefused, FileError::fromErrno(errno, folder));
    }
    auto removeFolder = [&] {
        io.rmdir(folderName.constData()); // empty again: the copy removed its work file
        syncFolder(parent, io);
    };
    // A folder the disk has not confirmed could vanish with the copy in it.
    if (FileError error = syncFolder(parent, io)) {
        removeFolder();
        error.what = folder;
        return JobResult::failure(JobOutcome::FolderRefused, error);
    }
    const CopyResult copy = CopyFileBlocks(source, questionFileOf(folder), io, progress);
    if (!copy.done()) {
        removeFolder();
        // A failed job's error is its copy's.
        return {copy, copy.cancelled() ? JobOutcome::None : JobOutcome::CopyFailed, copy, {}};
    }
    markFinished(folder, io);
    // Done, even where the disk did not confirm the copy's name (copy.error.replaced).
    return {copy, JobOutcome::None, copy, folder};
}

} // namespace

JobResult createDatabase(const QString& parent, const QString& name, const QString& templateFile,
                         FileIo& io, ProgressSink* progress)
{
    if (!isNoName(name) && nameTaken(parent, name, io))
        return JobResult::failure(JobOutcome::NameTaken);
    if (!QFileInfo(templateFile).isFile())
        return JobResult::failure(JobOutcome::TemplateMissing);
    return makeDatabaseFolder(parent, name, templateFile, io, progress);
}

JobResult restoreDatabase(const QString& programFolder, const QString& backupFile,
                          const QString& name, FileIo& io, ProgressSink* progress)
{
    return makeDatabaseFolder(programFolder, name, backupFile, io, progress);
}

CopyResult backupDatabase(const QString& questionFile, const QString& targetFolder,
                          const QString& databaseName, FileIo& io, ProgressSink* progress)
{
    return CopyFileBlocks(
        questionFile, targetFolder + QLatin1Char('/') + backupFileName(databaseName), io, progress);
}

FileErrorKind targetErrorKind(const FileError& error)
{
    if (error.err == ENOENT || error.err == ENOTDIR)
        return FileErrorKind::PathNotFound;
    return error.kind;
}

} // namespace tessaro
