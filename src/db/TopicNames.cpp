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
    const QByteArray fields = topicNameFields(name).leftJustified(
        QaRecord::kTopicWidth + QaRecord::kTextWidth, ' ');
    return paddedTopicName(topicNameFromFields(fields.constData()));
}

QString writeTopicNames(const QString& path, int firstTopic, const QStringList& names, FileIo& io)
{
    // The names come in two pages of 20: topics 1 to 20 and 21 to 40.
    if (firstTopic != 1 && firstTopic != kRows + 1)
        return path + QStringLiteral(": topics are named from topic 1 or 21 only");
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

    for (int row = 0; row < kRows; ++row) {
        const QByteArray bytes = topicNameFields(names.value(row));
        const off_t offset = recordOffset(topicRecordNumber(firstTopic + row));
        if (!pwriteAll(io, fd, bytes.constData(), std::size_t(bytes.size()), offset))
            return FileError::fromErrno(errno, path).message();
    }
    if (io.fsync(fd) != 0)
        return FileError::fromErrno(errno, path).message();
    return {};
}

bool readTopicNames(const QString& path, int firstTopic, QStringList& names)
{
    QuestionFile file;
    if (!file.open(path, QuestionFile::Access::ReadOnly))
        return false;
    QStringList read;
    for (int row = 0; row < kRows; ++row)
        read.append(file.readTopicName(firstTopic + row));
    names = read;
    return true;
}

} // namespace tessaro
