/*
 * Finds a file by exact name first and only then by listing the folder and comparing names without
 * regard to case.
 */
#include "base/FileNameCase.h"

#include <QDir>
#include <QFileInfo>

namespace tessaro {

QString findFileNoCase(const QString& folder, const QString& name)
{
    const QString asked = folder + QLatin1Char('/') + name;
    // An empty folder is not searched: QDir would take the empty path for the current directory.
    if (folder.isEmpty() || QFileInfo(asked).isFile())
        return asked;
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return asked;
}

QString questionFilePath(const QString& databaseFolder)
{
    return findFileNoCase(databaseFolder, QStringLiteral("datafile.dat"));
}

} // namespace tessaro
