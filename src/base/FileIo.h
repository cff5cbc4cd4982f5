#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace tessaro {

// Every POSIX file call the program makes goes through here, so tests can make any one fail.
class FileIo
{
public:
    virtual ~FileIo() = default;
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
    virtual ssize_t pread(int fd, void* data, std::size_t size, off_t offset);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int ftruncate(int fd, off_t length);
    virtual int rename(const char* from, const char* to);
    // The calls a verified copy and a new database folder add.
    virtual int open(const char* path, int flags, mode_t mode = 0);
    virtual int close(int fd);
    virtual int mkdir(const char* path, mode_t mode);
    // Like rename, but fails with EEXIST rather than replace a file at to.
    virtual int renameNoReplace(const char* from, const char* to);
    // Copies in the kernel; -1 with EXDEV, EINVAL, ENOSYS, EOPNOTSUPP where it is refused.
    virtual ssize_t copyFileRange(int from, off_t* fromOffset, int to, std::size_t size);
    virtual int unlink(const char* path);
    virtual int rmdir(const char* path);
    virtual int fstat(int fd, struct stat* st);
    virtual int lstat(const char* path, struct stat* st);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    // flock(2): the work files' claim of ownership.
    virtual int flock(int fd, int operation);
    // Starts writing a range back to the disk (sync_file_range(2)); a hint, no durability.
    virtual int syncFileRange(int fd, off_t offset, off_t length, unsigned int flags);
    // posix_fadvise(2): returns the error number, 0 on success.
    virtual int fadvise(int fd, off_t offset, off_t length, int advice);

    static FileIo& system();
};

// Writes all of data or fails (errno set; a write that makes no progress counts as ENOSPC).
bool writeAll(FileIo& io, int fd, const char* data, std::size_t size);
// The same at a position: short writes are continued until the data is whole.
bool pwriteAll(FileIo& io, int fd, const char* data, std::size_t size, off_t offset);
// Reads up to size bytes at offset, continuing short reads; returns the bytes read (fewer only
// at the end of the file) or -1 on a read error (errno set).
ssize_t preadFull(FileIo& io, int fd, char* data, std::size_t size, off_t offset);

// Opens path for reading (or as flags say) without blocking on a pipe or device, and refuses
// whatever is not a regular file (EISDIR for a folder, EACCES for a pipe or device). Returns the
// descriptor, blocking again, or -1 with errno set.
int openRegular(FileIo& io, const char* path, int flags = 0);

} // namespace tessaro
