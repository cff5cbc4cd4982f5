/*
 * Pins down how a question record maps to its 5,670 bytes and back, and how text is fitted into
 * fields of a fixed width. The record tests fill a QaRecord, turn it into bytes and decode it
 * again, so padding, marks and topic rules are checked on the stored form. The code page and
 * stored text tests work on strings alone, from single characters up to whole fields.
 */
#include "db/Codepage.h"
#include "db/QaRecord.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tessaro;

TEST(QaRecordTest, FieldsLieAtTheirOffsetsPaddedWithSpaces)
{
    QaRecord r =
        test::qa(QStringLiteral("12"), QStringLiteral("Q?"), QStringLiteral("A!"), 'T', 'F', ' ');
    r.Spare1 = '1';
    r.Spare2 = '\0';
    r.Spare3 = 'x';
    r.Spare4 = '4';
    const QByteArray b = r.toBytes();
    // An assertion, since fromBytes below gets a bare pointer and no size: the bytes must be a
    // whole record before it reads them. 31 bytes of topic, twice 2,816 of text, three marks and
    // four spares make 5,670.
    ASSERT_EQ(b.size(), 5670);
    struct {
        int offset;
        // The last row is put together byte by byte because Spare2 is NUL: a plain literal handed
        // to QByteArray would end there, and the spares behind it would go unchecked.
        QByteArray expected;
    } cases[] = {
        {0, "12" + QByteArray(29, ' ')},
        {31, "Q?" + QByteArray(2814, ' ')},
        {2847, "A!" + QByteArray(2814, ' ')},
        {5663, QByteArray("TF ") + '1' + '\0' + 'x' + '4'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b.mid(c.offset, c.expected.size()), c.expected) << "offset " << c.offset;

    const QaRecord back = QaRecord::fromBytes(b.constData());
    EXPECT_EQ(back.toBytes(), b); // spares and marks carried unchanged
}

TEST(QaRecordTest, LongTextsAreCutAndTrailingSpacesTrimmedOnRead)
{
    // The last row shows that the cut comes before the trimming: 2,810 letters and six spaces fill
    // the 2,816 bytes, so bb is lost and the spaces, now at the end, read as padding. A tab at the
    // end is text.
    struct {
        QString topic, question;
        QString wantTopic, wantQuestion;
    } cases[] = {
        {QString(40, 'x'), QString(3000, 'q'), QString(31, 'x'), QString(2816, 'q')},
        {QStringLiteral("5   "), QStringLiteral("line one\r\nline two   "), QStringLiteral("5"),
         QStringLiteral("line one\r\nline two")},
        {QStringLiteral("5"), QStringLiteral("tab stays\t"), QStringLiteral("5"),
         QStringLiteral("tab stays\t")},
        {QStringLiteral("5"), QString(2810, 'a') + QStringLiteral("      bb"), QStringLiteral("5"),
         QString(2810, 'a')},
    };
    for (const auto& c : cases) {
        QaRecord r;
        r.Topic = c.topic;
        r.Question = c.question;
        const QaRecord back = QaRecord::fromBytes(r.toBytes().constData());
        EXPECT_EQ(back.topicText(), c.wantTopic);
        EXPECT_EQ(back.questionText(), c.wantQuestion);
    }
}

TEST(QaRecordTest, OnlyCapitalTIsASetMark)
{
    for (char b : {'T', 't', ' ', '\0', 'F', 'Y'}) {
        QaRecord r;
        r.WeakMark = r.PrintMark = r.TestMakerMark = b;
        const bool set = b == 'T';
        EXPECT_EQ(r.isSet(Mark::Weak), set) << int(b);
        EXPECT_EQ(r.isSet(Mark::Print), set) << int(b);
        EXPECT_EQ(r.isSet(Mark::TestMaker), set) << int(b);
    }
    QaRecord r;
    r.setMark(Mark::Print, true);
    EXPECT_EQ(r.PrintMark, 'T');
    r.setMark(Mark::Print, false);
    EXPECT_EQ(r.PrintMark, 'F'); // a cleared mark is written as F
}

TEST(QaRecordTest, TopicMatchIsExactDecimalText)
{
    // match and number part in one row: 17 is a topic number, but not topic 7. A space or zero
    // before the digits, or a letter after them, makes the field no topic. 100 against 10 rules
    // out a comparison of the first characters only.
    struct {
        const char* field;
        int topic;
        bool match;
        int number; // the field as a topic number, 0 for none
    } cases[] = {{"7", 7, true, 7},    {"7    ", 7, true, 7}, {" 7", 7, false, 0},
                 {"07", 7, false, 0},  {"17", 7, false, 17},  {"40", 40, true, 40},
                 {"41", 40, false, 0}, {"", 1, false, 0},     {"Psalm", 1, false, 0},
                 {"0", 1, false, 0},   {"4x", 4, false, 0},   {"100", 10, false, 0}};
    for (const auto& c : cases) {
        const QaRecord r = test::qa(QLatin1String(c.field), {});
        const QaRecord stored = QaRecord::fromBytes(r.toBytes().constData());
        EXPECT_EQ(belongsToTopic(stored, c.topic), c.match) << c.field;
        EXPECT_EQ(topicNumberOf(stored), c.number) << c.field;
    }
}

TEST(QaRecordTest, TopicNamesLiveTwentyRecordsAway)
{
    // The two halves of the forty name records are swapped: topics 1 to 20 lie at number + 20,
    // topics 21 to 40 at number - 20. The four calls are the ends of both ranges.
    EXPECT_EQ(topicRecordNumber(1), 21);
    EXPECT_EQ(topicRecordNumber(20), 40);
    EXPECT_EQ(topicRecordNumber(21), 1);
    EXPECT_EQ(topicRecordNumber(40), 20);
}

TEST(CodepageTest, EveryByteRoundTripsAndTheHighRangeIsWindows1252)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Each byte gives exactly one UTF-16 unit, which is why the checks below can use the byte's
    // value as the index into text.
    const QString text = fromCp1252(all);
    EXPECT_EQ(toCp1252(text), all);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC)); // euro sign
    EXPECT_EQ(text.at(0x93), QChar(0x201C)); // left double quotation mark
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0x81), QChar(0x0081)); // unassigned byte kept
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
}

TEST(CodepageTest, CharactersWithoutAByteBecomeDecimalReferences)
{
    EXPECT_EQ(toCp1252(QStringLiteral("a\u05D0b")), QByteArray("a&#1488;b"));
    EXPECT_EQ(toCp1252(QString::fromUtf8("x\xF0\x9F\x98\x80y")),
              QByteArray("x&#128512;y")); // one reference for the pair of surrogates
    EXPECT_EQ(toCp1252(QStringLiteral("\u2019\u20AC")), QByteArray("\x92\x80"));
    // Kept as typed, not composed: the mark is a character of its own.
    EXPECT_EQ(toCp1252(QStringLiteral("e\u0301")), QByteArray("e&#769;"));
}

TEST(StoredTextTest, AFieldStoresTheTextCutAtACharacterAndNeverInsideALineBreak)
{
    // Room is counted in stored bytes, not characters. Ω becomes the six bytes &#937;, so after ab
    // it needs a width of 8 and is dropped at 7. The e with its two marks takes 1 + 6 + 6 = 13
    // bytes after the x, so at width 13 only x is left. Text ends at the first piece that does not
    // fit: the y after the emoji does not move up.
    const struct {
        QString text;
        int width;
        QByteArray stored; // before its padding
    } cases[] = {
        {QStringLiteral("abc"), 5, "abc"},
        {QStringLiteral("abcdef"), 4, "abcd"},
        {QStringLiteral("ab\r\ncd"), 4, "ab\r\n"},
        {QStringLiteral("ab\r\ncd"), 3, "ab"},
        {QStringLiteral("a\rb"), 2, "a\r"},
        {QString(2815, 'x') + QStringLiteral("\r\nmore"), 2816, QByteArray(2815, 'x')},
        {QStringLiteral("\u0416\u03A9 \u00E9\u20AC\u201C?"), 31, "&#1046;&#937; \xE9\x80\x93?"},
        // A reference, and a letter with its marks, are kept whole or not at all.
        {QStringLiteral("ab\u03A9"), 7, "ab"},
        {QStringLiteral("ab\u03A9"), 8, "ab&#937;"},
        {QStringLiteral("xe\u0301\u0302y"), 13, "x"},
        {QStringLiteral("xe\u0301\u0302y"), 14, "xe&#769;&#770;"},
        {QString::fromUtf8("x\xF0\x9F\x98\x80yz"), 3, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        const QByteArray bytes = storedFieldBytes(c.text, c.width);
        EXPECT_EQ(bytes, c.stored + QByteArray(c.width - c.stored.size(), ' '));
        EXPECT_EQ(textFromField(bytes), readText(c.stored));
    }

    // The nearest character (else "?", else nothing) where the user asks for it: one byte each
    // at most, the text composed first.
    const struct {
        QString text;
        int width;
        QByteArray stored;
    } nearest[] = {
        {QStringLiteral("\u0113 H\u2083O\u207A Zo\u0142\u0107"), 31, "e H3O+ Zolc"},
        {QStringLiteral("\u0416\u03A9 \u00E9\u20AC\u201C?"), 31, "?? \xE9\x80\x93?"},
        {QString::fromUtf8("x\xF0\x9F\x98\x80yz"), 3, "x?y"},
        {QStringLiteral("e\u0301 \u0301a\u200Bb"), 31, "\xE9 ab"},
    };
    for (const auto& c : nearest) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        EXPECT_EQ(storeText(c.text, c.width, Unstorable::Nearest).bytes, c.stored);
    }

    // The width limits the bytes only; length and replaced describe the whole text, past the cut
    // too. Three of six characters are stored, yet the Hebrew letter behind them is listed,
    // replaced by ?, and ē is one entry with a count of 2.
    const StoredText whole =
        storeText(QStringLiteral("\u0113\u0113x\u05D0yz"), 3, Unstorable::Nearest);
    EXPECT_EQ(whole.bytes, QByteArray("eex"));
    EXPECT_EQ(whole.length, 6);
    EXPECT_TRUE(whole.cut);
    ASSERT_EQ(whole.replaced.size(), 2u);
    EXPECT_EQ(whole.replaced[0].character, QStringLiteral("\u0113"));
    EXPECT_EQ(whole.replaced[0].standIn, QStringLiteral("e"));
    EXPECT_EQ(whole.replaced[0].count, 2);
    EXPECT_EQ(whole.replaced[1].standIn, QStringLiteral("?"));
}
