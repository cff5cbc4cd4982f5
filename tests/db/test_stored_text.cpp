#include "db/CardExport.h"
#include "db/CardImport.h"
#include "db/Codepage.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/TextSearch.h"
#include "db/TopicNames.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace tessaro;

namespace {

// Random text drawn from pieces that meet at the stored form's edges: plain and high
// Windows-1252 bytes, letters of other scripts, combining marks, characters beyond the basic
// plane, line breaks, and what looks like references.
QString randomText(std::mt19937& random)
{
    static const char32_t kSingles[] = {U'a',    U'Z',    U' ',   U'&',   U'#',   U';',    U'x',
                                        U'9',    U'?',    0x00E9, 0x20AC, 0x0081, 0x0178,  0x03A9,
                                        0x03AC,  0x05D0,  0x0416, 0x4E2D, 0x0301, 0x0302,  0x05B8,
                                        0x1F600, 0x10348, 0x2083, 0x0085, 0xFFFD, 0x10FFFF};
    static const char* const kRuns[] = {"&#65;", "&#937;", "&#x3A9;", "&#38;", "&#38;#65;",
                                        "&#",    "&#x;",   "\r\n",    "\r",    "&#1234567890;"};
    QString text;
    const int pieces = int(random() % 24);
    for (int i = 0; i < pieces; ++i) {
        if (random() % 4 == 0) {
            text += QString::fromLatin1(kRuns[random() % std::size(kRuns)]);
        } else {
            const char32_t c = kSingles[random() % std::size(kSingles)];
            text += QString::fromUcs4(&c, 1);
        }
    }
    return text;
}

} // namespace

TEST(StoredFormTest, AnyTextReadsBackAsStored)
{
    std::mt19937 random(29);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(random);
        const QByteArray bytes = storeText(text).bytes;
        ASSERT_EQ(readText(bytes), text) << bytes.toStdString();
    }
    // Any code point whatever, surrogates paired or not.
    for (int round = 0; round < 2000; ++round) {
        QString text;
        for (int i = int(random() % 12); i > 0; --i) {
            const char32_t c = random() % 0x110000;
            text += c > 0xFFFF ? QString::fromUcs4(&c, 1) : QString(QChar(char16_t(c)));
        }
        ASSERT_EQ(readText(storeText(text).bytes), text);
    }
}

TEST(StoredFormTest, ReferencesReadAsTheCharactersWindows1252Lacks)
{
    const struct {
        QByteArray stored;
        QString read;
    } cases[] = {
        {"&#937;mega", QStringLiteral("\u03A9mega")},
        {"&#x3A9;&#X3a9;", QStringLiteral("\u03A9\u03A9")},
        {"&#128512;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        // Written by another program for characters Windows-1252 has: text as it stands.
        {"&#65; &#233; &#x41;", QStringLiteral("&#65; &#233; &#x41;")},
        {"&#38;", QStringLiteral("&#38;")},
        {"&#38;#65;", QStringLiteral("&#65;")},
        {"&#937 &#; &#x; &#1114112; &#0;", QStringLiteral("&#937 &#; &#x; &#1114112; &#0;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(readText(c.stored), c.read);
    }
}

TEST(StoredFormTest, ALiteralReferenceTypedByAUserIsEscapedAndReadsBackAsTyped)
{
    EXPECT_EQ(toCp1252(QStringLiteral("&#65;")), QByteArray("&#38;#65;"));
    EXPECT_EQ(toCp1252(QStringLiteral("a &#x3A9; b")), QByteArray("a &#38;#x3A9; b"));
    EXPECT_EQ(toCp1252(QStringLiteral("Salt & Light &# &#;")), QByteArray("Salt & Light &# &#;"));
    const QByteArray field = storedFieldBytes(QStringLiteral("&#65;"), QaRecord::kTextWidth);
    EXPECT_EQ(textFromField(field), QStringLiteral("&#65;"));
}

TEST(StoredFormTest, ACutAtEveryWidthEndsAtAWholeCharacter)
{
    // Greek with a mark, an escaped reference, a pair of surrogates and a line break.
    const QString text = QStringLiteral("a\u03B1\u0301&#65;b") +
                         QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("\r\nc");
    const QByteArray whole = storeText(text).bytes;
    ASSERT_EQ(whole, QByteArray("a&#945;&#769;&#38;#65;b&#128512;\r\nc"));
    // The texts a cut may leave, by the bytes they take.
    const std::map<int, QString> prefixes = {
        {0, QString()},
        {1, QStringLiteral("a")},
        {13, QStringLiteral("a\u03B1\u0301")},
        {22, QStringLiteral("a\u03B1\u0301&#65;")},
        {23, QStringLiteral("a\u03B1\u0301&#65;b")},
        {32, QStringLiteral("a\u03B1\u0301&#65;b") + QString::fromUtf8("\xF0\x9F\x98\x80")},
        {34, QStringLiteral("a\u03B1\u0301&#65;b") + QString::fromUtf8("\xF0\x9F\x98\x80") +
                 QStringLiteral("\r\n")},
        {35, text},
    };
    for (int width = 0; width <= whole.size() + 1; ++width) {
        SCOPED_TRACE(width);
        const auto fit = std::prev(prefixes.upper_bound(width));
        const StoredText cut = storeText(text, width);
        EXPECT_EQ(cut.bytes, whole.left(fit->first));
        EXPECT_EQ(readText(cut.bytes), fit->second);
        EXPECT_EQ(cut.cut, fit->second != text);
        EXPECT_EQ(cut.length, whole.size());
    }
}

TEST(StoredFormTest, AFieldHoldsItsWidthInStoredBytes)
{
    // 400 Greek letters take 2,400 bytes: a question holds them all, and 469 letters at most.
    const QString verse(400, QChar(0x03B1));
    EXPECT_EQ(storedFieldText(verse, QaRecord::kTextWidth), verse);
    EXPECT_EQ(storedFieldText(QString(500, QChar(0x03B1)), QaRecord::kTextWidth),
              QString(469, QChar(0x03B1)));
    EXPECT_EQ(storeText(QString(8, QChar(0x03B1))).references, 8);
}

TEST(TopicNameTest, ALongNameIsKeptWholeWhileItsFallbackStands)
{
    QTemporaryDir dir;
    const QString data = test::makeDatabase(dir.path(), {});
    const QString greek =
        QStringLiteral("\u0391\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA"
                       "\u03BB\u03BC\u03BD\u03BE\u03BF\u03C0\u03C1\u03C3\u03C4\u03C5");
    ASSERT_EQ(greek.size(), 20);
    {
        QuestionFile file;
        ASSERT_TRUE(file.open(data, QuestionFile::Access::ReadWrite));
        ASSERT_TRUE(file.writeTopicName(3, greek));
        EXPECT_EQ(file.readTopicName(3), greek.leftJustified(31));
    }
    // Topic 3 lives in record 23: its Topic field holds the references that fit, its Question
    // field the whole name.
    const QByteArray bytes = test::readBytes(data);
    const qint64 record = recordOffset(23);
    EXPECT_EQ(bytes.mid(record, 31), QByteArray("&#913;&#946;&#947;&#948;&#949; "));
    EXPECT_EQ(textFromField(bytes.constData() + record + 31, QaRecord::kTextWidth), greek);
    // A name with the nearest letters: those stand in the Topic field.
    EXPECT_EQ(topicNameFields(QStringLiteral("\u0100\u0101 ") + greek).left(31),
              QByteArray("Aa &#913;&#946;&#947;&#948;    "));

    // Another copy renames the topic: it writes only the 31 bytes, and its name is the one.
    QByteArray renamed = bytes;
    renamed.replace(record, 31, QByteArray("Gospel of John").leftJustified(31));
    test::writeBytes(data, renamed);
    QStringList names;
    ASSERT_TRUE(readTopicNames(data, 1, names));
    EXPECT_EQ(names[2], QStringLiteral("Gospel of John").leftJustified(31));
}

TEST(StoredFormTest, AnImportAndExportOfEveryScriptGiveTheSameTextBack)
{
    QTemporaryDir dir;
    const QString data = test::makeDatabase(dir.path(), {});
    const QString input = dir.filePath(QStringLiteral("scripts.csv"));
    const QByteArray rows = "\xCE\x91\xCE\xB3\xCE\xAC\xCF\x80\xCE\xB7,love\n"        // Greek
                            "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D,\"peace, &#65;\"\n"    // Hebrew
                            "\xD0\xBC\xD0\xB8\xD1\x80,world\n"                       // Cyrillic
                            "\xE4\xB8\xAD\xE6\x96\x87,\xF0\x9F\x98\x80 e\xCC\x81\n"; // CJK
    test::writeBytes(input, rows);
    const ImportReport imported = importCards(data, input, {});
    ASSERT_TRUE(imported.imported) << imported.failure.toStdString();
    EXPECT_EQ(imported.references, 5 + 4 + 3 + 2 + 2);
    EXPECT_TRUE(describeImport(imported, {}, QStringLiteral("scripts.csv"))
                    .contains(QStringLiteral("16 characters Windows-1252 lacks stored as "
                                             "references (&#N;)")));

    const QString target = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(exportCardsToFile(data, ExportFormat::Csv, target).done());
    const QByteArray exported = test::readBytes(target);
    for (const QByteArray& row : rows.split('\n')) {
        if (!row.isEmpty()) {
            EXPECT_TRUE(exported.contains(row + ",1,F,F,F")) << row.toStdString();
        }
    }
}

TEST(StoredFormTest, SearchFindsTheCharactersInEveryScriptAndCase)
{
    const struct {
        QString field, term;
        bool found;
    } cases[] = {
        {QStringLiteral("\u0386\u03B3\u03B9\u03BF\u03C2"), QStringLiteral("\u03AC\u03B3\u03B9"),
         true},
        {QStringLiteral("\u041C\u0438\u0440 \u042F"), QStringLiteral("\u043C\u0418\u0420 \u044F"),
         true},
        {QStringLiteral("Stra\u00DFe"), QStringLiteral("STRA\u1E9EE"), true},
        {QStringLiteral("STRA\u1E9EE"), QStringLiteral("stra\u00DFe"), true},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u05DC\u05D5"), true},
        {QStringLiteral("\u4E2D\u6587"), QStringLiteral("\u6587"), true},
        {QStringLiteral("\u4E2D\u6587"), QStringLiteral("\u6587\u4E2D"), false},
        {QStringLiteral("line one \u03A9\r\n\u03C9 two"), QStringLiteral("\u03C9\r\n\u03A9"), true},
        {QStringLiteral("one\r\ntwo"), QStringLiteral("ONE\r\nT"), true},
        // Digits and signs inside a reference are no text of the field.
        {QStringLiteral("\u03A9"), QStringLiteral("93"), false},
        {QStringLiteral("\u03A9"), QStringLiteral("&#"), false},
        {QStringLiteral("\u03A9 93"), QStringLiteral("93"), true},
        {QStringLiteral("Salt & Light \u03A9"), QStringLiteral("t & l"), true},
        {QStringLiteral("typed &#65; here"), QStringLiteral("&#65;"), true},
        {QStringLiteral("typed A here"), QStringLiteral("&#65;"), false},
        {QStringLiteral("caf\u00E9"), QStringLiteral("CAF\u00C9"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        const QByteArray field = storedFieldBytes(c.field, QaRecord::kTextWidth);
        EXPECT_EQ(TextSearch(c.term).matchesField(field.constData(), QaRecord::kTextWidth),
                  c.found);
    }
}

// The search keeps an index of the characters that fold to each character for the first
// plane apart from the rest: Qt's tables must never fold a character across that edge.
TEST(StoredFormTest, SearchFoldsCaseBeyondTheFirstPlaneToo)
{
    char32_t crossing = 0;
    for (char32_t c = 1; c <= 0x10FFFF && crossing == 0; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        for (const uint u : QString::fromUcs4(&c, 1).toCaseFolded().toUpper().toUcs4()) {
            if ((u > 0xFFFF) != (c > 0xFFFF))
                crossing = c;
        }
    }
    EXPECT_EQ(crossing, char32_t(0)) << "U+" << std::hex << unsigned(crossing);
    // Deseret capital and small long I, in both directions; a first-plane term beside them.
    const char32_t capital = 0x10400;
    const char32_t small = 0x10428;
    const QString capitalText = QString::fromUcs4(&capital, 1);
    const QString smallText = QString::fromUcs4(&small, 1);
    const QByteArray capitalField = storedFieldBytes(capitalText + u'x', QaRecord::kTextWidth);
    const QByteArray smallField = storedFieldBytes(smallText, QaRecord::kTextWidth);
    EXPECT_TRUE(TextSearch(smallText).matchesField(capitalField.constData(), QaRecord::kTextWidth));
    EXPECT_TRUE(TextSearch(capitalText).matchesField(smallField.constData(), QaRecord::kTextWidth));
    EXPECT_TRUE(
        TextSearch(smallText + u'X').matchesField(capitalField.constData(), QaRecord::kTextWidth));
    EXPECT_FALSE(TextSearch(QStringLiteral("x") + smallText)
                     .matchesField(capitalField.constData(), QaRecord::kTextWidth));
}

// Fields of raw bytes as this program and others write them: letters, bytes with several
// capitals, digits and signs that references are made of, decimal references to letters
// that fold to Latin ones (ſ, ẞ, ﬁ, İ, Greek μ), to letters with several capitals (ῆ, ᾳ), to
// other scripts, hexadecimal ones and ones with leading zeros, escapes and literal references.
TEST(StoredFormTest, SearchInTheBytesAgreesWithTheDecodedText)
{
    static const char* const kFieldPieces[] = {
        "a",       "S",         "s",         "e",       "J",        "9",       "3",
        "#",       ";",         "&",         " ",       "\xdf",     "\xb5",    "i",
        "&#937;",  "&#969;",    "&#383;",    "&#7838;", "&#956;",   "&#924;",  "&#8134;",
        "&#8115;", "&#945;",    "&#913;",    "&#940;",  "&#902;",   "&#x3A9;", "&#X3c9;",
        "&#0937;", "&#38;",     "&#38;#65;", "&#65;",   "&#64257;", "&#304;",  "&#1103;",
        "&#1071;", "&#128512;", "&#9;",      "\r\n",    "&#",       "&#x44F;", "&#01071;"};
    static const char32_t kTermCharacters[] = {
        U'a',   U's',   U'S',   U'e',    U'9',   U'3',   U';',   U'#',   U'&',
        U'i',   U'I',   U'f',   0x00DF,  0x00B5, 0x03A9, 0x03C9, 0x017F, 0x1E9E,
        0x03BC, 0x03B1, 0x0386, 0x03AC,  0x1FC6, 0x03B7, 0x0397, 0x03B9, 0x1FB3,
        0x0130, 0x044F, 0x042F, 0x1F600, U' ',   U'\r',  U'\n',  0x0342};
    std::mt19937 random(2029);
    const auto vectors = {TextSearch::Vectors::Bytes32, TextSearch::Vectors::Bytes16,
                          TextSearch::Vectors::None};
    for (int i = 0; i < 6000; ++i) {
        QByteArray field;
        for (int k = 0, n = int(random() % 24); k < n; ++k)
            field.append(kFieldPieces[random() % std::size(kFieldPieces)]);
        field = field.leftJustified(QaRecord::kTextWidth, ' ');
        QString term;
        for (int k = 0, n = 1 + int(random() % 3); k < n; ++k) {
            const char32_t c = kTermCharacters[random() % std::size(kTermCharacters)];
            term += QString::fromUcs4(&c, 1);
        }
        // The rule the search keeps: the decoded field holds the term, both case-folded and in
        // capitals.
        const bool expected = textFromField(field.constData(), QaRecord::kTextWidth)
                                  .toCaseFolded()
                                  .toUpper()
                                  .contains(term.toCaseFolded().toUpper());
        for (const TextSearch::Vectors v : vectors) {
            if (!TextSearch::supported(v))
                continue;
            ASSERT_EQ(TextSearch(term, v).matchesField(field.constData(), QaRecord::kTextWidth),
                      expected)
                << "term " << term.toStdString() << " in " << field.trimmed().toStdString();
        }
    }
}
