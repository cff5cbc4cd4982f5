// FileForm: the database screen, to select, create, download, back up and restore databases.
#pragma once

#include "state/AppState.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace tessaro {

class ActivationWatch;
class ElidingLabel;
class Dialogs;
class DriveList;
class FileIo;
class FolderList;
class VolumeSource;

// The database screen: selects the database every other window works on, counts its
// questions, and starts creation, backup and restore. Created once, then only hidden.
class FileForm : public QDialog
{
    Q_OBJECT
public:
    FileForm(AppState& state, Dialogs& dialogs, QWidget* parent = nullptr);
    FileForm(AppState& state, Dialogs& dialogs, VolumeSource& volumes, FileIo& io,
             QWidget* parent = nullptr);

    // Shows the internet services window; false when the program is ending meanwhile.
    // Command1 does nothing while this is unset.
    std::function<bool()> internetServices;
    // Asks for a database name; the name-entry window unless a test answers.
    std::function<QString()> askName;

    void runActivation();
    // The selection step on the folder list's open folder.
    void runSelection();
    void createDatabase();
    void backup();
    void restore();
    void openInternetServices();

    FolderList* folderList() const { return m_dirs; }
    DriveList* driveList() const { return m_drives; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    void folderChanged(const QString& folder);
    void driveChosen(const QString& folder);
    void setButtonsEnabled(bool on);
    void setCurrentDir(const QString& text);
    void countQuestions(qint64 length);
    QString nameFromPerson();
    void takeFocusBack();
    QStringList keepVisible() const;

    AppState& m_state;
    Dialogs& m_dialogs;
    VolumeSource& m_volumes;
    FileIo& m_io;
    ActivationWatch* m_activation{};
    bool m_loaded{false};
    bool m_ignoreFolderChange{false};
    ElidingLabel* m_currentDir{};
    QLabel* m_count{};
    QLabel* m_help{};
    QLabel* m_label1{};
    QLabel* m_label5{};
    QLabel* m_directories{};
    QLabel* m_label2{};
    FolderList* m_dirs{};
    DriveList* m_drives{};
    QPushButton* m_ok{};
    QPushButton* m_new{};
    QPushButton* m_backup{};
    QPushButton* m_restore{};
};

} // namespace tessaro
