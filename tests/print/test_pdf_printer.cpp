/*
 * Prints to PDF files in temporary folders and reads them back with pdfinfo, pdftotext and
 * pdffonts. The printing tests save a printer choice in a program folder, build a QtPrinter on
 * that store, and then print through printTopics or line by line, ending with endDoc. Replacement
 * file operations and a tiny real disk make writing fail, to show that the failure is reported and
 * no file stays behind. The remaining tests take the work file, the choice of print target and the
 * saved printer.ini on their own.
 */
#include "platform/PdfWorkFile.h"
#include "platform/PrinterChoice.h"
#include "platform/QtPrinter.h"
#include "print/PrintRoutines.h"
#include "state/ProgramFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace tessaro;
using test::qa;

namespace {

// Gives the program's standard output, or a marker such as "<pdfinfo failed>" when it can't start,
// takes over 20 seconds or exits with an error. The marker then appears in the failure text of the
// check that used it.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Fails the k-th write (and every later one) with errno, or the rename into place.
class FailingIo : public FileIo
{
public:
    // The number of writes that still succeed: with 2, the third write is the first to fail. -1
    // turns the failure off.
    int failWriteAt{-1};
    int err{ENOSPC};
    // The rename reports a full disk whatever err holds; err applies to writes only.
    bool failRename{false};
    int writes{0};

    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // Writes are counted only while the failure is switched on, since the first condition
        // stops the increment. Setting failWriteAt back to -1 lets writes through again.
        if (failWriteAt >= 0 && ++writes > failWriteAt) {
            errno = err;
            return -1;
        }
        return FileIo::write(fd, data, size);
    }
    int renameNoReplace(const char* from, const char* to) override
    {
        if (failRename) {
            errno = ENOSPC;
            return -1;
        }
        return FileIo::renameNoReplace(from, to);
    }
};

// Starts each test with a saved choice of PDF output into a folder of its own. The databases are
// created beside that folder, not in it, so files() sees printouts and their leftovers only.
class PdfPrinter : public ::testing::Test
{
protected:
    QTemporaryDir program;
    QTemporaryDir out;
    QString folder;

    void SetUp() override
    {
        folder = out.filePath(QStringLiteral("printouts")); // made when missing
        PrinterChoice choice;
        choice.kind = PrinterChoice::Kind::Pdf;
        choice.pdfFolder = folder;
        ASSERT_TRUE(ProgramFiles(program.path()).savePrinterChoice(choice));
    }
    // Hidden files are listed too, so a work file left under a dotted name would be noticed. A
    // folder that was never made gives an empty list.
    QStringList files() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Twelve records are enough to run onto a second page, so this covers the page break as well as
// long lines, line breaks inside a question and tabs.
TEST_F(PdfPrinter, LongDocumentReadsBack)
{
    std::vector<QaRecord> qas;
    // Seven times ten digits plus four letters make 74 characters, a length that must still fit on
    // one line.
    const QString full = QStringLiteral("0123456789").repeated(7) + QStringLiteral("wxyz");
    for (int i = 1; i <= 12; ++i)
        qas.push_back(qa("3", full + "\r\nquestion " + QString::number(i), "answer\tone"));
    const QString db = test::makeDatabase(out.filePath("Bible"), qas);
    // The second argument is the documents folder, which differs here from the folder in the saved
    // choice. The printout has to follow the saved choice, as the file listing below confirms.
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    const PrintReport report = printTopics(db, "BIBLE", {3}, printer);
    ASSERT_TRUE(report.done()) << report.failureText().toStdString();
    ASSERT_EQ(report.outcome, PrintReport::Outcome::Printed);
    ASSERT_EQ(report.pdfFiles().size(), 1);
    const QString pdf = report.pdfFiles().first();
    // The name ends in the date and time of printing, so only its form can be checked: the
    // document name, then the date, then the time with dots between its parts.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("/BIBLE TOPIC 3 \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.pdf$"))
            .match(pdf)
            .hasMatch())
        << pdf.toStdString();
    EXPECT_EQ(files(), QStringList{QFileInfo(pdf).fileName()}); // no work file left

    const QString info = run("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    // With -layout, pdftotext keeps what stands on one printed line together. Whole lines are
    // compared, so a long line broken in two wouldn't be found.
    const QStringList lines = run("pdftotext", {"-layout", pdf, "-"}).split('\n');
    EXPECT_TRUE(lines.contains("Database: BIBLE - 3"));
    EXPECT_TRUE(lines.contains(full)) << "the 74-character line is whole";
    EXPECT_TRUE(lines.contains("question 12"));
    EXPECT_TRUE(lines.contains("answer one")) << "a tab prints as a space";
}

// Courier at 12 points sets ten characters to the inch, so the 100 characters here need ten
// inches, more than an A4 or Letter sheet is wide.
TEST_F(PdfPrinter, WideLineGoesOnOverTheNextLine)
{
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    printer.setFont("Courier New", 12);
    printer.setDocumentName("WIDE");
    const QString wide = QStringLiteral("abcdefghij").repeated(10);
    ASSERT_TRUE(printer.printLine(wide));
    const DocumentResult result = printer.endDoc();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString text = run("pdftotext", {"-layout", result.pdfPath, "-"});
    // The text has no spaces of its own, so stripping spaces, line ends and page ends must give it
    // back exactly. A character lost or doubled at the break would show.
    QString joined = text;
    joined.remove('\n').remove(' ').remove('\f');
    EXPECT_EQ(joined, wide);
    // Shows that the text really was broken; the comparison above would also hold for a single
    // line.
    EXPECT_GE(text.count('\n'), 2);
}

// Ending a document without a line is a success with an empty path, so callers can't take ok alone
// to mean that a file exists.
TEST_F(PdfPrinter, NothingPrintedMakesNoFile)
{
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    printer.setDocumentName("EMPTY");
    const DocumentResult result = printer.endDoc();
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.pdfPath.isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PdfPrinter, WriteAndRenameFailuresLeaveNoFile)
{
    // One pass breaks off in the middle of writing, the other at the last step, when the finished
    // file gets its name. Both report a full disk, so the same message is expected.
    for (const bool rename : {false, true}) {
        FailingIo io;
        if (rename)
            io.failRename = true;
        else
            io.failWriteAt = 2;
        QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
        // The FailingIo is declared before the printer and so outlives it; the printer must not be
        // left with a pointer to a destroyed object.
        printer.setFileIo(&io);
        const PrintReport report = printTopics(
            test::makeDatabase(out.filePath("Bible"), {qa("3", "q", "a")}), "BIBLE", {3}, printer);
        EXPECT_TRUE(report.failed());
        EXPECT_TRUE(report.failureText().startsWith("Topic 3 was not printed: "))
            << report.failureText().toStdString();
        EXPECT_TRUE(report.failureText().endsWith("Disk full"))
            << report.failureText().toStdString();
        EXPECT_TRUE(report.pdfFiles().isEmpty());
        // The database made in this loop lies outside the printout folder, so anything listed here
        // would be a leftover of the failed printout.
        EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
    }
}

// The PDF is in place, but the flush of its folder fails: the one message that says where the
// printout went says so too.
TEST_F(PdfPrinter, AFolderFlushThatFailsIsToldWithTheSavedFile)
{
    // Only a flush of a folder fails; the flush of the PDF itself goes through. That separates a
    // file whose content is stored from a name that may not survive a crash.
    struct FolderFlushFails : FileIo {
        int fsync(int fd) override
        {
            struct stat st = {};
            if (FileIo::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                errno = EIO;
                return -1;
            }
            return FileIo::fsync(fd);
        }
    } io;
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    printer.setFileIo(&io);
    const PrintReport report = printTopics(
        test::makeDatabase(out.filePath("Bible"), {qa("3", "q", "a")}), "BIBLE", {3}, printer);
    // The printout still counts as done: the missing confirmation is a warning added to the
    // success message, not a failure.
    ASSERT_TRUE(report.done());
    ASSERT_EQ(report.outcome, PrintReport::Outcome::Printed);
    ASSERT_EQ(report.pdfFiles().size(), 1);
    test::TestDialogs dialogs;
    showPrintReport(dialogs, "Print", report);
    ASSERT_EQ(dialogs.shown().size(), 1);
    const QString text = dialogs.texts()[0];
    EXPECT_TRUE(text.startsWith("The printout was saved as a PDF file in the folder:"))
        << text.toStdString();
    // The error set above, EIO, reaches the user as "Disk not ready", after the full path of the
    // file it concerns.
    EXPECT_TRUE(text.endsWith("\n\nThe disk did not confirm the saved file names; if a file is "
                              "missing after a crash, print again.\n\n" +
                              report.pdfFiles()[0] + ": Disk not ready"))
        << text.toStdString();
}

// Replaces the fixture's PDF choice with a printer that isn't installed. The refusal comes at the
// first line and is repeated by endDoc, and the message names both the printer and the button that
// sets another.
TEST_F(PdfPrinter, KeptPrinterThatHasGone)
{
    PrinterChoice choice;
    choice.kind = PrinterChoice::Kind::Printer;
    choice.printerName = "Office Laser 9";
    ASSERT_TRUE(ProgramFiles(program.path()).savePrinterChoice(choice));
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    printer.setDocumentName("X");
    EXPECT_FALSE(printer.printLine("line"));
    EXPECT_TRUE(printer.error().contains("\"Office Laser 9\"")) << printer.error().toStdString();
    EXPECT_TRUE(printer.error().contains("Setup Printer"));
    EXPECT_FALSE(printer.endDoc().ok);
}

// commit takes a name without its ending and adds ".pdf". As that name is taken here, the file
// becomes "BIBLE TEST (2).pdf" and the old content stays untouched.
TEST(PdfWorkFile, NeverReplacesAFile)
{
    QTemporaryDir dir;
    test::writeBytes(dir.filePath("BIBLE TEST.pdf"), "old");
    PdfWorkFile file;
    ASSERT_TRUE(file.create(dir.path()));
    ASSERT_EQ(file.write("new"), 3);
    EXPECT_EQ(file.commit("BIBLE TEST"), dir.filePath("BIBLE TEST (2).pdf"));
    EXPECT_EQ(test::readBytes(dir.filePath("BIBLE TEST.pdf")), "old");
    EXPECT_EQ(test::readBytes(dir.filePath("BIBLE TEST (2).pdf")), "new");
}

// One write passes and the second fails. From then on the work file refuses everything, since a
// PDF with a gap in it must never get its final name.
TEST(PdfWorkFile, KeepsTheFirstWriteError)
{
    QTemporaryDir dir;
    FailingIo io;
    io.failWriteAt = 1;
    PdfWorkFile file(io);
    ASSERT_TRUE(file.create(dir.path()));
    EXPECT_EQ(file.write("a"), 1);
    EXPECT_EQ(file.write("b"), -1);
    io.failWriteAt = -1; // later writes would succeed: the device still refuses them
    EXPECT_EQ(file.write("c"), -1);
    EXPECT_EQ(file.failure().kind, FileErrorKind::DiskFull);
    EXPECT_TRUE(file.commit("X").isEmpty());
    // Checked while the PdfWorkFile still exists, so the removal can't be left to its destructor.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The arguments are the saved choice, the installed printers, the system's default printer and the
// documents folder.
TEST(PrintTarget, Resolution)
{
    PrinterChoice none;
    PrinterChoice pdf;
    pdf.kind = PrinterChoice::Kind::Pdf;
    PrinterChoice pdfFolder = pdf;
    pdfFolder.pdfFolder = "/mail";
    PrinterChoice kept;
    kept.kind = PrinterChoice::Kind::Printer;
    kept.printerName = "B";
    const QStringList two{"A", "B"};

    // Without a choice and without any printer, the printout becomes a PDF in the documents
    // folder.
    auto t = resolvePrintTarget(none, {}, {}, "/docs");
    EXPECT_TRUE(t.pdf);
    EXPECT_EQ(t.folder, "/docs");
    // Without a choice but with printers installed, the system's default is taken.
    t = resolvePrintTarget(none, two, "B", "/docs");
    EXPECT_FALSE(t.pdf);
    EXPECT_EQ(t.printerName, "B");
    // A choice of PDF wins over installed printers; with no folder of its own it uses the
    // documents folder, otherwise its own.
    t = resolvePrintTarget(pdf, two, "A", "/docs");
    EXPECT_TRUE(t.pdf);
    EXPECT_EQ(t.folder, "/docs");
    EXPECT_EQ(resolvePrintTarget(pdfFolder, two, "A", "/docs").folder, "/mail");
    EXPECT_EQ(resolvePrintTarget(kept, two, "A", "/docs").printerName, "B");
    // A chosen printer that is missing gives an error and no printer name. Printing on A instead
    // would send pages to a device the user didn't pick.
    t = resolvePrintTarget(kept, {"A"}, "A", "/docs");
    EXPECT_TRUE(t.printerName.isEmpty());
    EXPECT_TRUE(t.error.startsWith("The printer \"B\" chosen in Page Setup is not available."));
}

} // namespace

// A real full disk: a 64 KB tmpfs (needs root; skipped elsewhere).
TEST(PdfOnFullDisk, ReportedAndNothingLeft)
{
    // The disk object is declared after the folder it is mounted on, so it is destroyed first,
    // before that folder is removed.
    QTemporaryDir program;
    QTemporaryDir mountPoint;
    tessaro::test::SmallTmpfs disk;
    if (!disk.mount(mountPoint.path(), 64))
        GTEST_SKIP() << "cannot mount a small tmpfs here";

    PrinterChoice choice;
    choice.kind = PrinterChoice::Kind::Pdf;
    choice.pdfFolder = mountPoint.path();
    ASSERT_TRUE(ProgramFiles(program.path()).savePrinterChoice(choice));
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), {});
    printer.setFont("Courier New", 12);
    printer.setDocumentName("FULL");
    // Stops at the first refused line; the upper bound only keeps the loop finite. Whether a line
    // was refused isn't checked, as output can be held back until the end: the verdict is
    // endDoc's.
    bool ok = true;
    for (int i = 0; i < 20000 && ok; ++i)
        ok = printer.printLine(QStringLiteral("line %1 ").arg(i).repeated(8));
    const DocumentResult result = printer.endDoc();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.endsWith("Disk full")) << result.error.toStdString();
    // The disk must be empty again, hidden files included, so a printout that failed doesn't keep
    // the space it filled.
    EXPECT_TRUE(QDir(mountPoint.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// The printer choice is written as a whole through the program's one writer and read back as
// it was, whatever the printer's name and the folder hold.
TEST(PrinterChoiceFile, EveryChoiceReadsBackAsItWasSaved)
{
    QTemporaryDir program;
    // The texts hold what an ini file gives a meaning to or tends to lose: semicolons, equals
    // signs, quotes, backslashes, commas, outer spaces and letters beyond ASCII.
    const struct {
        PrinterChoice::Kind kind;
        const char* name;
        const char* folder;
        int pageSize;
        bool landscape;
    } cases[] = {
        {PrinterChoice::Kind::Printer, "Office; \"Laser\" = 2nd floor", "/tmp/a b", 4, true},
        {PrinterChoice::Kind::Pdf, "", "/home/jürgen/Dokumente\\PDF, neu", -1, false},
        {PrinterChoice::Kind::Printer, " padded name ", "", 0, false},
        {PrinterChoice::Kind::Default, "", "", -1, false},
    };
    // All cases share one folder, so each save replaces the one before. The third case has an
    // empty folder after one with a long path: a value left standing would be read back.
    for (const auto& c : cases) {
        PrinterChoice saved;
        saved.kind = c.kind;
        saved.printerName = QString::fromUtf8(c.name);
        saved.pdfFolder = QString::fromUtf8(c.folder);
        saved.pageSizeId = c.pageSize;
        saved.landscape = c.landscape;
        ASSERT_TRUE(ProgramFiles(program.path()).savePrinterChoice(saved)) << c.name;
        const PrinterChoice read = ProgramFiles(program.path()).printerChoice();
        EXPECT_EQ(read.kind, saved.kind) << c.name;
        EXPECT_EQ(read.printerName, saved.printerName) << c.name;
        EXPECT_EQ(read.pdfFolder, saved.pdfFolder) << c.name;
        EXPECT_EQ(read.pageSizeId, saved.pageSizeId) << c.name;
        EXPECT_EQ(read.landscape, saved.landscape) << c.name;
        // Saving must leave printer.ini and nothing else, not even a hidden temporary file.
        EXPECT_EQ(QDir(program.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"printer.ini"});
    }
}

// A printer.ini edited by hand keeps its comments, its other keys and sections and its line
// ends when a choice is saved; the keys the program owns are set where they stand.
TEST(PrinterChoiceFile, ASavedChoiceKeepsTheLinesTheProgramDoesNotOwn)
{
    QTemporaryDir program;
    const QString file = program.filePath("printer.ini");
    // Kind is already there and changes in place. The four missing keys are added at the end of
    // [printer], before the blank line, and the Name in [other] stays as it is although the
    // program owns a key of that name. Comparing bytes also covers the line ends.
    test::writeBytes(file, "; kept by hand\r\n[printer]\r\nKind=default\r\nDuplex=long ; mine\r\n"
                           "\r\n[other]\r\nName=not the printer's\r\n");
    PrinterChoice saved;
    saved.kind = PrinterChoice::Kind::Pdf;
    saved.pdfFolder = "/out";
    ASSERT_TRUE(ProgramFiles(program.path()).savePrinterChoice(saved));
    EXPECT_EQ(test::readBytes(file),
              QByteArray("; kept by hand\r\n[printer]\r\nKind=pdf\r\nDuplex=long ; mine\r\n"
                         "Name=\"\"\r\nPdfFolder=\"/out\"\r\nPageSize=-1\r\nLandscape=false\r\n"
                         "\r\n[other]\r\nName=not the printer's\r\n"));
    EXPECT_EQ(ProgramFiles(program.path()).printerChoice().pdfFolder, "/out");
}

namespace {

// Whether some installed font has a glyph for every character of the text.
bool fontHasGlyphs(const QString& text)
{
    // Builds fontconfig's charset pattern, the code points in hex with spaces between: "AB"
    // becomes "41 42". Spaces in the text are left out, as they need no glyph.
    QString charset;
    for (const uint c : text.toUcs4()) {
        if (c > ' ')
            charset +=
                (charset.isEmpty() ? QString() : QStringLiteral(" ")) + QString::number(c, 16);
    }
    // fc-list names only fonts that cover the whole set, so an empty answer means that no single
    // font can show the text.
    return !run("fc-list", {":charset=" + charset, "family"}).trimmed().isEmpty();
}

} // namespace

// Greek, Hebrew and Russian are required, and a missing font for them fails the test. Chinese is
// checked only where a font exists.
TEST_F(PdfPrinter, EveryScriptReadsBackInTheOrderItIsRead)
{
    const QString greek = QStringLiteral("Ἐν ἀρχῇ ἦν ὁ λόγος");
    // Without points: pdftotext gives points apart from their letters.
    const QString hebrew = QStringLiteral("בראשית ברא אלהים");
    const QString russian = QStringLiteral("В начале было Слово");
    const QString chinese = QStringLiteral("太初有道");
    for (const QString& text : {greek, hebrew, russian}) {
        ASSERT_TRUE(fontHasGlyphs(text))
            << "no font for " << text.toStdString() << " (fonts-dejavu-core gives them)";
    }
    const bool cjk = fontHasGlyphs(chinese);
    // Without a Chinese font the Greek text takes its place, so the second record still has an
    // answer.
    std::vector<QaRecord> qas{qa("1", greek, hebrew), qa("1", russian, cjk ? chinese : greek)};
    const QString db = test::makeDatabase(out.filePath("Scripts"), qas);
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    const PrintReport report = printTopics(db, "SCRIPTS", {1}, printer);
    ASSERT_TRUE(report.done()) << report.failureText().toStdString();
    ASSERT_EQ(report.pdfFiles().size(), 1);
    const QString pdf = report.pdfFiles().first();
    QStringList lines = run("pdftotext", {pdf, "-"}).split('\n');
    // pdftotext puts right-to-left text, in the order it is read, between direction marks.
    static const QRegularExpression marks(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    // Accented Greek can come back as letter plus accent or as one character. Both sides are
    // brought to the composed form, so only the text itself is compared.
    for (QString& line : lines)
        line = line.remove(marks).trimmed().normalized(QString::NormalizationForm_C);
    // Whole lines are compared, so Hebrew that came back in the order it is drawn, from the left,
    // would not match.
    for (const QString& text : {greek, hebrew, russian}) {
        EXPECT_TRUE(lines.contains(text.normalized(QString::NormalizationForm_C)))
            << text.toStdString() << " not in:\n"
            << lines.join('\n').toStdString();
    }
    if (cjk)
        EXPECT_TRUE(lines.contains(chinese)) << lines.join('\n').toStdString();
    else
        std::printf("Chinese not printed: no font has its glyphs (fonts-wqy-microhei)\n");
    // Every glyph came from a font the PDF carries: each font listed is embedded.
    const QStringList fonts = run("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_GE(fonts.size(), 1);
    for (const QString& font : fonts) {
        // The columns are counted from the end because a font type such as "CID TrueType" has a
        // space in it. The last five are embedded, subset, unicode and the two numbers of the
        // object ID, so the fifth from the end is the embedded flag.
        const QStringList columns = font.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5);
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << font.toStdString();
    }
}

TEST_F(PdfPrinter, ALineOfWideCharactersGoesOnOverTheNextLineWhole)
{
    // The 13 characters repeated six times make 78, cut to 74: the same count that fits on one
    // line in Latin letters.
    const QString chinese = QStringLiteral("太初有道道與神同在道就是神").repeated(6).left(74);
    if (!fontHasGlyphs(chinese))
        GTEST_SKIP() << "no font has the glyphs of Chinese (fonts-wqy-microhei gives them)";
    QtPrinter printer(ProgramFiles(program.path()).printerChoiceStore(), out.path());
    printer.setFont("Courier New", 12);
    printer.setDocumentName("CHINESE");
    ASSERT_TRUE(printer.printLine(chinese));
    const DocumentResult result = printer.endDoc();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QStringList lines =
        run("pdftotext", {result.pdfPath, "-"}).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(lines.size(), 2) << "74 characters two columns wide do not fit one line";
    // Joined again without the breaks, the lines must give the original text, so no character was
    // dropped or printed twice where the line was split.
    EXPECT_EQ(lines.join(QString()).remove(' ').remove('\f'), chinese);
}
