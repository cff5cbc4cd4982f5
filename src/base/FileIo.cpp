/*
 * Passes file calls straight to the system, so results and errno reach the caller unchanged; only
 * renameNoReplace adds a fallback of its own. On top of them, writeAll, pwriteAll and preadFull
 * loop over a FileIo until the data is whole, an error comes or the file ends, and they try again
 * after EINTR. openRegular opens first and then checks the type on the descriptor. These helpers
 * take the FileIo as a parameter, so a derived one sees their reads, writes and opens too.
 */
#include "base/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

ssize_t FileIo::write(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

ssize_t FileIo::pwrite(int fd, const void* data, std::size_t size, off_t offset)
{
    return ::pwrite(fd, data, size, offset);
}

ssize_t FileIo::pread(int fd, void* data, std::size_t size, off_t offset)
{
    return ::pread(fd, data, size, offset);
}

int FileIo::fsync(int fd)
{
    return ::fsync(fd);
}

int FileIo::fdatasync(int fd)
{
    return ::fdatasync(fd);
}

int FileIo::ftruncate(int fd, off_t length)
{
    return ::ftruncate(fd, length);
}

ssize_t FileIo::copyFileRange(int from, off_t* fromOffset, int to, std::size_t size)
{
    // The null output offset makes the kernel write at to's own file position and move it on. With
    // fromOffset given, that value is advanced instead of from's position.
    return ::copy_file_range(from, fromOffset, to, nullptr, size, 0);
}

int FileIo::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int FileIo::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int FileIo::close(int fd)
{
    return ::close(fd);
}

int FileIo::mkdir(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
}

int FileIo::renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors mean the flag is not supported. Any other, EEXIST above all, is the
    // real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link refuses an existing name just as well.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

int FileIo::unlink(const char* path)
{
    return ::unlink(path);
}

int FileIo::rmdir(const char* path)
{
    return ::rmdir(path);
}

int FileIo::fstat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}

int FileIo::lstat(const char* path, struct stat* st)
{
    return ::lstat(path, st);
}

int FileIo::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileIo::fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

int FileIo::flock(int fd, int operation)
{
    return ::flock(fd, operation);
}

int FileIo::syncFileRange(int fd, off_t offset, off_t length, unsigned int flags)
{
    return ::sync_file_range(fd, offset, length, flags);
}

int FileIo::fadvise(int fd, off_t offset, off_t length, int advice)
{
    return ::posix_fadvise(fd, offset, length, advice);
}

FileIo& FileIo::system()
{
    static FileIo io;
    return io;
}

namespace {

// Repeats a write until all of data is written; a write that makes no progress counts as ENOSPC.
template <typename Write> bool writeWhole(const char* data, std::size_t size, Write write)
{
    std::size_t done = 0;
    while (done < size) {
        // done goes along as well, so that a positional write can add it to its offset; a plain
        // write ignores it.
        const ssize_t n = write(data + done, size - done, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without this check a write that keeps returning 0 would loop forever.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeAll(FileIo& io, int fd, const char* data, std::size_t size)
{
    return writeWhole(
        data, size, [&](const char* p, std::size_t n, std::size_t) { return io.write(fd, p, n); });
}

bool pwriteAll(FileIo& io, int fd, const char* data, std::size_t size, off_t offset)
{
    return writeWhole(data, size, [&](const char* p, std::size_t n, std::size_t done) {
        return io.pwrite(fd, p, n, offset + off_t(done));
    });
}

ssize_t preadFull(FileIo& io, int fd, char* data, std::size_t size, off_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = io.pread(fd, data + got, size - got, offset + off_t(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break; // the end of the file
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

int openRegular(FileIo& io, const char* path, int flags)
{
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging before its type can be
    // checked.
    const int fd = io.open(path, flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st = {};
    // The error is kept here because the close below may overwrite errno.
    int err = 0;
    if (io.fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    if (err) {
        io.close(fd);
        errno = err;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the caller owns the descriptor and has to close it.
    return fd;
}

} // namespace tessaro
