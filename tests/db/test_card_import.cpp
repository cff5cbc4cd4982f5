/*
 * Tests the way from the bytes of a card file to Q/As in a database, and what happens when a step
 * on that way fails. The reader cases check how format, encoding, line numbers and row problems
 * come out of raw bytes, and the row cases check how checkRow turns fields into a record under
 * each policy for characters and lengths. The import cases compare the database before and after
 * importCards, with FaultyIo failing chosen calls and CancelAt stopping at chosen steps. Whatever
 * stops an import before the new file is in place must leave the old bytes and no work file.
 */
#include "base/ProgressSink.h"
#include "db/CardImport.h"
#include "db/Codepage.h"
#include "db/ImportReader.h"
#include "db/KvtmlFile.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// What a whole read gives, with the problems gathered beside the rows. A row that has a problem is
// in both lists, so its fields can be checked too.
struct ReadRows {
    ImportFormat format;
    TextEncoding encoding;
    std::vector<std::pair<qint64, QStringList>> rows;
    QStringList problems;
};

ReadRows readAll(const QString& path, ImportFormat format = ImportFormat::Auto)
{
    ImportReader reader;
    EXPECT_TRUE(reader.open(path, format));
    // Format and encoding are settled by opening the file, so they can be taken before the first
    // row is read.
    ReadRows out{reader.format(), reader.encoding(), {}, {}};
    ImportRow row;
    while (reader.next(row)) {
        out.rows.emplace_back(row.line, row.fields);
        if (!row.problem.isEmpty())
            out.problems << row.problem;
    }
    return out;
}

using test::CancelAt;

} // namespace

TEST(ImportReaderTest, ReadsTheFormatsPeopleHave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    using R = std::vector<std::pair<qint64, QStringList>>;
    const struct {
        const char* name;
        QByteArray bytes;
        ImportFormat format;
        TextEncoding encoding;
        R rows;
    } cases[] = {
        {"tab with comment and blank lines", "# vocabulary\nHaus\thouse\n\nBaum\ttree\t3\n",
         ImportFormat::Tab, TextEncoding::Utf8,
         R{{2, {"Haus", "house"}}, {4, {"Baum", "tree", "3"}}}},
        {"csv quoting spans lines", "\"a, b\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",x\r\nq,a\r\n",
         ImportFormat::Comma, TextEncoding::Utf8,
         R{{1, {"a, b", "say \"hi\""}}, {2, {"two\nlines", "x"}}, {4, {"q", "a"}}}},
        {"semicolon wins over comma", "Hallo, Welt;Hello, world\n", ImportFormat::Semicolon,
         TextEncoding::Utf8, R{{1, {"Hallo, Welt", "Hello, world"}}}},
        {"utf-8 with bom, no final line break", "\xEF\xBB\xBF\xC3\xA4;a", ImportFormat::Semicolon,
         TextEncoding::Utf8, R{{1, {QString::fromUtf8("\xC3\xA4"), "a"}}}},
        {"utf-16le with bom",
         QByteArray("\xFF\xFE"
                    "a\0;\0\xE4\0\n\0",
                    10),
         ImportFormat::Semicolon, TextEncoding::Utf16LE,
         R{{1, {"a", QString::fromUtf8("\xC3\xA4")}}}},
        {"utf-16be with bom", QByteArray("\xFE\xFF\0a\0\t\0b", 8), ImportFormat::Tab,
         TextEncoding::Utf16BE, R{{1, {"a", "b"}}}},
        {"the program's own export", "1\tq\\tx\ta\tT\tF\tF\n", ImportFormat::Escaped,
         TextEncoding::Utf8, R{{1, {"1", "q\\tx", "a", "T", "F", "F"}}}},
        {"backslashes are text in plain files", "C:\\x\tpath\n", ImportFormat::Tab,
         TextEncoding::Utf8, R{{1, {"C:\\x", "path"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(path, c.bytes);
        const ReadRows got = readAll(path);
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.encoding, c.encoding);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_TRUE(got.problems.isEmpty());
    }

    // Rows far larger than a read piece, and a quote never closed.
    QByteArray big = "\"" + QByteArray(200000, 'x') + "\";y\nq;\"open\n";
    test::writeBytes(path, big);
    const ReadRows got = readAll(path);
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[0].second.value(0).size(), 200000);
    EXPECT_EQ(got.rows[1].first, 2);
    EXPECT_EQ(got.problems, QStringList{"a quote opened on line 2 is never closed"});

    // A field beyond any Q/A's size is kept bounded, named, and the rows after it still read.
    test::writeBytes(path, "q;\"" + QByteArray(3 << 20, 'x') + "\"\nnext;row\n");
    const ReadRows huge = readAll(path, ImportFormat::Semicolon);
    ASSERT_EQ(huge.rows.size(), 2u);
    EXPECT_LE(huge.rows[0].second.value(1).size(), 1 << 20);
    EXPECT_EQ(huge.rows[1], (std::pair<qint64, QStringList>{2, {"next", "row"}}));
    EXPECT_EQ(huge.problems,
              QStringList{"a field is longer than 1,048,576 characters (a quote never closed?)"});
}

TEST(ImportReaderTest, NearestStorableCharacters)
{
    // Three outcomes are covered. A character with a close relative is replaced by it, as U+01D8
    // becomes ü and loses just its acute. One without a relative becomes a question mark. A
    // combining mark or a zero-width space becomes nothing, since it takes no room of its own.
    const struct {
        char32_t from;
        const char* to;
    } cases[] = {
        {0x201B, "'"}, {0x2010, "-"}, {0x2212, "-"}, {0x22EF, "\xE2\x80\xA6"},
        {0x2074, "4"}, {0x2089, "9"}, {0x0101, "a"}, {0x01D8, "\xC3\xBC"},
        {0x0142, "l"}, {0x0259, "?"}, {0x0301, ""},  {0x1F600, "?"},
        {0x2009, " "}, {0x200B, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from));
        // The replacement is asked for characters that cannot be stored, so each case first proves
        // that its character is one of them.
        EXPECT_FALSE(isStorable(c.from));
        EXPECT_EQ(nearestStorable(c.from), QString::fromUtf8(c.to));
    }
    // The curly quote U+201C lies outside Latin-1 but has a place in Windows-1252, so it is stored
    // as it is.
    EXPECT_TRUE(isStorable(0x201C));
    EXPECT_TRUE(isStorable(U'?'));
}

TEST(CardImportTest, ChecksEachRowByKind)
{
    // The carriage return is byte 2816, the last that fits. A cut exactly there would keep half of
    // a line break, so the expected answer ends one byte earlier, at 2815.
    const QString longText = QString(2815, 'x') + QStringLiteral("\r\nmore");
    // The numbers after the format are the expected counts of faults, of fields with unstorable
    // characters and of fields that are too long. Texts are stored with CRLF, a topic is trimmed,
    // and a missing one becomes "1", while "0" and "07" are refused.
    const struct {
        QStringList fields;
        ImportFormat format;
        int bad, unstorable, tooLong;
        QString question, answer, topic;
        Unstorable policy{Unstorable::Reference};
        qint64 references{0};
    } cases[] = {
        {{"q", "a"}, ImportFormat::Tab, 0, 0, 0, "q", "a", "1"},
        {{"q", "a\nb", " 7 "}, ImportFormat::Tab, 0, 0, 0, "q", "a\r\nb", "7"},
        {{"q"}, ImportFormat::Tab, 1, 0, 0, {}, {}, {}},
        {{"q", "a", "t", "x"}, ImportFormat::Tab, 1, 0, 0, {}, {}, {}},
        {{" ", "a"}, ImportFormat::Tab, 1, 0, 0, {}, {}, {}},
        {{"q", "a", "0"}, ImportFormat::Tab, 1, 0, 0, {}, {}, {}},
        {{"q", "a", "07"}, ImportFormat::Tab, 1, 0, 0, {}, {}, {}},
        {{QString::fromUtf8("\xC9\x99 \xE2\x80\x90"), "a"},
         ImportFormat::Tab,
         0,
         1,
         0,
         "? -",
         "a",
         "1",
         Unstorable::Nearest},
        // Every character is kept by default, as a reference where Windows-1252 lacks it.
        {{QString::fromUtf8("\xC9\x99 \xE2\x80\x90"), QString::fromUtf8("e\xCC\x81")},
         ImportFormat::Tab,
         0,
         0,
         0,
         QString::fromUtf8("\xC9\x99 \xE2\x80\x90"),
         QString::fromUtf8("e\xCC\x81"),
         "1",
         Unstorable::Reference,
         3},
        // The nearest: decomposed text is composed first, e and a combining acute are é.
        {{QString::fromUtf8("e\xCC\x81"), "a"},
         ImportFormat::Tab,
         0,
         0,
         0,
         QString::fromUtf8("\xC3\xA9"),
         "a",
         "1",
         Unstorable::Nearest},
        {{"q", longText}, ImportFormat::Tab, 0, 0, 1, "q", QString(2815, 'x'), "1"},
        {{"q", QString(2817, QChar(0x0101))},
         ImportFormat::Tab,
         0,
         1,
         1,
         "q",
         QString(2816, 'a'),
         "1",
         Unstorable::Nearest},
        {{"3", "q\\\\", "a", "T", "F", "T"}, ImportFormat::Escaped, 0, 0, 0, "q\\", "a", "3"},
        {{"3", "q\\x", "a", "yes", "F", "T"}, ImportFormat::Escaped, 2, 0, 0, {}, {}, {}},
    };
    // The label is cut to 40 characters, because some fields are thousands of characters long.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.join('|').left(40).toStdString());
        const RowCheck check = checkRow({1, c.fields, {}, {}, false}, c.format, c.policy);
        EXPECT_EQ(check.bad.size(), c.bad) << check.bad.join("; ").toStdString();
        EXPECT_EQ(check.references, c.references);
        // One entry stands for a whole field: the question with two unstorable characters counts
        // as 1, and so does the one with 2817 of them.
        EXPECT_EQ(check.unstorable.size(), c.unstorable);
        EXPECT_EQ(check.tooLong.size(), c.tooLong);
        // A row with faults has no record worth comparing, so those cases leave the expected texts
        // empty. The last one has two faults, an unknown escape and a mark that is neither T nor
        // F.
        if (c.bad == 0) {
            EXPECT_EQ(check.record.Question, c.question);
            EXPECT_EQ(check.record.Answer, c.answer);
            EXPECT_EQ(check.record.Topic, c.topic);
        }
    }
}

TEST(CardImportTest, AFailedWriteLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    // The database lies in the same folder as the input, so the folder holds exactly two files
    // whenever no work file is left.
    const QString data = test::makeDatabase(dir.path(), {test::qa("1", "old")});
    const QString input = dir.filePath(QStringLiteral("in.tsv"));
    QByteArray rows;
    for (int i = 0; i < 3000; ++i)
        rows += "q" + QByteArray::number(i) + "\ta\n";
    test::writeBytes(input, rows);
    const QByteArray before = test::readBytes(data);
    for (auto call : {test::FaultyIo::Call::Write, test::FaultyIo::Call::Fsync,
                      test::FaultyIo::Call::Rename, test::FaultyIo::Call::Copy}) {
        SCOPED_TRACE(int(call));
        // The write that fails is the second, so one write has already succeeded and part of the
        // output exists when the import has to give up. For the other kinds the first call fails.
        test::FaultyIo io(call, call == test::FaultyIo::Call::Write ? 2 : 1, ENOSPC);
        const ImportReport report = importCards(data, input, {}, io);
        EXPECT_FALSE(report.imported);
        EXPECT_FALSE(report.failure.isEmpty());
        EXPECT_EQ(test::readBytes(data), before);
        // Hidden files are included, so a work file with a dotted name would raise the count as
        // well.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "a work file was left";
    }
    // Cancelled while checking (the first step), once all is checked (the third) and while
    // writing (the fourth).
    for (int stopAt : {1, 3, 4}) {
        SCOPED_TRACE(stopAt);
        CancelAt sink{stopAt};
        const ImportReport report = importCards(data, input, {}, FileIo::system(), &sink);
        EXPECT_FALSE(report.imported);
        EXPECT_EQ(report.failure, QStringLiteral("import cancelled; nothing changed"));
        // An equal count shows that the import took no further step after the one that was
        // cancelled.
        EXPECT_EQ(sink.steps, stopAt);
        EXPECT_EQ(test::readBytes(data), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    // The same files now import in full, so the failures above came from the injected faults and
    // cancels and not from the input.
    const ImportReport report = importCards(data, input, {});
    EXPECT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_EQ(report.added, 3000);
    const auto qas = test::readQas(data);
    // The old Q/A stays first and the new ones follow in file order, so index 3000 holds "q2999",
    // the last of the 3000 rows.
    ASSERT_EQ(qas.size(), 3001u);
    EXPECT_EQ(qas[0].questionText(), QStringLiteral("old"));
    EXPECT_EQ(qas[3000].questionText(), QStringLiteral("q2999"));
}

namespace {

// The lines of an import's report into a new database, with what ended in it.
struct Imported {
    ImportReport report;
    QStringList lines;
    std::vector<QaRecord> qas;
};

// The database is read back whether or not the import succeeded, so a refused import can be
// checked for having added nothing. The name given to describeImport is what the report lines
// about single rows start with, as in "in:2:".
Imported importInto(const QString& datafile, const QString& input, const ImportOptions& options)
{
    Imported out;
    out.report = importCards(datafile, input, options);
    out.lines = describeImport(out.report, options, QStringLiteral("in"));
    out.qas = test::readQas(datafile);
    return out;
}

} // namespace

// A quote opening a field of tab-separated text that does not close on its line: named with its
// first and last line, nothing imported until the user says how to read it.
TEST(CardImportTest, AQuoteOverALineBreakInTabTextIsNamed)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    test::writeBytes(input, "a\tone\n\"b\ttwo\nc\tthree\nd\tfour\"\ne\tfive\n");
    const struct {
        const char* name;
        bool quotesAsText, skipBad;
        bool imported;
        QStringList questions;
    } cases[] = {
        {"as written", false, false, false, {}},
        {"--quotes=none", true, false, true, {"a", "\"b", "c", "d", "e"}},
        {"--skip-bad", false, true, true, {"a", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new database in a folder named after it, so no rows carry over from one
        // case to the next.
        const QString db = test::makeDatabase(dir.filePath(QLatin1String(c.name)), {});
        ImportOptions options;
        options.quotesAsText = c.quotesAsText;
        options.skipBad = c.skipBad;
        const Imported got = importInto(db, input, options);
        EXPECT_EQ(got.report.imported, c.imported) << got.lines.join('\n').toStdString();
        QStringList questions;
        for (const QaRecord& qa : got.qas)
            questions << qa.questionText();
        EXPECT_EQ(questions, c.questions);
        // The quoted field is also named when bad rows are skipped, so the user learns what was
        // left out. Once quotes are read as text there is nothing to name.
        if (!c.quotesAsText) {
            EXPECT_TRUE(got.lines.contains(
                QStringLiteral("in:2: a quoted field runs from line 2 to line 4, over a line break "
                               "(--quotes=none reads quotes as text)")))
                << got.lines.join('\n').toStdString();
        }
    }
    // CSV keeps its fields over several lines.
    const QString csv = dir.filePath(QStringLiteral("in.csv"));
    test::writeBytes(csv, "q,\"two\nlines\"\n");
    const QString db = test::makeDatabase(dir.filePath(QStringLiteral("csv")), {});
    const Imported got = importInto(db, csv, {});
    ASSERT_EQ(got.qas.size(), 1u) << got.lines.join('\n').toStdString();
    // The break inside the CSV field is stored as CRLF, although the file has a bare line feed.
    EXPECT_EQ(got.qas[0].answerText(), QStringLiteral("two\r\nlines"));
}

// The same file twice: the second time its rows are named as already there and left out,
// unless they are to be kept; the texts compare as stored, trailing spaces aside.
TEST(CardImportTest, RowsAlreadyInTheDatabaseAreLeftOut)
{
    QTemporaryDir dir;
    const QString db =
        test::makeDatabase(dir.filePath(QStringLiteral("db")), {test::qa("1", "Haus", "house")});
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    // The answer "house  " differs from the stored "house" in its trailing spaces alone, so row 1
    // is the duplicate and row 2 is new.
    test::writeBytes(input, "Haus\thouse  \nBaum\ttree\n");
    // The check is given the database as its last argument, as it needs the stored Q/As to find
    // rows that are already there.
    const ImportReport check = checkCards(input, {}, nullptr, db);
    EXPECT_EQ(check.duplicateRows, 1);
    EXPECT_TRUE(checkSummary(check, QStringLiteral("in.txt"))
                    .contains(QStringLiteral("1 of them is in the database already")))
        << checkSummary(check, QStringLiteral("in.txt")).toStdString();

    Imported got = importInto(db, input, {});
    ASSERT_TRUE(got.report.imported);
    EXPECT_EQ(got.report.added, 1);
    EXPECT_TRUE(got.lines.contains(
        QStringLiteral("1 rows already in the database left out, lines 1 (--keep-duplicates "
                       "takes them)")))
        << got.lines.join('\n').toStdString();
    ASSERT_EQ(got.qas.size(), 2u);
    EXPECT_EQ(got.qas[1].questionText(), QStringLiteral("Baum"));

    // By now both rows are in the database, the second from the import above. Keeping duplicates
    // adds both again, which takes the two Q/As to four.
    ImportOptions keep;
    keep.keepDuplicates = true;
    got = importInto(db, input, keep);
    EXPECT_EQ(got.report.added, 2);
    EXPECT_EQ(got.qas.size(), 4u);
}

// What the reader makes of a file's bytes: one bad byte among UTF-8 rows is that row's
// problem; a file that is not UTF-8 as a whole is Windows-1252; a blank vocabulary entry is
// passed over; a file that is no text is refused, saying what it seems to be.
TEST(CardImportTest, TheBytesOfAFileAreReadForWhatTheyAre)
{
    QTemporaryDir dir;
    // The first two cases hold the same kind of byte, \xE9 on its own, and differ in the rest of
    // the file. Beside valid UTF-8 sequences it spoils its own row; with none in the file, the
    // whole text is read as Windows-1252 and the byte is é.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList questions;
        QString line; // a line of the report
    } cases[] = {
        {"in.txt",
         "caf\xC3\xA9\tcoffee\nbad \xE9\tbyte\nna\xC3\xAFve\tnaive\n",
         {"caf\u00E9", "na\u00EFve"},
         "in:2: bytes that are not UTF-8 (the rest of the file is)"},
        {"in.txt",
         "caf\xE9\tcoffee\n",
         {"caf\u00E9"},
         "read as Windows-1252: the file is not UTF-8"},
        {"in.kvtml",
         "<kvtml version=\"2.0\"><entries><entry id=\"0\"><translation id=\"0\"><text>q</text>"
         "</translation><translation id=\"1\"><text>a</text></translation></entry>"
         "<entry id=\"1\"><translation id=\"0\"><text></text></translation><translation "
         "id=\"1\"><text> </text></translation></entry></entries></kvtml>",
         {"q"},
         "1 entries with nothing on either side passed over"},
        {"in.txt",
         "\x89PNG\r\n\x1A\n\0\0\0\rIHDR",
         {},
         "in.txt: this seems to be a PNG image, not text: it cannot be imported"},
        {"in.txt",
         "%PDF-1.4\n",
         {},
         "in.txt: this seems to be a PDF document, not text: it cannot be imported"},
        {"in.txt", "PK\x03\x04\x14\0\0\0", {}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.left(12).toStdString());
        // The running number goes in front of the name so that the extension is kept. It is raised
        // when the database below is made, so both names of a case carry the same number.
        const QString input = dir.filePath(QString::number(n) + QLatin1String(c.name));
        test::writeBytes(input, c.bytes);
        const QString db = test::makeDatabase(dir.filePath(QStringLiteral("db%1").arg(n++)), {});
        ImportOptions options;
        // Without this the row with the bad byte would keep the good rows around it from being
        // imported.
        options.skipBad = true;
        const Imported got = importInto(db, input, options);
        QStringList questions;
        for (const QaRecord& qa : got.qas)
            questions << qa.questionText();
        EXPECT_EQ(questions, c.questions) << got.lines.join('\n').toStdString();
        if (c.questions.isEmpty()) {
            EXPECT_TRUE(got.report.result.failed());
        }
        if (!c.line.isEmpty()) {
            // A refusal of the whole file names it by its full path, which is known only at run
            // time, so it is put in here. Lines about a row start with "in:" and are not changed
            // by this.
            const QString line = QString(c.line).replace(QStringLiteral("in.txt"), input);
            EXPECT_TRUE(got.lines.contains(line)) << got.lines.join('\n').toStdString();
        }
    }
}

// Recognising the format of a file whose first line is very long reads a bounded start of it,
// and a line without quotes gets no suggestion about quotes.
TEST(CardImportTest, ALongFirstLineIsRecognisedFromItsStart)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    test::writeBytes(input, QByteArray(16 << 20, 'x') + "\tanswer\n");
    // Without arguments it makes no call fail and just counts them.
    test::FaultyIo io;
    ImportReader reader;
    reader.setFileIo(&io);
    ASSERT_TRUE(reader.open(input, ImportFormat::Auto)) << reader.error().toStdString();
    // 16 MB are 256 pieces; the start looked at is a 16th of that.
    EXPECT_LE(io.calls[int(test::FaultyIo::Call::Read)], 24);
    ImportRow row;
    ASSERT_TRUE(reader.next(row));
    // The text ends without the question about a quote that follows it when the long field was
    // opened by one.
    EXPECT_EQ(row.problem, QStringLiteral("a field is longer than 1,048,576 characters"));
}

// Every read or open that fails, at each call in turn, fails the import with the database as it
// was, or (a read after the new file is in place) leaves the import done whole; a read that
// keeps failing ends the vocabulary reader.
TEST(CardImportTest, EveryFailedReadFailsTheImportAndChangesNothing)
{
    QTemporaryDir dir;
    const QString db =
        test::makeDatabase(dir.filePath(QStringLiteral("db")), {test::qa("1", "old", "one")});
    const QByteArray before = test::readBytes(db);
    // The vocabulary has its lessons at the end, after 300 entries, so reading it takes more than
    // one pass over the start of the file. The text file names its topics in a third column
    // instead, which takes the import through the other reader.
    QByteArray words = "<kvtml version=\"2.0\"><entries>";
    for (int i = 0; i < 300; ++i)
        words += "<entry id=\"" + QByteArray::number(i) + "\"><translation id=\"0\"><text>q" +
                 QByteArray::number(i) +
                 "</text></translation><translation id=\"1\"><text>a</text></translation>"
                 "</entry>";
    words += "</entries><lessons><container><name>Unit</name><entry id=\"1\"/></container>"
             "</lessons></kvtml>";
    const QString vocabulary = dir.filePath(QStringLiteral("words.kvtml"));
    test::writeBytes(vocabulary, words);
    const QString text = dir.filePath(QStringLiteral("words.txt"));
    QByteArray rows;
    for (int i = 0; i < 6000; ++i)
        rows += "q" + QByteArray::number(i) + "\ta\tUnit " + QByteArray::number(i % 3) + "\n";
    test::writeBytes(text, rows);
    ImportOptions options;
    options.templateTopicNames = QStringList(40, QString());
    for (const QString& input : {vocabulary, text}) {
        for (const auto call : {test::FaultyIo::Call::Read, test::FaultyIo::Call::Open}) {
            // A run without faults comes first. It shows how many calls of this kind an import
            // makes and what the finished database looks like; then the old bytes are put back for
            // the runs that fail.
            test::FaultyIo counting;
            ASSERT_TRUE(importCards(db, input, options, counting).imported);
            const QByteArray after = test::readBytes(db);
            test::writeBytes(db, before);
            const int calls = counting.calls[int(call)];
            // With hardly any calls to fail, the loop below would prove nothing.
            ASSERT_GT(calls, 2);
            int failed = 0;
            for (int k = 1; k <= calls; ++k) {
                SCOPED_TRACE(input.toStdString() + " call " + std::to_string(int(call)) + " #" +
                             std::to_string(k));
                test::FaultyIo io(call, k, EIO);
                const ImportReport report = importCards(db, input, options, io);
                // A late failure can leave the import done. The database must then equal that of
                // the run without faults, and it is put back so that the next round starts from
                // the same bytes.
                if (report.imported) {
                    EXPECT_TRUE(report.result.done());
                    EXPECT_EQ(test::readBytes(db), after);
                    test::writeBytes(db, before);
                    continue;
                }
                ++failed;
                EXPECT_TRUE(report.result.failed());
                EXPECT_FALSE(report.failure.isEmpty());
                EXPECT_EQ(test::readBytes(db), before);
            }
            // At least one failing call has to stop the import, or the checks for an unchanged
            // database would never have run.
            EXPECT_GT(failed, 0);
        }
    }

    // Every read from one on fails: the vocabulary reader ends with the error.
    test::FaultyIo failing(test::FaultyIo::Call::Read, 3, EIO);
    // The third read and those after it fail, so trying again does not help.
    failing.failFrom = true;
    KvtmlReader reader;
    reader.setFileIo(&failing);
    // The fault may come during the opening or among the rows. Both ways must end in the same
    // error, so it is checked after the block.
    if (reader.open(vocabulary)) {
        ImportRow row;
        int rowsRead = 0;
        while (reader.next(row))
            ASSERT_LT(++rowsRead, 3000);
    }
    EXPECT_EQ(reader.error(), QStringLiteral("cannot read: Disk not ready"));
}

// A file that is no question file takes no Q/As: too short for its topic records, or ending in
// part of a record.
TEST(CardImportTest, AFileThatIsNoDatabaseTakesNothing)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    test::writeBytes(input, "q\ta\n");
    const QString datafile = dir.filePath(QStringLiteral("datafile.dat"));
    // A record is 5670 bytes, so 39 and a half are 221,130 + 2,835 = 223,965, just short of the 40
    // topic records. The last case has those and one more, and fails for the 10 bytes left over.
    const struct {
        QByteArray bytes;
        QString failure;
    } cases[] = {
        {{},
         datafile + ": 0 bytes, fewer than the 40 topic records a question file starts "
                    "with: it is no database; nothing imported"},
        {QByteArray(39 * QaRecord::kSize + QaRecord::kSize / 2, ' '),
         datafile + ": 223,965 bytes, fewer than the 40 topic records a question file starts "
                    "with: it is no database; nothing imported"},
        {QByteArray(41 * QaRecord::kSize + 10, ' '),
         datafile + ": the last record is partial (10 bytes left over): the file is damaged; "
                    "nothing imported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        test::writeBytes(datafile, c.bytes);
        const ImportReport report = importCards(datafile, input, {});
        EXPECT_TRUE(report.result.failed());
        EXPECT_EQ(report.failure, c.failure);
        // The file must keep its exact bytes: it is neither filled up to 40 records nor cut back
        // to a whole one.
        EXPECT_EQ(test::readBytes(datafile), c.bytes);
    }
}
