#include "manage/DatabaseJobs.h"

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/ProgressSink.h"
#include "base/UniqueFd.h"
#include "db/DatabaseFolder.h"
#include "review/ReviewLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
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

namespace {

// One of a job's two copies as a part of its bar: the first takes the share of the bytes it
// copies, the second the rest.
class CopyPart : public ProgressSink
{
public:
    CopyPart(ProgressSink* sink, double from, double share)
        : m_sink{sink}, m_from{from}, m_share{share}
    {
    }
    bool step(qint64 done, qint64 total) override
    {
        if (!m_sink)
            return true;
        constexpr qint64 kUnits = 1 << 20;
        const double part = total > 0 ? double(done) / double(total) : 1.0;
        return m_sink->step(qint64((m_from + part * m_share) * kUnits), kUnits);
    }
    bool cancelled() const override { return m_sink && m_sink->cancelled(); }

private:
    ProgressSink* m_sink;
    double m_from;
    double m_share;
};

double shareOf(const QString& first, const QString& second)
{
    const double a = double(std::max<qint64>(QFileInfo(first).size(), 1));
    const double b = double(std::max<qint64>(QFileInfo(second).size(), 0));
    return a / (a + b);
}

// The review log that goes with a backup's question file: the same name with ".srs" for its
// ending, in the same folder (found ignoring case); empty when there is none.
QString backupLogOf(const QString& backupFile)
{
    const QFileInfo info(backupFile);
    const QString entry = findEntryIgnoringCase(info.absolutePath(),
                                                info.completeBaseName() + QStringLiteral(".srs"));
    if (entry.isEmpty())
        return {};
    const QString path = info.absolutePath() + QLatin1Char('/') + entry;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

JobResult restoreDatabase(const QString& programFolder, const QString& backupFile,
                          const QString& name, FileIo& io, ProgressSink* progress)
{
    const QString log = backupLogOf(backupFile);
    if (log.isEmpty())
        return makeDatabaseFolder(programFolder, name, backupFile, io, progress);
    const double share = shareOf(backupFile, log);
    CopyPart first(progress, 0, share);
    JobResult result =
        makeDatabaseFolder(programFolder, name, backupFile, io, progress ? &first : nullptr);
    if (!result.done())
        return result;
    CopyPart second(progress, share, 1 - share);
    const CopyResult copy =
        CopyFileBlocks(log, reviewLogPath(result.folder), io, progress ? &second : nullptr);
    if (copy.done()) {
        if (copy.error.replaced && !result.copy.error)
            result.copy.error = copy.error;
        return result;
    }
    // A restore is the question file and its log together, or nothing.
    io.unlink(QFile::encodeName(questionFileOf(result.folder)).constData());
    io.rmdir(QFile::encodeName(result.folder).constData());
    syncFolder(programFolder, io);
    return {copy, copy.cancelled() ? JobOutcome::None : JobOutcome::CopyFailed, copy, {}};
}

QString backupLogFileName(const QString& databaseName)
{
    return QStringLiteral("TRX") + databaseName + QStringLiteral(".srs");
}

CopyResult backupDatabase(const QString& questionFile, const QString& targetFolder,
                          const QString& databaseName, FileIo& io, ProgressSink* progress)
{
    const QString log = reviewLogPath(QFileInfo(questionFile).absolutePath());
    const QString target = targetFolder + QLatin1Char('/') + backupFileName(databaseName);
    if (!QFileInfo(log).isFile())
        return CopyFileBlocks(questionFile, target, io, progress);
    const double share = shareOf(questionFile, log);
    CopyPart first(progress, 0, share);
    CopyResult copy = CopyFileBlocks(questionFile, target, io, progress ? &first : nullptr);
    if (!copy.done())
        return copy;
    CopyPart second(progress, share, 1 - share);
    const CopyResult logCopy =
        CopyFileBlocks(log, targetFolder + QLatin1Char('/') + backupLogFileName(databaseName), io,
                       progress ? &second : nullptr);
    if (!logCopy.done() || (logCopy.error && !copy.error))
        return logCopy;
    return copy;
}

FileErrorKind targetErrorKind(const FileError& error)
{
    if (error.err == ENOENT || error.err == ENOTDIR)
        return FileErrorKind::PathNotFound;
    return error.kind;
}

} // namespace tessaro
