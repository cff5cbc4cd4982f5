/*
 * Checks names typed for a database, finds an existing folder entry whatever its case, converts
 * between a database name and its backup file name, and turns a file length into the question
 * count shown. The functions share no state and can be called in any order; only the entry search
 * reads the disk here.
 */
#include "db/DatabaseFolder.h"

#include "base/AtomicFile.h"
#include "base/FileNameCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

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

// Characters are checked before length, so a name that is both too long and holds a dot gives
// RefusedCharacter.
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
    // An exact match wins over entries differing only in case. exists() follows links, so
    // isSymLink() is what finds a dangling one.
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
    // Cuts by length alone without comparing prefix or ending: "TRXAB.dat" has 9 characters, so 2
    // are kept from index 3, "AB".
    if (fileName.size() <= 7)
        return {};
    return fileName.mid(3, fileName.size() - 7);
}

QString questionCountText(qint64 fileLength)
{
    // A length of 232470 gives 41 - 40, shown as "( 1 questions )"; a length of 0 gives "(-40
    // questions )".
    const double count = double(fileLength) / 5670.0 - 40.0;
    const double magnitude = std::fabs(count);
    // Decimals enough for 15 significant digits in all.
    int decimals = 14;
    if (magnitude >= 1.0)
        decimals = 15 - (int(std::floor(std::log10(magnitude))) + 1);
    else if (magnitude > 0.0)
        decimals = 15 - int(std::floor(std::log10(magnitude))) - 1;
    // From 10^15 on, the whole part alone has 16 digits and decimals would be -1.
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

} // namespace tessaro
