#include "platform/Paths.h"

#include "base/FileNameCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace tessaro {
namespace {

// A portable folder: writable, not a system folder (where root could write too), and holding
// what is delivered with the program or the first-run marker. A writable bin/ of an installed
// copy holds neither and is no program folder.
bool isPortableFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    bool delivered = false;
    for (const char* name : {"Trxw10.cmp", "datafile.exp", "firsttim.tgl"})
        delivered = delivered || QFileInfo::exists(findFileNoCase(clean, QLatin1String(name)));
    if (!delivered)
        return false;
    for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/opt", "/snap"}) {
        const QString s = QLatin1String(system);
        if (clean == s || clean.startsWith(s + QLatin1Char('/')))
            return false;
    }
    QTemporaryFile probe(clean + QStringLiteral("/.tessaro-XXXXXX")); // created exclusively
    return probe.open();
}

QString deliveredFolder(const QString& executableFolder)
{
    const QString share = QDir(executableFolder).filePath(QStringLiteral("../share/tessaro"));
    if (QFileInfo::exists(share + QStringLiteral("/Trxw10.cmp")))
        return QDir::cleanPath(share);
    return executableFolder;
}

// The files delivered with the program, copied into a new per-user program folder.
void seedFrom(const QString& from, const QString& to)
{
    QDir().mkpath(to + QStringLiteral("/help"));
    for (const char* name : {"datafile.exp", "Trxw10.cmp", "datafil.cmp", "trxw10a.rle"})
        QFile::copy(from + QLatin1Char('/') + QLatin1String(name),
                    to + QLatin1Char('/') + QLatin1String(name));
    for (const QFileInfo& file : QDir(from + QStringLiteral("/help")).entryInfoList(QDir::Files))
        QFile::copy(file.filePath(), to + QStringLiteral("/help/") + file.fileName());
    QFile marker(to + QStringLiteral("/firsttim.tgl"));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}

} // namespace

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString perUserProgramFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString resolveProgramFolder(const QString& executableFolder)
{
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    if (isPortableFolder(executableFolder))
        return QDir::cleanPath(executableFolder);
    const QString data = perUserProgramFolder();
    const QString delivered = deliveredFolder(executableFolder);
    if (!QFileInfo::exists(data + QStringLiteral("/datafile.exp")) &&
        QFileInfo::exists(delivered + QStringLiteral("/Trxw10.cmp")))
        seedFrom(delivered, data);
    return QDir::cleanPath(data);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace tessaro
