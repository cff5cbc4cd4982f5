#pragma once

#include "manage/FolderLists.h"

#include <QComboBox>
#include <QHash>
#include <QListWidget>

namespace tessaro {

class Dialogs;

// The folder list: the chain from "/" down to the open folder, then the open folder's
// subfolders. A click moves the highlight; a double-click (or Space) opens the line.
class FolderList : public QListWidget
{
    Q_OBJECT
public:
    FolderList(Dialogs& dialogs, QWidget* parent = nullptr);

    // Dot-folders on the way to these stay visible.
    void setKeepVisible(const QStringList& paths) { m_keepVisible = paths; }
    const QString& openFolder() const { return m_open; }
    // Opens folder and reports the change. A folder that cannot be opened is not: a warning
    // names it and why, and the list is read again where it stands.
    bool open(const QString& folder);
    // Reads the open folder's subfolders again; climbs to the nearest existing parent when
    // the open folder has gone, and reports that as folderLost.
    void refresh();
    // The folder on a line (for tests and the windows).
    QString folderAt(int row) const { return m_paths.value(row); }
    int rowOf(const QString& folder) const { return m_paths.indexOf(folder); }
    void openRow(int row);
    // With this on, Enter on a line other than the open folder opens that line, as Space does;
    // Enter on the open folder is left to the window (its default button).
    void setEnterOpensHighlight(bool on) { m_enterOpens = on; }

signals:
    // The open folder changed because a folder was opened (by a double-click, a key, a drive
    // or the program).
    void folderChanged(const QString& folder);
    // The open folder has gone and the list now stands on folder, its nearest surviving
    // parent. Nobody chose that folder.
    void folderLost(const QString& folder);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void fill();

    Dialogs& m_dialogs;
    QString m_open;
    QStringList m_paths;
    QStringList m_keepVisible;
    bool m_enterOpens{false};
};

// The drive list: re-read whenever it opens; remembers the folder last opened on each drive.
class DriveList : public QComboBox
{
    Q_OBJECT
public:
    DriveList(VolumeSource& source, QWidget* parent = nullptr);

    void reload();
    // Shows the drive that holds folder and remembers folder as that drive's current one.
    void noteFolder(const QString& folder);
    // What picking line index does.
    void choose(int index);
    // The folder last opened on the drive of that line, else its mount point.
    QString currentFolderOf(int index) const;
    const QList<Volume>& volumes() const { return m_volumes; }

signals:
    void driveChosen(const QString& folder);

protected:
    void showPopup() override;

private:
    VolumeSource& m_source;
    QList<Volume> m_volumes;
    QHash<QString, QString> m_current; // mount point -> folder
    QString m_shownFolder;
};

// The file list of backup files (TRX*.dat) in one folder; a click selects one, and so does the
// keyboard: the line it stands on is the selected one.
class FileList : public QListWidget
{
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);
    void setFolder(const QString& folder);
    const QString& folder() const { return m_folder; }
    // Empty while nothing is selected.
    QString selectedFileName() const;

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    QString m_folder;
};

} // namespace tessaro
