// RecallAidPanel: the quiz window's aids to recall a long answer in the question phase.
#pragma once

#include "quiz/RecallAids.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTextEdit;
class QWidget;

namespace tessaro {

// Controls added to the quiz window beside its designed ones: "First Letters" (key H) shows the
// answer read-only in the answer box's place with each word cut to its first letter, H again
// shows one more word in full and a click on a word shows the answer up to it; "Recite by
// Typing" (key T) takes the answer typed from memory, a first letter per word or the whole
// text, and shows it compared word by word. The window tells the panel when a question phase
// starts and ends; the panel tells which aids were used. It never touches the question file.
class RecallAidPanel : public QObject
{
    Q_OBJECT
public:
    explicit RecallAidPanel(QWidget* window);

    // A question is shown: the aids start again over its answer (as stored, CR LF breaks).
    void startQuestion(const QString& answer);
    // The question phase ends: the added controls hide and the keys stop.
    void leaveQuestion();
    // Puts the view (and the recital box under it) in the answer box's place and the buttons in
    // a column at `columnLeft`, `columnWidth` wide, beside it.
    void place(const QRect& answerBox, int columnLeft, int columnWidth);
    // The view lies in the answer box's place.
    bool covering() const;
    const RecallAidsUsed& used() const { return m_used; }
    // The added controls that take the focus, in their Tab order.
    QList<QWidget*> tabOrder() const;

    void showFirstLetters();
    // Shows every word up to word `index` (from 0) in full.
    void revealThrough(qsizetype index);
    void startRecital();
    void endRecital();

signals:
    void aidsUsed(const RecallAidsUsed& aids);
    // A recital ended; the user goes on to See Answer or grades.
    void recitalEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    enum class Mode { None, Masked, Reciting, Recited };

    void showMasked();
    void showRecital(const RecitalResult& result, bool done);
    void setMode(Mode mode);
    void wholeTextToggled();
    void reciteLetter(QStringView key);
    void note();

    QPushButton* m_firstLetters{};
    QPushButton* m_recite{};
    QTextEdit* m_view{};
    QLineEdit* m_recital{};
    QCheckBox* m_wholeText{};
    QShortcut* m_hKey{};
    QShortcut* m_tKey{};
    QRect m_answerBox;

    QString m_answer; // line breaks as LF, as the boxes hold them
    Mode m_mode{Mode::None};
    qsizetype m_revealed{0};
    MaskedAnswer m_masked;
    std::optional<FirstLetterRecital> m_letters;
    RecallAidsUsed m_used;
};

// The HTML the view shows for a recital: right words in green; a missing word underlined, an
// extra one struck through, a changed one struck through as typed before the answer's word
// underlined (so that no mark rests on colour alone); `done` adds the share of words right.
QString recitalHtml(const RecitalResult& result, bool done);

} // namespace tessaro
