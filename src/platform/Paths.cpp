#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessaro {
namespace {

bool isWritableFolder(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/.tessaro-write-test"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

QString deliveredFolder(const QString& executableFolder)
{
    const QString share = QDir(executableFolder).filePath(QStringLiteral("../share/tessaro"));
    if (QFileInfo::exists(share + QStringLiteral("/Trxw10.cmp")))
        return QDir::cleanPath(share);
    return executableFolder;
}

void seedFrom(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.isExecutable())
            continue;
        QFile::copy(file.filePath(), QDir(to).filePath(file.fileName()));
    }
    QDir help(from + QStringLiteral("/help"));
    if (help.exists()) {
        QDir().mkpath(to + QStringLiteral("/help"));
        for (const QFileInfo& file : help.entryInfoList(QDir::Files))
            QFile::copy(file.filePath(), to + QStringLiteral("/help/") + file.fileName());
    }
    QFile marker(to + QStringLiteral("/firsttim.tgl"));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}

} // namespace

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString resolveProgramFolder(const QString& executableFolder)
{
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    if (isWritableFolder(executableFolder))
        return QDir::cleanPath(executableFolder);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QFileInfo::exists(data + QStringLiteral("/datafile.exp")))
        seedFrom(deliveredFolder(executableFolder), data);
    return QDir::cleanPath(data);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace tessaro
