#include "base/ProgressSink.h"
#include "db/CardImport.h"
#include "db/Codepage.h"
#include "db/ImportReader.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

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
        EXPECT_FALSE(isStorable(c.from));
        EXPECT_EQ(nearestStorable(c.from), QString::fromUtf8(c.to));
    }
    EXPECT_TRUE(isStorable(0x201C));
    EXPECT_TRUE(isStorable(U'?'));
}

TEST(CardImportTest, ChecksEachRowByKind)
{
    const QString longText = QString(2815, 'x') + QStringLiteral("\r\nmore");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.join('|').left(40).toStdString());
        const RowCheck check = checkRow({1, c.fields, {}, {}, false}, c.format, c.policy);
        EXPECT_EQ(check.bad.size(), c.bad) << check.bad.join("; ").toStdString();
        EXPECT_EQ(check.references, c.references);
        EXPECT_EQ(check.unstorable.size(), c.unstorable);
        EXPECT_EQ(check.tooLong.size(), c.tooLong);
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
        test::FaultyIo io(call, call == test::FaultyIo::Call::Write ? 2 : 1, ENOSPC);
        const ImportReport report = importCards(data, input, {}, io);
        EXPECT_FALSE(report.imported);
        EXPECT_FALSE(report.failure.isEmpty());
        EXPECT_EQ(test::readBytes(data), before);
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
        EXPECT_EQ(sink.steps, stopAt);
        EXPECT_EQ(test::readBytes(data), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    const ImportReport report = importCards(data, input, {});
    EXPECT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_EQ(report.added, 3000);
    const auto qas = test::readQas(data);
    ASSERT_EQ(qas.size(), 3001u);
    EXPECT_EQ(qas[0].questionText(), QStringLiteral("old"));
    EXPECT_EQ(qas[3000].questionText(), QStringLiteral("q2999"));
}
