/*
 * Keeps three list widgets in step with the disk: a folder chain with its subfolders, the drives,
 * and the backup files of one folder. Rows are rebuilt from scratch each time, and the folder and
 * drive lists hold a parallel list, so a row number is also an index into it. Opening a folder
 * ends in folderChanged, while a folder that vanished ends in folderLost. The drive list opens
 * nothing itself: it emits driveChosen with a folder, and learns through noteFolder which folder
 * is to be shown.
 */
#include "manage/ListWidgets.h"

#include "base/AtomicFile.h"
#include "platform/Dialogs.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QKeyEvent>
#include <QStyle>

namespace tessaro {

FolderList::FolderList(Dialogs& dialogs, QWidget* parent) : QListWidget(parent), m_dialogs{dialogs}
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { openRow(row(item)); });
}

void FolderList::openRow(int row)
{
    // Row -1, which Qt gives when no line is current, is ignored here.
    if (row >= 0 && row < m_paths.size())
        open(m_paths[row]);
}

bool FolderList::open(const QString& folder)
{
    // The argument may refer to an entry of m_paths, which fill() clears, so the steps below use
    // this copy.
    const QString path = QDir::cleanPath(folder);
    QString reason;
    if (!canOpenFolder(path, &reason)) {
        m_dialogs.warning(QString(), QStringLiteral("The folder cannot be opened:\n") + path +
                                         QStringLiteral("\n\n") + reason);
        // m_open has not been touched yet, so this rereads the old folder and drops a line whose
        // folder has since gone.
        refresh();
        return false;
    }
    m_open = path;
    // Work files a crashed run left here go before the folder is shown.
    removeStaleWorkFiles(m_open);
    fill();
    // Emitted last, so that a receiver already finds the new rows and openFolder() in place.
    emit folderChanged(m_open);
    return true;
}

void FolderList::refresh()
{
    if (m_open.isEmpty())
        return;
    const QString existing = nearestExistingFolder(m_open);
    if (existing != m_open || !canOpenFolder(existing)) {
        QString path = existing;
        // An existing parent may still be unreadable, so the climb goes on; it stops at "/" even
        // if that cannot be opened.
        while (path != QLatin1String("/") && !canOpenFolder(path))
            path = QFileInfo(path).path();
        m_open = path;
        fill();
        emit folderLost(m_open);
        return;
    }
    fill();
}

void FolderList::fill()
{
    clear();
    m_paths.clear();
    const QStringList chain = folderChain(m_open);
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // One more leading space per level: /home/ann gives "/", " home" and "  ann" on rows 0 to 2,
    // and its subfolders follow with three spaces.
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QString& path = chain[depth];
        const QString name = depth == 0 ? QStringLiteral("/") : QFileInfo(path).fileName();
        addItem(new QListWidgetItem(openIcon, QString(depth, QLatin1Char(' ')) + name));
        m_paths << path;
    }
    // Without the empty prefix, subfolders of the root would be stored as "//home" and never equal
    // an opened path.
    const QString prefix = m_open == QLatin1String("/") ? QString() : m_open;
    const QString indent(chain.size(), QLatin1Char(' '));
    for (const QString& name : subfolders(m_open, m_keepVisible)) {
        addItem(new QListWidgetItem(closedIcon, indent + name));
        m_paths << prefix + QLatin1Char('/') + name;
    }
    // The last line of the chain is the open folder itself, row 2 for /home/ann.
    setCurrentRow(int(chain.size()) - 1);
}

void FolderList::keyPressEvent(QKeyEvent* e)
{
    // Enter on the numeric keypad carries KeypadModifier, so that flag is masked out before
    // checking that no modifier is held.
    const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
                       (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) ||
        (enter && m_enterOpens && currentRow() >= 0 && folderAt(currentRow()) != m_open)) {
        openRow(currentRow());
        return;
    }
    QListWidget::keyPressEvent(e);
}

namespace {

// The drive list as a screen reader reads it: by its name ("Drives"), with the drive shown as
// its value. Qt's own reading of a list that drops down names it by its value ("/") here.
class DriveListAccessible : public QAccessibleWidget
{
public:
    explicit DriveListAccessible(DriveList* list) : QAccessibleWidget(list, QAccessible::ComboBox)
    {
    }
    DriveList* list() const { return static_cast<DriveList*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        // The view of the drop-down list is the single child, matching childCount() and
        // indexOfChild().
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both actions open the list. The cast reaches the public showPopup() of QComboBox, as
    // DriveList declares its own protected; the call is virtual, so the drives are still reread.
    void doAction(const QString&) override { static_cast<QComboBox*>(list())->showPopup(); }
};

QAccessibleInterface* driveListAccessible(const QString&, QObject* object)
{
    if (auto* list = qobject_cast<DriveList*>(object))
        return new DriveListAccessible(list);
    // Null tells Qt that this factory does not handle the object, so that it looks elsewhere.
    return nullptr;
}

} // namespace

DriveList::DriveList(VolumeSource& source, QWidget* parent) : QComboBox(parent), m_source{source}
{
    // A static local is initialised once, so the factory is installed a single time however many
    // drive lists are made.
    static const bool readByName = [] {
        QAccessible::installFactory(driveListAccessible);
        return true;
    }();
    Q_UNUSED(readByName);
    connect(this, &QComboBox::activated, this, &DriveList::choose);
    // The list that drops down is read out on its own; a screen reader names it.
    view()->setAccessibleName(QStringLiteral("Drives"));
    reload();
}

void DriveList::reload()
{
    m_volumes = m_source.volumes();
    // Clearing and refilling moves the current index, which must not look like a change to
    // listeners.
    const QSignalBlocker block(this);
    clear();
    for (const Volume& v : m_volumes)
        addItem(v.label);
    if (!m_shownFolder.isEmpty())
        setCurrentIndex(volumeOf(m_volumes, m_shownFolder));
}

void DriveList::noteFolder(const QString& folder)
{
    // Stored before the lookup, so a later reload() can still find the drive if it is mounted by
    // then.
    m_shownFolder = folder;
    const int index = volumeOf(m_volumes, folder);
    if (index < 0)
        return;
    // Keyed by mount point rather than line number, since lines can shift when volumes come and
    // go.
    m_current[m_volumes[index].rootPath] = folder;
    const QSignalBlocker block(this);
    setCurrentIndex(index);
}

QString DriveList::currentFolderOf(int index) const
{
    if (index < 0 || index >= m_volumes.size())
        return {};
    const QString root = m_volumes[index].rootPath;
    const QString remembered = m_current.value(root);
    return remembered.isEmpty() ? root : remembered;
}

void DriveList::choose(int index)
{
    if (index < 0 || index >= m_volumes.size())
        return;
    {
        // The block ends with this scope; if it lasted longer, driveChosen below would be
        // suppressed too.
        const QSignalBlocker block(this);
        setCurrentIndex(index);
    }
    emit driveChosen(currentFolderOf(index));
}

void DriveList::showPopup()
{
    // Reread before the list drops down, so that the line picked matches an entry of m_volumes.
    reload();
    QComboBox::showPopup();
}

FileList::FileList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::focusInEvent(QFocusEvent* e)
{
    // Taking the focus, the view puts its current line on the first file without selecting
    // it; the line the keyboard is on is the selected one.
    QListWidget::focusInEvent(e);
    if (QListWidgetItem* line = currentItem())
        line->setSelected(true);
}

void FileList::setFolder(const QString& folder)
{
    m_folder = folder;
    // Clearing also drops the selection, so selectedFileName() is empty until a line is selected
    // again.
    clear();
    addItems(backupFiles(folder));
}

QString FileList::selectedFileName() const
{
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

} // namespace tessaro
