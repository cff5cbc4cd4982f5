#pragma once

// Aids between the question and the whole answer, for long answers learned word for word:
// the first letters of the answer's words, one more word in full at each request, and the
// answer recited by typing, compared word by word.
//
// Who calls what: in the question phase the quiz window shows maskAnswer(answer, revealed)
// and raises `revealed` at each request (to wordAtPosition(...) + 1 on a click). In the typing
// mode it feeds each key to a FirstLetterRecital, or hands the typed text to compareRecital
// when the user ends; it renders the segments either returns. Whatever aids it used go into a
// RecallAidsUsed, and gradeAfterAnswer turns YES or NO into the grade the review log keeps.
//
// Words: the answer is split at Unicode word boundaries, so a word is what a reader of its
// script would call one. A word holds at least one letter; a run of digits with no letter
// ("3", "16" in "3:16") is a number, shown as it is and never masked. Letters joined by an
// apostrophe ("don't") or a hyphen ("well-known") make one word: its first letter shows, the
// joining mark shows, and every other letter is masked. A letter with its combining marks is
// one character of the word (the first stays whole, a later one becomes one mask). Words
// follow the text's logical order, also in right-to-left scripts.

#include "review/Fsrs.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace tessaro {

// Where a piece lies in a text: from start, length characters (UTF-16 units).
struct TextSpan {
    qsizetype start{0};
    qsizetype length{0};

    qsizetype end() const { return start + length; }
    bool operator==(const TextSpan&) const = default;
};

// The words of a text, in logical order; numbers are not words.
QList<TextSpan> answerWords(QStringView text);
qsizetype answerWordCount(QStringView text);

// The masked form of an answer and where each of its words stands in it.
struct MaskedAnswer {
    QString text;
    QList<TextSpan> words;
};

inline constexpr QChar kMaskCharacter = u'_';

// answer with its first `revealed` words in full and every later word reduced to its first
// letter, each other letter an underscore; everything between words stays as it is.
MaskedAnswer maskAnswer(QStringView answer, qsizetype revealed = 0);

// The index of the word of masked.text at the cursor position `position` (a word reaches from
// its start to just after its last character), or -1 where no word is.
qsizetype wordAtPosition(const MaskedAnswer& masked, qsizetype position);

// What a comparison of words heeds; by default only the letters and digits count.
struct CompareOptions {
    bool heedCase{false};
    bool heedAccents{false};     // also other marks on letters, and compatibility forms
    bool heedPunctuation{false}; // each punctuation mark is then compared as a word of its own
};

// text for comparison: composed, and folded as the options say.
QString comparisonKey(QStringView text, const CompareOptions& options = {});

// One piece of a recited answer as the window shows it, in the answer's order.
struct RecitalSegment {
    enum class Kind {
        Text,    // the answer's text between words: spaces, punctuation, numbers, line breaks
        Right,   // an answer's word recited right
        Missing, // an answer's word not recited
        Changed, // an answer's word recited as another (typed)
        Extra,   // a word recited that the answer lacks (text is what was typed); it stands
                 // right after the answer's word it followed, with no space of its own
    };
    Kind kind{Kind::Text};
    QString text;
    QString typed; // Changed: what was typed in the word's place

    bool operator==(const RecitalSegment&) const = default;
};

struct RecitalResult {
    QList<RecitalSegment> segments;
    qsizetype answerWords{0}; // the answer's words compared (with its marks where heeded)
    qsizetype rightWords{0};
    qsizetype extraWords{0};

    qsizetype misses() const { return answerWords - rightWords + extraWords; }
    // The share of the compared words that are right, 0 to 1: right words over the answer's
    // words and the extra ones. Nothing to compare counts as all right.
    double shareRight() const;
};

// typed compared with answer word by word: the fewest missing, extra and changed words that
// turn the answer into what was typed. Numbers count as words here.
RecitalResult compareRecital(QStringView answer, QStringView typed,
                             const CompareOptions& options = {});

// Reciting by first letters: one key per word. A key whose letter is the next word's first
// letter (ignoring case, accents and punctuation) reveals the word as right; any other letter
// reveals it as a miss. Keys that are no letter or digit (a space, a comma) are ignored.
class FirstLetterRecital
{
public:
    enum class Outcome { Ignored, Right, Miss };

    explicit FirstLetterRecital(QStringView answer);

    Outcome typeLetter(QStringView keyText);
    Outcome typeLetter(QChar key) { return typeLetter(QStringView(&key, 1)); }
    // Stops the recital: the words not yet recited are missed.
    void end();

    qsizetype wordCount() const { return m_words.size(); }
    // The word the next key is for; -1 once finished.
    qsizetype nextWord() const;
    bool finished() const { return m_ended || m_typed.size() == m_words.size(); }
    qsizetype misses() const;

    // While it goes on: the words recited so far with the answer's text before each (nothing
    // of the words ahead). Once finished: the whole answer, the words not recited Missing.
    RecitalResult result() const;

private:
    QString m_answer;
    QList<TextSpan> m_words;
    QStringList m_keys;  // each word's first letter, folded
    QStringList m_typed; // the key given for each word recited so far
    QList<bool> m_right; // whether it was the word's letter
    bool m_ended{false};
};

// Which aids were used before the user answered one Q/A.
struct RecallAidsUsed {
    bool firstLetters{false};
    qsizetype revealedWords{0};
    qsizetype recitalMisses{0}; // misses of a recital by typing, of either kind

    bool helped() const { return firstLetters || revealedWords > 0 || recitalMisses > 0; }
};

// The grade for YES (right) or NO: a YES after any help is Hard rather than Good; a recital
// without misses is no help.
fsrs::Grade gradeAfterAnswer(bool right, const RecallAidsUsed& aids);

} // namespace tessaro
