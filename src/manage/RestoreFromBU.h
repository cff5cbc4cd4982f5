// RestoreFromBU: the restore window, which makes a new database from a backup file.
#pragma once

#include "state/AppState.h"

#include <QDialog>

#include <functional>

namespace tessaro {

class Dialogs;
class DriveList;
class FileIo;
class FileList;
class FolderList;
class VolumeSource;

// The restore window: makes a new database in the program folder from a backup file.
// Never overwrites; a name that is taken asks for another.
class RestoreFromBU : public QDialog
{
    Q_OBJECT
public:
    RestoreFromBU(AppState& state, Dialogs& dialogs, VolumeSource& volumes, FileIo& io,
                  QSize mainWindowSize, QWidget* parent = nullptr);

    // Asks for a new name (the name-entry window); empty when none is given.
    std::function<QString()> askName;

    // RestoreFile, "RESTORE FILE".
    void restore();
    FolderList* folderList() const { return m_dirs; }
    DriveList* driveList() const { return m_drives; }
    FileList* fileList() const { return m_files; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    AppState& m_state;
    Dialogs& m_dialogs;
    FileIo& m_io;
    QSize m_mainSize;
    FolderList* m_dirs{};
    DriveList* m_drives{};
    FileList* m_files{};
};

} // namespace tessaro
