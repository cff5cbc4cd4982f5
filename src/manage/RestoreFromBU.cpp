/*
 * Lets the person go from a drive to a folder to a backup file, and makes a new database from that
 * file in the program folder. A chosen drive opens its folder in the folder list, whose signals
 * pass each folder on to the file list and back to the drive list. restore() takes its source from
 * the file list, runs the job under a LongWork and sorts the result. Success closes the window, a
 * taken name or a drive that is not ready can start another round, and other failures leave the
 * window open.
 */
#include "manage/RestoreFromBU.h"

#include "db/DatabaseFolder.h"
#include "manage/DatabaseJobs.h"
#include "manage/ListWidgets.h"
#include "manage/ManageMessages.h"
#include "manage/inputname.h"
#include "platform/Dialogs.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Placement.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tessaro {
namespace {

// The size hint is measured in the font the label inherits from its parent, so the window's font
// must be set before the first label is made. A wrapped label keeps its rect as given, and its
// text has to fit there.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect rect,
                  bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrap);
    // The design widths fit a narrower font than this system's; a caption is never cut.
    if (!wrap)
        rect.setWidth(std::max(rect.width(), label->sizeHint().width()));
    label->setGeometry(rect);
    return label;
}

} // namespace

RestoreFromBU::RestoreFromBU(AppState& state, Dialogs& dialogs, VolumeSource& volumes, FileIo& io,
                             QSize mainWindowSize, QWidget* parent)
    : QDialog(parent), m_state{state}, m_dialogs{dialogs}, m_io{io}, m_mainSize{mainWindowSize}
{
    setObjectName(QStringLiteral("RestoreFromBU"));
    setWindowTitle(QStringLiteral("Select Backup File"));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    resize(twipsToPixels(4920), twipsToPixels(5880));

    makeLabel(this, "Label4",
              QStringLiteral("Select the file to restore.  It requires a QUICK double-click! Then "
                             "a single click on the to select it, then click on RESTORE FILE"),
              twipsRect(120, 120, 4245, 585), true);
    makeLabel(this, "Label1", QStringLiteral("Disks:"), twipsRect(120, 840, 615, 255));
    m_drives = new DriveList(volumes, this);
    m_drives->setObjectName(QStringLiteral("Drive1"));
    m_drives->setAccessibleName(QStringLiteral("Disks"));
    m_drives->setGeometry(twipsRect(120, 1080, 4455, 315));
    makeLabel(this, "Label2", QStringLiteral("Folders"), twipsRect(120, 1440, 615, 255));
    m_dirs = new FolderList(dialogs, this);
    m_dirs->setObjectName(QStringLiteral("Dir1"));
    m_dirs->setAccessibleName(QStringLiteral("Folders"));
    m_dirs->setGeometry(twipsRect(120, 1680, 4455, 1890));
    m_dirs->setKeepVisible({m_state.programFolder, m_state.selectedDatabasePath});
    m_dirs->setEnterOpensHighlight(true);
    makeLabel(this, "Label3", QStringLiteral("Files:"), twipsRect(120, 3600, 495, 255));
    m_files = new FileList(this);
    m_files->setObjectName(QStringLiteral("File1"));
    m_files->setAccessibleName(QStringLiteral("Files"));
    m_files->setGeometry(twipsRect(120, 3840, 4335, 1260));
    auto* close = new QPushButton(QStringLiteral("CLOSE"), this);
    close->setObjectName(QStringLiteral("EXIT"));
    close->setGeometry(twipsRect(240, 5160, 1815, 615));
    auto* start = new QPushButton(QStringLiteral("RESTORE FILE"), this);
    start->setObjectName(QStringLiteral("RestoreFile"));
    start->setGeometry(twipsRect(2400, 5160, 2055, 615));
    // Enter restores the file chosen, whatever has the focus but CLOSE itself.
    start->setDefault(true);

    // One handler serves a changed and a lost folder alike, so the drive and file lists follow the
    // folder list in both cases.
    const auto showFolder = [this](const QString& folder) {
        m_drives->noteFolder(folder);
        m_files->setFolder(folder);
    };
    connect(m_dirs, &FolderList::folderChanged, this, showFolder);
    connect(m_dirs, &FolderList::folderLost, this, showFolder);
    connect(m_drives, &DriveList::driveChosen, this, [this](const QString& folder) {
        if (canOpenFolder(folder))
            m_dirs->open(folder);
        else
            m_dialogs.notice(QString(), manage::kNoDisk);
    });
    // Opened after the connects above, so that a folderChanged from this first opening reaches the
    // drive and file lists too.
    if (canOpenFolder(m_state.programFolder))
        m_dirs->open(m_state.programFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(start, &QPushButton::clicked, this, &RestoreFromBU::restore);
}

void RestoreFromBU::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The size passed is the main window's, not this one's: on a 1920 x 1080 screen at 0,0 a main
    // window of 800 x 600 puts this window's corner at 560,240, where the centred main window
    // would have its own.
    placeOnScreen(this, m_mainSize);
}

void RestoreFromBU::restore()
{
    const QString fileName = m_files->selectedFileName();
    if (fileName.isEmpty()) {
        m_dialogs.notice(QString(), manage::kNoFileSelected);
        return;
    }
    const QString source = m_files->folder() + QLatin1Char('/') + fileName;
    // Only the first proposal comes from the file name; a name entered later replaces it, while
    // the source stays the same for every round.
    QString name = databaseNameFromBackup(fileName);
    // Counts only rounds that ended with a drive not ready. The first makes it 1 and tries again,
    // the second makes it 2 and gives up; asking for another name in between does not reset it.
    int retries = 0;
    for (;;) {
        JobResult result;
        {
            // The inner block ends the progress display before any message below is shown, and
            // each round gets a new one.
            LongWork progress(this,
                              QStringLiteral("Restoring ") + fileName + QStringLiteral("..."));
            progress.showAtOnceAbove(kCopySlice);
            const QString programFolder = m_state.programFolder;
            // The captures by reference hold because runWith hands back the result before the
            // block, and the locals in it, end.
            result = runWith(&progress, [&](ProgressSink* sink) {
                return restoreDatabase(programFolder, source, name, m_io, sink);
            });
        }
        if (result.done()) {
            manage::warnIfNotConfirmed(m_dialogs, result.copy.error);
            m_dialogs.notice(QString(), manage::kRestored);
            accept();
            return;
        }
        if (result.cancelled()) {
            m_dialogs.notice(QString(), manage::kRestoreCancelled);
            return;
        }
        // Set by the two cases that break out of the switch; the others return or start the next
        // round. In both switches, continue goes to the enclosing for loop.
        FileError failure;
        switch (result.outcome) {
        case JobOutcome::None: // only a job that did not fail
            return;
        case JobOutcome::NameTaken:
        case JobOutcome::TemplateMissing:
            m_dialogs.warning(QString(), manage::kRestoreNameTaken);
            // A caller can set askName to supply the name without the name-entry window. An empty
            // answer ends the restore with no further message and leaves this window open.
            name = askName ? askName() : inputname::ask(m_dialogs, this);
            if (name.isEmpty())
                return;
            continue;
        case JobOutcome::FolderRefused:
            failure = result.error;
            break;
        case JobOutcome::CopyFailed:
            // Only a failure on the target side goes on to the second switch, where the kind of
            // error decides whether another try makes sense. Other copy failures are reported here
            // and end the attempt.
            if (result.copy.status != CopyStatus::TargetFailed) {
                m_dialogs.warning(QString(), QStringLiteral("Nothing was restored.\n\n") +
                                                 manage::copyFailure(result.copy));
                return;
            }
            failure = result.copy.error;
            break;
        }
        switch (targetErrorKind(failure)) {
        case FileErrorKind::DiskFull:
            m_dialogs.notice(QString(), manage::kTargetFull);
            return;
        case FileErrorKind::DiskNotReady:
            m_dialogs.notice(QString(), manage::kNoDiskInDrive);
            if (++retries > 1)
                return;
            continue;
        default:
            // A refused folder has its error in result.error and not in the copy result, so its
            // text is put together here instead of by copyFailure.
            m_dialogs.warning(
                QString(),
                QStringLiteral("Nothing was restored.\n\n") +
                    (result.outcome == JobOutcome::FolderRefused
                         ? QStringLiteral("The folder for the database could not be created:\n") +
                               failure.what + QStringLiteral("\n\n") + manage::reasonOf(failure)
                         : manage::copyFailure(result.copy)));
            return;
        }
    }
}

} // namespace tessaro
