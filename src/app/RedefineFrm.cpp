/*
 * Shows twenty topic names in edit boxes and saves them into the question file. The constructor
 * fills the boxes from one of two name lists in the shared AppState, chosen by the first topic
 * number. While the user types, eventFilter() moves the focus on Enter and colours the box in use.
 * ok() collects the texts, writes the file first and changes the list in memory only afterwards,
 * so that the list follows what is on disk. A failed write leaves the window open with the typed
 * text intact.
 */
#include "app/RedefineFrm.h"

#include "base/FileIo.h"
#include "db/Codepage.h"
#include "db/QaRecord.h"
#include "db/TopicNames.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/Geometry.h"
#include "platform/Placement.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace tessaro {

namespace {

// Rows in the window. ok() assigns entries 0 to 19 of the name list by index, so that list must
// already hold 20 entries.
constexpr int kRows = 20;
constexpr int kMaxTyped = 27;
const QColor kFocusText{0, 0, 255};
const QColor kGray{192, 192, 192};

// Typing stops at 27 characters; a longer stored name is shown whole and may only shrink.
void keepLengthLimit(QLineEdit* box)
{
    // setMaxLength() cuts a text longer than the limit, so the limit must not fall below the
    // present length. A stored name of 30 characters gives a limit of 30; with one deleted it is
    // 29, and from 27 down it stays at 27.
    box->setMaxLength(std::max<int>(kMaxTyped, box->text().size()));
}

void setTextColour(QLineEdit* box, const QColor& colour)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Text, colour);
    box->setPalette(p);
}

} // namespace

// First topic 1 also makes names() choose topicNamesA.
RedefineFrm::RedefineFrm(AppState& state, Dialogs& dialogs, QWidget* parent)
    : RedefineFrm(state, dialogs, 1, parent)
{
}

// With CustomizeWindowHint only the title bar is asked for, with no system menu or close button.
// m_io starts as the system's file access; setFileIo() can replace it before ok() runs.
RedefineFrm::RedefineFrm(AppState& state, Dialogs& dialogs, int firstTopic, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_state{state},
      m_dialogs{dialogs}, m_firstTopic{firstTopic}, m_io{&FileIo::system()}
{
    // A derived class sets its own object name in its constructor body, which runs after this one.
    setObjectName(QStringLiteral("RedefineFrm"));
    setWindowTitle(QStringLiteral("Rename these Topics"));
    setModal(true);
    setFixedSize(twipsToPixels(3870), twipsToPixels(6555));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kGray);
    setPalette(pal);

    const QFont terminal = designFont(QStringLiteral("Terminal"), 9);
    const QStringList& stored = names();
    for (int row = 0; row < kRows; ++row) {
        // Positions are in twips: row 0 starts at 30, and row 19 at 30 + 240 * 19 = 4590 and ends
        // at 4830, above the line at 5160.
        const int top = 30 + 240 * row;
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(row + 1));
        const int topic = m_firstTopic + row;
        // The leading space gives one-digit numbers the width of two: " 9-" stands above "10-".
        label->setText(topic < 10 ? QStringLiteral(" %1-").arg(topic)
                                  : QStringLiteral("%1-").arg(topic));
        label->setFont(terminal);
        label->setGeometry(twipsRect(0, top, 372, 240));

        // The rows are 240 twips apart; a box as tall as the pitch keeps them from overlapping.
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("Text%1").arg(row + 1));
        box->setAccessibleName(QStringLiteral("Topic %1").arg(topic));
        box->setFont(terminal);
        box->setGeometry(twipsRect(360, top, 3360, 240));
        box->setFrame(false);
        box->setTextMargins(2, 0, 2, 0);
        QPalette bp = box->palette();
        bp.setColor(QPalette::Base, kGray);
        bp.setColor(QPalette::Text, Qt::black);
        box->setPalette(bp);
        // A style sheet draws the box's own background, so it names the gray; the text colour
        // stays the palette's, which changes with the focus.
        box->setStyleSheet(QStringLiteral(
            "QLineEdit { border: 1px solid #808080; background: rgb(192, 192, 192); }"));
        // The text goes in before the length limit is set; a limit of 27 already in place would
        // cut a longer stored name. value() gives an empty text where the list is shorter than the
        // rows.
        box->setText(trimTrailingSpaces(stored.value(row)));
        keepLengthLimit(box);
        connect(box, &QLineEdit::textChanged, this, [box] { keepLengthLimit(box); });
        box->installEventFilter(this);
        // The position in m_boxes is the row number: eventFilter() finds the next box by it, and
        // ok() pairs texts with topics by it.
        m_boxes.append(box);
    }

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setGeometry(0, twipsToPixels(5160), width(), 1);
    line->setStyleSheet(QStringLiteral("background: white; border: none;"));

    auto* hint = new QLabel(QStringLiteral("Enter the new topic descriptions."), this);
    hint->setObjectName(QStringLiteral("Label21"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setGeometry(twipsRect(360, 5280, 3105, 375));
    QPalette hp = hint->palette();
    hp.setColor(QPalette::WindowText, QColor(0, 0, 255));
    hint->setPalette(hp);

    m_done = new QPushButton(QStringLiteral("Ok"), this);
    m_done->setObjectName(QStringLiteral("Done"));
    m_done->setGeometry(twipsRect(240, 5760, 1455, 615));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setGeometry(twipsRect(2040, 5760, 1455, 615));
    // Neither button is a default button: Enter in a box never closes the window.
    for (QPushButton* b : {m_done, cancel}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, so both properties are
        // cleared.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->installEventFilter(this);
    }
    connect(m_done, &QPushButton::clicked, this, &RedefineFrm::ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Both lists count from their own first topic, so topic 21 is entry 0 of topicNamesB. The result
// refers to the shared state itself: what ok() assigns through it changes AppState.
QStringList& RedefineFrm::names() const
{
    return m_firstTopic == 1 ? m_state.topicNamesA : m_state.topicNamesB;
}

void RedefineFrm::keyPressEvent(QKeyEvent* e)
{
    // Cancel is no cancel button: Escape does not close the window and lose what was typed.
    if (e->key() == Qt::Key_Escape) {
        // The key is marked as handled and not passed on, because QDialog::keyPressEvent() would
        // reject the dialog on Escape.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void RedefineFrm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeOnScreen(this);
}

// Serves the boxes and both buttons; box is null when a button is watched. Returning true ends the
// handling of Enter here, and other events go on to their widget as usual.
bool RedefineFrm::eventFilter(QObject* watched, QEvent* e)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Key_Return is the main key, Key_Enter the one on the keypad.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QDialog::eventFilter(watched, e);
        if (box) {
            // Enter in row 18 moves to row 19; in row 19 the next would be 20, which is not below
            // kRows, so the focus goes to Ok.
            const int row = m_boxes.indexOf(box);
            if (row + 1 < kRows)
                m_boxes[row + 1]->setFocus(Qt::TabFocusReason);
            else
                m_done->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
            button->click(); // Enter presses the button that has the focus
            return true;
        }
    } else if (box && e->type() == QEvent::FocusIn) {
        setTextColour(box, kFocusText);
    } else if (box && e->type() == QEvent::FocusOut) {
        setTextColour(box, Qt::black);
    }
    return QDialog::eventFilter(watched, e);
}

void RedefineFrm::ok()
{
    QStringList typed;
    for (QLineEdit* box : m_boxes)
        typed.append(box->text());

    const QString path = m_state.datafilePath();
    QString failure;
    {
        // The inner block ends the busy cursor before a warning can open.
        BusyCursor busy;
        // An empty failure text means success; a missing database selection takes the same path as
        // a write error.
        failure = m_state.selectedDatabasePath.isEmpty()
                      ? QStringLiteral("No database is selected.")
                      : writeTopicNames(path, m_firstTopic, typed, *m_io);
    }
    if (failure.isEmpty()) {
        QStringList& target = names();
        // The list receives storedTopicName() of each text, not the text as typed.
        for (int row = 0; row < kRows; ++row)
            target[row] = storedTopicName(typed[row]);
        accept();
        return;
    }
    // Some names may be on disk and others not: the arrays follow the file, the window keeps
    // what was typed so Ok can be pressed again.
    readTopicNames(path, m_firstTopic, names());
    m_dialogs.warning(QStringLiteral("Rename these Topics"),
                      QStringLiteral("The topic names could not be saved in\n") + path +
                          QStringLiteral("\n\n") + failure +
                          QStringLiteral("\n\nThe names you typed are still in the window: click "
                                         "Ok to try again, or Cancel."));
}

} // namespace tessaro
