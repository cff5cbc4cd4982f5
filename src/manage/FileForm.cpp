#include "manage/FileForm.h"

#include "db/DatabaseFolder.h"
#include "manage/DatabaseJobs.h"
#include "manage/ListWidgets.h"
#include "manage/ManageMessages.h"
#include "manage/RestoreFromBU.h"
#include "manage/SelectBUMedia.h"
#include "manage/inputname.h"
#include "platform/ActivationWatch.h"
#include "platform/CaptionButton.h"
#include "platform/Dialogs.h"
#include "platform/ElidingLabel.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Placement.h"
#include "state/ProgramFiles.h"
#include "state/Startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>

namespace tessaro {
namespace {

// The help texts go whole into m_help, which wraps but does not scroll, so a longer text must
// still fit its fixed rectangle. This one stands there from the first showing until eventFilter
// puts another in its place.
const QString kHelpLoad = QStringLiteral(
    "QUICK HELP!          On this screen you can do the following tasks:\n\n1) Select Databases "
    "to study, provided you have them installed.\n2) Download and install available databases "
    "from Parvane Software Website.\n3) Create New Database for which you may add your own "
    "Questions and Answers to study.\n4) Backup and Restore databases.\n\nMOVE THE MOUSE AROUND "
    "THE SCREEN FOR MORE HELP!");
const QString kHelpSelf = QStringLiteral(
    "QUICK HELP!          On this screen you can do the following tasks:\n\n1) Select Different "
    "Databases to study, provided you have them installed.\n2) Download and install available "
    "databases from Parvane Software Website.\n3) Create Databases for which you may add your "
    "own Questions and Answers to study.\n4) Backup and Restore databases.\n\nMOVE THE MOUSE "
    "AROUND THE SCREEN FOR MORE HELP!");
const QString kHelpButtons = QStringLiteral(
    "QUICK HELP!          The five gray Click-Buttons on this screen do the following, "
    "respectively:\n\n   -Return to Main Screen (The one with the picture on it.)\n   "
    "-Automatically download and install databases. View Parvane Software Website.\n   -Create "
    "New Databases to which you may add your own questions and answers for study.\n   -Backup "
    "the selected database.\n   -Restore previously backed up database.\n\nMOVE THE MOUSE "
    "AROUND THE SCREEN FOR MORE HELP!");
const QString kHelpFolders = QStringLiteral(
    "QUICK HELP!\n\nA QUICK DOUBLE-Click here will change the SELECTED DATABASE listed in BLUE at "
    "the Top-Left Corner of this Window.  All the various quizzing areas will then be associated "
    "with that database.\n\n(If after DOUBLE-Clicking on a database to select, the other "
    "databases disappear, then DOUBLE-Click on the folder right above the highlighted "
    "database.)");
const QString kHelpCurrent = QStringLiteral(
    "QUICK HELP!\n\nThis shows what the currently Selected Database is and the folder where it is "
    "located.\n\nTo change, DOUBLE-click on a database in the square folder box below.\n(Has "
    "white text with a black background.)");
const QString kHelpCount = QStringLiteral(
    "QUICK HELP!\n\nThis shows how many questions are in the database of the currently Selected "
    "Database.");
const QString kHelpLabel1 = QStringLiteral("DOUBLE-Click on a database below to select!");

// Label can be any class with QLabel's (text, parent) constructor, which is how the ElidingLabel
// is made too. The parent owns the result, so a caller may drop the pointer when the text never
// changes, as for Label3.
template <typename Label = QLabel>
Label* makeLabel(QWidget* parent, const char* name, const QString& text, QRect rect,
                 const char* colour)
{
    auto* label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    return label;
}

void whiteLine(QWidget* parent, QRect rect)
{
    auto* line = new QFrame(parent);
    line->setGeometry(rect);
    line->setStyleSheet(QStringLiteral("background: white; border: none;"));
}

// The picture on the return button: an arrow bending back to the left.
QIcon returnIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shaft runs down from (26, 6), bends round the corner at (26, 22) and ends at x = 11. The
    // head has its tip at x = 3 and its base at x = 13, so the shaft's end lies hidden inside it.
    QPainterPath bend;
    bend.moveTo(26, 6);
    bend.lineTo(26, 16);
    bend.quadTo(26, 22, 20, 22);
    bend.lineTo(11, 22);
    p.setPen(QPen(QColor(0, 96, 192), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(bend);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 96, 192));
    p.drawPolygon(QPolygonF({QPointF(3, 22), QPointF(13, 14), QPointF(13, 30)}));
    return QIcon(pixmap);
}

} // namespace

FileForm::FileForm(AppState& state, Dialogs& dialogs, QWidget* parent)
    : FileForm(state, dialogs, VolumeSource::system(), FileIo::system(), parent)
{
}

// With only the title hint set, the title bar asks for no close or minimise button. Window
// managers can still send both requests, which closeEvent and changeEvent answer.
FileForm::FileForm(AppState& state, Dialogs& dialogs, VolumeSource& volumes, FileIo& io,
                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_state{state},
      m_dialogs{dialogs}, m_volumes{volumes}, m_io{io}
{
    setObjectName(QStringLiteral("FileForm"));
    setWindowTitle(QStringLiteral("Select/Create/Download Databases"));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    // The size must be set before build(), which takes width() for the length of the white lines.
    setFixedSize(twipsToPixels(9465), twipsToPixels(6825));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(64, 64, 64));
    setPalette(pal);
    build();
    // event() relies on this object at every WindowActivate, so it has to exist before the window
    // is first shown.
    m_activation = new ActivationWatch(this);
}

void FileForm::build()
{
    m_directories =
        makeLabel(this, "LAB_Directories", QStringLiteral("The path and SELECTED DATABASE is:"),
                  twipsRect(120, 120, 4572, 240), "rgb(255, 255, 0)");
    // A long path gives way in the middle, so the database's own name always shows.
    m_currentDir = makeLabel<ElidingLabel>(this, "LAB_CurrentDir", QStringLiteral("---"),
                                           twipsRect(120, 360, 5415, 195), "rgb(0, 255, 255)");
    m_label2 = makeLabel(this, "Label2", QStringLiteral("The SELECTED DATABASE contains:"),
                         twipsRect(4800, 120, 4572, 240), "rgb(255, 255, 0)");
    m_label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_count =
        makeLabel(this, "nbrqsts", QString(), twipsRect(7200, 360, 2052, 192), "rgb(0, 255, 255)");
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label1 =
        makeLabel(this, "Label1", QStringLiteral("DOUBLE Click on Databases below to Select.  "),
                  twipsRect(120, 840, 2532, 492), "rgb(255, 255, 0)");
    m_label1->setAlignment(Qt::AlignCenter);
    m_label1->setWordWrap(true);
    makeLabel(this, "Label3", QStringLiteral("Databases (Folders):"),
              twipsRect(120, 1400, 2580, 255), "rgb(0, 255, 255)");

    m_dirs = new FolderList(m_dialogs, this);
    m_dirs->setObjectName(QStringLiteral("DIR_Dirs"));
    m_dirs->setAccessibleName(QStringLiteral("Databases (Folders)"));
    m_dirs->setGeometry(twipsRect(120, 1680, 2460, 2280));
    m_dirs->setStyleSheet(QStringLiteral("QListWidget { color: white; background: black; }"));
    makeLabel(this, "LAB_Drives", QStringLiteral("Drives:"), twipsRect(120, 4080, 765, 255),
              "rgb(0, 255, 255)");
    m_drives = new DriveList(m_volumes, this);
    m_drives->setObjectName(QStringLiteral("DRV_Drives"));
    m_drives->setAccessibleName(QStringLiteral("Drives"));
    m_drives->setGeometry(twipsRect(120, 4320, 2475, 315));
    // The open list too: white on black, its highlighted line white on dark blue (the style's
    // own highlight is light gray, which white text cannot be read on).
    m_drives->setStyleSheet(
        QStringLiteral("QComboBox { color: white; background: black; }"
                       "QComboBox QAbstractItemView { color: white; background: black; "
                       "selection-color: white; selection-background-color: rgb(0, 0, 128); }"));
    // The style's menu-like drawing of the open list ignores these colours and highlights
    // nothing; the plain item drawing follows them.
    m_drives->setItemDelegate(new QStyledItemDelegate(m_drives));

    // Behind the button column: its parts between the buttons show the buttons' help.
    m_label5 = makeLabel(this, "Label5", QString(), twipsRect(2640, 600, 6735, 4215), "white");

    m_ok = makeButton(this, "BTN_Ok", QStringLiteral("OK"), twipsRect(720, 4320, 1125, 420));
    m_ok->setVisible(false);
    auto* cancel = makeButton(this, "BTN_Cancel", QStringLiteral("&Return to Main Screen"),
                              twipsRect(3000, 840, 6255, 615));
    cancel->setIcon(returnIcon());
    cancel->setIconSize(QSize(32, 32));
    auto* internet =
        makeButton(this, "Command1", QStringLiteral("&INTERNET: Download Databases / View Website"),
                   twipsRect(3000, 1800, 6255, 615));
    m_new = makeButton(this, "NewAircraftType", QStringLiteral("&Create New Database"),
                       twipsRect(3000, 2520, 6255, 615));
    m_backup = makeButton(this, "BackupDataFile",
                          QStringLiteral("Backup &SELECTED DATABASE (Top Left in BLUE)"),
                          twipsRect(3000, 3240, 6255, 615));
    m_restore = makeButton(this, "RestoreDataFiles", QStringLiteral("R&estore Database"),
                           twipsRect(3000, 3960, 6255, 615));

    m_help =
        makeLabel(this, "Label4", QString(), twipsRect(120, 4920, 9300, 1815), "rgb(255, 255, 0)");
    m_help->setWordWrap(true);
    m_help->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    whiteLine(this, QRect(twipsToPixels(2760), twipsToPixels(660), 1, twipsToPixels(4800 - 660)));
    whiteLine(this, QRect(0, twipsToPixels(660), width(), 2));
    whiteLine(this, QRect(0, twipsToPixels(4800), width(), 2));
    whiteLine(this,
              QRect(twipsToPixels(2760), twipsToPixels(1560), width() - twipsToPixels(2760), 1));

    for (QWidget* w : std::initializer_list<QWidget*>{m_help, m_label5, m_dirs, m_currentDir,
                                                      m_directories, m_label2, m_count, m_label1})
        w->installEventFilter(this);

    connect(m_ok, &QPushButton::clicked, this, &FileForm::runSelection);
    connect(cancel, &QPushButton::clicked, this, &FileForm::reject);
    connect(internet, &QPushButton::clicked, this, &FileForm::openInternetServices);
    connect(m_new, &QPushButton::clicked, this, &FileForm::createDatabase);
    connect(m_backup, &QPushButton::clicked, this, &FileForm::backup);
    connect(m_restore, &QPushButton::clicked, this, &FileForm::restore);
    connect(m_dirs, &FolderList::folderChanged, this, &FileForm::folderChanged);
    // A folder that vanished chooses nothing: the list only stands somewhere else now.
    connect(m_dirs, &FolderList::folderLost, m_drives, &DriveList::noteFolder);
    connect(m_drives, &DriveList::driveChosen, this, &FileForm::driveChosen);

    // The list starts on the program folder, as the process's current folder would be.
    m_dirs->setKeepVisible(keepVisible());
    const QString start = canOpenFolder(m_state.programFolder)
                              ? m_state.programFolder
                              : nearestExistingFolder(m_state.programFolder);
    m_ignoreFolderChange = true;
    if (canOpenFolder(start))
        m_dirs->open(start);
    m_ignoreFolderChange = false;
}

// The selected path changes while the window lives, so runActivation hands this list over again
// each time.
QStringList FileForm::keepVisible() const
{
    return {m_state.programFolder, m_state.selectedDatabasePath};
}

void FileForm::showEvent(QShowEvent* e)
{
    // Only the first showing sets these texts and the focus. When the window is hidden and shown
    // again, it keeps the path and help it had.
    if (!m_loaded) {
        m_loaded = true;
        m_help->setText(kHelpLoad);
        // Upper case is for display only. AppState keeps the path as it is spelled on disk, since
        // file names here may differ by case alone.
        setCurrentDir(m_state.selectedDatabasePath.toUpper());
        m_dirs->setFocus(); // Enter then selects; a focused button would take it
    }
    QDialog::showEvent(e);
}

bool FileForm::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    // The base class has handled the event by now, and counts() is asked only for WindowActivate,
    // because && stops at the first false.
    if (e->type() == QEvent::WindowActivate && m_activation->counts())
        runActivation();
    return handled;
}

void FileForm::setCurrentDir(const QString& text)
{
    // The label may shorten a long path, so the tool tip carries the whole of it.
    m_currentDir->setText(text);
    m_currentDir->setToolTip(text);
}

// Covers just the three buttons that make or copy databases. Return and Internet stay usable
// whatever state the selection is in.
void FileForm::setButtonsEnabled(bool on)
{
    m_new->setEnabled(on);
    m_backup->setEnabled(on);
    m_restore->setEnabled(on);
}

// The count is worked out from the file's length in bytes alone; no question is read here, so
// callers pass the size of the question file.
void FileForm::countQuestions(qint64 length)
{
    m_count->setText(questionCountText(length));
}

// Brings the window in line with AppState and the disk. It runs on activation, and the job methods
// also call it directly, so it must bear being run twice in a row. It never changes the selection
// itself.
void FileForm::runActivation()
{
    placeOnScreen(this);
    m_dirs->setKeepVisible(keepVisible());
    const QString selected = m_state.selectedDatabasePath.isEmpty()
                                 ? QString()
                                 : QDir::cleanPath(m_state.selectedDatabasePath);
    // The list stands on the folder above the database, so that the database is one of its lines:
    // for /data/cards/Physics it opens /data/cards and highlights Physics.
    const QString parent = QFileInfo(selected).path();
    if (selected.isEmpty() || !QFileInfo(selected).isDir() || !canOpenFolder(parent)) {
        m_dirs->refresh();
        if (!selected.isEmpty()) {
            // The selected database has gone: nothing to count or back up. Creating and
            // restoring need no selected database, and restoring is what may bring it back.
            m_count->clear();
            m_backup->setEnabled(false);
        }
        return;
    }
    // This move only shows the present selection. Taken as a choice, it would turn Create off and
    // could select the parent folder instead.
    m_ignoreFolderChange = true;
    m_dirs->open(parent);
    m_ignoreFolderChange = false;
    m_drives->noteFolder(parent);
    m_dirs->setCurrentRow(m_dirs->rowOf(selected));

    QFile file(questionFileOf(selected));
    if (QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly)) {
        countQuestions(file.size());
        return;
    }
    // Reached when the question file is missing or cannot be opened: the folder is still shown and
    // highlighted, but there is nothing to back up.
    m_backup->setEnabled(false);
}

// Called for moves by the person and by the window itself. The drive box follows both; only the
// person's moves go on to runSelection.
void FileForm::folderChanged(const QString& folder)
{
    m_drives->noteFolder(folder);
    if (m_ignoreFolderChange) {
        m_ignoreFolderChange = false;
        return;
    }
    // Create stays off while the person stands in a folder that is no database. runSelection turns
    // it on again when it accepts the folder, and so does reject().
    m_new->setEnabled(false);
    runSelection();
}

void FileForm::runSelection()
{
    const QString folder = m_dirs->openFolder();
    QFile file(questionFileOf(folder));
    if (folder.isEmpty() || !QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    const qint64 length = file.size();
    file.close();
    if (folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))) {
        m_dialogs.warning(QString(), QStringLiteral("This folder cannot be selected: its name "
                                                    "holds a line break, and the selection is "
                                                    "recorded as one line.\n\n") +
                                         folder);
        return;
    }
    countQuestions(length);
    setCurrentDir(folder.toUpper());
    m_state.selectedDatabasePath = folder;
    setButtonsEnabled(true);
    m_dialogs.notice(manage::kQuickHelpTitle, manage::kGoodSelection);

    const FileError error = ProgramFiles(m_state.programFolder, m_io).saveSelectedDatabase(folder);
    // The name follows the selection even when it cannot be recorded, so backups are named
    // after the database in use.
    m_state.selectedDatabaseName = databaseNameFromPath(folder);
    // A path.inf in place but not confirmed on disk was written: the choice is recorded.
    if (error && !error.replaced) {
        if (error.kind == FileErrorKind::FileNotFound ||
            error.kind == FileErrorKind::PathNotFound || error.kind == FileErrorKind::AccessError)
            setButtonsEnabled(false);
        m_dialogs.warning(QString(),
                          QStringLiteral("The database is selected for now, but the choice could "
                                         "not be recorded in path.inf, so it will not be kept "
                                         "for the next start.\n\n") +
                              error.what + QStringLiteral("\n") + manage::reasonOf(error));
    }
}

// Opens the folder given for the chosen drive, or the drive's root when that folder cannot be
// opened. m_ignoreFolderChange is left unset, so a change reported by open() counts as the
// person's choice and may select a database.
void FileForm::driveChosen(const QString& folder)
{
    // The drive may become ready while the first warning is on screen, so everything is tried once
    // more. After a second failure the list stays where it was.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read again on each attempt, because the current drive may have changed while the warning
        // was open. It can be -1 when no drive is current, which the range check below allows for.
        const int index = m_drives->currentIndex();
        QString target = attempt == 0 ? folder : m_drives->currentFolderOf(index);
        if (!canOpenFolder(target) && index >= 0 && index < m_drives->volumes().size())
            target = m_drives->volumes()[index].rootPath; // the last folder there has gone
        if (canOpenFolder(target)) {
            m_dirs->open(target);
            return;
        }
        m_dialogs.warning(QString(), manage::kDriveNotReady);
    }
}

// Enter on the keypad carries KeypadModifier, so that flag is masked out before the test. Enter
// with Ctrl, Shift or Alt goes to the base class, which also turns Escape into reject().
void FileForm::keyPressEvent(QKeyEvent* e)
{
    // Enter selects the open folder, not the highlighted line; a focused button takes its own.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        runSelection();
        return;
    }
    QDialog::keyPressEvent(e);
}

void FileForm::reject()
{
    // Undoes what folderChanged or a failed recording turned off, so the next showing does not
    // start with dead buttons. runActivation then turns Backup off again where that is needed.
    setButtonsEnabled(true);
    QDialog::reject();
}

void FileForm::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // The screen has no minimise button, but window managers offer minimising anyway (menu,
    // keys, taskbar). The main window is hidden meanwhile, so a minimised screen would leave no
    // window at all: it comes straight back.
    if (e->type() == QEvent::WindowStateChange && isMinimized()) {
        // Put off until the present event is finished, so the state is not changed from inside its
        // own change event. By then the window may have been restored already, hence the second
        // check.
        QTimer::singleShot(0, this, [this] {
            if (!isMinimized())
                return;
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            activateWindow();
        });
    }
}

void FileForm::closeEvent(QCloseEvent* e)
{
    // A close request only hides the window; the buttons keep their state.
    e->ignore();
    // Calls the base class's done() and not reject(), whose override here would turn the buttons
    // on.
    QDialog::done(QDialog::Rejected);
}

// Only swaps the help text and never consumes an event: the base class returns false, so the
// watched widgets still get their clicks and double-clicks.
bool FileForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Enter) {
        if (watched == m_help)
            m_help->setText(kHelpSelf);
        else if (watched == m_label5)
            m_help->setText(kHelpButtons);
        else if (watched == m_dirs)
            m_help->setText(kHelpFolders);
        else if (watched == m_currentDir || watched == m_directories)
            m_help->setText(kHelpCurrent);
        else if (watched == m_label2 || watched == m_count)
            m_help->setText(kHelpCount);
    } else if (watched == m_label1 && (e->type() == QEvent::MouseButtonPress ||
                                       e->type() == QEvent::MouseButtonDblClick)) {
        m_help->setText(kHelpLabel1);
    }
    return QDialog::eventFilter(watched, e);
}

// Asks for a database name, through askName when it is set and otherwise through the inputname
// window. An empty result means that no name was given. The restore window asks through this
// method too, so the focus is handled the same way for both.
QString FileForm::nameFromPerson()
{
    const QString name = askName ? askName() : inputname::ask(m_dialogs, this);
    takeFocusBack();
    return name;
}

// A window opened from this one has closed, perhaps right after a message box of its own: the
// modal window now on top (this one, or the restore window that asked for a name) takes the
// focus, which the window manager may have left nowhere.
void FileForm::takeFocusBack()
{
    QWidget* next = QApplication::activeModalWidget();
    if (next && next->isVisible())
        next->activateWindow();
}

void FileForm::createDatabase()
{
    const QString name = nameFromPerson();
    if (!name.isEmpty()) {
        // Beside the selected database; in the program folder when that folder has gone.
        const QString selected = m_state.selectedDatabasePath;
        QString parent = selected.isEmpty() ? m_state.programFolder
                                            : QFileInfo(QDir::cleanPath(selected)).path();
        if (!QFileInfo(parent).isDir())
            parent = m_state.programFolder;
        const QString templateFile = m_state.programFile(QStringLiteral("datafile.exp"));
        JobResult result;
        {
            LongWork progress(this, QStringLiteral("Creating the database ") + name +
                                        QStringLiteral("..."));
            progress.showAtOnceAbove(kCopySlice);
            result = runWith(&progress, [&](ProgressSink* sink) {
                return tessaro::createDatabase(parent, name, templateFile, m_io, sink);
            });
        }
        if (result.done()) {
            m_dirs->refresh();
            manage::warnIfNotConfirmed(m_dialogs, result.copy.error);
            m_dialogs.notice(manage::kSelectNewTitle, manage::kSelectNew);
        } else if (result.cancelled()) {
            m_dialogs.notice(QString(), manage::kCreateCancelled);
        }
        switch (result.outcome) {
        case JobOutcome::None:
            break;
        case JobOutcome::NameTaken:
            m_dialogs.warning(QString(), manage::kNameTaken);
            break;
        case JobOutcome::TemplateMissing:
            m_dialogs.warning(QString(), QStringLiteral("The new database cannot be created: the "
                                                        "empty database it is copied from is "
                                                        "missing.\n\n") +
                                             templateFile);
            break;
        case JobOutcome::FolderRefused:
            m_dialogs.warning(QString(),
                              QStringLiteral("The folder for the new database could not be "
                                             "created:\n") +
                                  result.error.what + QStringLiteral("\n\n") +
                                  manage::reasonOf(result.error));
            break;
        case JobOutcome::CopyFailed:
            m_dialogs.warning(QString(), QStringLiteral("The new database could not be created, "
                                                        "and nothing was left behind.\n\n") +
                                             manage::copyFailure(result.copy));
            break;
        }
    }
    runActivation();
}

void FileForm::backup()
{
    const QSize mainSize =
        parentWidget() ? parentWidget()->frameGeometry().size() : frameGeometry().size();
    {
        // The window is destroyed at the end of this block, before takeFocusBack looks for the
        // modal window on top.
        SelectBUMedia window(m_state, m_dialogs, m_volumes, m_io, mainSize, this);
        window.exec();
    }
    takeFocusBack();
    runActivation();
}

void FileForm::restore()
{
    const QSize mainSize =
        parentWidget() ? parentWidget()->frameGeometry().size() : frameGeometry().size();
    {
        RestoreFromBU window(m_state, m_dialogs, m_volumes, m_io, mainSize, this);
        window.askName = [this] { return nameFromPerson(); };
        window.exec();
    }
    takeFocusBack();
    // Shows a restored folder even where runActivation has no selected database to go to.
    m_dirs->refresh();
    runActivation();
}

void FileForm::openInternetServices()
{
    if (!internetServices)
        return;
    // Out of sight meanwhile: hidden, as window managers keep part of a window that is moved
    // far away on the screen. QWidget's own hide leaves this window's modal loop running.
    QWidget::setVisible(false); // NOLINT(bugprone-parent-virtual-call)
    if (!internetServices())
        return;
    show();
    activateWindow();
    runActivation();
    m_dialogs.notice(manage::kDownloadedTitle, manage::kDownloaded);
    // Mapped again while the other window closed, it may not have been given the focus back.
    activateWindow();
}

} // namespace tessaro
