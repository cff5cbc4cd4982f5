#include "db/CopyFileBlocks.h"

#include "base/AlignedBuffer.h"
#include "base/AtomicFile.h"
#include "base/ProgressSink.h"
#include "base/WorkResult.h"
#include "base/WriteBehind.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace tessaro {
namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;
// The read-back checks whole blocks against their digests: what the disk has written back
// always ends on a block's end, or at the end of the file.
static_assert(WriteBehind::kSlice % qint64(kBlock) == 0);

// Reads exactly size bytes at offset, or fails (a short file reads as EIO).
bool readAt(FileIo& io, int fd, char* data, std::size_t size, off_t offset)
{
    const ssize_t got = preadFull(io, fd, data, size, offset);
    if (got >= 0 && std::size_t(got) != size)
        errno = EIO;
    return got >= 0 && std::size_t(got) == size;
}

std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// A 64-bit digest of a block, order- and position-sensitive: four lanes of multiply-rotate
// rounds over 8-byte words, mixed at the end. The copy keeps one per block instead of the
// source bytes, so the read-back is compared without reading the source a second time.
std::uint64_t digest(const char* data, std::size_t size)
{
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ULL;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4FULL;
    std::uint64_t lane[4] = {k1, k2, k1 ^ k2, size};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (std::size_t l = 0; l < 4; ++l) {
            std::uint64_t w;
            std::memcpy(&w, data + i + 8 * l, 8);
            lane[l] = rotl(lane[l] + w * k2, 31) * k1;
        }
    }
    std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
    for (; i < size; ++i)
        h = rotl(h ^ (static_cast<unsigned char>(data[i]) * k1), 11) * k2;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k1;
    return h ^ (h >> 32);
}

// Whether an existing target may be replaced by the copy. Writing through a link, or onto the
// source itself, would destroy what is being copied; a folder is never replaced.
CopyResult checkTarget(FileIo& io, const QString& target, const struct stat& sourceStat)
{
    const QByteArray targetName = QFile::encodeName(target);
    struct stat targetStat = {};
    if (io.lstat(targetName.constData(), &targetStat) != 0)
        return {};
    if (S_ISLNK(targetStat.st_mode) ||
        (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino))
        return CopyResult::failure(CopyStatus::TargetRefused, FileError::fromErrno(EEXIST, target));
    if (S_ISDIR(targetStat.st_mode))
        return CopyResult::failure(CopyStatus::TargetFailed, FileError::fromErrno(EISDIR, target));
    return {};
}

} // namespace

CopyResult CopyFileBlocks(const QString& source, const QString& target, FileIo& io,
                          ProgressSink* progress)
{
    auto sourceFailed = [&](int err) {
        return CopyResult::failure(CopyStatus::SourceFailed, FileError::fromErrno(err, source));
    };
    auto targetFailed = [&](int err) {
        return CopyResult::failure(CopyStatus::TargetFailed, FileError::fromErrno(err, target));
    };
    auto targetError = [&](FileError error) {
        error.what = target;
        return CopyResult::failure(CopyStatus::TargetFailed, error);
    };

    // Not blocking on a pipe; only a regular file is a database to copy.
    const int in = openRegular(io, QFile::encodeName(source).constData());
    if (in < 0)
        return sourceFailed(errno);
    const UniqueFd sourceFd(io, in);
    struct stat sourceStat = {};
    if (io.fstat(in, &sourceStat) != 0)
        return sourceFailed(errno);

    if (const CopyResult refused = checkTarget(io, target, sourceStat); !refused.done())
        return refused;

    AtomicFile work(io);
    if (FileError error = work.create(target, 0666))
        return targetError(error);

    // The units of the progress: the bytes copied, the same bytes read back, the commit's steps.
    const qint64 total = sourceStat.st_size;
    JobProgress job(progress, 2 * total + AtomicFile::kCommitSteps);
    AlignedBuffer buffer(kBlock);
    std::vector<std::uint64_t> digests;
    digests.reserve(std::size_t(total / qint64(kBlock) + 1));
    qint64 copied = 0;
    qint64 dropped = 0; // written back, dropped from the cache and asked for again from the disk
    qint64 checked = 0;
    const CopyResult cancelled{WorkResult::cancel()};
    const CopyResult ok{};

    // What the disk has written back is dropped from the cache, and its reading from the disk
    // is started at once; it is compared one round later, when the reads have come in.
    auto dropWrittenBack = [&](qint64 upTo) {
        if (upTo <= dropped)
            return;
        const off_t length = upTo == total ? 0 : off_t(upTo - dropped); // 0: to the end
        io.fadvise(work.fd(), off_t(dropped), length, POSIX_FADV_DONTNEED);
        io.fadvise(work.fd(), off_t(dropped), length, POSIX_FADV_WILLNEED);
        dropped = upTo;
    };
    // Reads the copy back up to upTo and compares each block with the source's digest.
    auto readBack = [&](qint64 upTo) {
        while (checked < upTo) {
            const auto want = std::size_t(std::min<qint64>(upTo - checked, qint64(kBlock)));
            if (!readAt(io, work.fd(), buffer.data(), want, off_t(checked)))
                return targetFailed(errno);
            if (digest(buffer.data(), want) != digests[std::size_t(checked / qint64(kBlock))])
                return CopyResult::failure(CopyStatus::Mismatch, {});
            checked += qint64(want);
            if (!job.at(copied + checked))
                return cancelled;
        }
        return ok;
    };

    if (!job.at(0))
        return cancelled;
    while (copied < total) {
        const auto want = std::size_t(std::min<qint64>(total - copied, qint64(kBlock)));
        if (!readAt(io, in, buffer.data(), want, off_t(copied)))
            return sourceFailed(errno);
        digests.push_back(digest(buffer.data(), want));
        if (FileError error = work.write(buffer.data(), want))
            return targetError(error);
        copied += qint64(want);
        if (!job.at(copied + checked))
            return cancelled;
        // The disk writes the copy while it goes on; what it has written is checked soon after,
        // two blocks for each block written, so that reading back goes on beside the writing
        // instead of pausing it for a whole slice.
        const qint64 readable = std::min(dropped, checked + 2 * qint64(kBlock));
        dropWrittenBack(work.writtenBack());
        if (const CopyResult r = readBack(readable); !r.done())
            return r;
    }
    // A source that grew while it was read is not copied whole.
    char extra = 0;
    if (io.pread(in, &extra, 1, off_t(total)) != 0)
        return sourceFailed(EIO);

    if (const WorkResult drained = WorkResult::from(work.drain(&job)); !drained.done())
        return drained.cancelled() ? cancelled : targetError(drained.error);
    struct stat workStat = {};
    if (io.fstat(work.fd(), &workStat) != 0)
        return targetFailed(errno);
    if (workStat.st_size != total)
        return CopyResult::failure(CopyStatus::Mismatch, {});
    dropWrittenBack(total);
    if (const CopyResult r = readBack(total); !r.done())
        return r;

    const WorkResult committed = WorkResult::from(work.commit(ReplaceMode::Replace, &job));
    if (committed.cancelled())
        return cancelled;
    if (committed.failed())
        return targetError(committed.error);
    // In place but not confirmed on disk: the copy is made, and says so.
    return CopyResult{committed};
}

} // namespace tessaro
