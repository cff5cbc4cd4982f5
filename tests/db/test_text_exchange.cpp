/*
 * Checks the line form of a Q/A record in both directions. A line has six tab-separated columns,
 * topic, question, answer and three marks, with tabs, line breaks and backslashes inside the texts
 * written as escapes. parseQaLine gives a record or an error, formatQaLine writes a decoded
 * record, and appendQaLine and appendCsvLine write straight from raw bytes and have to agree with
 * the decoded way. checkQuestionFile is run on a sound file and on a damaged copy.
 */
#include "db/TextExchange.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace tessaro;

TEST(TextExchangeTest, ParsesGoodLines)
{
    // In the literal, \t is a real column separator, while \\n and \\t are escapes of two
    // characters. The answer thus reads back as text with a CR LF, a tab and one backslash in it.
    const ParsedLine p =
        parseQaLine(QStringLiteral("7\tJohn 3:16\tFor God so loved\\nthe world\\t\\\\\tT\tF\tT"));
    ASSERT_TRUE(p.record) << p.error.toStdString();
    EXPECT_EQ(p.record->topicText(), QStringLiteral("7"));
    EXPECT_EQ(p.record->Question, QStringLiteral("John 3:16"));
    EXPECT_EQ(p.record->Answer, QStringLiteral("For God so loved\r\nthe world\t\\"));
    EXPECT_TRUE(p.record->isSet(Mark::Weak));
    EXPECT_EQ(p.record->PrintMark, 'F');
    EXPECT_TRUE(p.record->isSet(Mark::TestMaker));
}

TEST(TextExchangeTest, RefusesBadLinesWithAReason)
{
    // Each line breaks one rule, so the reason has to be that rule's: 07 is refused for its
    // leading zero although its value is in range, and 2817 letters are one byte too many.
    struct {
        QString line;
        const char* reasonPart;
    } cases[] = {
        {QStringLiteral("1\tq\ta\tT\tF"), "6 tab-separated columns"},
        {QStringLiteral("0\tq\ta\tT\tF\tF"), "no number from 1 to 40"},
        {QStringLiteral("41\tq\ta\tT\tF\tF"), "no number from 1 to 40"},
        {QStringLiteral("07\tq\ta\tT\tF\tF"), "no number from 1 to 40"},
        {QStringLiteral("1\tq\ta\tt\tF\tF"), "weak mark"},
        {QStringLiteral("1\tq\ta\tT\t\tF"), "print mark"},
        {QStringLiteral("1\tq\\x\ta\tT\tF\tF"), "unknown escape"},
        {QStringLiteral("1\tq\ta\\\tT\tF\tF"), "backslash ends"},
        {QStringLiteral("1\t") + QString(2817, 'q') + QStringLiteral("\ta\tT\tF\tF"),
         "longer than 2816"},
        // 470 Hebrew letters take 2,820 bytes as references.
        {QStringLiteral("1\tq\t") + QString(470, QChar(0x05D0)) + QStringLiteral("\tT\tF\tF"),
         "longer than 2816 bytes"},
    };
    for (const auto& c : cases) {
        const ParsedLine p = parseQaLine(c.line);
        EXPECT_FALSE(p.record) << c.reasonPart;
        EXPECT_TRUE(p.error.contains(QLatin1String(c.reasonPart))) << p.error.toStdString();
    }
}

TEST(TextExchangeTest, FormatGivesBackWhatWasParsed)
{
    const QString lines[] = {
        QStringLiteral("40\tPsalm 23:1\tThe LORD is my shepherd; I shall not want.\tF\tT\tF"),
        QStringLiteral("3\tLines\\nand\\ttabs \\\\ here\ttwo\\n\\nbreaks\tT\tT\tT"),
        QStringLiteral("1\t\t\tF\tF\tF"),
        // Every script, and a literal reference, back as the characters.
        QStringLiteral("2\t\u0391\u03B3\u03AC\u03C0\u03B7 \u05E9\u05DC\u05D5\u05DD "
                       "\u043C\u0438\u0440 \u4E2D\u6587 &#65;\tx, \u0416 \\n\tF\tF\tF"),
    };
    // The record passes through its fixed-width bytes, so the padding added there has to be gone
    // again when the line is written. Empty texts, as in the third line, come back empty and not
    // as blanks.
    for (const QString& line : lines) {
        const ParsedLine p = parseQaLine(line);
        ASSERT_TRUE(p.record);
        const QaRecord stored = QaRecord::fromBytes(p.record->toBytes().constData());
        EXPECT_EQ(formatQaLine(stored), line);
    }
}

// Every kind of line break a record holds comes back from its line as it was stored: CR LF,
// a lone CR and a lone LF each have an escape of their own.
TEST(TextExchangeTest, LineBreaksComeBackAsTheyWereStored)
{
    const struct {
        QByteArray stored;
        QString escaped;
    } cases[] = {
        {"a\r\nb", QStringLiteral("a\\nb")},
        {"a\nb", QStringLiteral("a\\lb")},
        {"a\rb", QStringLiteral("a\\rb")},
        {"\n\r\n\r", QStringLiteral("\\l\\n\\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped.toStdString());
        // Each replacement below covers as many bytes as it brings, so the record keeps its size
        // and the last comparison takes in the padding as well as the text.
        QByteArray bytes(QaRecord::kSize, ' ');
        bytes[0] = '1';
        bytes.replace(QaRecord::kAnswerOffset, c.stored.size(), c.stored);
        bytes.replace(QaRecord::kQuestionOffset, 1, "q");
        bytes.replace(QaRecord::kSize - 7, 3, "FFF");
        const QString line = QStringLiteral("1\tq\t") + c.escaped + QStringLiteral("\tF\tF\tF");
        QByteArray raw;
        appendQaLine(raw, bytes.constData());
        EXPECT_EQ(QString::fromUtf8(raw), line);
        const ParsedLine p = parseQaLine(line);
        ASSERT_TRUE(p.record) << p.error.toStdString();
        EXPECT_EQ(p.record->toBytes(), bytes);
    }
}

TEST(TextExchangeTest, CheckReportsDamage)
{
    QTemporaryDir dir;
    // The second card's marks are a T, a blank and a zero byte, and the check has to accept all
    // three.
    const QString sound = test::makeDatabase(
        dir.filePath("a"), {test::qa("1", "q"), test::qa("40", "q", "", 'T', ' ', '\0')});
    EXPECT_TRUE(checkQuestionFile(sound).isEmpty());

    // Q/A n starts at recordOffset(40 + n), so the bytes changed belong to Q/A 1 and Q/A 2. The
    // three bytes appended spoil the file's length, and that problem is listed before those of the
    // cards.
    QByteArray bytes = test::readBytes(sound);
    bytes[recordOffset(41) + 0] = ' '; // topic " " → no number
    bytes[recordOffset(42) + QaRecord::kPrintOffset] = 't';
    bytes.append("xyz");
    const QString damaged = dir.filePath("damaged.dat");
    test::writeBytes(damaged, bytes);
    const QStringList problems = checkQuestionFile(damaged);
    ASSERT_EQ(problems.size(), 3) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QLatin1String("no multiple of 5670")));
    EXPECT_TRUE(problems[1].startsWith(QLatin1String("Q/A 1: topic")));
    EXPECT_TRUE(problems[2].contains(QLatin1String("Q/A 2: print mark holds byte 0x74")));
}

// The export's lines made from raw bytes are those of the decoded record, byte for byte.
TEST(TextExchangeTest, LinesFromRawRecordsEqualThoseOfTheDecodedRecord)
{
    auto field = [](const QByteArray& text, int width) {
        return text.leftJustified(width, ' ', true);
    };
    auto record = [&](const QByteArray& topic, const QByteArray& question, const QByteArray& answer,
                      const QByteArray& marks) {
        // The widths add up to 31 + 2816 + 2816 + 7 = 5670 bytes. The true passed to leftJustified
        // cuts longer text, so the sum holds whatever is passed.
        return field(topic, QaRecord::kTopicWidth) + field(question, QaRecord::kTextWidth) +
               field(answer, QaRecord::kTextWidth) + field(marks, 7);
    };
    std::vector<QByteArray> records{
        record("7", "plain words", "more words", "TFT    "),
        record("12", "line\r\nbreak, and\nlone\rends\r", "tab\there \\ back\\slash", "FTF"),
        record("40", "\"quoted\", with commas", "ends in spaces   ", "   "),
        record("x", QByteArray("nul\0inside", 10), "high: \x80\x81\x8d\x9f\xa0\xe9\xff", "TTT"),
        record("", QByteArray(QaRecord::kTextWidth, 'a'), QByteArray(QaRecord::kTextWidth, '\x93'),
               "ttt"),
        record("1", "\\\\\\r\\n", "\r\n\r\n\n\r\r", "FFF"),
    };
    // A fixed seed gives the same 200 records in each run, so a failure can be repeated.
    std::mt19937 gen(15);
    for (int n = 0; n < 200; ++n) {
        QByteArray bytes(QaRecord::kSize, ' ');
        const int used = int(gen() % 300);
        for (int i = 0; i < used; ++i) {
            // Mostly printable text with every other byte mixed in, at the start of each field.
            const char c = gen() % 4 ? char(0x20 + gen() % 95) : char(gen() % 256);
            bytes[QaRecord::kQuestionOffset + i] = c;
            // The answer's copy ends at the field's last byte: with used at 10 it fills offsets
            // 2806 to 2815. Blanks then lead the text, and no padding follows it.
            bytes[QaRecord::kAnswerOffset + QaRecord::kTextWidth - used + i] = c;
        }
        records.push_back(bytes);
    }
    for (const QByteArray& bytes : records) {
        ASSERT_EQ(bytes.size(), QaRecord::kSize);
        const QaRecord decoded = QaRecord::fromBytes(bytes.constData());
        QByteArray line;
        appendQaLine(line, bytes.constData());
        EXPECT_EQ(line, formatQaLine(decoded).toUtf8());
        // Text already in the buffer shows that the line is appended and does not replace it.
        QByteArray csv = "row:";
        appendCsvLine(csv, bytes.constData());
        EXPECT_EQ(csv, "row:" + formatCsvLine(decoded).toUtf8());
    }
}
