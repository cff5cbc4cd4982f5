#include "db/DatabaseFolder.h"

#include "db/DurableFile.h"
#include "db/FileNameCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro {

QString questionFileOf(const QString& folder)
{
    return questionFilePath(folder);
}

bool isNameCharAllowed(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
           u == '[' || u == ']' || u == '^' || u == '_' || u == '`';
}

NameCheck checkNewName(const QString& name)
{
    if (name.isEmpty())
        return NameCheck::Empty;
    for (QChar c : name) {
        if (!isNameCharAllowed(c))
            return NameCheck::RefusedCharacter;
    }
    return name.size() > kMaxNewNameLength ? NameCheck::TooLong : NameCheck::Ok;
}

QString findEntryIgnoringCase(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return {};
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).exists() || QFileInfo(dir.filePath(name)).isSymLink())
        return name;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

QString backupFileName(const QString& databaseName)
{
    return QStringLiteral("TRX") + databaseName + QStringLiteral(".dat");
}

QString databaseNameFromBackup(const QString& fileName)
{
    if (fileName.size() <= 7)
        return {};
    return fileName.mid(3, fileName.size() - 7);
}

QString questionCountText(qint64 fileLength)
{
    const double count = double(fileLength) / 5670.0 - 40.0;
    const double magnitude = std::fabs(count);
    // Decimals enough for 15 significant digits in all.
    int decimals = 14;
    if (magnitude >= 1.0)
        decimals = 15 - (int(std::floor(std::log10(magnitude))) + 1);
    else if (magnitude > 0.0)
        decimals = 15 - int(std::floor(std::log10(magnitude))) - 1;
    decimals = std::max(0, decimals);
    QString digits = QString::number(magnitude, 'f', decimals);
    if (digits.contains(QLatin1Char('.'))) {
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        if (digits.endsWith(QLatin1Char('.')))
            digits.chop(1);
    }
    const bool negative = count < 0 && digits != QLatin1String("0");
    return QStringLiteral("(") + (negative ? QLatin1Char('-') : QLatin1Char(' ')) + digits +
           QStringLiteral(" questions )");
}

FileError writeFileDurably(const QString& path, const QByteArray& bytes, FileIo& io)
{
    const QString folder = QFileInfo(path).absolutePath();
    QByteArray work;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        work = QFile::encodeName(
            QStringLiteral("%1/.%2.%3.part")
                .arg(folder, QFileInfo(path).fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = io.open(work.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return FileError::fromErrno(errno, path);
    auto fail = [&](int err, bool open) {
        if (open)
            ::close(fd);
        ::unlink(work.constData());
        return FileError::fromErrno(err, path);
    };
    if (!writeAll(io, fd, bytes.constData(), std::size_t(bytes.size())))
        return fail(errno, true);
    if (io.fsync(fd) != 0)
        return fail(errno, true);
    if (io.close(fd) != 0)
        return fail(errno, false);
    if (io.rename(work.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno, false);
    if (!syncFolder(folder))
        return FileError::fromErrno(errno, folder);
    return {};
}

FileError writePathInf(const QString& programFolder, const QString& databaseFolder, FileIo& io)
{
    return writeFileDurably(programFolder + QStringLiteral("/path.inf"),
                            databaseFolder.toUtf8() + "\r\n", io);
}

} // namespace tessaro
