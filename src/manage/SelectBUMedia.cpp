#include "manage/SelectBUMedia.h"

#include "db/DatabaseFolder.h"
#include "manage/DatabaseJobs.h"
#include "manage/ListWidgets.h"
#include "manage/ManageMessages.h"
#include "platform/Dialogs.h"
#include "platform/FocusRing.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Placement.h"
#include "state/ProgramFiles.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace tessaro {

SelectBUMedia::SelectBUMedia(AppState& state, Dialogs& dialogs, VolumeSource& volumes, FileIo& io,
                             QSize mainWindowSize, QWidget* parent)
    : QDialog(parent), m_state{state}, m_dialogs{dialogs}, m_io{io}, m_mainSize{mainWindowSize}
{
    setObjectName(QStringLiteral("SelectBUMedia"));
    setWindowTitle(QStringLiteral("Form5"));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(twipsToPixels(4290), twipsToPixels(5340));

    m_label1 =
        new QLabel(QStringLiteral("The SELECTED database is: ") + m_state.selectedDatabaseName +
                       QStringLiteral(". If you want to select a different database to "
                                      "back up then go back by clicking on CANCEL."),
                   this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(twipsRect(240, 120, 3855, 735));
    m_label1->setWordWrap(true);
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label2 = new QLabel(QStringLiteral("You must DOUBLE--CLICK to SELECT the location for BACKUP "
                                         "then click on BACKUP"),
                          this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setGeometry(twipsRect(240, 960, 3855, 855));
    m_label2->setWordWrap(true);
    m_label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* label6 = new QLabel(QStringLiteral("Drives:"), this);
    label6->setObjectName(QStringLiteral("Label6"));
    label6->setGeometry(twipsRect(240, 1920, 855, 255));
    m_drives = new DriveList(volumes, this);
    m_drives->setObjectName(QStringLiteral("Drive1"));
    m_drives->setAccessibleName(QStringLiteral("Drives"));
    m_drives->setGeometry(twipsRect(240, 2160, 3855, 315));
    auto* label5 = new QLabel(QStringLiteral("Folders:"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    label5->setGeometry(twipsRect(240, 2520, 1335, 375));
    m_dirs = new FolderList(dialogs, this);
    m_dirs->setObjectName(QStringLiteral("Dir1"));
    m_dirs->setAccessibleName(QStringLiteral("Folders"));
    m_dirs->setGeometry(twipsRect(360, 2760, 3855, 1890));
    m_dirs->setKeepVisible({m_state.programFolder, m_state.selectedDatabasePath});
    m_dirs->setEnterOpensHighlight(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Command1"));
    cancel->setGeometry(twipsRect(360, 4800, 1695, 495));
    auto* start = new QPushButton(QStringLiteral("BACKUP FILE"), this);
    start->setObjectName(QStringLiteral("Command2"));
    start->setGeometry(twipsRect(2160, 4800, 1935, 495));
    // Enter backs up into the open folder, whatever has the focus but Cancel itself, and but
    // a folder list whose highlight is on another folder (Enter opens that one).
    start->setDefault(true);
    // "Folders:" stands clear of the focus rings of the lists above and below it; the list
    // and the buttons move down as far as that needs.
    const int ring = FocusRing::kWidth + 1;
    label5->setGeometry(label5->x(), m_drives->geometry().bottom() + 1 + ring, label5->width(),
                        label5->sizeHint().height());
    const int push = std::max(0, label5->geometry().bottom() + 1 + ring - m_dirs->y());
    for (QWidget* w : std::initializer_list<QWidget*>{m_dirs, cancel, start})
        w->move(w->x(), w->y() + push);
    m_designHeight = twipsToPixels(5340) + push;
    setFixedSize(width(), m_designHeight);
    m_below = {label6, m_drives, label5, m_dirs, cancel, start};
    for (QWidget* w : m_below)
        m_belowTops << w->y();
    fitLabels();

    // The list opens on the program folder; that first opening is no change of the person's.
    if (canOpenFolder(m_state.programFolder))
        m_dirs->open(m_state.programFolder);
    m_drives->noteFolder(m_dirs->openFolder());

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(start, &QPushButton::clicked, this, &SelectBUMedia::backup);
    const auto showTarget = [this](const QString& folder) {
        m_drives->noteFolder(folder);
        m_label2->setText(manage::backupTarget(folder, suggestedFolder()));
        fitLabels();
    };
    connect(m_dirs, &FolderList::folderChanged, this, showTarget);
    connect(m_dirs, &FolderList::folderLost, this, showTarget);
    connect(m_drives, &DriveList::driveChosen, this, [this](const QString& folder) {
        if (canOpenFolder(folder))
            m_dirs->open(folder);
        else
            m_dialogs.notice(QString(), manage::kNoDisk);
    });
}

void SelectBUMedia::fitLabels()
{
    // Each label keeps its design top unless the one above needs the room; when their texts
    // need more room than there is above the drive list, everything below moves down and the
    // window grows, so no line is cut.
    const int width = m_label1->width();
    m_label1->resize(width, std::max(twipsToPixels(735), m_label1->heightForWidth(width)));
    const int top =
        std::max(twipsToPixels(960), m_label1->geometry().bottom() + 1 + twipsToPixels(105));
    const int needed = m_label2->heightForWidth(m_label2->width());
    m_label2->setGeometry(m_label2->x(), top, m_label2->width(),
                          std::max(twipsToPixels(855), needed));
    const int extra = std::max(0, top + needed - (twipsToPixels(1920) - twipsToPixels(60)));
    for (int i = 0; i < m_below.size(); ++i)
        m_below[i]->move(m_below[i]->x(), m_belowTops[i] + extra);
    setFixedSize(twipsToPixels(4290), m_designHeight + extra);
}

QString SelectBUMedia::suggestedFolder() const
{
    // The first removable volume in the list's order wins. In this class the result goes into
    // Label2 and the notices; it does not change where backup() writes.
    for (const Volume& v : m_drives->volumes()) {
        if (v.removable)
            return v.rootPath;
    }
    return QDir::homePath();
}

void SelectBUMedia::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeOnScreen(this, m_mainSize);
    // The note comes before the person can do anything in the window, once the window manager
    // has made the window active: a box opened before that races the window manager, whose
    // focus-in for the window is then passed to the box and lost as the box goes, leaving the
    // window with the keyboard but not active. A window manager that activates nothing gets
    // the note after half a second.
    if (!m_greeted) {
        if (isActiveWindow())
            QTimer::singleShot(0, this, [this] { greet(); });
        QTimer::singleShot(500, this, [this] { greet(); });
    }
}

bool SelectBUMedia::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && !m_greeted)
        QTimer::singleShot(0, this, [this] { greet(); });
    return QDialog::event(e);
}

void SelectBUMedia::greet()
{
    if (m_greeted || !isVisible())
        return;
    m_greeted = true;
    m_dialogs.notice(manage::kCompatibilityTitle, manage::kCompatibility);
}

bool SelectBUMedia::mayReplace(const QString& target)
{
    // True means that the copy may go on. exists() follows links, so without the separate link
    // test a link to an existing file would bring up the question.
    const QFileInfo old(target);
    // A link is never written through; the copy refuses it and says so.
    if (old.isSymLink() || !old.exists())
        return true;
    // Backups are named after the last 9 characters of a database's name, so this may be the
    // backup of another database whose name ends alike.
    const QString text =
        QStringLiteral("This folder already holds a backup file of that name:\n") + target +
        QStringLiteral("\n\n") + QString::number(old.size()) + QStringLiteral(" bytes, saved ") +
        old.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
        QStringLiteral(".\n\nIt may be the backup of another database whose name ends the same "
                       "way.\n\nReplace it with the backup of ") +
        m_state.selectedDatabaseName + QStringLiteral("?");
    return m_dialogs.askYesNo(QString(), text, MsgAnswer::No);
}

void SelectBUMedia::backup()
{
    const QString folder = m_dirs->openFolder();
    if (folder.isEmpty()) {
        m_dialogs.warning(QString(), QStringLiteral("Nothing was backed up: no folder is open in "
                                                    "the Folders list.\n\nChoose a drive, then "
                                                    "DOUBLE-Click the folder to back up to."));
        return;
    }
    const QString target = folder + QLatin1Char('/') + backupFileName(m_state.selectedDatabaseName);
    if (!mayReplace(target)) {
        // Two presses of Enter end here: the person must not take the old file for a new one.
        m_dialogs.notice(QString(), manage::backupDeclined(target));
        return;
    }

    // Recorded again before the copy; a failure here does not stop the backup.
    ProgramFiles(m_state.programFolder, m_io).saveSelectedDatabase(m_state.selectedDatabasePath);

    int retries = 0;
    for (;;) {
        CopyResult copy;
        {
            LongWork progress(this, QStringLiteral("Backing up ") + m_state.selectedDatabaseName +
                                        QStringLiteral("..."));
            progress.showAtOnceAbove(kCopySlice);
            const QString source = questionFileOf(m_state.selectedDatabasePath);
            const QString name = m_state.selectedDatabaseName;
            copy = runWith(&progress, [&](ProgressSink* sink) {
                return backupDatabase(source, folder, name, m_io, sink);
            });
        }
        if (copy.done()) {
            manage::warnIfNotConfirmed(m_dialogs, copy.error);
            m_dialogs.notice(manage::kBackRestoreTitle, manage::kBackupComplete);
            accept();
            return;
        }
        if (copy.cancelled()) {
            m_dialogs.notice(QString(), manage::kBackupCancelled);
            return;
        }
        switch (copy.status) {
        case CopyStatus::None: // only a copy that did not fail
            return;
        case CopyStatus::SourceFailed:
        case CopyStatus::TargetRefused:
        case CopyStatus::Mismatch:
            m_dialogs.warning(QString(), QStringLiteral("Nothing was backed up.\n\n") +
                                             manage::copyFailure(copy));
            return;
        case CopyStatus::TargetFailed:
            break;
        }
        switch (targetErrorKind(copy.error)) {
        case FileErrorKind::DiskFull:
            if (m_dialogs.message({QString(), manage::kMediaFull, MsgIcon::Warning,
                                   MsgButtons::OkCancel, MsgAnswer::Ok}) == MsgAnswer::Ok)
                continue;
            return;
        case FileErrorKind::PathNotFound:
        case FileErrorKind::DiskNotReady:
            m_dialogs.notice(QString(), manage::noDiskPath(suggestedFolder()));
            if (++retries > 1) {
                reject();
                return;
            }
            continue;
        case FileErrorKind::AccessError:
            m_dialogs.notice(QString(), manage::noDiskAccess(suggestedFolder()));
            return;
        default:
            m_dialogs.warning(QString(), QStringLiteral("Nothing was backed up.\n\n") +
                                             manage::copyFailure(copy));
            return;
        }
    }
}

} // namespace tessaro
