#include "db/CardImport.h"
#include "db/ImportReader.h"
#include "db/QuestionFile.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tessaro;

namespace {

struct Row {
    qint64 line;
    QStringList fields;
    bool operator==(const Row& o) const { return line == o.line && fields == o.fields; }
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.line << ": " << r.fields.join('|').toStdString();
}

// A cell of text in an OpenDocument row, and a row of such cells.
QByteArray odsCell(const QByteArray& text)
{
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell>";
}
QByteArray odsRow(const QList<QByteArray>& texts)
{
    QByteArray row = "<table:table-row>";
    for (const QByteArray& t : texts)
        row += odsCell(t);
    return row + "</table:table-row>";
}
QByteArray odsTable(const QByteArray& rows)
{
    return "<table:table table:name=\"Cards\"><table:table-column "
           "table:number-columns-repeated=\"1024\"/>" +
           rows + "</table:table>";
}

// An inline string cell of an Office Open XML row.
QByteArray xlsxCell(const QByteArray& ref, const QByteArray& text)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Patches the size an entry's central directory record names for what it unpacks to.
void claimSize(const QString& path, const QByteArray& entry, quint32 size)
{
    QByteArray zip = test::readBytes(path);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0;
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        const int nameLength = uchar(zip[at + 28]) | uchar(zip[at + 29]) << 8;
        if (zip.mid(at + 46, nameLength) != entry)
            continue;
        for (int i = 0; i < 4; ++i)
            zip[at + 24 + i] = char((size >> (8 * i)) & 0xFF);
        test::writeBytes(path, zip);
        return;
    }
    ADD_FAILURE() << "no entry " << entry.constData();
}

class SpreadsheetTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString f(const char* name) const { return dir.filePath(QLatin1String(name)); }

    std::vector<Row> readRows(const QString& path, ImportFormat format, ImportFormat* seen,
                              QString* error)
    {
        ImportReader reader;
        const bool opened = reader.open(path, format);
        *seen = reader.format();
        std::vector<Row> rows;
        ImportRow row;
        while (opened && reader.next(row)) {
            EXPECT_EQ(row.problem, QString()) << row.line;
            rows.push_back({row.line, row.fields});
        }
        *error = reader.error();
        return rows;
    }
};

} // namespace

TEST_F(SpreadsheetTest, TheFirstSheetIsReadAsRowsOfItsCellsShownText)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        ImportFormat format;
        std::vector<Row> rows;
    } cases[] = {
        {"header-and-empty-cells.ods",
         [](const QString& p) {
             test::makeOds(p, odsTable(odsRow({"Question", "Answer", "Topic"}) +
                                       "<table:table-row>" + odsCell("Haus") +
                                       "<table:table-cell/>" + odsCell("3") + "</table:table-row>" +
                                       "<table:table-row>" + odsCell("Baum") + odsCell("tree") +
                                       "<table:table-cell table:number-columns-repeated=\"1021\"/>"
                                       "</table:table-row>"
                                       // The empty rows a sheet ends with, as saved: only counted.
                                       "<table:table-row table:number-rows-repeated=\"1048572\">"
                                       "<table:table-cell table:number-columns-repeated=\"1024\"/>"
                                       "</table:table-row>" +
                                       odsRow({"Katze", "cat"})));
         },
         ImportFormat::Ods,
         {{2, {"Haus", "", "3"}}, {3, {"Baum", "tree", ""}}, {1048576, {"Katze", "cat", ""}}}},
        {"lines-and-runs.ods",
         [](const QString& p) {
             test::makeOds(
                 p,
                 odsTable("<table:table-row><table:table-cell office:value-type=\"string\">"
                          "<office:annotation><text:p>a comment</text:p></office:annotation>"
                          "<text:p>In the</text:p><text:p>begin<text:span "
                          "text:style-name=\"T1\">ning</text:span></text:p></table:table-cell>"
                          "<table:table-cell office:value-type=\"string\"><text:p>God<text:s "
                          "text:c=\"2\"/>created<text:line-break/>the \n  heaven</text:p>"
                          "</table:table-cell></table:table-row>"
                          // A merged cell covers the one after it; shown text of numbers and truth.
                          "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" "
                          "office:value-type=\"float\" office:value=\"3.5\"><text:p>3.50</text:p>"
                          "</table:table-cell><table:covered-table-cell><text:p>hidden</text:p>"
                          "</table:covered-table-cell>"
                          "<table:table-cell office:value-type=\"boolean\" "
                          "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                          "<table:table-cell office:value-type=\"float\" office:value=\"7\"/>"
                          "</table:table-row>"
                          "<table:table-row table:number-rows-repeated=\"2\">" +
                          odsCell("same") + odsCell("twice") + "</table:table-row>"));
         },
         ImportFormat::Ods,
         {{1, {"In the\nbeginning", "God  created\nthe heaven"}},
          {2, {"3.50", "", "TRUE", "7"}},
          {3, {"same", "twice"}},
          {4, {"same", "twice"}}}},
        {"second-sheet.ods",
         [](const QString& p) {
             test::makeOds(p, odsTable(odsRow({"q1", "a1"})) +
                                  "<table:table table:name=\"Notes\">" + odsRow({"not", "read"}) +
                                  "</table:table>");
         },
         ImportFormat::Ods,
         {{1, {"q1", "a1"}}}},
        {"shared-strings.xlsx",
         [](const QString& p) {
             test::makeXlsx(
                 p,
                 {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                  "</row>"
                  // Cells without a place follow the one before; C3 leaves B3 empty.
                  "<row r=\"3\"><c t=\"s\"><v>2</v></c><c r=\"C3\"><v>0.30000000000000004</v>"
                  "</c><c t=\"b\"><v>1</v></c></row>"
                  "<row><c r=\"A4\" s=\"1\"/><c r=\"B4\"><v>1066</v></c>" +
                  xlsxCell("C4", "two\nlines") + "<c r=\"XFD4\" s=\"2\"/></row>"},
                 "<si><t>Haus</t></si>"
                 "<si><r><rPr><b/></rPr><t>the </t></r><r><t xml:space=\"preserve\">house</t>"
                 "</r></si>"
                 "<si><t>\xE6\x9D\xB1</t><rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\xB2</t></rPh></si>");
         },
         ImportFormat::Xlsx,
         {{1, {"Haus", "the house"}},
          {3, {"\u6771", "", "0.3", "TRUE"}},
          {4, {"", "1066", "two\nlines"}}}},
        {"second-sheet.xlsx",
         [](const QString& p) {
             test::makeXlsx(
                 p, {"<row r=\"1\">" + xlsxCell("A1", "q1") + xlsxCell("B1", "a1") + "</row>",
                     "<row r=\"1\">" + xlsxCell("A1", "not") + xlsxCell("B1", "read") + "</row>"});
         },
         ImportFormat::Xlsx,
         {{1, {"q1", "a1"}}}},
        // The archive says what it is, whatever the file's name.
        {"cards.bin",
         [](const QString& p) {
             test::makeXlsx(
                 p, {"<row r=\"2\">" + xlsxCell("A2", "q") + xlsxCell("B2", "a") + "</row>"});
         },
         ImportFormat::Xlsx,
         {{2, {"q", "a"}}}},
        {"cards.zip",
         [](const QString& p) {
             test::makeOds(p, odsTable(odsRow({"q", "a"})));
         },
         ImportFormat::Ods,
         {{1, {"q", "a"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = f(c.name);
        c.make(path);
        ImportFormat seen = ImportFormat::Auto;
        QString error;
        EXPECT_EQ(readRows(path, ImportFormat::Auto, &seen, &error), c.rows);
        EXPECT_EQ(error, QString());
        EXPECT_EQ(seen, c.format);
    }
}

TEST_F(SpreadsheetTest, AnArchiveThatIsNoReadableSpreadsheetIsRefusedWithWhatItIs)
{
    test::makeOds(f("whole.ods"), odsTable(odsRow({"q", "a"})));
    const QByteArray whole = test::readBytes(f("whole.ods"));
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        ImportFormat format;
        QString error;
    } cases[] = {
        {"cut-in-half.ods",
         [&](const QString& p) { test::writeBytes(p, whole.left(whole.size() / 2)); },
         ImportFormat::Auto, "not a readable ZIP archive"},
        {"text-named.ods", [](const QString& p) { test::writeBytes(p, "q\ta\n"); },
         ImportFormat::Auto, "not a readable ZIP archive"},
        {"cards-in-a-zip.zip",
         [](const QString& p) {
             test::makeZip(p, {{"cards.txt", "q\ta\n"}});
         },
         ImportFormat::Auto,
         "a ZIP archive, but no OpenDocument (.ods) or Office Open XML (.xlsx) spreadsheet"},
        {"names-a-huge-sheet.ods",
         [&](const QString& p) {
             test::writeBytes(p, whole);
             claimSize(p, "content.xml", 0x7FFFFFFF);
         },
         ImportFormat::Auto,
         "content.xml in the archive unpacks to more than 1,073,741,824 bytes; refused"},
        {"names-a-small-sheet.ods",
         [&](const QString& p) {
             test::writeBytes(p, whole);
             claimSize(p, "content.xml", 40);
         },
         ImportFormat::Auto, "content.xml in the archive is damaged"},
        {"unclosed-row.xlsx",
         [](const QString& p) { test::makeXlsx(p, {"<row r=\"1\"><c r=\"A1\"><v>1</v></c>"}); },
         ImportFormat::Auto, "xl/worksheets/sheet1.xml in the archive, line 2: "},
        {"password.ods",
         [](const QString& p) {
             test::makeZip(p,
                           {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                            {"content.xml", "\x8f\x12 scrambled"},
                            {"META-INF/manifest.xml",
                             "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
                             "opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
                             "manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
                             "</manifest:file-entry></manifest:manifest>"}});
         },
         ImportFormat::Auto,
         "the spreadsheet is saved with a password; save it without one to import it"},
        {"told-ods.xlsx", [](const QString& p) { test::makeXlsx(p, {""}); }, ImportFormat::Ods,
         "an Office Open XML workbook (.xlsx), not an OpenDocument spreadsheet (.ods)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = f(c.name);
        c.make(path);
        ImportFormat seen = ImportFormat::Auto;
        QString error;
        EXPECT_TRUE(readRows(path, c.format, &seen, &error).empty());
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
}

// The whole import: a header naming a mark column, a cell of two lines, rows named by their
// row number in the report.
TEST_F(SpreadsheetTest, AWorkbookIsImportedAsItsRowsWouldBeFromText)
{
    const QString datafile = test::makeDatabase(f("db"), {test::qa("1", "old", "one")});
    test::makeXlsx(f("cards.xlsx"),
                   {"<row r=\"1\">" + xlsxCell("A1", "Question") + xlsxCell("B1", "Weak") +
                    xlsxCell("C1", "Answer") + "</row><row r=\"2\">" +
                    xlsxCell("A2", "In the\nbeginning") + xlsxCell("B2", "T") +
                    xlsxCell("C2", "God") + "</row><row r=\"4\">" + xlsxCell("A4", "Psalm") +
                    "<c r=\"C4\"><v>23</v></c></row><row r=\"5\">" + xlsxCell("B5", "T") +
                    xlsxCell("C5", "no question") + "</row>"});

    ImportOptions options;
    ImportReport report = importCards(datafile, f("cards.xlsx"), options);
    EXPECT_FALSE(report.imported);
    EXPECT_EQ(report.inFull, QStringList{"5: the question is empty"});

    options.skipBad = true;
    report = importCards(datafile, f("cards.xlsx"), options);
    ASSERT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_EQ(report.format, ImportFormat::Xlsx);
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.skippedLines, std::vector<qint64>{5});
    const std::vector<QaRecord> qas = test::readQas(datafile);
    ASSERT_EQ(qas.size(), 3u);
    EXPECT_EQ(qas[1].questionText(), QStringLiteral("In the\r\nbeginning"));
    EXPECT_EQ(qas[1].answerText(), QStringLiteral("God"));
    EXPECT_EQ(qas[1].WeakMark, 'T');
    EXPECT_EQ(qas[2].questionText(), QStringLiteral("Psalm"));
    EXPECT_EQ(qas[2].answerText(), QStringLiteral("23"));
    EXPECT_EQ(qas[2].WeakMark, 'F');
    EXPECT_EQ(importFormatFromName(QStringLiteral("ods")), ImportFormat::Ods);
    EXPECT_EQ(importFormatFromName(QStringLiteral("xlsx")), ImportFormat::Xlsx);
}

// The archive is read through the file layer: a read that fails, at any call, ends the reader
// with that failure and fails the import with the database as it was; a read that keeps
// failing ends the reader; a cancel is heard at the next read.
TEST_F(SpreadsheetTest, EveryFailedReadOfAWorkbookFailsTheImportAndChangesNothing)
{
    const QString datafile = test::makeDatabase(f("db"), {test::qa("1", "old", "one")});
    const QByteArray before = test::readBytes(datafile);
    QByteArray odsRows;
    QByteArray xlsxRows;
    for (int i = 1; i <= 300; ++i) {
        const QByteArray n = QByteArray::number(i);
        odsRows += odsRow({"question " + n, "answer " + n});
        xlsxRows += "<row r=\"" + n + "\">" + xlsxCell("A" + n, "question " + n) +
                    xlsxCell("B" + n, "answer " + n) + "</row>";
    }
    test::makeOds(f("cards.ods"), odsTable(odsRows));
    test::makeXlsx(f("cards.xlsx"), {xlsxRows});
    const ImportOptions options;
    for (const char* name : {"cards.ods", "cards.xlsx"}) {
        const QString input = f(name);
        // The reader alone: every read it makes is one of the workbook.
        const auto readAll = [&input](FileIo& io, QString& error) {
            ImportReader reader;
            reader.setFileIo(&io);
            int rows = 0;
            ImportRow row;
            if (reader.open(input, ImportFormat::Auto))
                while (reader.next(row))
                    ++rows;
            error = reader.error();
            return rows;
        };
        test::FaultyIo counting;
        QString error;
        ASSERT_EQ(readAll(counting, error), 300) << name << error.toStdString();
        const int reads = counting.calls[int(test::FaultyIo::Call::Read)];
        ASSERT_GT(reads, 3) << name; // more than the look at the file's first bytes
        for (int k = 1; k <= reads; ++k) {
            SCOPED_TRACE(std::string(name) + " read #" + std::to_string(k));
            test::FaultyIo io(test::FaultyIo::Call::Read, k, EIO);
            readAll(io, error);
            EXPECT_EQ(error, QStringLiteral("cannot read: Disk not ready"));
        }
        // The import reads the database too; whichever read fails, nothing changes.
        test::FaultyIo importing;
        ASSERT_TRUE(importCards(datafile, input, options, importing).imported) << name;
        test::writeBytes(datafile, before);
        int failedOnTheWorkbook = 0;
        for (int k = 1; k <= importing.calls[int(test::FaultyIo::Call::Read)]; ++k) {
            SCOPED_TRACE(std::string(name) + " import read #" + std::to_string(k));
            test::FaultyIo io(test::FaultyIo::Call::Read, k, EIO);
            const ImportReport report = importCards(datafile, input, options, io);
            EXPECT_FALSE(report.imported);
            EXPECT_TRUE(report.result.failed());
            EXPECT_TRUE(report.failure.endsWith(QStringLiteral("Disk not ready")))
                << report.failure.toStdString();
            failedOnTheWorkbook +=
                report.failure == input + QStringLiteral(": cannot read: Disk not ready");
            EXPECT_EQ(test::readBytes(datafile), before);
        }
        EXPECT_GE(failedOnTheWorkbook, reads) << name; // both passes read it
        test::FaultyIo failing(test::FaultyIo::Call::Read, 3, EIO);
        failing.failFrom = true;
        EXPECT_LT(readAll(failing, error), 300) << name;
        EXPECT_EQ(error, QStringLiteral("cannot read: Disk not ready")) << name;

        // A cancel asked while the workbook is read: no read of it follows.
        struct CancelWhileReading : ProgressSink {
            test::FaultyIo io;
            int steps{0};
            int readsAtCancel{-1};
            bool step(qint64, qint64) override
            {
                if (++steps < 3)
                    return true;
                if (readsAtCancel < 0)
                    readsAtCancel = io.calls[int(test::FaultyIo::Call::Read)];
                return false;
            }
            bool cancelled() const override { return readsAtCancel >= 0; }
        } cancel;
        const ImportReport report = importCards(datafile, input, options, cancel.io, &cancel);
        EXPECT_GT(cancel.readsAtCancel, 1) << name; // the archive was being read
        EXPECT_EQ(cancel.io.calls[int(test::FaultyIo::Call::Read)], cancel.readsAtCancel) << name;
        EXPECT_TRUE(report.result.cancelled()) << name;
        EXPECT_EQ(report.failure, QStringLiteral("import cancelled; nothing changed")) << name;
        EXPECT_EQ(test::readBytes(datafile), before);
    }
}
