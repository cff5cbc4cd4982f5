// Times the printouts on a large database and follows memory while a long PDF is written
// (not part of the tests).
//   bench_print [QAS] [FOLDER]      default 100000 Q/As (567 MB) in the temporary folder
#include "db/QuestionFile.h"
#include "platform/PrinterChoice.h"
#include "platform/QtPrinter.h"
#include "print/PrintRoutines.h"
#include "state/ProgramFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace tessaro;

namespace {

// Runs f once and gives its wall time. The steady clock keeps a change of the system time during a
// long run out of the figure.
double seconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The second field of statm counts resident pages, so it is multiplied by the page size in KiB:
// with pages of 4096 bytes, 25000 pages give 100000. A file that cannot be opened, or a missing
// field, gives 0.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts lines and documents, prints nothing.
class CountingPrinter : public Printer
{
public:
    qint64 lines{0};
    int documents{0};
    // True from the first line of a document until it ends, is aborted or a new name is set. A
    // document is counted at its first line, so one without lines does not count.
    bool open{false};
    void setFont(const QString&, double) override {}
    void setDocumentName(const QString&) override { open = false; }
    bool printLine(const QString&) override
    {
        if (!open)
            ++documents;
        open = true;
        ++lines;
        return true;
    }
    QString error() const override { return {}; }
    DocumentResult endDoc() override
    {
        open = false;
        return {};
    }
    void abortDoc() override { open = false; }
    bool setup() override { return false; }
};

// Samples the resident memory as the printout goes (after the scan, while pages are written).
class MemoryProgress : public ProgressSink
{
public:
    qint64 scanned{0};
    QList<long> samples;
    bool step(qint64 done, qint64 total) override
    {
        // The order of the two tests matters: m_calls advances only once done is past scanned. The
        // 32nd, 64th and so on of those calls take a sample, so 320 calls leave ten. A sample
        // opens and reads a file, which would weigh on the timing if taken at every step.
        if (done > scanned && ++m_calls % 32 == 0)
            samples.append(residentKb());
        (void)total;
        return true;
    }
    bool cancelled() const override { return false; }

private:
    int m_calls{0};
};

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform while it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 qas = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100000;
    // The folder is removed with its contents when temp goes out of scope, so the database, the
    // program folder and the PDF last only as long as the run.
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const QString path = temp.filePath(QStringLiteral("datafile.dat"));
    {
        // The block closes the file, and so writes out its buffer, before its size is taken and
        // the printouts read it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QaRecord r;
        for (int n = 1; n <= 40; ++n)
            f.write(r.toBytes());
        for (qint64 n = 0; n < qas; ++n) {
            // Topics go round from 1 to 40: Q/A 0 has topic 1, Q/A 39 topic 40, Q/A 40 topic 1
            // again. The default 100000 Q/As make 2500 per topic.
            r.Topic = QString::number(n % 40 + 1);
            r.Question = QStringLiteral("Question %1: a question of moderate length that runs on "
                                        "past one printed line so that it is split in two.")
                             .arg(n);
            r.Answer = QStringLiteral("Answer %1\r\nsecond line").arg(n);
            // Of 100000 Q/As, 10000 are marked weak, 20000 for printing and 100 for the TestMaker.
            r.WeakMark = n % 10 == 0 ? 'T' : 'F';
            r.PrintMark = n % 5 == 0 ? 'T' : 'F';
            r.TestMakerMark = n % 1000 == 0 ? 'T' : 'F';
            f.write(r.toBytes());
        }
    }
    std::printf("%lld Q/As, %.1f MB\n", static_cast<long long>(qas), QFileInfo(path).size() / 1e6);

    CountingPrinter counting;
    qint64 marks = 0;
    const double countTime = seconds([&] { marks = countTestMakerMarks(path); });
    std::printf("count TestMaker marks       %8.2f s (%lld)\n", countTime,
                static_cast<long long>(marks));
    std::printf("random test of 100          %8.3f s\n",
                seconds([&] { printRandomTest(path, "BENCH", 100, counting, clockSeededDraw()); }));
    std::printf("marked test                 %8.2f s\n",
                seconds([&] { printMarkedTest(path, "BENCH", counting); }));
    QSet<int> all;
    for (int t = 1; t <= 40; ++t)
        all.insert(t);
    // The two tests before have already counted into this printer; a fresh one makes the documents
    // and lines below those of the topics alone.
    counting = {};
    const double topicsTime = seconds([&] { printTopics(path, "BENCH", all, counting); });
    std::printf("all 40 topics, one scan     %8.2f s (%d documents, %lld lines)\n", topicsTime,
                counting.documents, static_cast<long long>(counting.lines));
    std::printf("weak Q/As                   %8.2f s\n",
                seconds([&] { printMarked(path, "BENCH", Mark::Weak, counting); }));
    // Changes the database itself, so it has to follow the count of the TestMaker marks. The PDF
    // below goes by the print marks instead.
    std::printf("unmark all TestMaker marks  %8.2f s\n",
                seconds([&] { unmarkAll(path, Mark::TestMaker); }));

    // A long PDF: every fifth Q/A (those marked for printing), memory sampled along the way.
    const QString program = temp.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    PrinterChoice pdf;
    pdf.kind = PrinterChoice::Kind::Pdf;
    pdf.pdfFolder = temp.filePath(QStringLiteral("pdf"));
    ProgramFiles(program).savePrinterChoice(pdf);
    QtPrinter printer(ProgramFiles(program).printerChoiceStore(), {});
    MemoryProgress memory;
    // Sets the threshold of step(): progress up to the number of Q/As is taken as the scan and
    // leaves no samples.
    memory.scanned = qas;
    PrintReport report;
    const double t =
        seconds([&] { report = printMarked(path, "BENCH", Mark::Print, printer, &memory); });
    const QString file = report.pdfFiles().value(0);
    std::printf("PDF of print-marked Q/As    %8.2f s, %.1f MB\n", t, QFileInfo(file).size() / 1e6);
    std::printf("resident memory (kB) while writing:");
    for (const long kb : memory.samples)
        std::printf(" %ld", kb);
    std::printf("\n");
    // The exit status follows the PDF printout alone.
    return report.done() && report.outcome == PrintReport::Outcome::Printed ? 0 : 1;
}
