#include "db/QuestionFile.h"

#include "base/BackgroundClose.h"
#include "base/Log.h"
#include "base/WriteBehind.h"

#include "base/ProgressSink.h"
#include "db/Codepage.h"
#include "db/DurableFile.h"
#include "db/ImportRowCheck.h"
#include "db/RecordScan.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

QString mayBeDamagedText(const QString& what)
{
    return what + QStringLiteral(" may be damaged: the write stopped partway, and what was there "
                                 "before could not be put back. If it reads wrong, restore the "
                                 "database from a backup with Restore Database on the database "
                                 "screen.");
}

FileError appendRefusal(const QString& path, qint64 size)
{
    QString reason;
    if (size < kTopicRecords * QaRecord::kSize)
        reason = QStringLiteral("%1 bytes, fewer than the 40 topic records a question file starts "
                                "with: it is no database")
                     .arg(importCount(size));
    else if (size % QaRecord::kSize != 0)
        reason = QStringLiteral("the last record is partial (%1 bytes left over): the file is "
                                "damaged")
                     .arg(importCount(size % QaRecord::kSize));
    if (reason.isEmpty())
        return {};
    FileError error = FileError::fromErrno(EINVAL, path);
    error.reason = reason;
    return error;
}

QuestionFile::~QuestionFile()
{
    close();
}

bool QuestionFile::open(const QString& path, Access access)
{
    close();
    m_path = path;
    m_access = access;
    m_eof = false;
    m_readFailed = false;
    m_error = {};
    forgetKept();
    // Not blocking: a pipe by that name must not hang the program before it is refused.
    m_fd = openRegular(*m_io, QFile::encodeName(path).constData(),
                       access == Access::ReadWrite ? O_RDWR : O_RDONLY);
    if (m_fd < 0)
        return fail(errno);
    return true;
}

void QuestionFile::close()
{
    if (m_fd >= 0)
        m_io->close(m_fd);
    m_fd = -1;
    forgetKept();
}

// Returns false so that a caller can record the error and leave in one statement. The code must be
// taken from errno before another call can change it.
bool QuestionFile::fail(int err)
{
    m_error = FileError::fromErrno(err, m_path);
    return false;
}

bool QuestionFile::mayChangeLength()
{
    struct stat st = {};
    if (m_io->fstat(m_fd, &st) != 0)
        return fail(errno);
    m_error = appendRefusal(m_path, st.st_size);
    return !m_error;
}

bool QuestionFile::read(qint64 n, QaRecord& record)
{
    char buffer[QaRecord::kSize];
    const qint64 got = readRecords(n, 1, buffer);
    record = got == 1 ? QaRecord::fromBytes(buffer) : QaRecord{};
    if (got == 1) {
        m_keptRecord = n;
        m_kept = QByteArray(buffer, QaRecord::kSize);
    }
    return got == 1;
}

qint64 QuestionFile::readRecords(qint64 first, qint64 count, char* buffer)
{
    m_eof = false;
    m_readFailed = false;
    if (m_fd < 0) {
        m_readFailed = true;
        fail(EBADF);
        return -1;
    }
    // A position before record 1 counts as the end of the file, not as an error, and leaves the
    // buffer untouched.
    if (first < 1 || count < 1) {
        m_eof = true;
        return 0;
    }
    const ssize_t got =
        preadFull(*m_io, m_fd, buffer, std::size_t(count * QaRecord::kSize), recordOffset(first));
    if (got < 0) {
        m_readFailed = true;
        fail(errno);
        return -1;
    }
    // The division drops an incomplete last record: 12000 bytes read for 3 records give 2 whole
    // ones, and 2 < 3 sets m_eof.
    const qint64 whole = got / QaRecord::kSize;
    m_eof = whole < count;
    return whole;
}

void QuestionFile::willNeed(qint64 first, qint64 count)
{
    if (m_fd >= 0 && first >= 1 && count > 0)
        m_io->fadvise(m_fd, off_t(recordOffset(first)), off_t(count * QaRecord::kSize),
                      POSIX_FADV_WILLNEED);
}

bool QuestionFile::writeAt(qint64 n, qint64 offset, const char* data, qint64 size,
                           const QByteArray* known)
{
    if (m_fd < 0)
        return fail(EBADF);
    const qint64 oldLength = length();
    if (offset + size > oldLength && !mayChangeLength())
        return false;
    // The bytes the write replaces are kept, so that a write that stops partway (an I/O error,
    // a full copy-on-write file system) can be undone rather than leave the record half new.
    const qint64 inPlace = std::clamp<qint64>(oldLength - offset, 0, size);
    QByteArray old;
    if (known && known->size() == inPlace) {
        old = *known;
    } else if (inPlace > 0) {
        old.resize(inPlace);
        const ssize_t got = preadFull(*m_io, m_fd, old.data(), std::size_t(inPlace), offset);
        if (got != inPlace)
            return fail(got < 0 ? errno : EIO); // nothing written yet
    }
    int err = 0;
    if (!pwriteAll(*m_io, m_fd, data, std::size_t(size), offset) || m_io->fdatasync(m_fd) != 0)
        err = errno;
    if (err == 0)
        return true;
    // The old bytes back, and a record that did not fit must not stay behind as a piece at the
    // end; both are on the disk before the failure is reported. Where the old bytes cannot be
    // written, the failed write may have changed nothing (a full disk refuses the first byte):
    // they are read back to tell.
    auto unchanged = [&] {
        QByteArray now(inPlace, Qt::Uninitialized);
        return preadFull(*m_io, m_fd, now.data(), std::size_t(inPlace), offset) == inPlace &&
               now == old;
    };
    bool restored = inPlace == 0 ||
                    pwriteAll(*m_io, m_fd, old.constData(), std::size_t(inPlace), offset) ||
                    unchanged();
    if (restored && offset + size > oldLength)
        restored = m_io->ftruncate(m_fd, oldLength) == 0;
    if (restored)
        restored = m_io->fdatasync(m_fd) == 0;
    fail(err);
    if (!restored) {
        qCWarning(lcFiles) << "record" << n << "not restored after a failed write:" << m_path;
        // The mapping between topics and their records is its own inverse.
        m_error.consequence = mayBeDamagedText(
            n <= kTopicRecords
                ? QStringLiteral("The name of topic %1").arg(topicRecordNumber(int(n)))
                : QStringLiteral("Q/A # %1").arg(n - kTopicRecords));
    }
    return false;
}

bool QuestionFile::flush()
{
    if (m_fd < 0)
        return fail(EBADF);
    // fdatasync also writes the metadata needed to read the data back, such as the new length
    // after an append.
    if (m_io->fdatasync(m_fd) != 0)
        return fail(errno);
    return true;
}

bool QuestionFile::write(qint64 n, const QaRecord& record)
{
    return writeBytes(n, record.toBytes());
}

bool QuestionFile::writeBytes(qint64 n, const QByteArray& bytes)
{
    if (m_fd < 0)
        return fail(EBADF);
    if (n < 1 || bytes.size() != QaRecord::kSize)
        return fail(EINVAL);
    // An append to a file of the wrong shape is told as that, not as a gap it would leave.
    if (n > wholeRecords() && !mayChangeLength())
        return false;
    if (n > wholeRecords() + 1)
        return fail(EINVAL);
    const QByteArray known = m_keptRecord == n ? m_kept : QByteArray();
    forgetKept();
    if (!writeAt(n, recordOffset(n), bytes.constData(), bytes.size(),
                 known.isEmpty() ? nullptr : &known))
        return false;
    m_keptRecord = n;
    m_kept = bytes;
    return true;
}

QString QuestionFile::readTopicName(int topic)
{
    // The Topic field and the Question field after it, which may hold the whole name.
    char buffer[QaRecord::kTopicWidth + QaRecord::kTextWidth];
    const qint64 offset = recordOffset(topicRecordNumber(topic));
    const ssize_t got = m_fd < 0 ? -1 : preadFull(*m_io, m_fd, buffer, sizeof buffer, offset);
    // A name that cannot be read shows blank, as a missing one does, but leaves a trace. The
    // error number is taken before the log's own calls can change it.
    if (got < 0) {
        const FileError error = FileError::fromErrno(m_fd < 0 ? EBADF : errno, m_path);
        qCWarning(lcFiles) << "topic" << topic << "name not read:" << error.message();
    }
    // A topic record beyond the end of a short file reads as blank.
    if (got != static_cast<ssize_t>(sizeof buffer) || length() < offset + QaRecord::kSize)
        return {};
    return paddedTopicName(topicNameFromFields(buffer));
}

bool QuestionFile::writeTopicName(int topic, const QString& name)
{
    const QByteArray bytes = topicNameFields(name);
    const qint64 n = topicRecordNumber(topic);
    // Without its 40 topic records the file is no database: no name is written into it.
    if (m_fd >= 0 && length() < kTopicRecords * QaRecord::kSize && !mayChangeLength())
        return false;
    if (m_keptRecord == n)
        forgetKept();
    return writeAt(n, recordOffset(n), bytes.constData(), bytes.size());
}

qint64 QuestionFile::length() const
{
    // Asked anew at each call, so a record just appended counts at once. A closed file or a failed
    // fstat gives 0.
    struct stat st = {};
    if (m_fd < 0 || m_io->fstat(m_fd, &st) != 0)
        return 0;
    return st.st_size;
}

double QuestionFile::recordCount() const
{
    // A fraction reveals an incomplete last record: 8505 bytes give 1.5.
    return static_cast<double>(length()) / QaRecord::kSize;
}

qint64 QuestionFile::wholeRecords() const
{
    return length() / QaRecord::kSize;
}

bool QuestionFile::rewrite(const std::vector<ByteRange>& ranges, ProgressSink* progress)
{
    // The open descriptor would keep reading the replaced file; reopen on the new one. The old
    // descriptor may be the replaced file's last: it is closed in the background.
    const FileError err = rewriteFromRanges(m_path, ranges, *m_io, {}, progress);
    const QString path = m_path;
    if (!err || err.replaced) {
        closeInBackground(m_fd);
        // The descriptor has been handed over; without this, open() would close it a second time.
        m_fd = -1;
    }
    if (!open(path, m_access)) { // a file that vanished stays missing
        // Tells the caller whether the change is on disk although the file could not be reopened.
        m_error.replaced = !err || err.replaced;
        return false;
    }
    // open() has cleared m_error, so the error of the rewrite is put back. The file is open and
    // usable even though false is returned.
    if (err) {
        m_error = err;
        return false;
    }
    return true;
}

bool QuestionFile::insertAt(qint64 r, ProgressSink* progress)
{
    if (m_fd >= 0 && !mayChangeLength())
        return false;
    const qint64 whole = wholeRecords();
    if (m_fd < 0 || r < 1 || r > whole)
        return fail(EINVAL);
    const qint64 size = QaRecord::kSize;
    return rewrite({{0, r * size}, {(r - 1) * size, (whole - r + 1) * size}}, progress);
}

bool QuestionFile::insertRecordAt(qint64 r, const QByteArray& bytes, ProgressSink* progress)
{
    if (m_fd >= 0 && !mayChangeLength())
        return false;
    const qint64 whole = wholeRecords();
    if (m_fd < 0 || r < 1 || r > whole + 1 || bytes.size() != QaRecord::kSize)
        return fail(EINVAL);
    const qint64 size = QaRecord::kSize;
    return rewrite(
        {{0, (r - 1) * size}, {0, size, bytes}, {(r - 1) * size, (whole - r + 1) * size}},
        progress);
}

bool QuestionFile::removeAt(qint64 r, ProgressSink* progress)
{
    if (m_fd >= 0 && !mayChangeLength())
        return false;
    const qint64 whole = wholeRecords();
    if (m_fd < 0 || r < 1 || r > whole)
        return fail(EINVAL);
    const qint64 size = QaRecord::kSize;
    return rewrite({{0, (r - 1) * size}, {r * size, (whole - r) * size}}, progress);
}

namespace {

// About one block of the scan.
constexpr qint64 kUnmarkSlice = qint64(2) << 20;

} // namespace

WorkResult unmarkAll(const QString& path, Mark mark, ProgressSink* progress, FileIo& io)
{
    QuestionFile file;
    file.setFileIo(&io);
    if (!file.open(path, QuestionFile::Access::ReadWrite))
        return WorkResult::failure(file.error());
    const int fd = file.descriptor();
    const int offset = markOffset(mark);
    // The units: the Q/As scanned, then the final flush.
    const qint64 qas = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    JobProgress job(progress, qas + 1);
    JobPart scan(job);
    // A marked Q/A dirties one page of its 5.5 KiB: a slice holds few pages, so each block's
    // is sent to the disk as soon as the block is done, and the disk starts early and is never
    // handed a long queue at once (which held the scan up while the queue drained).
    WriteBehind behind(io, fd, kUnmarkSlice, WriteBehind::kWindow);
    FileError failure;
    const ScanResult outcome = forEachBlock(
        file, kFirstQaRecord, ScanDirection::Up, progress ? &scan : nullptr,
        [&](qint64 first, qint64 count, char* block) {
            bool changed = false;
            for (qint64 i = 0; i < count; ++i) {
                if (block[i * QaRecord::kSize + offset] != 'T')
                    continue;
                // One byte a Q/A: the least the disk has to write back.
                if (!pwriteAll(io, fd, "F", 1, off_t(recordOffset(first + i) + offset))) {
                    failure = FileError::fromErrno(errno, path);
                    return BlockStep::Fail;
                }
                changed = true;
            }
            if (changed && !behind.wrote(recordOffset(first), count * QaRecord::kSize)) {
                failure = FileError::fromErrno(errno, path);
                return BlockStep::Fail;
            }
            return BlockStep::Continue;
        });
    // What was written before a failure or a stop is flushed too.
    if (!behind.drain([&job] {
            job.again();
            return true;
        }) &&
        !failure)
        failure = FileError::fromErrno(errno, path);
    const bool flushed = file.flush();
    if (outcome.failed())
        return WorkResult::failure(failure ? failure : outcome.error);
    if (failure)
        return WorkResult::failure(failure);
    if (!flushed)
        return WorkResult::failure(file.error());
    if (outcome.cancelled())
        return WorkResult::cancel();
    job.at(qas + 1);
    return {};
}

} // namespace tessaro
