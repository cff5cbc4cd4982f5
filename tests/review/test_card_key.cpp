/*
 * Checks how a card is recognised by its text and how review histories find their Q/As again after
 * a database was changed elsewhere. A key joins a hash of the question and one of the answer, and
 * it is tested from the single hash and its hex form up to the keys read from a whole file. The
 * reattach tests then build Q/As and histories from short "question/answer" strings and compare,
 * for each Q/A, the index of the history it was given.
 */
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "review/CardKey.h"
#include "review/Reattach.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tessaro;

TEST(CardKeyTest, TheHashIsFnv1aOverTheStoredTextTrimmedWithLineBreaksAsOne)
{
    // FNV-1a 64: fixed values, so keys written by one version are read by every other.
    EXPECT_EQ(textHash(QString()), 0xcbf29ce484222325ULL);
    EXPECT_EQ(textHash(QStringLiteral("a")), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(textHash(QStringLiteral("foobar")), 0x85944171f73967e8ULL);
    EXPECT_EQ(storedTextHash("foobar   ", 9), 0x85944171f73967e8ULL);

    // A lone CR, a lone LF and a CRLF each count as one break. In the last pair "\r\n\r" is a CRLF
    // followed by a CR, hence two breaks like "\n\n".
    const struct {
        QString text, same;
    } equal[] = {
        {"Psalm 23", "Psalm 23   "},
        {"line one\nline two", "line one\r\nline two"},
        {"line one\nline two", "line one\rline two"},
        {"\n\n", "\r\n\r"},
    };
    for (const auto& c : equal) {
        SCOPED_TRACE(c.same.toStdString());
        EXPECT_EQ(textHash(c.text), textHash(c.same));
    }
    // The euro sign has a Windows-1252 byte, 0x80, so the hash runs over that one byte and not
    // over its UTF-8 form.
    EXPECT_EQ(textHash(QStringLiteral("\u20ac 5")), storedTextHash("\x80 5", 3));
    // No Windows-1252 byte: stored as a reference.
    EXPECT_EQ(textHash(QStringLiteral("\u0394 delta")), storedTextHash("&#916; delta", 12));
    // Only trailing spaces are padding. Leading spaces and a final line break belong to the text
    // and change the hash.
    EXPECT_NE(textHash(QStringLiteral("  lead")), textHash(QStringLiteral("lead")));
    EXPECT_NE(textHash(QStringLiteral("a\n")), textHash(QStringLiteral("a")));
    // The stored text is cut at the field's width.
    EXPECT_EQ(textHash(QString(3000, QLatin1Char('x'))), textHash(QString(2816, QLatin1Char('x'))));

    const CardKey key{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    EXPECT_EQ(keyText(key), QByteArray("0123456789abcdef-fedcba9876543210"));
    CardKey back;
    // The length is fixed at 33: sixteen digits, a hyphen and sixteen digits.
    ASSERT_TRUE(parseKey("0123456789abcdef-fedcba9876543210", 33, back));
    EXPECT_EQ(back, key);
    // In turn: one digit short, a wrong separator, upper-case digits, and a letter past f.
    for (const char* bad :
         {"0123456789abcdef-fedcba987654321", "0123456789abcdef+fedcba9876543210",
          "0123456789ABCDEF-fedcba9876543210", "0123456789abcdeg-fedcba9876543210"})
        EXPECT_FALSE(parseKey(bad, std::strlen(bad), back)) << bad;
}

TEST(CardKeyTest, SixteenLowerCaseHexDigitsReadAsTheirValueAndNothingElseDoes)
{
    const struct {
        const char* text;
        std::uint64_t value;
    } good[] = {
        {"0000000000000000", 0},
        {"ffffffffffffffff", ~0ULL},
        {"0123456789abcdef", 0x0123456789abcdefULL},
        {"fedcba9876543210", 0xfedcba9876543210ULL},
        {"00000000000000a0", 0xa0},
        {"9a00000000000001", 0x9a00000000000001ULL},
    };
    for (const auto& c : good) {
        // Starts at 1 so that the all-zero text passes only if the parser really writes its
        // result.
        std::uint64_t v = 1;
        EXPECT_TRUE(parseHex64(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        QByteArray back;
        appendHex64(back, c.value);
        EXPECT_EQ(back, QByteArray(c.text));
    }
    // Every place, and bytes next to the digits' ranges or equal to one without its top bit.
    for (int at = 0; at < 16; ++at) {
        // '/' and ':' enclose the digits 0 to 9, and '`' and 'g' enclose a to f. The bytes 0xb0
        // and 0xe1 are '0' and 'a' with the top bit set, which a test that ignores that bit would
        // accept.
        for (const char bad : {'/', ':', '`', 'g', 'A', 'F', ' ', '\0', '\x80', '\xb0', '\xe1'}) {
            char text[] = "0123456789abcdef";
            text[at] = bad;
            std::uint64_t v = 7;
            EXPECT_FALSE(parseHex64(text, v)) << at << " " << int(bad);
            // On failure the output keeps its old value, so a caller's variable is not left half
            // parsed.
            EXPECT_EQ(v, 7u);
        }
    }
}

TEST(CardKeyTest, AFieldsPaddingIsTrimmedWhereverItsTextEnds)
{
    // FNV-1a 64 over the bytes as given, byte by byte: the hash of a field is that of its text
    // without the padding, whichever step of the wide byte tests the text ends in.
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper bits of the hash.
        for (const char c : bytes)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        return h;
    };
    // The lengths sit on and beside multiples of 16, 32 and 64, at both ends of the 2816-byte
    // field, where a step over several bytes could stop one too early or too late.
    for (const std::size_t length :
         {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 2751, 2752, 2753, 2815, 2816}) {
        SCOPED_TRACE(length);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += i % 7 == 3 ? ' ' : char('a' + i % 26); // inner spaces count
        // The pattern can end in a space, which would be trimmed as padding and break the
        // comparison. Length 32 is such a case: its last index is 31, and 31 % 7 is 3.
        if (length > 0)
            text.back() = 'z';
        std::string field = text;
        // Fills the field with spaces to its full width; at length 2816 there is no padding at
        // all.
        field.resize(2816, ' ');
        EXPECT_EQ(storedTextHash(field.data(), field.size()), fnv(text));
        // A short buffer, and one that ends inside the padding.
        EXPECT_EQ(storedTextHash(field.data(), std::min<std::size_t>(length + 5, 2816)), fnv(text));
    }
}

TEST(CardKeyTest, TheFileGivesEachQaItsKeyWhateverItsTopicAndMarks)
{
    QTemporaryDir dir;
    // The first two Q/As differ in topic, marks and the kind of line break, but hold the same card
    // text, so they must share a key.
    const QString path = test::makeDatabase(
        dir.path(), {test::qa("1", "John 3:16", "For God so loved\r\nthe world", 'T', 'F', 'T'),
                     test::qa("40", "John 3:16", "For God so loved\nthe world"),
                     test::qa("7", "Psalm 23:1", "The Lord is my shepherd")});
    QuestionFile file;
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    std::vector<CurrentCard> cards;
    // The walk runs until no further record is found, so notFound() is the normal end here and not
    // an error.
    EXPECT_TRUE(forEachCardKey(file, nullptr, [&](qint64 record, const CardKey& key) {
                    cards.push_back({record, key});
                }).notFound());
    ASSERT_EQ(cards.size(), 3u);
    const CardKey verse =
        cardKeyOf(QStringLiteral("John 3:16"), QStringLiteral("For God so loved\nthe world"));
    EXPECT_EQ(cards[0].record, 41);
    EXPECT_EQ(cards[0].key, verse);
    EXPECT_EQ(cards[1].record, 42);
    EXPECT_EQ(cards[1].key, verse); // another topic, other marks: the same card text
    EXPECT_EQ(cards[2].record, 43);
    EXPECT_EQ(cards[2].key,
              cardKeyOf(QStringLiteral("Psalm 23:1"), QStringLiteral("The Lord is my shepherd")));
    // The key made from a decoded record must equal the one taken from the file, or the two ways
    // of reading a Q/A would not find each other's history.
    EXPECT_EQ(cardKeyOf(test::readQas(path)[2]), cards[2].key);
}

namespace {

// "question/answer" as a key.
CardKey key(const char* qa)
{
    // value() gives an empty string for a missing half, so a text without a slash becomes a
    // question with an empty answer.
    const QStringList halves = QString::fromLatin1(qa).split(QLatin1Char('/'));
    return cardKeyOf(halves.value(0), halves.value(1));
}

// The Q/As of a file, from record 41 on.
std::vector<CurrentCard> file(const std::vector<const char*>& qas)
{
    std::vector<CurrentCard> cards;
    for (const char* qa : qas)
        cards.push_back({kFirstQaRecord + qint64(cards.size()), key(qa)});
    return cards;
}

// Counts the topic records in front of the Q/As too: three Q/As give 43, which is also the number
// of the last one.
qint64 recordCount(const std::vector<const char*>& qas)
{
    return kTopicRecords + qint64(qas.size());
}

// The histories a log holds when each Q/A of the file was last reviewed where it stands.
std::vector<CardHistory> historiesOf(const std::vector<const char*>& qas)
{
    // Each history keeps the record count from the time of its review. Comparing it with the
    // present count tells whether positions can still be relied on.
    std::vector<CardHistory> histories;
    for (const CurrentCard& c : file(qas))
        histories.push_back({c.key, c.record, recordCount(qas)});
    return histories;
}

} // namespace

TEST(ReattachTest, EachQaGetsItsOwnHistoryOrNoneAfterOutsideChanges)
{
    const std::vector<const char*> three = {"q1/a1", "q2/a2", "q3/a3"};
    const std::vector<const char*> sharedQuestion = {"q1/a1", "q1/a2", "q3/a3"};
    const std::vector<const char*> twins = {"d/d", "q2/a2", "d/d"};
    const int none = -1;
    // The rows show an order of evidence. A full key match wins, wherever the Q/A moved. Next, a
    // question or an answer that fits just one remaining history is enough: q2/b2 gets the history
    // of q2/a2. Where neither half decides, the record number counts only if the file's length is
    // unchanged: p2/b2 gets history 1 at 43 records, but none after an insert makes it 44.
    // Identical Q/As take their histories in file order.
    const struct {
        const char* change;
        std::vector<const char*> before, after;
        std::vector<int> expected; // for each Q/A after, the Q/A before whose history it gets
    } cases[] = {
        {"nothing", three, three, {0, 1, 2}},
        {"insert at the front", three, {"x/y", "q1/a1", "q2/a2", "q3/a3"}, {none, 0, 1, 2}},
        {"delete in the middle", three, {"q1/a1", "q3/a3"}, {0, 2}},
        {"move the last to the front", three, {"q3/a3", "q1/a1", "q2/a2"}, {2, 0, 1}},
        {"edit an answer", three, {"q1/a1", "q2/b2", "q3/a3"}, {0, 1, 2}},
        {"edit a question", three, {"q1/a1", "p2/a2", "q3/a3"}, {0, 1, 2}},
        {"edit an answer and move it", three, {"q2/b2", "q1/a1", "q3/a3"}, {1, 0, 2}},
        {"edit both halves, same length", three, {"q1/a1", "p2/b2", "q3/a3"}, {0, 1, 2}},
        {"edit both halves and insert",
         three,
         {"x/y", "q1/a1", "p2/b2", "q3/a3"},
         {none, 0, none, 2}},
        {"edit both halves and delete", three, {"p2/b2", "q3/a3"}, {none, 2}},
        {"edit the answer of one of two with one question",
         sharedQuestion,
         {"q1/a1", "q1/b2", "q3/a3"},
         {0, 1, 2}},
        {"edit both answers of a shared question, same length",
         sharedQuestion,
         {"q1/b1", "q1/b2", "q3/a3"},
         {0, 1, 2}},
        {"edit both answers of a shared question and append",
         sharedQuestion,
         {"q1/b1", "q1/b2", "q3/a3", "x/y"},
         {none, none, 2, none}},
        {"question of one, answer of another, length changed",
         three,
         {"q1/a2", "q3/a3"},
         {none, 2}},
        {"identical Q/As after an insert", twins, {"x/y", "d/d", "q2/a2", "d/d"}, {none, 0, 1, 2}},
        {"identical Q/As moved", twins, {"q2/a2", "d/d", "d/d"}, {1, 0, 2}},
        {"one of two identical Q/As deleted", twins, {"q2/a2", "d/d"}, {1, 0}},
        {"a third identical Q/A", twins, {"d/d", "q2/a2", "d/d", "d/d"}, {0, 1, 2, none}},
        {"everything deleted", three, {}, {}},
        {"an empty log", {}, three, {none, none, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The result has one entry for each Q/A now in the file: an index into the histories, or
        // kNoHistory.
        const std::vector<std::int64_t> given =
            reattach(file(c.after), historiesOf(c.before), recordCount(c.after));
        EXPECT_EQ(std::vector<int>(given.begin(), given.end()), c.expected);
    }
}

TEST(ReattachTest, ARecordNumberTwoHistoriesNameGoesToNeither)
{
    // Two cards were reviewed at record 42 under other texts; the Q/A there now matches
    // neither: its position alone cannot tell which, if any, it is.
    const std::vector<CardHistory> histories = {{key("q1/a1"), 41, 43},
                                                {key("old/one"), 42, 43},
                                                {key("old/two"), 42, 43},
                                                {key("q3/a3"), 43, 43}};
    // The file still has 43 records, so position would normally decide for record 42; the two
    // histories there make it ambiguous, and the Q/A gets kNoHistory.
    const std::vector<std::int64_t> given =
        reattach(file({"q1/a1", "new/new", "q3/a3"}), histories, 43);
    EXPECT_EQ(given, (std::vector<std::int64_t>{0, kNoHistory, 3}));

    // With one of them gone, the position tells.
    const std::vector<CardHistory> one = {histories[0], histories[1], histories[3]};
    // The indexes refer to the shortened list, so q3/a3 is now 2 instead of 3.
    EXPECT_EQ(reattach(file({"q1/a1", "new/new", "q3/a3"}), one, 43),
              (std::vector<std::int64_t>{0, 1, 2}));
}
