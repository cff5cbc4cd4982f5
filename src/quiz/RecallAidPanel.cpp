/*
 * Helps the user recall an answer before it is shown, by masking it down to first letters or by
 * checking a recital typed letter by letter or in full. startQuestion() supplies the answer and
 * has to run before an aid is used; from then on the mode decides which widgets show and what a
 * click does. Buttons, shortcuts and the event filter lead to the same few methods, which write
 * into one read-only view placed over the answer box. The aids used gather in m_used, go out with
 * aidsUsed, and are cleared by the next startQuestion().
 */
#include "quiz/RecallAidPanel.h"

#include "platform/Geometry.h"

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>

namespace tessaro {
namespace {

const QString kViewColours = QStringLiteral(
    "QTextEdit { color: rgb(0, 255, 255); background: black; border: 2px solid black; }"
    "QTextEdit:focus { border-color: rgb(0, 255, 255); }");

const QString kLettersPrompt =
    QStringLiteral("Type the first letter of each word; Enter ends the recital");
const QString kWholePrompt = QStringLiteral("Type the whole answer; Enter compares it");

QString html(const QString& text)
{
    // Escaping has to come first; done afterwards it would turn the inserted line breaks into
    // visible text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// The text is escaped here, but colour and decoration go into the style as they are, so pass only
// fixed CSS values.
QString span(const QString& text, const char* colour, const char* decoration = nullptr)
{
    QString style = QStringLiteral("color: %1;").arg(QLatin1String(colour));
    if (decoration)
        style += QStringLiteral(" text-decoration: %1;").arg(QLatin1String(decoration));
    // Both values are filled in by one arg() call, so a "%1" or "%2" inside the answer's own text
    // is left alone.
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, html(text));
}

} // namespace

QString recitalHtml(const RecitalResult& result, bool done)
{
    using Kind = RecitalSegment::Kind;
    QString body;
    for (const RecitalSegment& s : result.segments) {
        switch (s.kind) {
        case Kind::Text:
            body += html(s.text);
            break;
        case Kind::Right:
            body += span(s.text, "#00ff00");
            break;
        case Kind::Missing:
            body += span(s.text, "#ff5050", "underline");
            break;
        case Kind::Changed:
            body += span(s.typed, "#ff9900", "line-through") + QLatin1Char(' ') +
                    span(s.text, "#ffff00", "underline");
            break;
        case Kind::Extra:
            body += QLatin1Char(' ') + span(s.text, "#ff50ff", "line-through");
            break;
        }
    }
    QString head;
    if (done) {
        // Extra words count in the total, so typing more than the answer holds cannot look
        // perfect: 7 right with 8 answer words and 2 extra reads "7 of 10".
        const qsizetype compared = result.answerWords + result.extraWords;
        head = QStringLiteral("<p>Words right: %1 of %2 (%3%)</p>")
                   .arg(result.rightWords)
                   .arg(compared)
                   .arg(qRound(result.shareRight() * 100));
    }
    // The body is joined with + and not through arg(), so percent signs in an answer stay intact;
    // pre-wrap keeps runs of blanks that HTML would fold into one.
    return head + QStringLiteral("<p style=\"white-space: pre-wrap;\">") + body +
           QStringLiteral("</p>");
}

// The widgets are children of the window, which owns them as it owns the panel. All start hidden
// and both shortcuts disabled until startQuestion().
RecallAidPanel::RecallAidPanel(QWidget* window) : QObject(window)
{
    const QFont bold = designFont(QStringLiteral("MS Sans Serif"), 8.25, true);
    auto button = [window, &bold](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, window);
        b->setObjectName(QLatin1String(name));
        b->setFont(bold);
        b->setAccessibleName(QString(text).remove(QLatin1Char('&')));
        b->setToolTip(tip);
        b->hide();
        return b;
    };
    m_firstLetters = button(
        "FirstLetters", QStringLiteral("First Letters  (H)"),
        QStringLiteral("Shows the answer with each word cut to its first letter. H again shows "
                       "one more word in full; a click on a word shows the answer up to it."));
    m_recite =
        button("Recite", QStringLiteral("Recite by Typing  (T)"),
               QStringLiteral("Type the answer from memory, a first letter per word or the whole "
                              "text, and see which words were right."));
    // Replaces the names the helper took from the button texts, which would carry the key hints
    // "(H)" and "(T)".
    m_firstLetters->setAccessibleName(QStringLiteral("First letters"));
    m_recite->setAccessibleName(QStringLiteral("Recite by typing"));

    m_view = new QTextEdit(window);
    m_view->setObjectName(QStringLiteral("RecallAid"));
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFont(designFont(QStringLiteral("Fixedsys"), 9));
    m_view->setStyleSheet(kViewColours);
    m_view->setAccessibleName(QStringLiteral("Answer aid"));
    m_view->setToolTip(
        QStringLiteral("A click on a word shows the answer up to it. In a recital: green is "
                       "right; underlined is missing; struck through was typed but is not in "
                       "the answer; a struck word before an underlined one was typed in its "
                       "place."));
    // A text edit gets its mouse events on the viewport, so a filter on the view itself would miss
    // the clicks on words.
    m_view->viewport()->installEventFilter(this);
    m_view->hide();

    m_recital = new QLineEdit(window);
    m_recital->setObjectName(QStringLiteral("Recital"));
    m_recital->setAccessibleName(QStringLiteral("Recital"));
    m_recital->setToolTip(QStringLiteral("Type the answer from memory; Enter ends the recital."));
    m_recital->installEventFilter(this);
    m_recital->hide();

    m_wholeText = new QCheckBox(QStringLiteral("Whole text"), window);
    m_wholeText->setObjectName(QStringLiteral("WholeText"));
    m_wholeText->setAccessibleName(QStringLiteral("Recite the whole text"));
    m_wholeText->setToolTip(QStringLiteral("Recite every word in full instead of each word's "
                                           "first letter; the recital starts again."));
    m_wholeText->setAutoFillBackground(true);
    m_wholeText->setBackgroundRole(QPalette::Base);
    m_wholeText->hide();

    // Plain letters: a box that takes typing (the question box, the search box, the recital)
    // claims them first, so they never fire while the user types.
    m_hKey = new QShortcut(QKeySequence(Qt::Key_H), window);
    m_hKey->setObjectName(QStringLiteral("FirstLettersKey"));
    m_tKey = new QShortcut(QKeySequence(Qt::Key_T), window);
    m_tKey->setObjectName(QStringLiteral("ReciteKey"));
    m_hKey->setEnabled(false);
    m_tKey->setEnabled(false);

    connect(m_firstLetters, &QPushButton::clicked, this, &RecallAidPanel::showFirstLetters);
    connect(m_hKey, &QShortcut::activated, this, &RecallAidPanel::showFirstLetters);
    connect(m_recite, &QPushButton::clicked, this, &RecallAidPanel::startRecital);
    connect(m_tKey, &QShortcut::activated, this, &RecallAidPanel::startRecital);
    connect(m_wholeText, &QCheckBox::toggled, this, &RecallAidPanel::wholeTextToggled);
}

QList<QWidget*> RecallAidPanel::tabOrder() const
{
    return {m_firstLetters, m_recite, m_view, m_recital, m_wholeText};
}

// Line breaks become a single LF because html() breaks lines only there, and because a click's
// position in the view counts a break as one character.
void RecallAidPanel::startQuestion(const QString& answer)
{
    m_answer = answer;
    m_answer.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_used = {};
    m_revealed = 0;
    m_letters.reset();
    // Without the block, unchecking while a recital of the previous question is still on would run
    // wholeTextToggled() and start a new recital.
    m_wholeText->blockSignals(true);
    m_wholeText->setChecked(false);
    m_wholeText->blockSignals(false);
    setMode(Mode::None);
    m_firstLetters->show();
    m_recite->show();
    m_hKey->setEnabled(true);
    m_tKey->setEnabled(true);
}

// Hiding the buttons does not stop the shortcuts, so they are disabled separately. The answer and
// m_used stay until the next question.
void RecallAidPanel::leaveQuestion()
{
    setMode(Mode::None);
    m_firstLetters->hide();
    m_recite->hide();
    m_hKey->setEnabled(false);
    m_tKey->setEnabled(false);
}

// Stays true after a recital has ended, since its result still lies over the answer box.
bool RecallAidPanel::covering() const
{
    return m_mode != Mode::None;
}

void RecallAidPanel::setMode(Mode mode)
{
    m_mode = mode;
    const bool reciting = mode == Mode::Reciting;
    m_view->setVisible(mode != Mode::None);
    m_recital->setVisible(reciting);
    m_wholeText->setVisible(reciting);
    // The view's height depends on whether the recital box shows, so each mode change lays out
    // again, with the stored answer box and the column read back from the first button.
    place(m_answerBox, m_firstLetters->x(), m_firstLetters->width());
}

void RecallAidPanel::place(const QRect& answerBox, int columnLeft, int columnWidth)
{
    m_answerBox = answerBox;
    QRect view = answerBox;
    // isHidden() asks whether the box itself was hidden; isVisible() would also be false while the
    // window is not yet shown.
    if (!m_recital->isHidden()) {
        const int height = m_recital->sizeHint().height();
        // QRect::bottom() is the last row inside the rectangle. For a box of rows 0 to 119 and a
        // recital 20 high, the view ends at 99 and the recital takes 100 to 119.
        view.setBottom(answerBox.bottom() - height);
        m_recital->setGeometry(answerBox.left(), view.bottom() + 1, answerBox.width(), height);
    }
    m_view->setGeometry(view);
    // A sixth of the box, but never less than the button needs. A box 240 high with a hint of 25
    // gives rows of 40 and gaps of 10, so the tops lie 0, 50 and 100 below the box's top.
    const int row = std::max(m_firstLetters->sizeHint().height(), answerBox.height() / 6);
    const int gap = row / 4;
    int top = answerBox.top();
    for (QWidget* w : std::initializer_list<QWidget*>{m_firstLetters, m_recite, m_wholeText}) {
        w->setGeometry(columnLeft, top, columnWidth, row);
        top += row + gap;
    }
}

// The first call only masks, each further one reveals a word, up to the answer's word count.
// Coming from a recital it starts at no words again, and an unfinished recital is dropped without
// recitalEnded.
void RecallAidPanel::showFirstLetters()
{
    if (m_mode == Mode::Masked) {
        m_revealed = std::min(m_revealed + 1, answerWordCount(m_answer));
    } else {
        m_revealed = 0;
        setMode(Mode::Masked);
    }
    m_used.firstLetters = true;
    showMasked();
}

// The index counts from 0 and m_revealed is a count, so a click on index 4 shows five words. A
// click on a word already shown changes nothing; words are never hidden again here.
void RecallAidPanel::revealThrough(qsizetype index)
{
    if (m_mode != Mode::Masked || index + 1 <= m_revealed)
        return;
    m_revealed = index + 1;
    showMasked();
}

void RecallAidPanel::showMasked()
{
    // Kept as a member because the event filter maps clicks through it; it must match the text the
    // view shows.
    m_masked = maskAnswer(m_answer, m_revealed);
    m_view->setPlainText(m_masked.text);
    // Keeps the highest count for the question, as masking anew sets m_revealed back to 0.
    m_used.revealedWords = std::max(m_used.revealedWords, m_revealed);
    note();
}

void RecallAidPanel::startRecital()
{
    // Whether m_letters holds a value tells the two kinds of recital apart: set for first letters,
    // empty for the whole text. A restart drops the progress, but misses already noted in m_used
    // remain.
    m_letters.reset();
    if (!m_wholeText->isChecked())
        m_letters.emplace(m_answer);
    m_recital->clear();
    m_recital->setPlaceholderText(m_wholeText->isChecked() ? kWholePrompt : kLettersPrompt);
    setMode(Mode::Reciting);
    showRecital(m_letters ? m_letters->result() : RecitalResult{}, false);
    m_recital->setFocus(Qt::OtherFocusReason);
}

void RecallAidPanel::wholeTextToggled()
{
    if (m_mode == Mode::Reciting)
        startRecital();
}

// Reached by Enter or, with first letters, by the last letter. The mode guard keeps a recital from
// being ended twice.
void RecallAidPanel::endRecital()
{
    if (m_mode != Mode::Reciting)
        return;
    RecitalResult result;
    if (m_letters) {
        m_letters->end();
        result = m_letters->result();
    } else {
        result = compareRecital(m_answer, m_recital->text());
    }
    // The worst recital of the question counts: 3 misses and then 1 leaves 3.
    m_used.recitalMisses = std::max(m_used.recitalMisses, result.misses());
    // The mode and the view are settled before the signals go out, so a connected slot finds the
    // recital finished.
    setMode(Mode::Recited);
    showRecital(result, true);
    note();
    emit recitalEnded();
}

void RecallAidPanel::showRecital(const RecitalResult& result, bool done)
{
    m_view->setHtml(recitalHtml(result, done));
}

void RecallAidPanel::note()
{
    emit aidsUsed(m_used);
}

// Misses are noted at each accepted letter, so they count even if the recital is abandoned. An
// ignored key leaves the view and m_used untouched.
void RecallAidPanel::reciteLetter(QStringView key)
{
    if (!m_letters || m_letters->typeLetter(key) == FirstLetterRecital::Outcome::Ignored)
        return;
    m_used.recitalMisses = std::max(m_used.recitalMisses, m_letters->misses());
    note();
    if (m_letters->finished())
        endRecital();
    else
        showRecital(m_letters->result(), false);
}

bool RecallAidPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_view->viewport() && e->type() == QEvent::MouseButtonRelease &&
        m_mode == Mode::Masked) {
        const auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() == Qt::LeftButton) {
            // The event comes from the viewport, so its position is already in the coordinates
            // cursorForPosition() expects. The event is passed on afterwards, which keeps text
            // selection working.
            const int at = m_view->cursorForPosition(mouse->position().toPoint()).position();
            const qsizetype word = wordAtPosition(m_masked, at);
            if (word >= 0)
                revealThrough(word);
        }
    } else if (watched == m_recital && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            endRecital();
            return true;
        }
        // Shift is let through for capitals; Ctrl and Alt combinations stay with the line edit.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (m_letters && plain && !key->text().isEmpty() && key->text().at(0).isPrint()) {
            // One key per word: the box stays empty, the view shows the words reached.
            reciteLetter(key->text());
            return true;
        }
    } else if (watched == m_recital && e->type() == QEvent::InputMethod && m_letters) {
        const QString committed = static_cast<QInputMethodEvent*>(e)->commitString();
        // An input method can commit several characters at once, each taken as one letter. The
        // mode is checked every time because the letter that finishes the recital leaves Reciting,
        // and the rest must be dropped.
        for (qsizetype i = 0; i < committed.size() && m_mode == Mode::Reciting; ++i) {
            // A surrogate pair is one letter of two units: for "a" and a pair, i goes 0, 1 and
            // then 3. The min() below keeps a lone high surrogate at the end from reading past the
            // text.
            const qsizetype length = committed.at(i).isHighSurrogate() ? 2 : 1;
            reciteLetter(QStringView(committed).sliced(i, std::min(length, committed.size() - i)));
            i += length - 1;
        }
        return true;
    }
    return QObject::eventFilter(watched, e);
}

} // namespace tessaro
