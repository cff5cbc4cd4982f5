#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaro {

// What the folder, drive and file lists of the database windows show, as plain data.

// The chain of folders from "/" down to folder, one entry each ("/", "/home", "/home/ann").
QStringList folderChain(const QString& folder);

// Whether folder can be opened in a folder list; else why not, in words.
bool canOpenFolder(const QString& folder, QString* reason = nullptr);

// folder itself when it exists, else its nearest existing parent ("/" at worst).
QString nearestExistingFolder(const QString& folder);

// The subfolders of folder, sorted ignoring case. Folders whose names begin with a dot are
// left out unless one of keepVisible lies in or under them. Empty (with reason) when the
// folder cannot be read.
QStringList subfolders(const QString& folder, const QStringList& keepVisible,
                       QString* reason = nullptr);

// Regular files of folder whose names match TRX*.dat ignoring case, sorted ignoring case.
QStringList backupFiles(const QString& folder);

struct Volume {
    QString rootPath; // the mount point
    QString label;    // what the drive list shows
    bool removable{false};
};

// The volumes a person picks from, in the order shown: the root first, then a separate
// /home, then the mounts under /media, /run/media and /mnt. Pseudo file systems and the
// loop mounts of packages are left out.
struct MountedVolume {
    QString rootPath;
    QString fileSystemType;
    QString device;
    QString name;
};
QList<Volume> pickVolumes(const QList<MountedVolume>& mounted);

// Where the drive list's volumes come from; tests hand in temporary folders.
class VolumeSource
{
public:
    virtual ~VolumeSource() = default;
    virtual QList<Volume> volumes() = 0;
    static VolumeSource& system();
};

// The volume of that list that holds folder (the longest mount point above it); -1 if none.
int volumeOf(const QList<Volume>& volumes, const QString& folder);

} // namespace tessaro
