// Printouts through a real print server: a private cupsd of the test's own, with two cups-pdf
// queues, one of which refuses jobs (cupsreject). Skipped, saying why, where it cannot run.
#include "platform/PrinterChoice.h"
#include "platform/QtPrinter.h"
#include "print/PrntFilesfrm.h"
#include "state/ProgramFiles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro;

namespace {

// Both names serve in several places: as queue names in printers.conf, as the names of the copied
// PPD files and in the tests' own queries. The refusal test also looks for the second one, spelled
// out, in the message shown to the user.
const char* kAccepting = "Tessaro-PDF";
const char* kRefusing = "Tessaro-Refusing";

// GoogleTest sets this environment up once for the whole run, so the tests share one server and
// the jobs it holds. A start that fails doesn't fail the run: the reason is kept, and the fixture
// skips its tests with it.
class PrivateCups : public ::testing::Environment
{
public:
    static PrivateCups* instance;
    QString skipReason; // empty when the server runs

    // An empty reason means that the server is up with both queues in place. Any other text is
    // printed here once and again as the skip message of each test.
    void SetUp() override
    {
        skipReason = start();
        if (!skipReason.isEmpty())
            std::printf("print server tests skipped: %s\n", qPrintable(skipReason));
    }
    // A start that gave up late may have left the server running, so the process state decides
    // here, not skipReason. The server gets five seconds to end by itself before it is killed, and
    // the second wait collects it, so that nothing still writes into the folder when it is
    // removed.
    void TearDown() override
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000)) {
                m_cupsd.kill();
                m_cupsd.waitForFinished();
            }
        }
    }

private:
    // Goes from the cheapest check to the dearest: installed programs, rights and users, then the
    // configuration files, the server itself and last the closing of one queue. The first obstacle
    // ends it with a text for the skip message; an empty string means success.
    QString start()
    {
        const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        if (!QFileInfo(QStringLiteral("/usr/sbin/cupsd")).isExecutable())
            return QStringLiteral("cupsd is not installed (Debian package cups-daemon)");
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")) ||
            !QFileInfo::exists(ppd))
            return QStringLiteral("cups-pdf is not installed (Debian package "
                                  "printer-driver-cups-pdf)");
        if (!QFileInfo(QStringLiteral("/usr/sbin/cupsreject")).isExecutable())
            return QStringLiteral("cupsreject is not installed (Debian package cups-client)");
        if (::geteuid() != 0)
            return QStringLiteral("a print server of the test's own runs cups-pdf, which needs "
                                  "root");
        if (!::getpwnam("lp"))
            return QStringLiteral("there is no user lp for the print server's filters");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");

        // The filters run as lp: the folders must let it in.
        const QString d = m_dir.path();
        ::chmod(QFile::encodeName(d).constData(), 0755);
        // The mode given to a new folder is cut by the process's umask, so each one is set again
        // explicitly: root writes, everyone else may enter and read.
        for (const char* sub : {"spool", "cache", "state", "ppd"}) {
            QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
            ::chmod(QFile::encodeName(d + QLatin1Char('/') + QLatin1String(sub)).constData(), 0755);
        }
        // The sticky bit makes this folder work like /tmp: root and lp can both create files in
        // it, but neither the filters nor other users can delete what isn't theirs.
        QDir().mkpath(d + QStringLiteral("/tmp"));
        ::chmod(QFile::encodeName(d + QStringLiteral("/tmp")).constData(), 01777);
        // A socket file inside the temporary folder keeps the server off the network port, so it
        // can run beside a print server of the machine.
        m_socket = d + QStringLiteral("/cups.sock");
        // No operation asks for a login, so the test's print jobs and the cupsreject command go
        // through without a password prompt that nobody would answer.
        test::writeBytes(d + QStringLiteral("/cupsd.conf"),
                         "LogLevel warn\nListen " + m_socket.toUtf8() +
                             "\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                             "  </Limit>\n</Policy>\n");
        // Each line's %1 becomes the temporary folder: with /tmp/x, "TempDir %1/tmp" turns into
        // "TempDir /tmp/x/tmp". Lines without a %1, such as "User lp", pass through unchanged,
        // which is why replace is used and not arg, which warns about them.
        QByteArray files;
        for (const char* line :
             {"ServerRoot %1", "RequestRoot %1/spool", "TempDir %1/tmp", "CacheDir %1/cache",
              "StateDir %1/state", "ServerBin /usr/lib/cups", "DataDir /usr/share/cups",
              "ErrorLog %1/error_log", "AccessLog %1/access_log", "PageLog %1/page_log", "User lp",
              "Group lp", "SystemGroup root"})
            files += QString::fromLatin1(line).replace(QStringLiteral("%1"), d).toUtf8() + '\n';
        test::writeBytes(d + QStringLiteral("/cups-files.conf"), files);
        // Both queues begin open, the refusing one included; it is closed by command once the
        // server answers. With abort-job, a job whose backend fails is dropped and doesn't stop
        // the queue or get tried again.
        QByteArray printers;
        for (const char* queue : {kAccepting, kRefusing}) {
            printers += QByteArray("<Printer ") + queue + ">\nInfo " + queue +
                        "\nDeviceURI cups-pdf:/\nState Idle\nAccepting Yes\nShared No\n"
                        "JobSheets none none\nOpPolicy default\nErrorPolicy abort-job\n"
                        "</Printer>\n";
            // The server finds a queue's PPD by name, as ppd/<queue>.ppd under its ServerRoot, so
            // each queue needs a copy of its own.
            QFile::copy(ppd, d + QStringLiteral("/ppd/") + QLatin1String(queue) +
                                 QStringLiteral(".ppd"));
        }
        test::writeBytes(d + QStringLiteral("/printers.conf"), printers);

        // Error output joins the normal output, so the one readAll below gets whatever the server
        // said before it gave up.
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // With -f the server stays in the foreground and remains this QProcess's child. Otherwise
        // it would detach, and neither the state checks nor terminate would reach it.
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"),
                       d + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                       d + QStringLiteral("/cups-files.conf")});
        if (!m_cupsd.waitForStarted())
            return QStringLiteral("cupsd did not start");
        // Every CUPS client of this process, Qt's included, asks this server from now on.
        qputenv("CUPS_SERVER", m_socket.toUtf8());
        // The call covers libcups within this process; the environment variable set just before is
        // also inherited by child processes, which cupsreject below relies on.
        cupsSetServer(m_socket.toUtf8().constData());
        // Two things end the wait: the server knows the queue, or its process has died, which
        // saves sitting out the 15 seconds. A true result alone therefore doesn't prove success,
        // and the process state is looked at again afterwards.
        const bool up = QTest::qWaitFor(
            [&] {
                // A null result means that the queue isn't known yet or that no server answers, so
                // the next poll tries again. A destination that was found belongs to the caller
                // and is freed as an array of one.
                cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, kRefusing, nullptr);
                if (dest)
                    cupsFreeDests(1, dest);
                return dest != nullptr || m_cupsd.state() == QProcess::NotRunning;
            },
            15000);
        if (!up || m_cupsd.state() == QProcess::NotRunning)
            return QStringLiteral("cupsd did not come up: ") +
                   QString::fromUtf8(m_cupsd.readAll() +
                                     test::readBytes(d + QStringLiteral("/error_log")));
        // The environment is copied after CUPS_SERVER was set, so the command closes the queue on
        // the private server and not on one the machine may run.
        QProcess reject;
        reject.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        reject.start(QStringLiteral("/usr/sbin/cupsreject"),
                     {QStringLiteral("-r"), QStringLiteral("Closed for the test"),
                      QLatin1String(kRefusing)});
        // A timeout and a non-zero exit both count as failure: with the queue still open, the
        // refusal test would print a real job.
        if (!reject.waitForFinished(10000) || reject.exitCode() != 0)
            return QStringLiteral("cupsreject failed: ") +
                   QString::fromUtf8(reject.readAllStandardError());
        return {};
    }

    // Members are destroyed in reverse order, so the process object goes before the folder that
    // holds its configuration, spool and socket.
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_socket;
};

// Registered while the program's static objects are built, before the tests run. GoogleTest takes
// ownership and deletes the object, so this pointer must not be deleted; the cast restores the
// type that the registration returns as its base.
PrivateCups* PrivateCups::instance =
    static_cast<PrivateCups*>(::testing::AddGlobalTestEnvironment(new PrivateCups));

// The jobs the server holds for a queue, finished ones included.
QList<int> jobsOf(const char* queue)
{
    // The 0 asks for the jobs of every user, not just the caller's. The ids are copied out because
    // the array is freed before returning; a count of zero or below leaves the list empty.
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    QList<int> ids;
    for (int i = 0; i < n; ++i)
        ids << jobs[i].id;
    cupsFreeJobs(n, jobs);
    return ids;
}

// Gives each test its own program folder, documents folder and small database, while the server is
// shared. A test calls choose first, then printWeak, because the printer takes its target from the
// saved choice.
class PrintServer : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;

    void SetUp() override
    {
        // A skip raised in SetUp returns at once and keeps the test body from running, so no test
        // touches a server that isn't there.
        if (!PrivateCups::instance->skipReason.isEmpty())
            GTEST_SKIP() << PrivateCups::instance->skipReason.toStdString();
        state.programFolder = dir.path();
        state.documentsFolder = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(state.documentsFolder);
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        state.selectedDatabaseName = QStringLiteral("BIBLE");
        // Only the first record carries the 'T' mark, and it alone is expected on the page. The
        // second is there to show up as extra lines if the selection were too wide.
        test::makeDatabase(state.selectedDatabasePath,
                           {test::qa("7", "In the beginning", "Genesis 1:1", 'T'),
                            test::qa("3", "Not weak", "x")});
    }
    // Page Setup's choice: this queue for every printout.
    void choose(const char* queue)
    {
        // The choice goes through the program's own file, as if Page Setup had saved it. A failed
        // ASSERT leaves only this helper; the test that called it goes on.
        PrinterChoice choice;
        choice.kind = PrinterChoice::Kind::Printer;
        choice.printerName = QLatin1String(queue);
        ASSERT_TRUE(ProgramFiles(state.programFolder).savePrinterChoice(choice));
    }
    void printWeak()
    {
        // The printer is built here, after the choice was saved, with the documents folder as the
        // place for PDF files. The window is expected to close itself once the button's work is
        // over, whether the printout was accepted or refused.
        QtPrinter printer(ProgramFiles(state.programFolder).printerChoiceStore(),
                          state.documentsFolder);
        PrntFilesfrm window(state, dialogs, printer);
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("MarkedasWeak")),
                          Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    }
};

} // namespace

// A refusal must show exactly one message that holds both the queue's name and the server's own
// words. Beyond that, it must leave no job behind and must not fall back to a PDF in the documents
// folder.
TEST_F(PrintServer, ARefusedPrintoutIsReportedWithThePrinterAndTheServersReason)
{
    choose(kRefusing);
    printWeak();
    // An ASSERT, because the next line takes the first message and would read past the end of an
    // empty list.
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join('|').toStdString();
    const MessageBoxSpec box = dialogs.shown()[0].box;
    EXPECT_TRUE(box.text.contains(QStringLiteral("not printed"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("\"Tessaro-Refusing\"")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("not accepting jobs"))) << box.text.toStdString();
    EXPECT_TRUE(jobsOf(kRefusing).isEmpty());
    EXPECT_TRUE(QDir(state.documentsFolder).isEmpty());
}

TEST_F(PrintServer, AnAcceptedPrintoutBecomesAJobThatPrints)
{
    // cups-pdf writes the job into the PDF folder of the user who printed, which earlier runs
    // may have written to as well: what was there before is noted, so that only this run's
    // file is read back.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_TRUE(user);
    const QDir out(QString::fromLocal8Bit(user->pw_dir) + QStringLiteral("/PDF"));
    // A fresh server starts its job numbers over, so a file of an earlier run can have the very
    // name this run will produce. The modification time is kept with the name to tell an
    // overwritten file from an old one.
    QHash<QString, QDateTime> before;
    for (const QFileInfo& f : out.entryInfoList(QDir::Files))
        before.insert(f.fileName(), f.lastModified());
    choose(kAccepting);
    printWeak();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('|').toStdString();
    const QList<int> jobs = jobsOf(kAccepting);
    // The server lives for the whole run and finished jobs are counted too, so another test that
    // printed to this queue would break the count of one.
    ASSERT_EQ(jobs.size(), 1);

    // For job 1 the search below is "*job_1.pdf", which leaves out "job_11.pdf" because the name
    // has to end with the suffix.
    const QString suffix = QStringLiteral("job_%1.pdf").arg(jobs[0]);
    // Once the job is done, its PDF is whole.
    const auto completed = [&] {
        cups_job_t* done = nullptr;
        // The server's completed list also holds cancelled and aborted jobs, so the state is
        // checked as well as the id. A job that was aborted never satisfies this, and the wait
        // then runs out.
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &done, kAccepting, 0, CUPS_WHICHJOBS_COMPLETED);
        bool found = false;
        for (int i = 0; i < n; ++i)
            found = found || (done[i].id == jobs[0] && done[i].state == IPP_JSTATE_COMPLETED);
        cupsFreeJobs(n, done);
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor(completed, 60000)) << "the job did not complete";
    QString written;
    // A file counts as this run's if its name is new or its time differs from the one noted before
    // printing.
    for (const QFileInfo& f : out.entryInfoList({QStringLiteral("*") + suffix}, QDir::Files)) {
        const auto was = before.constFind(f.fileName());
        if (was == before.constEnd() || *was != f.lastModified())
            written = f.filePath();
    }
    ASSERT_FALSE(written.isEmpty())
        << "no " << suffix.toStdString() << " in " << out.path().toStdString();
    // The server's filters rebuild the PDF with fonts of their own whose characters cannot be
    // read back as text; the shape of the page can: its lines, and the words of each.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // pdftotext is optional: without it the test still proves that the job completed and left a
    // file, but says nothing about the page.
    if (!pdftotext.isEmpty()) {
        QProcess read;
        read.start(pdftotext, {written, QStringLiteral("-")});
        ASSERT_TRUE(read.waitForFinished(30000));
        // Counts the words of each line and drops blank ones, so spacing and page breaks don't
        // matter. The five expected lines give 7, 9, 3, 1 and 2; a second record on the page would
        // make the list longer.
        const auto shape = [](const QStringList& lines) {
            QList<qsizetype> words;
            for (const QString& line : lines) {
                const qsizetype n =
                    line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                        .size();
                if (n > 0)
                    words << n;
            }
            return words;
        };
        const QString text = QString::fromUtf8(read.readAllStandardOutput());
        EXPECT_EQ(shape(text.split(QLatin1Char('\n'))),
                  shape({QStringLiteral("Database: BIBLE - Questions \"Marked as Weak\""),
                         QStringLiteral("QUESTION # 1 (This question is located in 7.)"),
                         QStringLiteral("In the beginning"), QStringLiteral("ANSWER:"),
                         QStringLiteral("Genesis 1:1")}))
            << text.toStdString();
    }
    // Clears the printout from the user's real PDF folder, which no temporary folder cleans up.
    QFile::remove(written);
}

// Page Setup with printers present, the real dialog driven as a person would: "Print to File"
// proposes a file in the documents folder and keeps that folder; OK on the printer offered keeps
// the printer. From the choice made by default, from a kept printer and from a printer gone.
TEST_F(PrintServer, PageSetupPrintsToFileInTheDocumentsFolder)
{
    // The first fields are the choice saved before the dialog opens, toFile is what the simulated
    // user does, and the kept fields are what must be saved after OK.
    struct Case {
        const char* name;
        PrinterChoice::Kind kind;
        QString printerName;
        bool toFile;
        PrinterChoice::Kind keptKind;
        QString keptPrinter; // the printer kept, when it is not a file
    };
    const QString accepting = QLatin1String(kAccepting);
    const Case cases[] = {
        {"default, to file", PrinterChoice::Kind::Default, {}, true, PrinterChoice::Kind::Pdf, {}},
        {"printer, to file",
         PrinterChoice::Kind::Printer,
         accepting,
         true,
         PrinterChoice::Kind::Pdf,
         {}},
        {"gone, to file",
         PrinterChoice::Kind::Printer,
         QStringLiteral("Gone"),
         true,
         PrinterChoice::Kind::Pdf,
         {}},
        {"printer, kept", PrinterChoice::Kind::Printer, accepting, false,
         PrinterChoice::Kind::Printer, accepting},
    };
    const QString documents = QDir(state.documentsFolder).absolutePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterChoice start;
        start.kind = c.kind;
        start.printerName = c.printerName;
        // Overwrites what the case before left behind, so the order of the cases doesn't matter.
        ASSERT_TRUE(ProgramFiles(state.programFolder).savePrinterChoice(start));

        QtPrinter printer(ProgramFiles(state.programFolder).printerChoiceStore(),
                          state.documentsFolder);
        PrntFilesfrm window(state, dialogs, printer);
        window.show();
        // Holds a readable placeholder until the dialog has been read, so a failed comparison
        // tells whether the dialog never appeared or lacked its file choice.
        QString proposed = QStringLiteral("(no dialog)");
        // Queued before the click because the click doesn't return while the modal dialog is open;
        // the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            QPrintDialog* dialog = nullptr;
            // The dialog is created inside the code under test, so it is found among the visible
            // top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QPrintDialog*>(w); d && d->isVisible())
                    dialog = d;
            }
            if (!dialog)
                return;
            // These are the names Qt gives to widgets inside its own dialog, and the entry is
            // looked up by its English text. A Qt with other names or a translated interface ends
            // in the placeholder below.
            auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            const int toFile =
                printers ? printers->findText(QStringLiteral("Print to File (PDF)")) : -1;
            if (!file || toFile < 0) {
                proposed = QStringLiteral("(no file choice in the dialog)");
                // The dialog has to be closed on this path too, or the click would never return
                // and the test would hang.
                dialog->reject();
                return;
            }
            // When the printer is kept, the file name is still read: the dialog has to propose the
            // documents folder whichever entry is selected.
            if (c.toFile)
                printers->setCurrentIndex(toFile);
            proposed = file->text();
            dialog->accept();
        });
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command4")),
                          Qt::LeftButton);
        EXPECT_EQ(proposed.toStdString(),
                  (documents + QStringLiteral("/Tessaro.pdf")).toStdString());
        // Page Setup leaves the window open, unlike a printout, which closes it.
        EXPECT_TRUE(window.isVisible());
        // A new ProgramFiles reads the choice back, so the check covers what was saved and not
        // what the printer object remembers.
        const PrinterChoice kept = ProgramFiles(state.programFolder).printerChoice();
        EXPECT_EQ(kept.kind, c.keptKind);
        if (c.toFile)
            EXPECT_EQ(QDir(kept.pdfFolder).absolutePath().toStdString(), documents.toStdString());
        else
            EXPECT_EQ(kept.printerName.toStdString(), c.keptPrinter.toStdString());
    }
}
