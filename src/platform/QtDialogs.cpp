/*
 * Asks the user things through modal Qt dialogs: message boxes, a line of text, a mail password, a
 * file name. Each method puts the normal pointer up, runs its dialog over the given parent or else
 * the active window, and turns the outcome into the program's own answer types. Cancelling gives
 * an empty optional, or the No or Cancel answer of a message box. The calls block, but events go
 * on being handled meanwhile, so windows may come and go before they return.
 */
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace tessaro {
namespace {

// A box is answered with the normal pointer, even in the middle of a busy command.
class NormalPointer
{
public:
    NormalPointer()
    {
        // Override cursors form a stack, and the normal pointer shows only once it is empty, so
        // all of them are taken off and counted.
        while (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
            ++m_count;
        }
    }
    ~NormalPointer()
    {
        // As many are put back as were taken, so that the restore calls of the busy commands still
        // match; each comes back as the wait cursor, whatever its shape was.
        for (int i = 0; i < m_count; ++i)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }

private:
    int m_count{0};
};

// The window a box or input dialog belonged to takes the focus back as it closes: a window
// manager may otherwise leave no window of the program active, and keys go nowhere.
void giveFocusBack(const QPointer<QWidget>& owner)
{
    // The modal window now on top takes the focus: a box shown while no window was active (a
    // progress window had just gone) has no owner, and one shown as a new modal window opened,
    // before the window manager made it active, has the window under it as its owner.
    QWidget* next = QApplication::activeModalWidget();
    // With no visible modal window left, the owner's top-level window is next, if the owner still
    // exists.
    if (!next || !next->isVisible())
        next = owner ? owner->window() : nullptr;
    // A hidden or minimized window is left as it is.
    if (next && next->isVisible() && !next->isMinimized())
        next->activateWindow();
}

} // namespace

MsgAnswer QtDialogs::message(const MessageBoxSpec& box)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (box.icon) {
    case MsgIcon::None:
        break;
    case MsgIcon::Information:
        icon = QMessageBox::Information;
        break;
    case MsgIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case MsgIcon::Question:
        icon = QMessageBox::Question;
        break;
    case MsgIcon::Critical:
        icon = QMessageBox::Critical;
        break;
    }
    const QString title = box.title.isEmpty() ? kProgramTitle : box.title;
    // Guarded, because the parent can be destroyed while the box is open, and giveFocusBack looks
    // at it afterwards.
    const QPointer<QWidget> parent = m_parent ? m_parent : QApplication::activeWindow();
    QMessageBox mb(icon, title, box.text, QMessageBox::NoButton, parent);
    mb.setTextInteractionFlags(Qt::TextSelectableByMouse); // addresses in a message can be copied
    if (box.buttons == MsgButtons::YesNo) {
        mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // No is the default button unless the box asks for Yes, so a stray Enter does not agree to
        // anything.
        mb.setDefaultButton(box.defaultButton == MsgAnswer::Yes ? QMessageBox::Yes
                                                                : QMessageBox::No);
        // Escape and the window's close button count as No.
        mb.setEscapeButton(QMessageBox::No);
    } else if (box.buttons == MsgButtons::OkCancel) {
        mb.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // The other way round from Yes/No: Ok is the default unless Cancel is asked for.
        mb.setDefaultButton(box.defaultButton == MsgAnswer::Cancel ? QMessageBox::Cancel
                                                                   : QMessageBox::Ok);
        mb.setEscapeButton(QMessageBox::Cancel);
    } else {
        mb.setStandardButtons(QMessageBox::Ok);
    }
    NormalPointer pointer;
    const int result = mb.exec();
    giveFocusBack(parent);
    if (box.buttons == MsgButtons::YesNo)
        return result == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    if (box.buttons == MsgButtons::OkCancel)
        return result == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    // A box with only an Ok button answers Ok however it was closed.
    return MsgAnswer::Ok;
}

std::optional<QString> QtDialogs::input(const QString& title, const QString& prompt,
                                        const QString& defaultText)
{
    NormalPointer pointer;
    bool ok = false;
    const QPointer<QWidget> parent = m_parent ? m_parent : QApplication::activeWindow();
    const QString text = QInputDialog::getText(parent, title.isEmpty() ? kProgramTitle : title,
                                               prompt, QLineEdit::Normal, defaultText, &ok);
    giveFocusBack(parent);
    // An empty text confirmed with Ok is an answer and is returned as such; only cancelling gives
    // nullopt.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::logon(const LogonRequest& request)
{
    NormalPointer pointer;
    QDialog dialog(m_parent ? m_parent : QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Mail Server Logon"));
    auto* form = new QFormLayout(&dialog);
    // Server, port, user and link are labels, for the user to check before typing; only the
    // password can be entered.
    form->addRow(QStringLiteral("Server:"), new QLabel(request.server, &dialog));
    form->addRow(QStringLiteral("Port:"), new QLabel(QString::number(request.port), &dialog));
    form->addRow(QStringLiteral("User:"), new QLabel(request.user, &dialog));
    form->addRow(QStringLiteral("Link:"),
                 new QLabel(request.encrypted ? QStringLiteral("encrypted (TLS)")
                                              : QStringLiteral("NOT encrypted"),
                            &dialog));
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // The button box only sends signals; without these connections Ok and Cancel would not end the
    // dialog.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    password->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return password->text();
}

std::optional<FileChoice> QtDialogs::chooseFile(const FileRequest& request)
{
    NormalPointer pointer;
    const QPointer<QWidget> parent = m_parent ? m_parent : QApplication::activeWindow();
    QFileDialog dialog(parent, request.title.isEmpty() ? kProgramTitle : request.title);
    const bool save = request.kind == FileRequest::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening takes one existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    // The start value is read in two ways: as the proposed file when saving, as the folder to
    // begin in when opening.
    if (save)
        dialog.selectFile(request.start);
    else
        dialog.setDirectory(request.start);
    // An accepted dialog with no file in its list counts as cancelled, so constFirst below has an
    // element to return.
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    giveFocusBack(parent);
    if (!chosen)
        return std::nullopt;
    // The second value is the position of the chosen filter in request.filters, 1 for the second
    // of them. A filter not found there gives -1, which is raised to 0; callers thus get 0 for an
    // empty list too.
    return FileChoice{
        dialog.selectedFiles().constFirst(),
        int(std::max<qsizetype>(0, request.filters.indexOf(dialog.selectedNameFilter())))};
}

} // namespace tessaro
