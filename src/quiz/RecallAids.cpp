/*
 * Cuts text into words, numbers and the rest, and derives from that one split the masked answer,
 * the comparison of a typed recital and the recital by first letters. A span is a pair of UTF-16
 * offsets into the string that was split, so it must be sliced from that same string. For a typed
 * recital both texts become tokens with folded keys, align pairs them, and compareRecital turns
 * the steps into segments that keep the original spelling. FirstLetterRecital works on its own
 * copy of the answer and grows two lists in step, whose length is its position in the words.
 */
#include "quiz/RecallAids.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessaro {

namespace {

enum class PieceKind { Word, Number, Other };

struct Piece {
    TextSpan span;
    PieceKind kind;
};

// Stops as soon as visit returns false. A surrogate without its partner is passed on as its own
// value, so malformed text neither ends the walk nor makes it read past the end.
template <typename Visit> void forEachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!visit(c))
            return;
    }
}

// One letter settles the kind at once, while a number is only remembered until the end: "3rd" is a
// Word, "16" a Number, and ", " is Other.
PieceKind kindOf(QStringView piece)
{
    PieceKind kind = PieceKind::Other;
    forEachCodePoint(piece, [&](char32_t c) {
        if (QChar::isLetter(c)) {
            kind = PieceKind::Word;
            return false;
        }
        if (QChar::isNumber(c))
            kind = PieceKind::Number;
        return true;
    });
    return kind;
}

bool containsLetter(QStringView text)
{
    return kindOf(text) == PieceKind::Word;
}

// Marks that join two runs of letters into one word.
bool isJoiner(QChar c)
{
    switch (c.unicode()) {
    case u'\'':
    case u'-':
    case 0x2010: // hyphen
    case 0x2011: // non-breaking hyphen
    case 0x2019: // right single quotation mark, the typeset apostrophe
        return true;
    default:
        return false;
    }
}

// Calls visit(start, length) for each piece between boundaries of the given kind.
template <typename Visit>
void forEachBoundedPiece(QTextBoundaryFinder::BoundaryType type, QStringView text, Visit visit)
{
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(type, text);
    qsizetype start = 0;
    // The finder gives -1 after the last boundary. Each piece starts where the one before ended,
    // so the pieces cover the text without gaps.
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            visit(start, next - start);
        start = next;
    }
}

QList<Piece> splitPieces(QStringView text)
{
    QList<Piece> pieces;
    forEachBoundedPiece(QTextBoundaryFinder::Word, text, [&](qsizetype start, qsizetype length) {
        const PieceKind kind = kindOf(text.sliced(start, length));
        const qsizetype n = pieces.size();
        // Joins across a single joining mark. "well-known" arrives as "well", "-", "known"; at
        // "known" the mark is dropped and the first piece grows to 5 + 5 - 0 = 10 characters. The
        // result is again a Word, so "mother-in-law" goes on joining. Two marks in a row or a
        // number on either side prevent it.
        if (kind == PieceKind::Word && n >= 2 && pieces[n - 2].kind == PieceKind::Word &&
            pieces[n - 1].kind == PieceKind::Other && pieces[n - 1].span.length == 1 &&
            isJoiner(text[pieces[n - 1].span.start])) {
            pieces.removeLast();
            pieces.last().span.length = start + length - pieces.last().span.start;
            return;
        }
        pieces.append({{start, length}, kind});
    });
    return pieces;
}

// Puts one mask per grapheme, not per UTF-16 unit, so the result can be shorter than the word.
// "don't" becomes "d__'_", and "3rd" becomes "3__" because the first grapheme stays whatever it
// is.
QString maskedWord(QStringView word)
{
    QString masked;
    bool first = true;
    forEachBoundedPiece(QTextBoundaryFinder::Grapheme, word,
                        [&](qsizetype start, qsizetype length) {
                            const QStringView grapheme = word.sliced(start, length);
                            if (first || !containsLetter(grapheme))
                                masked += grapheme;
                            else
                                masked += kMaskCharacter;
                            first = false;
                        });
    return masked;
}

// The first letter or digit of text, 0 where it has none.
char32_t firstLetterOrDigit(QStringView text)
{
    char32_t found = 0;
    forEachCodePoint(text, [&](char32_t c) {
        if (QChar::isLetterOrNumber(c)) {
            found = c;
            return false;
        }
        return true;
    });
    return found;
}

// A word, number or (where heeded) punctuation mark of a text being compared.
struct Token {
    TextSpan span;
    QString key;
    bool mark{false};
};

QList<Token> recitalTokens(QStringView text, const CompareOptions& options)
{
    QList<Token> tokens;
    for (const Piece& piece : splitPieces(text)) {
        const QStringView part = text.sliced(piece.span.start, piece.span.length);
        // Numbers become tokens here although maskAnswer leaves them out of its words, so a wrong
        // number counts in a typed recital.
        if (piece.kind != PieceKind::Other) {
            tokens.append({piece.span, comparisonKey(part, options), false});
        } else if (options.heedPunctuation) {
            // Each punctuation mark gets its own token, so "?!" gives two, while spaces give none.
            // The offsets count from the start of part, hence the addition of piece.span.start
            // below. A mark joined inside a word stays in that word's key instead.
            forEachBoundedPiece(QTextBoundaryFinder::Grapheme, part,
                                [&](qsizetype start, qsizetype length) {
                                    const QStringView grapheme = part.sliced(start, length);
                                    bool punct = false;
                                    forEachCodePoint(grapheme, [&](char32_t c) {
                                        punct = QChar::isPunct(c);
                                        return !punct;
                                    });
                                    if (punct)
                                        tokens.append({{piece.span.start + start, length},
                                                       comparisonKey(grapheme, options),
                                                       true});
                                });
        }
    }
    return tokens;
}

enum class Step : std::uint8_t { Same, Change, Miss, Extra };

// The index a step has no use for is still filled, with a neighbour's position or even -1, so
// check the step before reading it.
struct AlignedStep {
    Step step;
    qsizetype answer; // the answer's token (Same, Change, Miss)
    qsizetype typed;  // the typed token (Same, Change, Extra)
};

// The fewest changes that turn the answer's tokens into the typed ones. A word is never
// changed into a mark or back: that costs more than one missing and one extra.
std::vector<AlignedStep> align(const QList<Token>& answer, const QList<Token>& typed)
{
    const qsizetype na = answer.size();
    const qsizetype nt = typed.size();
    // Equal tokens at both ends are paired first, which keeps the table below small when little
    // differs. The tail loop stops at the head: with answer "a a" and typed "a", the one typed
    // token is not paired twice.
    qsizetype head = 0;
    while (head < na && head < nt && answer[head].key == typed[head].key)
        ++head;
    qsizetype tail = 0;
    while (tail < na - head && tail < nt - head &&
           answer[na - 1 - tail].key == typed[nt - 1 - tail].key)
        ++tail;

    const auto n = static_cast<std::size_t>(na - head - tail);
    const auto m = static_cast<std::size_t>(nt - head - tail);
    // Cell i * (m + 1) + j holds the last step of the cheapest way from the first i answer tokens
    // to the first j typed ones. The way back needs the whole table, whereas the costs need only
    // two rows.
    std::vector<Step> from((n + 1) * (m + 1), Step::Same);
    std::vector<std::size_t> previous(m + 1);
    std::vector<std::size_t> current(m + 1);
    // With no answer tokens, j typed ones are j extras.
    for (std::size_t j = 0; j <= m; ++j) {
        previous[j] = j;
        from[j] = Step::Extra;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        from[i * (m + 1)] = Step::Miss;
        const Token& a = answer[head + static_cast<qsizetype>(i) - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            const Token& t = typed[head + static_cast<qsizetype>(j) - 1];
            const bool same = a.key == t.key;
            // A change between two words or two marks costs 1. Between a word and a mark it costs
            // 3, so a miss plus an extra, at 2, always wins. The comparisons below are strict, so
            // on a tie the tokens stay paired.
            std::size_t best = previous[j - 1] + (same ? 0 : a.mark == t.mark ? 1 : 3);
            Step step = same ? Step::Same : Step::Change;
            if (previous[j] + 1 < best) {
                best = previous[j] + 1;
                step = Step::Miss;
            }
            if (current[j - 1] + 1 < best) {
                best = current[j - 1] + 1;
                step = Step::Extra;
            }
            current[j] = best;
            from[i * (m + 1) + j] = step;
        }
        std::swap(previous, current);
    }

    std::vector<AlignedStep> middle;
    std::size_t i = n;
    std::size_t j = m;
    // Walks back from the last cell, so the steps come out last first and are inserted in reverse
    // below. The first row holds only Extra and the first column only Miss, which keeps the
    // unsigned i and j from going below zero.
    while (i > 0 || j > 0) {
        const Step step = from[i * (m + 1) + j];
        const auto ai = head + static_cast<qsizetype>(i) - 1;
        const auto tj = head + static_cast<qsizetype>(j) - 1;
        middle.push_back({step, ai, tj});
        if (step != Step::Extra)
            --i;
        if (step != Step::Miss)
            --j;
    }

    std::vector<AlignedStep> steps;
    steps.reserve(static_cast<std::size_t>(head + tail) + middle.size());
    for (qsizetype k = 0; k < head; ++k)
        steps.push_back({Step::Same, k, k});
    steps.insert(steps.end(), middle.rbegin(), middle.rend());
    // Counts down so that the tail comes in text order, starting at token na - tail.
    for (qsizetype k = tail; k > 0; --k)
        steps.push_back({Step::Same, na - k, nt - k});
    return steps;
}

void appendText(QList<RecitalSegment>& segments, QStringView text)
{
    if (!text.isEmpty())
        segments.append({RecitalSegment::Kind::Text, text.toString(), {}});
}

} // namespace

QList<TextSpan> answerWords(QStringView text)
{
    QList<TextSpan> words;
    for (const Piece& piece : splitPieces(text)) {
        if (piece.kind == PieceKind::Word)
            words.append(piece.span);
    }
    return words;
}

qsizetype answerWordCount(QStringView text)
{
    return answerWords(text).size();
}

MaskedAnswer maskAnswer(QStringView answer, qsizetype revealed)
{
    MaskedAnswer masked;
    masked.text.reserve(answer.size());
    for (const Piece& piece : splitPieces(answer)) {
        const QStringView part = answer.sliced(piece.span.start, piece.span.length);
        if (piece.kind != PieceKind::Word) {
            masked.text += part;
            continue;
        }
        const qsizetype start = masked.text.size();
        // The size of masked.words is the index of the word at hand, so revealed = 2 shows words 0
        // and 1, and a number beyond the last word shows them all. The span is taken from
        // masked.text, since masking can change lengths.
        masked.text += masked.words.size() < revealed ? part.toString() : maskedWord(part);
        masked.words.append({start, masked.text.size() - start});
    }
    return masked;
}

qsizetype wordAtPosition(const MaskedAnswer& masked, qsizetype position)
{
    // A position between two touching words belongs to the one it starts.
    qsizetype touching = -1;
    for (qsizetype i = 0; i < masked.words.size(); ++i) {
        const TextSpan& word = masked.words[i];
        if (position >= word.start && position < word.end())
            return i;
        if (position == word.end())
            touching = i;
        // The spans ascend, so no later word can hold the position either.
        if (word.start > position)
            break;
    }
    return touching;
}

QString comparisonKey(QStringView text, const CompareOptions& options)
{
    // Form KD splits "é" into "e" and a combining accent, which the filter below can then drop.
    // Form C keeps accents but makes composed and decomposed spellings equal.
    QString key = text.toString().normalized(options.heedAccents ? QString::NormalizationForm_C
                                                                 : QString::NormalizationForm_KD);
    if (!options.heedAccents || !options.heedPunctuation) {
        QString kept;
        kept.reserve(key.size());
        forEachCodePoint(key, [&](char32_t c) {
            const auto category = QChar::category(c);
            // Spacing combining marks are not counted as accents and stay in the key.
            const bool accent =
                category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
            // With punctuation dropped inside words too, "don't" and "dont" get the same key.
            if ((options.heedAccents || !accent) &&
                (options.heedPunctuation || !QChar::isPunct(c))) {
                if (QChar::requiresSurrogates(c)) {
                    kept += QChar(QChar::highSurrogate(c));
                    kept += QChar(QChar::lowSurrogate(c));
                } else {
                    kept += QChar(static_cast<char16_t>(c));
                }
            }
            return true;
        });
        key = kept;
    }
    if (!options.heedCase)
        key = key.toCaseFolded();
    return key;
}

// A changed word weighs once, through answerWords. Three right of three answer words with one
// extra give 3 / 4 = 0.75. The test for zero avoids dividing 0 by 0.
double RecitalResult::shareRight() const
{
    const qsizetype compared = answerWords + extraWords;
    return compared == 0 ? 1.0 : static_cast<double>(rightWords) / static_cast<double>(compared);
}

RecitalResult compareRecital(QStringView answer, QStringView typed, const CompareOptions& options)
{
    const QList<Token> answerTokens = recitalTokens(answer, options);
    const QList<Token> typedTokens = recitalTokens(typed, options);
    const auto typedText = [&](qsizetype k) {
        const TextSpan& span = typedTokens[k].span;
        return typed.sliced(span.start, span.length).toString();
    };

    RecitalResult result;
    result.answerWords = answerTokens.size();
    // Text between the answer's words comes just before the word that follows it, so an extra
    // word stays beside the answer's word it was typed after.
    qsizetype shown = 0;
    for (const AlignedStep& step : align(answerTokens, typedTokens)) {
        // An extra word leaves `shown` alone, so the pending text waits for the next answer word.
        // Answer "the red cat" typed as "the big red cat" gives Right "the", Extra "big", Text "
        // ", Right "red" and so on.
        if (step.step == Step::Extra) {
            result.segments.append({RecitalSegment::Kind::Extra, typedText(step.typed), {}});
            ++result.extraWords;
            continue;
        }
        const TextSpan& span = answerTokens[step.answer].span;
        appendText(result.segments, answer.sliced(shown, span.start - shown));
        const QString word = answer.sliced(span.start, span.length).toString();
        switch (step.step) {
        case Step::Same:
            result.segments.append({RecitalSegment::Kind::Right, word, {}});
            ++result.rightWords;
            break;
        case Step::Change:
            result.segments.append({RecitalSegment::Kind::Changed, word, typedText(step.typed)});
            break;
        // Only Miss gets here, as Extra was dealt with above.
        default:
            result.segments.append({RecitalSegment::Kind::Missing, word, {}});
            break;
        }
        shown = span.end();
    }
    // The rest after the last token, such as a full stop, or the whole answer if it has no tokens.
    appendText(result.segments, answer.sliced(shown));
    return result;
}

// The spans are made from m_answer, so that member must be declared, and thereby initialised,
// before m_words.
FirstLetterRecital::FirstLetterRecital(QStringView answer)
    : m_answer{answer.toString()}, m_words{answerWords(m_answer)}
{
    for (const TextSpan& word : m_words) {
        // Folding comes before the first character is taken, so "Éclair" expects "e". A word that
        // starts with a digit, such as "3rd", expects that digit.
        const char32_t first = firstLetterOrDigit(
            comparisonKey(QStringView(m_answer).sliced(word.start, word.length)));
        m_keys.append(QString::fromUcs4(&first, 1));
    }
}

FirstLetterRecital::Outcome FirstLetterRecital::typeLetter(QStringView keyText)
{
    // Must come before m_keys is indexed: with all words recited, `word` would lie past its end.
    // An answer without words is finished from the start.
    if (finished())
        return Outcome::Ignored;
    const char32_t key = firstLetterOrDigit(comparisonKey(keyText));
    if (key == 0)
        return Outcome::Ignored;
    const qsizetype word = m_typed.size();
    const bool right = QString::fromUcs4(&key, 1) == m_keys[word];
    // The key is kept as typed, for showing, not folded. A wrong key uses up its word as well, so
    // the next key is for the following word.
    m_typed.append(keyText.toString());
    m_right.append(right);
    return right ? Outcome::Right : Outcome::Miss;
}

void FirstLetterRecital::end()
{
    m_ended = true;
}

qsizetype FirstLetterRecital::nextWord() const
{
    return finished() ? -1 : m_typed.size();
}

// Words not reached count only after end(): with 5 words, 3 keys given and 1 of them wrong, this
// is 1 before and 1 + 2 = 3 after.
qsizetype FirstLetterRecital::misses() const
{
    const auto wrong = std::count(m_right.begin(), m_right.end(), false);
    return wrong + (m_ended ? m_words.size() - m_typed.size() : 0);
}

RecitalResult FirstLetterRecital::result() const
{
    RecitalResult result;
    const QStringView answer{m_answer};
    const bool done = finished();
    qsizetype shown = 0;
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        const bool recited = i < m_typed.size();
        // Leaves before the text in front of the next word is added, so nothing ahead of the
        // recital shows.
        if (!recited && !done)
            break;
        const TextSpan& span = m_words[i];
        appendText(result.segments, answer.sliced(shown, span.start - shown));
        const QString word = answer.sliced(span.start, span.length).toString();
        if (!recited)
            result.segments.append({RecitalSegment::Kind::Missing, word, {}});
        else if (m_right[i])
            result.segments.append({RecitalSegment::Kind::Right, word, {}});
        else
            result.segments.append({RecitalSegment::Kind::Changed, word, m_typed[i]});
        // Counts only the words shown, so the share during a recital is over those recited: 3
        // right of 4 keys is 0.75, but 0.3 if a 10-word answer is ended there.
        ++result.answerWords;
        if (recited && m_right[i])
            ++result.rightWords;
        shown = span.end();
    }
    if (done)
        appendText(result.segments, answer.sliced(shown));
    return result;
}

fsrs::Grade gradeAfterAnswer(bool right, const RecallAidsUsed& aids)
{
    // A NO is Again whatever aids were used; they matter only for a YES.
    if (!right)
        return fsrs::Grade::Again;
    return aids.helped() ? fsrs::Grade::Hard : fsrs::Grade::Good;
}

} // namespace tessaro
