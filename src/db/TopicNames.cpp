/*
 * Reads and writes the topic names kept in a question file's topic records. Both writers go
 * through writeNames, which takes a copy of the old bytes before it changes anything, writes the
 * new names, syncs, and on a failure writes the copy back. Reading goes through QuestionFile
 * instead. Writers return an empty string for success, so a caller tests the text itself.
 */
#include "db/TopicNames.h"

#include "base/UniqueFd.h"
#include "db/Codepage.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaro {

namespace {

constexpr int kRows = 20;

} // namespace

QString storedTopicName(const QString& name)
{
    // Padded to the full width of both fields, since a short name may yield fewer bytes than the
    // reader is given to look at.
    const QByteArray fields =
        topicNameFields(name).leftJustified(QaRecord::kTopicWidth + QaRecord::kTextWidth, ' ');
    return paddedTopicName(topicNameFromFields(fields.constData()));
}

namespace {

// Writes count names from firstTopic in place, as one change: a failure puts every name back
// as it was before it is reported.
QString writeNames(const QString& path, int firstTopic, int count, const QStringList& names,
                   FileIo& io)
{
    const int fd = openRegular(io, QFile::encodeName(path).constData(), O_RDWR);
    if (fd < 0)
        return FileError::fromErrno(errno, path).message();
    const UniqueFd file(io, fd);

    struct stat st = {};
    if (io.fstat(fd, &st) != 0)
        return FileError::fromErrno(errno, path).message();
    if (st.st_size < kTopicRecords * QaRecord::kSize)
        return path + QStringLiteral(": the file holds fewer than 40 whole records, so it is not "
                                     "a complete question file");

    auto offsetOf = [firstTopic](int row) {
        return off_t(recordOffset(topicRecordNumber(firstTopic + row)));
    };
    // A long name fills the record's Question field too: what is kept covers both fields.
    const std::size_t width = QaRecord::kTopicWidth + QaRecord::kTextWidth;
    // One slot of width bytes per row, row n at n * width. All slots are filled before the first
    // write, so a failed read leaves the file untouched.
    QByteArray old(qsizetype(count * width), Qt::Uninitialized);
    for (int row = 0; row < count; ++row) {
        const ssize_t got = preadFull(io, fd, old.data() + row * width, width, offsetOf(row));
        // A short read sets no errno, so EIO is reported for it.
        if (got != ssize_t(width))
            return FileError::fromErrno(got < 0 ? errno : EIO, path).message();
    }

    int err = 0;
    int written = 0; // names whose write began
    // The increment also runs after a failed write, so a name that may be half written is counted:
    // if the third write fails, written ends at 3 and rows 0 to 2 are put back.
    for (; written < count && err == 0; ++written) {
        // value() gives an empty name where the list is shorter than count.
        const QByteArray bytes = topicNameFields(names.value(written));
        if (!pwriteAll(io, fd, bytes.constData(), std::size_t(bytes.size()), offsetOf(written)))
            err = errno;
    }
    // A failed sync also leads to the restore, then with written equal to count.
    if (err == 0 && io.fsync(fd) != 0)
        err = errno;
    if (err == 0)
        return {};

    bool restored = true;
    for (int row = 0; row < written && restored; ++row)
        restored = pwriteAll(io, fd, old.constData() + row * width, width, offsetOf(row));
    // The old names count as restored only once they are synced too.
    restored = restored && io.fsync(fd) == 0;
    // Built from err, the first failure, because the restore may have changed errno.
    FileError error = FileError::fromErrno(err, path);
    if (!restored)
        error.consequence = mayBeDamagedText(QStringLiteral("The names of topics %1 to %2")
                                                 .arg(firstTopic)
                                                 .arg(firstTopic + count - 1));
    return error.message();
}

} // namespace

QString writeTopicNames(const QString& path, int firstTopic, const QStringList& names, FileIo& io)
{
    // The names come in two pages of 20: topics 1 to 20 and 21 to 40.
    if (firstTopic != 1 && firstTopic != kRows + 1)
        return path + QStringLiteral(": topics are named from topic 1 or 21 only");
    return writeNames(path, firstTopic, kRows, names, io);
}

QString writeAllTopicNames(const QString& path, const QStringList& names, FileIo& io)
{
    return writeNames(path, 1, kTopicCount, names, io);
}

bool readTopicNames(const QString& path, int firstTopic, QStringList& names)
{
    QuestionFile file;
    if (!file.open(path, QuestionFile::Access::ReadOnly))
        return false;
    // Gathered apart, so the caller's list keeps its contents when the file cannot be opened.
    QStringList read;
    for (int row = 0; row < kRows; ++row)
        read.append(file.readTopicName(firstTopic + row));
    names = read;
    return true;
}

} // namespace tessaro
