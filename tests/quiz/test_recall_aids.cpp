/*
 * Tests the recall aids as plain functions on text, without a window. The first tests mask an
 * answer and map a position in the masked text back to a word, which together make a click reveal
 * words. The next ones compare a typed recital with the answer, either whole or one first letter
 * per word; both ways yield the same kind of result, which a helper writes as one line so that a
 * whole comparison fits in one expected string. The last test turns the aids used into the grade.
 */
#include "quiz/RecallAids.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessaro;

namespace {

// Used on both sides of a comparison so that a failing test prints readable text.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Segments written out in one line: a word right as "=word", missing "-word", changed
// "~word>typed", extra "+typed"; the text between words as it is; pieces joined by "|".
std::string written(const RecitalResult& result)
{
    QStringList pieces;
    for (const RecitalSegment& segment : result.segments) {
        // Text between words carries no sign, which keeps it apart from every kind of word in the
        // expected strings.
        switch (segment.kind) {
        case RecitalSegment::Kind::Text:
            pieces << segment.text;
            break;
        case RecitalSegment::Kind::Right:
            pieces << "=" + segment.text;
            break;
        case RecitalSegment::Kind::Missing:
            pieces << "-" + segment.text;
            break;
        case RecitalSegment::Kind::Changed:
            // Only a changed word needs both forms: the answer's word first, then what was typed
            // for it.
            pieces << "~" + segment.text + ">" + segment.typed;
            break;
        case RecitalSegment::Kind::Extra:
            // An extra word has no counterpart in the answer, so its text is the typed word
            // itself.
            pieces << "+" + segment.text;
            break;
        }
    }
    // A result without segments gives an empty string, which the tests use for "nothing to show
    // yet".
    return utf8(pieces.join(u'|'));
}

} // namespace

TEST(RecallAidsTest, MaskKeepsFirstLettersAndEverythingBetweenWords)
{
    // A word keeps its first letter and gets one mask character for each further letter, so
    // "loved" becomes "l____". Apostrophes, hyphens, punctuation and line breaks stay. Combining
    // marks stay with a letter that is shown and vanish with one that is hidden, so composed and
    // decomposed spellings get masks of the same visible length.
    const struct {
        const char* name;
        QString answer;
        // How many words, counted from the start, are shown in full; 9 for an answer of three
        // words simply shows them all.
        qsizetype revealed;
        QString masked;
        // All words of the answer, revealed or not. A hyphenated word counts once, "4th" counts
        // because it has letters, and "3:16" or "1,000" does not count and is never masked.
        qsizetype words;
    } cases[] = {
        {"punctuation", u"For God so loved the world,"_qs, 0, u"F__ G__ s_ l____ t__ w____,"_qs, 6},
        {"apostrophe and hyphens", u"don\u2019t stop; well-known mother-in-law!"_qs, 0,
         u"d__\u2019_ s___; w___-_____ m_____-__-___!"_qs, 4},
        {"line breaks", u"Line one\r\n\r\nLine two\n"_qs, 0, u"L___ o__\r\n\r\nL___ t__\n"_qs, 4},
        {"numbers", u"John 3:16 and 4th, 1,000 times"_qs, 0, u"J___ 3:16 a__ 4__, 1,000 t____"_qs,
         4},
        {"accents composed", u"\u00C9l\u00E8ve \u00E0 c\u00F4t\u00E9"_qs, 0,
         u"\u00C9____ \u00E0 c___"_qs, 3},
        {"accents decomposed", u"E\u0301le\u0300ve gare"_qs, 0, u"E\u0301____ g___"_qs, 2},
        {"hebrew", u"\u05D1\u05E8\u05D0\u05E9\u05D9\u05EA \u05D1\u05E8\u05D0."_qs, 0,
         u"\u05D1_____ \u05D1__."_qs, 2},
        {"hebrew with points",
         u"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA \u05D1\u05BC\u05B8\u05E8\u05B8\u05D0"_qs,
         0, u"\u05D1\u05BC\u05B0_____ \u05D1\u05BC\u05B8__"_qs, 2},
        {"greek",
         u"\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7 \u1F26\u03BD \u1F41 \u03BB\u03CC\u03B3\u03BF\u03C2"_qs,
         0, u"\u1F18_ \u1F00___ \u1F26_ \u1F41 \u03BB____"_qs, 5},
        {"cyrillic",
         u"\u0412 \u043D\u0430\u0447\u0430\u043B\u0435 \u0431\u044B\u043B\u043E \u0421\u043B\u043E\u0432\u043E"_qs,
         0, u"\u0412 \u043D_____ \u0431___ \u0421____"_qs, 4},
        {"empty", u""_qs, 0, u""_qs, 0},
        {"no words", u"3:16 \u2014 17."_qs, 0, u"3:16 \u2014 17."_qs, 0},
        {"two revealed", u"For God so loved the world,"_qs, 2, u"For God s_ l____ t__ w____,"_qs,
         6},
        {"all revealed", u"For God so loved the world,"_qs, 6, u"For God so loved the world,"_qs,
         6},
        {"more revealed than there are", u"For God,\r\nso"_qs, 9, u"For God,\r\nso"_qs, 3},
        {"revealed decomposed", u"E\u0301le\u0300ve gare"_qs, 1, u"E\u0301le\u0300ve g___"_qs, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MaskedAnswer masked = maskAnswer(c.answer, c.revealed);
        EXPECT_EQ(utf8(masked.text), utf8(c.masked));
        // The spans cover revealed words too, so an index into them is also the word's index in
        // the answer.
        EXPECT_EQ(masked.words.size(), c.words);
        EXPECT_EQ(answerWordCount(c.answer), c.words);
        // Each word's place in the masked text holds that word's masked (or revealed) form.
        for (const TextSpan& word : masked.words)
            EXPECT_NE(masked.text.sliced(word.start, word.length).front(), kMaskCharacter);
    }
}

TEST(RecallAidsTest, WordsOfTheAnswerAreWhereTheyStand)
{
    // The number in front is no word, so index 0 is "don't"; its apostrophe and the hyphen after
    // it do not split a word.
    const QString answer = u"3:16 don't, well-known\r\nGod"_qs;
    const QList<TextSpan> words = answerWords(answer);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(utf8(answer.sliced(words[0].start, words[0].length)), "don't");
    EXPECT_EQ(utf8(answer.sliced(words[1].start, words[1].length)), "well-known");
    EXPECT_EQ(utf8(answer.sliced(words[2].start, words[2].length)), "God");
}

TEST(RecallAidsTest, TheWordAtAPositionOfTheMaskedText)
{
    // "3:16 F__ G__ s_,": positions 0 to 4 hold no word; a word reaches to just after its end.
    const MaskedAnswer masked = maskAnswer(u"3:16 For God so,"_qs);
    // The positions in the table count characters of exactly this text, so they mean nothing if
    // the mask differs.
    ASSERT_EQ(utf8(masked.text), "3:16 F__ G__ s_,");
    const struct {
        // Position 8 is the space after "F__" and still belongs to word 0, while 9 starts word 1.
        // Position 16 is the end of the text, behind the comma, and like 99 gives -1 instead of
        // failing.
        qsizetype position;
        qsizetype word;
    } cases[] = {{0, -1}, {4, -1}, {5, 0},  {7, 0},   {8, 0},  {9, 1},
                 {12, 1}, {13, 2}, {15, 2}, {16, -1}, {99, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(wordAtPosition(masked, c.position), c.word);
    }

    // Revealing a word changes where the later ones stand when its letters carry marks.
    const QString answer = u"E\u0301le\u0300ve gare"_qs;
    // Masked, the first word takes 6 characters (E, its accent, four masks), so "gare" starts at
    // 7. Revealed, it takes 7 because the second accent is back: 7 is now just after its end and
    // still word 0, and "gare" starts at 8. A position must therefore be looked up in the mask
    // that is on screen.
    EXPECT_EQ(wordAtPosition(maskAnswer(answer, 0), 7), 1);
    EXPECT_EQ(wordAtPosition(maskAnswer(answer, 1), 7), 0);
    EXPECT_EQ(wordAtPosition(maskAnswer(answer, 1), 9), 1);
}

TEST(RecallAidsTest, AClickOnAMaskedWordRevealsUpToIt)
{
    const QString answer = u"For God so loved the world,"_qs;
    const MaskedAnswer masked = maskAnswer(answer);
    // The masked word starts at 11, so this is position 13, inside "l____".
    const qsizetype clicked = wordAtPosition(masked, masked.text.indexOf(u"l____"_qs) + 2);
    EXPECT_EQ(clicked, 3);
    // The index counts from 0 and the second argument is a number of words, so the clicked word 3
    // needs 4 to be shown itself.
    EXPECT_EQ(utf8(maskAnswer(answer, clicked + 1).text), "For God so loved t__ w____,");
}

TEST(RecallAidsTest, RecitalMarksMissingExtraAndChangedWords)
{
    // One of each fault: "so" is left out, "truly" is put in, and "gives" stands for "gave". The
    // words after each fault must still be matched with their own partners.
    const RecitalResult result = compareRecital(u"For God so loved the world,\r\nthat he gave."_qs,
                                                u"for God loved the World that truly he gives"_qs);
    EXPECT_EQ(
        written(result),
        "=For| |=God| |-so| |=loved| |=the| |=world|,\r\n|=that|+truly| |=he| |~gave>gives|.");
    EXPECT_EQ(result.answerWords, 9);
    EXPECT_EQ(result.rightWords, 7);
    EXPECT_EQ(result.extraWords, 1);
    EXPECT_EQ(result.misses(), 3);
    // Extra words enlarge the divisor: 7 right out of 9 answer words plus 1 extra.
    EXPECT_DOUBLE_EQ(result.shareRight(), 0.7);
}

TEST(RecallAidsTest, RecitalIgnoresCaseAccentsAndPunctuationUnlessHeeded)
{
    // Each of the three options heeds one thing and leaves the others at their defaults, so a row
    // shows the effect of that one alone.
    CompareOptions heedCase;
    heedCase.heedCase = true;
    CompareOptions heedAccents;
    heedAccents.heedAccents = true;
    CompareOptions heedPunctuation;
    heedPunctuation.heedPunctuation = true;
    // A word that is right is written as the answer spells it, not as it was typed: "GOD" gives
    // "=God". With punctuation heeded, a mark becomes a piece of its own that can be missing,
    // changed or extra, but an apostrophe stays part of its word. Unlike in the mask, numbers
    // count here, and "3:16" is compared as 3 and 16. An accent typed as a separate combining mark
    // equals the composed letter even when accents are heeded.
    const struct {
        const char* name;
        QString answer;
        QString typed;
        CompareOptions options;
        std::string written;
    } cases[] = {
        {"case ignored", u"God so"_qs, u"GOD so"_qs, {}, "=God| |=so"},
        {"case heeded", u"God so"_qs, u"god so"_qs, heedCase, "~God>god| |=so"},
        {"accents ignored",
         u"\u00C9l\u00E8ve, don't!"_qs,
         u"eleve dont"_qs,
         {},
         "=\u00C9l\u00E8ve|, |=don't|!"},
        {"accents heeded", u"\u00C9l\u00E8ve arrive"_qs, u"Eleve arrive"_qs, heedAccents,
         "~\u00C9l\u00E8ve>Eleve| |=arrive"},
        {"accents heeded, decomposed typed", u"\u00C9l\u00E8ve"_qs, u"E\u0301le\u0300ve"_qs,
         heedAccents, "=\u00C9l\u00E8ve"},
        {"punctuation heeded", u"God, so loved."_qs, u"God so loved!"_qs, heedPunctuation,
         "=God|-,| |=so| |=loved|~.>!"},
        {"extra mark heeded", u"so loved"_qs, u"so, loved"_qs, heedPunctuation, "=so|+,| |=loved"},
        {"marks ignored", u"so loved"_qs, u"so, loved!"_qs, {}, "=so| |=loved"},
        {"apostrophe heeded", u"don't go"_qs, u"dont go"_qs, heedPunctuation, "~don't>dont| |=go"},
        {"numbers", u"John 3:16"_qs, u"John 3:17"_qs, {}, "=John| |=3|:|~16>17"},
        {"greek",
         u"\u1F18\u03BD \u03BB\u03CC\u03B3\u03BF\u03C2"_qs,
         u"\u0395\u039D \u039B\u039F\u0393\u039F\u03A3"_qs,
         {},
         "=\u1F18\u03BD| |=\u03BB\u03CC\u03B3\u03BF\u03C2"},
        {"cyrillic",
         u"\u0421\u043B\u043E\u0432\u043E \u0411\u043E\u0433"_qs,
         u"\u0441\u043B\u043E\u0432\u043E \u0431\u043E\u0433"_qs,
         {},
         "=\u0421\u043B\u043E\u0432\u043E| |=\u0411\u043E\u0433"},
        {"hebrew points ignored",
         u"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA"_qs,
         u"\u05D1\u05E8\u05D0\u05E9\u05D9\u05EA"_qs,
         {},
         "=\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA"},
        {"line breaks typed",
         u"one two\r\nthree"_qs,
         u"one\r\ntwo three"_qs,
         {},
         "=one| |=two|\r\n|=three"},
        {"nothing typed", u"one two."_qs, u""_qs, {}, "-one| |-two|."},
        {"typed before the first word", u"\"one\""_qs, u"zero one"_qs, {}, "+zero|\"|=one|\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(compareRecital(c.answer, c.typed, c.options)), c.written);
    }
}

TEST(RecallAidsTest, ShareOfWordsRight)
{
    const struct {
        QString answer;
        QString typed;
        // Missing, changed and extra words together, so a recital with every answer word right can
        // still have a miss.
        qsizetype misses;
        // Right words divided by answer words plus extra ones: a fifth word after four right ones
        // gives 4 / 5 = 0.8. An empty answer with nothing typed would be 0 / 0 and is defined as
        // 1.0.
        double share;
    } cases[] = {
        {u"one two three four"_qs, u"one two three four"_qs, 0, 1.0},
        {u"one two three four"_qs, u"one three four"_qs, 1, 0.75},
        {u"one two three four"_qs, u"one two three four five"_qs, 1, 0.8},
        {u"one two"_qs, u""_qs, 2, 0.0},
        {u""_qs, u""_qs, 0, 1.0},
        {u""_qs, u"word"_qs, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.answer + " / " + c.typed));
        const RecitalResult result = compareRecital(c.answer, c.typed);
        EXPECT_EQ(result.misses(), c.misses);
        EXPECT_DOUBLE_EQ(result.shareRight(), c.share);
    }
}

TEST(RecallAidsTest, FirstLettersRevealWordsRightOrAsMisses)
{
    using Outcome = FirstLetterRecital::Outcome;
    FirstLetterRecital recital(u"3:16 For God so loved,\r\nthe world."_qs);
    // "3:16" is not recited, so "For" is word 0.
    EXPECT_EQ(recital.wordCount(), 6);
    EXPECT_EQ(recital.nextWord(), 0);
    // Even the number before the first word stays hidden until a letter has been typed.
    EXPECT_EQ(written(recital.result()), "");

    EXPECT_EQ(recital.typeLetter(u'f'), Outcome::Right);
    // A space or punctuation mark uses up no word, so typing it between letters does no harm.
    EXPECT_EQ(recital.typeLetter(u' '), Outcome::Ignored);
    EXPECT_EQ(recital.typeLetter(u','), Outcome::Ignored);
    // A wrong letter still moves on: "God" is shown as a miss, and the next letter is held against
    // "so".
    EXPECT_EQ(recital.typeLetter(u'x'), Outcome::Miss);
    EXPECT_EQ(recital.typeLetter(u'S'), Outcome::Right);
    EXPECT_EQ(recital.nextWord(), 3);
    EXPECT_EQ(recital.misses(), 1);
    EXPECT_FALSE(recital.finished());
    // Only what was recited shows, nothing of the words ahead.
    EXPECT_EQ(written(recital.result()), "3:16 |=For| |~God>x| |=so");

    // The three words not reached, "loved", "the" and "world", become missing, which takes the
    // misses from 1 to 4.
    recital.end();
    EXPECT_TRUE(recital.finished());
    // Once finished there is no next word, so -1 must not be used as an index.
    EXPECT_EQ(recital.nextWord(), -1);
    EXPECT_EQ(recital.typeLetter(u'l'), Outcome::Ignored);
    EXPECT_EQ(recital.misses(), 4);
    const RecitalResult result = recital.result();
    EXPECT_EQ(written(result), "3:16 |=For| |~God>x| |=so| |-loved|,\r\n|-the| |-world|.");
    EXPECT_EQ(result.misses(), 4);
    EXPECT_EQ(result.rightWords, 2);
}

TEST(RecallAidsTest, FirstLettersIgnoreCaseAndAccentsInEveryScript)
{
    using Outcome = FirstLetterRecital::Outcome;
    const struct {
        const char* name;
        QString answer;
        // One key per word, in order. In "dk" the k is a miss because "well-known" is one word and
        // only its w counts.
        QString keys;
        QList<Outcome> outcomes;
    } cases[] = {
        {"accents",
         u"\u00C9l\u00E8ve \u00E0 c\u00F4t\u00E9"_qs,
         u"e\u00C0\u00E7"_qs,
         {Outcome::Right, Outcome::Right, Outcome::Right}},
        {"apostrophe and hyphen",
         u"don't well-known"_qs,
         u"dk"_qs,
         {Outcome::Right, Outcome::Miss}},
        {"hebrew",
         u"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA \u05D1\u05E8\u05D0"_qs,
         u"\u05D1\u05D0"_qs,
         {Outcome::Right, Outcome::Miss}},
        {"greek",
         u"\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7"_qs,
         u"\u03B5\u0391"_qs,
         {Outcome::Right, Outcome::Right}},
        {"cyrillic",
         u"\u0412 \u043D\u0430\u0447\u0430\u043B\u0435"_qs,
         u"\u0432\u043F"_qs,
         {Outcome::Right, Outcome::Miss}},
        {"numbers are not recited", u"3 men"_qs, u"3m"_qs, {Outcome::Miss}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstLetterRecital recital(c.answer);
        QList<Outcome> outcomes;
        for (QChar key : c.keys) {
            // A letter typed after the end would add an Ignored outcome. In "3 men" the digit is a
            // miss for "men", the only word, so the recital is over and the m is not typed.
            if (!recital.finished())
                outcomes << recital.typeLetter(key);
        }
        EXPECT_EQ(outcomes, c.outcomes);
        // Reached without end(): the last word's letter finishes the recital, right or wrong.
        EXPECT_TRUE(recital.finished());
    }

    // With no word to recite it is finished from the start, so callers need no special case for an
    // empty answer.
    FirstLetterRecital empty(u""_qs);
    EXPECT_TRUE(empty.finished());
    EXPECT_EQ(empty.typeLetter(u'a'), Outcome::Ignored);
    EXPECT_EQ(written(empty.result()), "");
}

TEST(RecallAidsTest, AYesAfterAnAidIsHard)
{
    using fsrs::Grade;
    const struct {
        bool yes;
        // Any one of the three is enough to count as help: the first letters, a revealed word or a
        // miss in a recital. A recital without a miss leaves no trace here, so a Yes after it
        // stays Good.
        RecallAidsUsed aids;
        // Does not depend on the answer given: a No after aids is still helped, though its grade
        // is Again with or without them.
        bool helped;
        Grade grade;
    } cases[] = {
        {true, {}, false, Grade::Good},
        {false, {}, false, Grade::Again},
        {true, {true, 0, 0}, true, Grade::Hard},
        {false, {true, 3, 2}, true, Grade::Again},
        {true, {false, 2, 0}, true, Grade::Hard},
        {true, {false, 0, 1}, true, Grade::Hard},
        {true, {false, 0, 0}, false, Grade::Good},
    };
    for (const auto& c : cases) {
        // The rows have no name, so the trace is put together from their inputs.
        SCOPED_TRACE(testing::Message() << c.yes << c.aids.firstLetters << c.aids.revealedWords
                                        << c.aids.recitalMisses);
        EXPECT_EQ(gradeAfterAnswer(c.yes, c.aids), c.grade);
        EXPECT_EQ(c.aids.helped(), c.helped);
    }
}
