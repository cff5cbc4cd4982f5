/*
 * Asks for the name of a new database in a small modal window. ask() builds the window, runs it
 * and returns name(). Each edit goes through edited(), which either remembers the text or puts the
 * last good one back, warns and closes the window. Only OK fills m_accepted, and name() gives it
 * out only when the dialog ended as accepted.
 */
#include "manage/inputname.h"

#include "db/DatabaseFolder.h"
#include "platform/Dialogs.h"
#include "platform/Geometry.h"
#include "platform/Placement.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace tessaro {

// CustomizeWindowHint with only the title hint asks for a title bar without a close button; Esc
// still rejects the dialog.
inputname::inputname(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_dialogs{
                                                                                       dialogs}
{
    setObjectName(QStringLiteral("inputname"));
    setWindowTitle(QStringLiteral("Create New Database"));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(twipsToPixels(5670), twipsToPixels(1425));

    m_acname = new QLineEdit(this);
    m_acname->setObjectName(QStringLiteral("acname"));
    m_acname->setGeometry(twipsRect(840, 960, 1335, 285));
    m_acname->setMaxLength(kMaxNewNameLength);
    // The prompt is painted, not a label: the box carries its words for a screen reader.
    m_acname->setAccessibleName(QStringLiteral("Name of the new database"));
    m_acname->setAccessibleDescription(
        QStringLiteral("Enter an eight character NAME (no spaces allowed) for the new DATABASE."));
    // Every change a person makes passes here, typed, pasted, dropped or composed alike.
    connect(m_acname, &QLineEdit::textEdited, this, &inputname::edited);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(2520, 960, 1335, 375));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] {
        // OK does not check for an empty box: the result is then an empty name, which callers of
        // ask() cannot tell from Cancel.
        m_accepted = m_acname->text();
        accept();
    });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setGeometry(twipsRect(3960, 960, 1455, 375));
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // press it instead of OK.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_acname->setFocus();
}

QString inputname::name() const
{
    return result() == Accepted ? m_accepted : QString();
}

QString inputname::ask(Dialogs& dialogs, QWidget* parent)
{
    inputname window(dialogs, parent);
    window.exec();
    return window.name();
}

// One refused character rejects the whole edit: with "ab" in the box, a paste that contains one
// brings back "ab", not the allowed part of the paste. An emptied box passes and is remembered as
// empty.
void inputname::edited(const QString& text)
{
    for (QChar c : text) {
        if (!isNameCharAllowed(c)) {
            // setText does not emit textEdited, so this does not run the check again.
            m_acname->setText(m_previous); // the character never stays in the box
            m_dialogs.warning(kRefusedTitle, kRefusedText);
            reject();
            return;
        }
    }
    m_previous = text;
}

void inputname::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeOnScreen(this);
    m_acname->setEnabled(true);
    m_acname->setFocus();
}

void inputname::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    QPainter painter(this);
    painter.setFont(font());
    const int line = painter.fontMetrics().lineSpacing();
    const int x = 2;
    // drawText places the baseline, not the top: with an ascent of 11 and a line spacing of 14,
    // the two lines of text stand at 25 and 39.
    const int y = painter.fontMetrics().ascent();
    // The first of the three lines is empty.
    painter.drawText(x, y + line,
                     QStringLiteral("              Enter an eight character NAME (no spaces "
                                    "allowed)"));
    painter.drawText(x, y + 2 * line,
                     QStringLiteral("                             for the new DATABASE."));
}

} // namespace tessaro
