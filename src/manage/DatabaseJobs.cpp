#include "manage/DatabaseJobs.h"

#include "base/AtomicFile.h"
#include "db/DatabaseFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace tessaro {
namespace {

// Names that make no visible database folder: none, the folder itself or its parent, a
// path, or a hidden folder (the folder lists leave out names that begin with a dot).
bool isNoName(const QString& name)
{
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
           name.contains(QChar(0));
}

// An entry of that name, ignoring case; a folder that a crashed copy left holding only its
// work file does not count (it is removed).
bool nameTaken(const QString& parent, const QString& name, FileIo& io)
{
    const QString existing = findEntryIgnoringCase(parent, name);
    if (existing.isEmpty())
        return false;
    const QString path = parent + QLatin1Char('/') + existing;
    return !(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() &&
             removeAbandonedFolder(path, io));
}

// Makes parent/name and copies source into it as the question file.
JobResult makeDatabaseFolder(const QString& parent, const QString& name, const QString& source,
                             FileIo& io, ProgressSink* progress)
{
    if (isNoName(name) || nameTaken(parent, name, io))
        return JobResult::failure(JobOutcome::NameTaken);
    const QString folder = parent + QLatin1Char('/') + name;
    const QByteArray folderName = QFile::encodeName(folder);
    if (io.mkdir(folderName.constData(), 0777) != 0) {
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
