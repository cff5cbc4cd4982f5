// SelectBUMedia: the backup window, which copies the selected database's question file.
#pragma once

#include "state/AppState.h"

#include <QDialog>

class QLabel;

namespace tessaro {

class Dialogs;
class DriveList;
class FileIo;
class FolderList;
class VolumeSource;

// The backup window: copies the selected database's question file into a folder the person
// picks, as TRX + name + .dat. Created for one opening.
class SelectBUMedia : public QDialog
{
    Q_OBJECT
public:
    SelectBUMedia(AppState& state, Dialogs& dialogs, VolumeSource& volumes, FileIo& io,
                  QSize mainWindowSize, QWidget* parent = nullptr);

    // Command2, "BACKUP FILE".
    void backup();
    FolderList* folderList() const { return m_dirs; }
    DriveList* driveList() const { return m_drives; }
    // The top folder a backup is best put in: the first removable drive's, else home.
    QString suggestedFolder() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Asks before an existing backup file is replaced; No is the default.
    bool mayReplace(const QString& target);
    void fitLabels();

    AppState& m_state;
    Dialogs& m_dialogs;
    FileIo& m_io;
    QSize m_mainSize;
    void greet();
    bool m_greeted{false};
    QLabel* m_label1{};
    QLabel* m_label2{};
    int m_designHeight{}; // with the room "Folders:" needs
    FolderList* m_dirs{};
    DriveList* m_drives{};
    QList<QWidget*> m_below; // the controls under Label2, with their design tops
    QList<int> m_belowTops;
};

} // namespace tessaro
