/*
 * Turns paths, directory contents and mounted file systems into plain, sorted lists, and keeps no
 * state about what is open. The isUnder test is the common ground: it decides which dot-folders
 * stay visible, which mounts count as removable and which volume holds a folder. Mount data flows
 * from VolumeSource::volumes through pickVolumes, and the resulting list is what volumeOf
 * searches. Folder reading goes through canOpenFolder first, so an unreadable folder can be told
 * from an empty one.
 */
#include "manage/FolderLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace tessaro {
namespace {

bool isUnder(const QString& path, const QString& folder)
{
    // The root needs its own case: adding a slash to it would give "//", which no clean path
    // starts with.
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps the match on whole names, so "/media2" is not under "/media".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

void sortIgnoringCase(QStringList& list)
{
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case compare equal at first; the exact comparison then gives
        // them a fixed order, which std::sort alone does not promise.
        return c != 0 ? c < 0 : a < b;
    });
}

} // namespace

QStringList folderChain(const QString& folder)
{
    QStringList chain{QStringLiteral("/")};
    // Cleaning folds doubled slashes and ".." first, so each part is a real step down. For "/"
    // there are no parts and the chain is just the root.
    const QString clean = QDir::cleanPath(folder);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        chain << path;
    }
    return chain;
}

bool canOpenFolder(const QString& folder, QString* reason)
{
    const QFileInfo info(folder);
    if (!info.exists()) {
        if (reason)
            *reason = QStringLiteral("The folder no longer exists.");
        return false;
    }
    if (!info.isDir()) {
        if (reason)
            *reason = QStringLiteral("It is not a folder.");
        return false;
    }
    // Existing is not enough, since reading a folder needs permission too. Opening it for real
    // finds that out and leaves the cause in errno.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.');
        return false;
    }
    ::closedir(dir);
    return true;
}

QString nearestExistingFolder(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    // A file counts as missing here, so its parent is taken. With "/home/ann" present,
    // "/home/ann/gone/x" climbs twice and stops there. Only existence is tested, so the result may
    // still be unreadable.
    while (!path.isEmpty() && path != QLatin1String("/") && !QFileInfo(path).isDir())
        path = QFileInfo(path).path();
    // Empty and relative paths end at the root, so callers get an absolute path.
    return path.isEmpty() || !path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : path;
}

QStringList subfolders(const QString& folder, const QStringList& keepVisible, QString* reason)
{
    if (!canOpenFolder(folder, reason))
        return {};
    const QDir dir(folder);
    QStringList out;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.'))) {
            const QString path = entry.absoluteFilePath();
            const bool leads =
                std::any_of(keepVisible.begin(), keepVisible.end(), [&](const QString& keep) {
                    // With "/home/ann/.trx/db" to be kept, listing "/home/ann" keeps ".trx"
                    // because the wanted path lies under it, while other dot-folders drop out.
                    return !keep.isEmpty() && isUnder(QDir::cleanPath(keep), path);
                });
            if (!leads)
                continue;
        }
        out << name;
    }
    sortIgnoringCase(out);
    return out;
}

QStringList backupFiles(const QString& folder)
{
    const QDir dir(folder);
    QStringList out;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Seven is the length of "TRX" plus ".dat", so "TRX.dat" is the shortest name accepted.
        if (!entry.isFile() || name.size() < 7)
            continue;
        if (name.startsWith(QLatin1String("TRX"), Qt::CaseInsensitive) &&
            name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
            out << name;
    }
    sortIgnoringCase(out);
    return out;
}

QList<Volume> pickVolumes(const QList<MountedVolume>& mounted)
{
    static const QStringList pseudo{
        QStringLiteral("proc"),       QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),     QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"),     QStringLiteral("tracefs"),
        QStringLiteral("configfs"),   QStringLiteral("fusectl"),     QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),  QStringLiteral("pstore"),      QStringLiteral("bpf"),
        QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("squashfs"),
        QStringLiteral("overlay"),    QStringLiteral("nsfs"),        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("fuse.portal"), QStringLiteral("ramfs"),
    };
    QList<Volume> root;
    QList<Volume> home;
    QList<Volume> removable;
    QStringList seen;
    for (const MountedVolume& m : mounted) {
        const QString path = QDir::cleanPath(m.rootPath);
        if (seen.contains(path) || pseudo.contains(m.fileSystemType))
            continue;
        // Loop devices stay only where people mount disk images themselves; elsewhere they are
        // left out.
        if (m.device.startsWith(QLatin1String("/dev/loop")) && !path.startsWith("/media") &&
            !path.startsWith("/run/media") && !path.startsWith("/mnt"))
            continue;
        if (path == QLatin1String("/")) {
            root << Volume{path, QStringLiteral("/"), false};
        } else if (path == QLatin1String("/home")) {
            home << Volume{path, path, false};
        } else if (isUnder(path, QStringLiteral("/media")) ||
                   isUnder(path, QStringLiteral("/run/media")) ||
                   isUnder(path, QStringLiteral("/mnt"))) {
            if (path == QLatin1String("/media") || path == QLatin1String("/run/media") ||
                path == QLatin1String("/mnt")) {
                // A tmpfs on one of these three top folders is only a holder for mount points. One
                // mounted deeper down is still listed.
                if (m.fileSystemType == QLatin1String("tmpfs"))
                    continue;
            }
            QString label = path;
            // The volume name is added only when it tells more than the path: "/mnt/usb" named
            // "Backup" shows as "/mnt/usb  [Backup]", but "/media/ann/Backup" stays as it is.
            if (!m.name.isEmpty() && m.name != QFileInfo(path).fileName())
                label += QStringLiteral("  [") + m.name + QLatin1Char(']');
            removable << Volume{path, label, true};
        } else {
            continue;
        }
        // A path is marked only once accepted, so a skipped autofs entry does not hide a real file
        // system listed later at the same mount point.
        seen << path;
    }
    return root + home + removable;
}

namespace {

class SystemVolumes : public VolumeSource
{
public:
    QList<Volume> volumes() override
    {
        QList<MountedVolume> mounted;
        for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
            mounted << MountedVolume{s.rootPath(), QString::fromLatin1(s.fileSystemType()),
                                     QString::fromLocal8Bit(s.device()), s.name()};
        }
        QList<Volume> list = pickVolumes(mounted);
        // The root can be filtered out, for instance when it is an overlay. Putting it back first
        // means an absolute folder always has a volume to belong to.
        if (list.isEmpty() || list.first().rootPath != QLatin1String("/"))
            list.prepend(Volume{QStringLiteral("/"), QStringLiteral("/"), false});
        return list;
    }
};

} // namespace

VolumeSource& VolumeSource::system()
{
    // Built on the first call and kept until the program ends, so widgets may hold the reference.
    static SystemVolumes source;
    return source;
}

int volumeOf(const QList<Volume>& volumes, const QString& folder)
{
    int best = -1;
    qsizetype bestLength = -1;
    const QString path = QDir::cleanPath(folder);
    for (int i = 0; i < volumes.size(); ++i) {
        const QString root = QDir::cleanPath(volumes[i].rootPath);
        // For "/home/ann" both "/" and "/home" match, and the longer "/home" wins. Of two equal
        // mount points the first stays.
        if (isUnder(path, root) && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}

} // namespace tessaro
