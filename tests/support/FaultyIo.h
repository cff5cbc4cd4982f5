#pragma once

#include "base/FileIo.h"

#include <cerrno>

namespace tessaro::test {

// A file layer that fails the k-th call of one kind (counted from 1) with an errno, or makes
// writes short.
class FaultyIo : public FileIo
{
public:
    enum class Call {
        None,
        Open,
        Read,
        Write,
        Fsync,
        Close,
        Rename,
        Mkdir,
        Pwrite,
        Copy, // copy_file_range
        Fstat,
        Fchmod,
        Unlink,
        Rmdir,
        SyncRange, // sync_file_range
        Fadvise,
        Fdatasync,
        // Not a call: being last, it equals the number of entries before it and so sizes the array
        // of counts.
        Count,
    };

    Call failCall{Call::None};
    int failAt{1};
    int err{EIO};
    // Every write takes at most this many bytes (0: no limit).
    std::size_t shortWrites{0};
    // The failing write returns 0 (no progress) instead of an error.
    bool zeroWrite{false};
    // Every call of the kind from the k-th on fails, not only the k-th.
    bool failFrom{false};
    // Raised even when no failure is set, so a run without faults tells how many calls of a kind
    // there are to fail in turn.
    int calls[int(Call::Count)]{};

    FaultyIo() = default;
    FaultyIo(Call call, int k, int error) : failCall{call}, failAt{k}, err{error} {}

    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        if (hit(Call::Write))
            return zeroWrite ? 0 : fail();
        // Each shortened write counts as a call: with a limit of 4, a caller that loops to write
        // 10 bytes makes calls of 4, 4 and 2, which shifts the number to give failAt.
        if (shortWrites && size > shortWrites)
            size = shortWrites;
        return FileIo::write(fd, data, size);
    }
    ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override
    {
        if (hit(Call::Pwrite))
            return zeroWrite ? 0 : fail();
        if (shortWrites && size > shortWrites)
            size = shortWrites;
        return FileIo::pwrite(fd, data, size, offset);
    }
    ssize_t copyFileRange(int from, off_t* fromOffset, int to, std::size_t size) override
    {
        return hit(Call::Copy) ? fail() : FileIo::copyFileRange(from, fromOffset, to, size);
    }
    int fsync(int fd) override { return hit(Call::Fsync) ? fail() : FileIo::fsync(fd); }
    int rename(const char* from, const char* to) override
    {
        return hit(Call::Rename) ? fail() : FileIo::rename(from, to);
    }
    int renameNoReplace(const char* from, const char* to) override
    {
        // Shares its count with rename(), so failAt numbers both in one sequence.
        return hit(Call::Rename) ? fail() : FileIo::renameNoReplace(from, to);
    }
    int open(const char* path, int flags, mode_t mode) override
    {
        return hit(Call::Open) ? fail() : FileIo::open(path, flags, mode);
    }
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override
    {
        return hit(Call::Read) ? fail() : FileIo::pread(fd, data, size, offset);
    }
    int close(int fd) override
    {
        if (hit(Call::Close)) {
            // Must come before fail(), or the real close could overwrite the errno meant for the
            // caller.
            FileIo::close(fd); // the descriptor is gone either way, as with a real close
            return fail();
        }
        return FileIo::close(fd);
    }
    int mkdir(const char* path, mode_t mode) override
    {
        return hit(Call::Mkdir) ? fail() : FileIo::mkdir(path, mode);
    }
    int fstat(int fd, struct stat* st) override
    {
        return hit(Call::Fstat) ? fail() : FileIo::fstat(fd, st);
    }
    int fchmod(int fd, mode_t mode) override
    {
        return hit(Call::Fchmod) ? fail() : FileIo::fchmod(fd, mode);
    }
    int unlink(const char* path) override
    {
        return hit(Call::Unlink) ? fail() : FileIo::unlink(path);
    }
    int rmdir(const char* path) override { return hit(Call::Rmdir) ? fail() : FileIo::rmdir(path); }
    int syncFileRange(int fd, off_t offset, off_t length, unsigned int flags) override
    {
        return hit(Call::SyncRange) ? fail() : FileIo::syncFileRange(fd, offset, length, flags);
    }
    int fadvise(int fd, off_t offset, off_t length, int advice) override
    {
        // posix_fadvise returns the error rather than setting errno.
        return hit(Call::Fadvise) ? err : FileIo::fadvise(fd, offset, length, advice);
    }
    int fdatasync(int fd) override { return hit(Call::Fdatasync) ? fail() : FileIo::fdatasync(fd); }

private:
    bool hit(Call call)
    {
        const int n = ++calls[int(call)];
        return call == failCall && (n == failAt || (failFrom && n > failAt));
    }
    int fail()
    {
        errno = err;
        return -1;
    }
};

} // namespace tessaro::test
