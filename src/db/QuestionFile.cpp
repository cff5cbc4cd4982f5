#include "db/QuestionFile.h"

#include "db/Codepage.h"
#include "db/DurableFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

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
    m_error = {};
    const int flags = access == Access::ReadWrite ? O_RDWR : O_RDONLY;
    m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    return true;
}

void QuestionFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool QuestionFile::fail(int err)
{
    m_error = FileError::fromErrno(err, m_path);
    return false;
}

bool QuestionFile::read(qint64 n, QaRecord& record)
{
    char buffer[QaRecord::kSize];
    ssize_t got = -1;
    if (m_fd >= 0 && n >= 1) {
        do {
            got = ::pread(m_fd, buffer, sizeof buffer, recordOffset(n));
        } while (got < 0 && errno == EINTR);
    }
    m_eof = got != static_cast<ssize_t>(sizeof buffer);
    record = m_eof ? QaRecord{} : QaRecord::fromBytes(buffer);
    return !m_eof;
}

bool QuestionFile::write(qint64 n, const QaRecord& record)
{
    if (m_fd < 0)
        return fail(EBADF);
    if (n < 1 || n > wholeRecords() + 1)
        return fail(EINVAL);
    const QByteArray bytes = record.toBytes();
    ssize_t put;
    do {
        put = m_io->pwrite(m_fd, bytes.constData(), std::size_t(bytes.size()), recordOffset(n));
    } while (put < 0 && errno == EINTR);
    if (put != bytes.size())
        return fail(put < 0 ? errno : ENOSPC);
    return true;
}

QString QuestionFile::readTopicName(int topic)
{
    char buffer[QaRecord::kTopicWidth];
    const ssize_t got =
        m_fd < 0 ? -1
                 : ::pread(m_fd, buffer, sizeof buffer, recordOffset(topicRecordNumber(topic)));
    // A topic record beyond the end of a short file reads as blank.
    if (got != static_cast<ssize_t>(sizeof buffer) ||
        length() < recordOffset(topicRecordNumber(topic)) + QaRecord::kSize)
        return {};
    return fromCp1252(buffer, sizeof buffer);
}

bool QuestionFile::writeTopicName(int topic, const QString& name)
{
    if (m_fd < 0)
        return fail(EBADF);
    const QByteArray bytes = encodeField(name, QaRecord::kTopicWidth);
    const ssize_t put =
        ::pwrite(m_fd, bytes.constData(), bytes.size(), recordOffset(topicRecordNumber(topic)));
    if (put != bytes.size())
        return fail(put < 0 ? errno : ENOSPC);
    return true;
}

qint64 QuestionFile::length() const
{
    struct stat st = {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return st.st_size;
}

double QuestionFile::recordCount() const
{
    return static_cast<double>(length()) / QaRecord::kSize;
}

qint64 QuestionFile::wholeRecords() const
{
    return length() / QaRecord::kSize;
}

bool QuestionFile::rewrite(const std::vector<ByteRange>& ranges)
{
    // The open descriptor would keep reading the replaced file; reopen on the new one.
    const FileError err = rewriteFromRanges(m_path, ranges, *m_io);
    const QString path = m_path;
    if (!open(path, m_access)) { // a file that vanished stays missing
        m_error.replaced = !err || err.replaced;
        return false;
    }
    if (err) {
        m_error = err;
        return false;
    }
    return true;
}

bool QuestionFile::insertAt(qint64 r)
{
    const qint64 whole = wholeRecords();
    if (m_fd < 0 || r < 1 || r > whole)
        return fail(EINVAL);
    const qint64 size = QaRecord::kSize;
    return rewrite({{0, r * size}, {(r - 1) * size, (whole - r + 1) * size}});
}

bool QuestionFile::removeAt(qint64 r)
{
    const qint64 whole = wholeRecords();
    if (m_fd < 0 || r < 1 || r > whole)
        return fail(EINVAL);
    const qint64 size = QaRecord::kSize;
    return rewrite({{0, (r - 1) * size}, {r * size, (whole - r) * size}});
}

FileError unmarkAll(const QString& path, Mark mark)
{
    QuestionFile file;
    if (!file.open(path, QuestionFile::Access::ReadWrite))
        return file.error();
    const qint64 last = file.wholeRecords();
    QaRecord record;
    for (qint64 n = kFirstQaRecord; n <= last; ++n) {
        if (!file.read(n, record))
            break;
        if (record.isSet(mark))
            record.setMark(mark, false);
        if (!file.write(n, record))
            return file.error();
    }
    return {};
}

} // namespace tessaro
