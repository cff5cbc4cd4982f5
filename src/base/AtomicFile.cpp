/*
 * Writes a file under a temporary name and renames it into place, and clears up such temporary
 * files when a run left them behind. The calls go create or createLike, then write or appended,
 * then commit, which is finish followed by place. m_fd is set while the work file can be written
 * and m_workPath while it has its temporary name, and the steps check these two to refuse a call
 * out of order. The functions at the end recognise leftovers by their name and by a lock that
 * nobody holds.
 */
#include "base/AtomicFile.h"

#include "base/FileNameCase.h"
#include "base/Log.h"
#include "base/ProgressSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaro {

FileError AtomicFile::open(const QString& target, mode_t mode)
{
    discard();
    m_target = target;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // For a target named q.dat and the random number 42 the name is .q.dat.0000002a.part.
        // Being in the target's folder keeps the later rename within one file system.
        const QString work =
            QStringLiteral("%1/.%2.%3.part")
                .arg(folder, info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_workPath = QFile::encodeName(work);
        const int fd =
            m_io.open(m_workPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_fd = UniqueFd(m_io, fd);
            m_behind.emplace(m_io, fd);
            m_size = 0;
            // Held while the file is written: a folder cleanup leaves a locked work file alone.
            m_io.flock(fd, LOCK_EX | LOCK_NB);
            return {};
        }
        // Only a taken name is worth another try; a different name would not cure other errors.
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    m_workPath.clear();
    return FileError::fromErrno(err, m_target);
}

FileError AtomicFile::create(const QString& target, mode_t mode)
{
    // The kernel applies the umask, as to any new file.
    return open(target, mode);
}

FileError AtomicFile::createLike(const QString& target, const struct stat& original)
{
    // The mode stays at 0600 until the owner is right, so other ordinary users cannot open the
    // file in between.
    if (FileError error = open(target, 0600))
        return error;
    // The file keeps its owner, group and mode (its group where the user may give it).
    if (::geteuid() == 0) {
        if (m_io.fchown(m_fd.get(), original.st_uid, original.st_gid) != 0)
            return fail(errno); // the user must keep owning the file
    } else if (m_io.fchown(m_fd.get(), uid_t(-1), original.st_gid) != 0) {
        // Not in the file's group: the file gets the user's group, as any new file does.
    }
    // The mode is set after the owner because a change of owner can clear the set-user-ID and
    // set-group-ID bits. fchmod ignores the umask, and the mask drops the file type: 0100644
    // becomes 0644.
    if (m_io.fchmod(m_fd.get(), original.st_mode & 07777) != 0)
        return fail(errno);
    return {};
}

// err comes in by value, so the cleanup cannot change it. m_target survives discard() and still
// names the file; later writes get EBADF.
FileError AtomicFile::fail(int err)
{
    discard();
    return FileError::fromErrno(err, m_target);
}

FileError AtomicFile::write(const char* data, std::size_t size)
{
    if (!m_fd)
        return FileError::fromErrno(EBADF, m_target);
    if (!writeAll(m_io, m_fd.get(), data, size))
        return fail(errno);
    return appended(qint64(size));
}

FileError AtomicFile::appended(qint64 size)
{
    if (!m_fd)
        return FileError::fromErrno(EBADF, m_target);
    // After writes of 100 and 50 bytes the second call reports offset 100 and length 50, and
    // m_size is 150.
    const qint64 at = m_size;
    m_size += size;
    if (!m_behind->wrote(at, size))
        return fail(errno);
    return {};
}

FileError AtomicFile::drain(JobProgress* progress)
{
    if (!m_fd)
        return FileError::fromErrno(EBADF, m_target);
    if (!m_behind->drain([progress] { return !progress || progress->again(); }))
        return fail(errno);
    return {};
}

FileError AtomicFile::finish()
{
    if (!m_fd)
        return FileError::fromErrno(EBADF, m_target);
    // The flush has to precede the rename, or a crash could leave the new name on a file whose
    // bytes never reached the disk.
    if (m_io.fsync(m_fd.get()) != 0)
        return fail(errno);
    m_behind.reset();
    if (!m_fd.close())
        return fail(errno);
    return {};
}

FileError AtomicFile::place(const QString& path, ReplaceMode mode, JobProgress* progress)
{
    // Needs a work file that finish() has closed; after a successful placing or a discard the path
    // is empty and the call is refused.
    if (m_workPath.isEmpty() || m_fd)
        return FileError::fromErrno(EBADF, path);
    const QByteArray name = QFile::encodeName(path);
    const int done = mode == ReplaceMode::Replace
                         ? m_io.rename(m_workPath.constData(), name.constData())
                         : m_io.renameNoReplace(m_workPath.constData(), name.constData());
    if (done != 0) {
        const int err = errno;
        if (!(mode == ReplaceMode::KeepExisting && err == EEXIST))
            discard();
        return FileError::fromErrno(err, path);
    }
    // The work file now bears its final name: with the path cleared, discard() and the destructor
    // have nothing to unlink.
    m_workPath.clear();
    if (progress)
        progress->advance(); // in place: a stop asked for now changes nothing
    FileError error = syncFolder(QFileInfo(path).absolutePath(), m_io);
    if (progress)
        progress->advance();
    if (error) {
        error.what = path;
        error.replaced = true;
        qCWarning(lcFiles) << "made but not confirmed on disk:" << path << error.message();
    }
    return error;
}

FileError AtomicFile::commit(ReplaceMode mode, JobProgress* progress)
{
    if (FileError error = finish())
        return error;
    if (progress && !progress->advance()) {
        discard();
        return FileError::fromErrno(ECANCELED, m_target);
    }
    return place(m_target, mode, progress);
}

void AtomicFile::discard()
{
    // Cleanup could overwrite errno, which a caller may still need. A second call finds no path
    // and removes nothing.
    const int saved = errno;
    m_fd.close();
    m_behind.reset();
    if (!m_workPath.isEmpty() && m_io.unlink(m_workPath.constData()) != 0 && errno != ENOENT)
        qCWarning(lcFiles) << "work file not removed:" << QFile::decodeName(m_workPath);
    m_workPath.clear();
    errno = saved;
}

FileError writeFileDurably(const QString& path, const QByteArray& bytes, FileIo& io)
{
    AtomicFile file(io);
    FileError error = file.create(path, 0666);
    if (!error)
        error = file.write(bytes);
    if (!error)
        error = file.commit();
    return error;
}

FileError syncFolder(const QString& folder, FileIo& io)
{
    const int fd =
        io.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileError::fromErrno(errno, folder);
    UniqueFd guard(io, fd);
    if (io.fsync(fd) != 0)
        return FileError::fromErrno(errno, folder);
    return {};
}

bool isWorkFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\..+\.[0-9a-f]{8}\.part|tempfile\.[A-Za-z0-9]{6}|\.tessaro-print-[A-Za-z0-9]{6}|\.unzip\.[A-Za-z0-9]{6})$)"));
    return pattern.match(name).hasMatch();
}

namespace {

// Removes one work file when no writer holds its lock.
bool removeIfStale(const QString& path, FileIo& io)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a named pipe from
    // blocking the open; S_ISREG below then turns the pipe away.
    const int fd = io.open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    UniqueFd guard(io, fd);
    struct stat st = {};
    if (io.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (io.flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false; // a running writer owns it
    if (io.unlink(name.constData()) != 0) {
        qCWarning(lcFiles) << "stale work file not removed:" << path;
        return false;
    }
    qCInfo(lcFiles) << "removed a stale work file:" << path;
    return true;
}

} // namespace

int removeStaleWorkFiles(const QString& folder, FileIo& io)
{
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Older versions named a rewrite's work file "tempfile.XXXXXX", a name a person might use
    // too: such a file is taken for ours only beside a question file.
    const bool databaseFolder = QFileInfo(questionFilePath(folder)).isFile();
    int removed = 0;
    for (const QString& entry : entries) {
        if (!isWorkFileName(entry))
            continue;
        if (entry.startsWith(QLatin1String("tempfile.")) && !databaseFolder)
            continue;
        if (removeIfStale(folder + QLatin1Char('/') + entry, io))
            ++removed;
    }
    if (removed)
        syncFolder(folder, io);
    return removed;
}

bool removeAbandonedFolder(const QString& folder, FileIo& io)
{
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return false; // an empty folder may be the user's own
    // The names are all checked before anything is removed, so one foreign file leaves the folder
    // as it was.
    for (const QString& entry : entries) {
        if (!isWorkFileName(entry))
            return false;
    }
    // A file still locked by a writer, or a subfolder with a work-file name, makes the count fall
    // short and the folder stays.
    if (removeStaleWorkFiles(folder, io) != entries.size())
        return false;
    // rmdir takes only empty folders, so a file made in the meantime also keeps it.
    if (io.rmdir(QFile::encodeName(folder).constData()) != 0)
        return false;
    syncFolder(QFileInfo(folder).absolutePath(), io);
    return true;
}

} // namespace tessaro
