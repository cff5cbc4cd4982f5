#include "db/TopicNames.h"

#include "db/Codepage.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

namespace {

constexpr int kRows = 20;

// Closes the descriptor on every way out.
struct Fd {
    int fd{-1};
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString storedTopicName(const QString& name)
{
    return fromCp1252(
        encodeField(name.normalized(QString::NormalizationForm_C), QaRecord::kTopicWidth));
}

QString writeTopicNames(const QString& path, int firstTopic, const QStringList& names, FileIo& io)
{
    Fd file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0)
        return FileError::fromErrno(errno, path).message();

    struct stat st = {};
    if (::fstat(file.fd, &st) != 0)
        return FileError::fromErrno(errno, path).message();
    if (st.st_size < kTopicRecords * QaRecord::kSize)
        return path + QStringLiteral(": the file holds fewer than 40 whole records, so it is not "
                                     "a complete question file");

    for (int row = 0; row < kRows; ++row) {
        const QByteArray bytes = encodeField(
            names.value(row).normalized(QString::NormalizationForm_C), QaRecord::kTopicWidth);
        const off_t offset = recordOffset(topicRecordNumber(firstTopic + row));
        ssize_t put;
        do {
            put = io.pwrite(file.fd, bytes.constData(), std::size_t(bytes.size()), offset);
        } while (put < 0 && errno == EINTR);
        if (put != bytes.size())
            return FileError::fromErrno(put < 0 ? errno : ENOSPC, path).message();
    }
    if (io.fsync(file.fd) != 0)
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
