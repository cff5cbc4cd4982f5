#include "db/CardImport.h"
#include "db/Codepage.h"
#include "db/ImportReader.h"
#include "db/ImportRowCheck.h"
#include "db/QuestionFile.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// The template names of the fixture databases: such a database takes the file's topic names.
QStringList fixtureNames()
{
    QStringList names;
    for (int t = 1; t <= kTopicCount; ++t)
        names << test::topicName(t);
    return names;
}

// The records the file's rows make, built the long way round: each row read, checked into a
// Q/A with its texts decoded, given the topic written out in topics (by its topic text), and
// stored field by field.
QByteArray recordsByRow(const QString& input, const ImportOptions& options,
                        const QMap<QString, QString>& topics)
{
    ImportReader reader;
    reader.setQuoteRules(options.quotesAsText, options.skipBad);
    EXPECT_TRUE(reader.open(input, options.format));
    QByteArray out;
    ImportRow row;
    while (reader.next(row)) {
        RowCheck check = checkRow(row, reader.format());
        EXPECT_TRUE(check.bad.isEmpty()) << row.line;
        if (!check.topicName.isEmpty())
            check.record.Topic = topics.value(check.topicName);
        out += check.record.toBytes();
    }
    return out;
}

} // namespace

// Quoted fields holding separators, doubled quotes and line breaks, Greek letters (stored as
// references), a long field cut at the width across a piece of the reading, and topics named by
// the rows: the records are those the rows make one by one, and the names are written.
TEST(ImportPassTest, RecordsAreThoseTheRowsMake)
{
    QTemporaryDir dir;
    const QString db =
        test::makeDatabase(dir.filePath(QStringLiteral("db")), {test::qa("1", "old", "one")});
    const QByteArray before = test::readBytes(db);
    const QString input = dir.filePath(QStringLiteral("in.csv"));
    const QByteArray longField = QByteArray(70000, 'x') + "\"\"\nend";
    test::writeBytes(input, "question,answer,topic\n"
                            "\"Haus, das\",\"house \"\"home\"\"\",Nouns\n"
                            "\"two\r\nlines\",x,3\n"
                            "\xCE\xB1\xCE\xB2\xCE\xB3,Greek letters,Nouns\n"
                            "plain,\"a;b\tc\",Verbs\n"
                            "q-long,\"" +
                                longField + "\",3\n");
    ImportOptions options;
    options.cutLong = true;
    options.templateTopicNames = fixtureNames();
    const ImportReport report = importCards(db, input, options);
    ASSERT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_EQ(report.added, 5);
    EXPECT_EQ(report.longRows, 1);
    EXPECT_EQ(report.references, 3);

    const QByteArray after = test::readBytes(db);
    const qsizetype old = before.size();
    // Topic 3 is the rows' own, topic 1 the old Q/A's: the names take 2 and 4.
    const QByteArray expected = recordsByRow(input, options, {{"Nouns", "2"}, {"Verbs", "4"}});
    ASSERT_EQ(after.size(), old + expected.size());
    EXPECT_TRUE(after.mid(old) == expected);
    const auto qas = test::readQas(db);
    ASSERT_EQ(qas.size(), 6u);
    const struct {
        const char* topic;
        QString question, answer;
    } rows[] = {
        {"2", "Haus, das", "house \"home\""},
        {"3", "two\r\nlines", "x"},
        {"2", QString::fromUtf8("\xCE\xB1\xCE\xB2\xCE\xB3"), "Greek letters"},
        {"4", "plain", "a;b\tc"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(qas[i + 1].topicText(), QLatin1String(rows[i].topic));
        EXPECT_EQ(qas[i + 1].questionText(), rows[i].question);
        EXPECT_EQ(qas[i + 1].answerText(), rows[i].answer);
    }
    const qsizetype greek = old + 2 * QaRecord::kSize + QaRecord::kQuestionOffset;
    EXPECT_EQ(after.mid(greek, 19), QByteArray("&#945;&#946;&#947; "));
    EXPECT_EQ(qas[5].answerText(), QString(QaRecord::kTextWidth, 'x'));

    // The old records stay, the topics the names took are named after them.
    EXPECT_TRUE(after.left(old).mid(recordOffset(kFirstQaRecord)) ==
                before.mid(recordOffset(kFirstQaRecord)));
    QuestionFile file;
    ASSERT_TRUE(file.open(db, QuestionFile::Access::ReadOnly));
    EXPECT_EQ(file.readTopicName(2).trimmed(), QStringLiteral("Nouns"));
    EXPECT_EQ(file.readTopicName(3).trimmed(), test::topicName(3));
    EXPECT_EQ(file.readTopicName(4).trimmed(), QStringLiteral("Verbs"));
}

// Rows are written into the work file as they are read; a row the options do not allow, even
// the very last, throws the work file away: the database stays byte for byte as it was and the
// report is what a check of the file tells.
TEST(ImportPassTest, ARowRefusedAnywhereLeavesTheDatabaseAsItWas)
{
    QByteArray good;
    for (int i = 0; i < 600; ++i)
        good += "question " + QByteArray::number(i) + "\t" + QByteArray(300, 'a') + "\n";
    const QByteArray longAnswer(3000, 'y');
    const struct {
        const char* name;
        QByteArray rows;
        qint64 line;
        QString problem;
    } cases[] = {
        {"the last row has one column", good + "alone\n", 601,
         "1 column, expected 2 or 3 (question, answer, topic)"},
        {"the last row is too long, no final line break", good + "q\t" + longAnswer, 601,
         "answer is 3,000 bytes, longer than the 2,816 a field holds"},
        {"a row in the middle has a bad topic", good + "q\ta\t41\n" + good, 601,
         "topic \"41\" is no number from 1 to 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db =
            test::makeDatabase(dir.path(), {test::qa("1", "old", "one"), test::qa("2", "b", "c")});
        const QByteArray before = test::readBytes(db);
        const QString input = dir.filePath(QStringLiteral("in.txt"));
        test::writeBytes(input, c.rows);

        test::FaultyIo io; // fails nothing; counts the writes
        const ImportReport report = importCards(db, input, {}, io);
        EXPECT_TRUE(report.result.done());
        EXPECT_FALSE(report.imported);
        EXPECT_TRUE(report.failure.isEmpty()) << report.failure.toStdString();
        EXPECT_EQ(report.added, 0);
        EXPECT_EQ(report.problemRows, 1);
        EXPECT_EQ(report.inFull, QStringList{QStringLiteral("%1: %2").arg(c.line).arg(c.problem)});
        // The rows before the refused one went into the work file.
        EXPECT_GT(io.calls[int(test::FaultyIo::Call::Write)], 1);
        EXPECT_TRUE(test::readBytes(db) == before);
        EXPECT_EQ(test::entries(dir.path()), (QStringList{"datafile.dat", "in.txt"}));

        const ImportReport check = checkCards(input, {}, nullptr, db);
        EXPECT_EQ(report.rows, check.rows);
        EXPECT_EQ(report.inFull, check.inFull);
        EXPECT_EQ(report.acceptable, check.acceptable);
    }
}

// A file that turns out not to be UTF-8 only at its end is written again as Windows-1252: what
// went into the work file the first time goes, and the Q/As are those of the second reading.
TEST(ImportPassTest, WindowsTextFoundAtTheEndIsWrittenOnce)
{
    QTemporaryDir dir;
    const QString db = test::makeDatabase(dir.path(), {});
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    QByteArray rows;
    for (int i = 0; i < 400; ++i)
        rows += "row " + QByteArray::number(i) + "\t" + QByteArray(200, 'b') + "\n";
    rows += "caf\xE9\tcoffee\n";
    test::writeBytes(input, rows);
    test::FaultyIo io; // fails nothing; counts the writes
    const ImportReport report = importCards(db, input, {}, io);
    ASSERT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_EQ(report.encoding, TextEncoding::Cp1252);
    EXPECT_EQ(report.problemRows, 0);
    EXPECT_EQ(report.added, 401);
    // Two readings, each writing its batches of the same 401 records.
    EXPECT_GE(io.calls[int(test::FaultyIo::Call::Write)], 4);
    const auto qas = test::readQas(db);
    ASSERT_EQ(qas.size(), 401u);
    EXPECT_EQ(qas[0].questionText(), QStringLiteral("row 0"));
    EXPECT_EQ(qas[400].questionText(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(test::entries(dir.path()), (QStringList{"datafile.dat", "in.txt"}));
}

// Fields are taken a run at a time: the runs stop where the layout says, and a quote that runs
// on from a row to be read again is bounded as it was a character at a time.
TEST(ImportPassTest, RunsEndWhereTheLayoutSays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    using Rows = std::vector<std::pair<qint64, QStringList>>;
    const struct {
        const char* name;
        QByteArray bytes;
        ImportFormat format;
        Rows rows;
    } cases[] = {
        {"a quote inside a field is text", "ab\"c\"d;e\"\"f\n", ImportFormat::Semicolon,
         Rows{{1, {"ab\"c\"d", "e\"\"f"}}}},
        {"a CR inside quotes is kept, outside ends the row", "\"a\rb\",c\rd,e\n",
         ImportFormat::Comma, Rows{{1, {"a\rb", "c"}}, {2, {"d", "e"}}}},
        {"long runs either side of separators",
         QByteArray(37, 'p') + "\t" + QByteArray(9, 'q') + "\t\t" + QByteArray(8, 'r') + "\n",
         ImportFormat::Tab,
         Rows{{1, {QString(37, 'p'), QString(9, 'q'), QString(), QString(8, 'r')}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(path, c.bytes);
        ImportReader reader;
        ASSERT_TRUE(reader.open(path, c.format));
        Rows got;
        ImportRow row;
        while (reader.next(row)) {
            EXPECT_TRUE(row.problem.isEmpty()) << row.problem.toStdString();
            got.emplace_back(row.line, row.fields);
        }
        EXPECT_EQ(got, c.rows);
    }

    // A separator the notes header names ends a run like any other.
    test::writeBytes(path, "#separator:pipe\n" + QByteArray(20, 'a') + "\xC3\xA4|" +
                               QByteArray(11, 'b') + "|c\n");
    ImportReader notes;
    ASSERT_TRUE(notes.open(path, ImportFormat::Auto));
    ImportRow row;
    ASSERT_TRUE(notes.next(row));
    EXPECT_EQ(row.fields,
              (QStringList{QString(20, 'a') + QChar(0xE4), QString(11, 'b'), QStringLiteral("c")}));

    // A quoted field over a line break in tab text, read again from its next line when rows
    // that are no Q/A are left out: it looks no further than a field holds for its quote.
    test::writeBytes(path, "q\t\"open\nnext\trow\n" + QByteArray(1100000, 'x') + "\tz\n");
    ImportReader again;
    again.setQuoteRules(false, true);
    ASSERT_TRUE(again.open(path, ImportFormat::Tab));
    std::vector<std::pair<qint64, QString>> got;
    while (again.next(row))
        got.emplace_back(row.line, row.problem.isEmpty() ? row.fields.join('|') : row.problem);
    const std::vector<std::pair<qint64, QString>> want{
        {1, "a quote opened on line 1 does not close within 1,048,576 characters"},
        {2, "next|row"},
        {3, "a field is longer than 1,048,576 characters"}};
    EXPECT_EQ(got, want);
}

// Text is stored a run of plain ASCII at a time: the cut at a width falls where it fell a
// character at a time, before a CR LF, a reference or a character with its marks.
TEST(ImportPassTest, StoredTextCutsWhereItDid)
{
    const struct {
        QString text;
        qsizetype width;
        QByteArray bytes;
        bool cut;
    } cases[] = {
        {QString(20, 'a'), 20, QByteArray(20, 'a'), false},
        {QString(21, 'a'), 20, QByteArray(20, 'a'), true},
        {QString(19, 'a') + "\r\nb", 20, QByteArray(19, 'a'), true},
        {QString(18, 'a') + "\r\nb", 20, QByteArray(18, 'a') + "\r\n", true},
        {QString(17, 'a') + QChar(0x3B1), 20, QByteArray(17, 'a'), true},
        {QString(9, 'a') + QChar(0x3B1) + QString(9, 'b'), 40,
         QByteArray(9, 'a') + "&#945;" + QByteArray(9, 'b'), false},
        {QString(15, 'e') + "e" + QChar(0x301) + "zzzz", 16, QByteArray(15, 'e'), true},
        {QString(10, 'a') + "&#65;" + QString(10, 'b'), 100,
         QByteArray(10, 'a') + "&#38;#65;" + QByteArray(10, 'b'), false},
        {QString(10, 'a') + "&amp" + QString(10, 'b'), 100,
         QByteArray(10, 'a') + "&amp" + QByteArray(10, 'b'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const StoredText stored = storeText(c.text, c.width);
        EXPECT_EQ(stored.bytes, c.bytes);
        EXPECT_EQ(stored.cut, c.cut);
    }
}

// Where the work file cannot be made, a file the options refuse is still told as refused; every
// other failure to open fails the import. The database stays as it was either way.
TEST(ImportPassTest, ARefusalIsToldWhenTheWorkFileCannotBeMade)
{
    QTemporaryDir dir;
    const QString db = test::makeDatabase(dir.path(), {test::qa("1", "old", "one")});
    const QByteArray before = test::readBytes(db);
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    test::writeBytes(input, "q\ta\nalone\n");
    test::FaultyIo counting;
    EXPECT_FALSE(importCards(db, input, {}, counting).imported);
    const int opens = counting.calls[int(test::FaultyIo::Call::Open)];
    int told = 0;
    for (int k = 1; k <= opens; ++k) {
        SCOPED_TRACE(k);
        test::FaultyIo io(test::FaultyIo::Call::Open, k, EACCES);
        const ImportReport report = importCards(db, input, {}, io);
        EXPECT_FALSE(report.imported);
        if (report.result.done()) {
            ++told;
            EXPECT_TRUE(report.failure.isEmpty()) << report.failure.toStdString();
            EXPECT_EQ(report.inFull,
                      QStringList{"2: 1 column, expected 2 or 3 (question, answer, topic)"});
        } else {
            EXPECT_TRUE(report.result.failed());
            EXPECT_FALSE(report.failure.isEmpty());
        }
        EXPECT_TRUE(test::readBytes(db) == before);
        EXPECT_EQ(test::entries(dir.path()), (QStringList{"datafile.dat", "in.txt"}));
    }
    EXPECT_GE(told, 1);
    EXPECT_LT(told, opens);
}
