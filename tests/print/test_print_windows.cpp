/*
 * Drives the printing windows as a user would, by clicking buttons found by object name, and
 * checks what was printed, which messages appeared and whether the window closed. The PrintWindows
 * fixture holds the state, the scripted dialogs and the capturing printer given to the windows. A
 * test writes its database first, opens a window on it, queues the answers to any message box and
 * only then clicks. The Page Setup tests use the Qt printer with a scripted setup dialog; the last
 * tests start the quiz from TestMaker and cancel a long printout.
 */
#include "app/Form1.h"
#include "platform/LongWork.h"
#include "platform/PrinterChoice.h"
#include "platform/QtPrinter.h"
#include "platform/Shell.h"
#include "print/CapturingPrinter.h"
#include "print/PrntFilesfrm.h"
#include "print/TstMkrfrm.h"
#include "quiz/Form2.h"
#include "state/ProgramFiles.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

// The windows are local to the tests and so go before these members, which must outlive each
// window built on them.
class PrintWindows : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    test::CapturingPrinter printer;
    QString datafile;

    void SetUp() override
    {
        state.programFolder = dir.path();
        state.documentsFolder = dir.filePath("Documents");
        state.selectedDatabasePath = dir.filePath("Bible");
        state.selectedDatabaseName = "BIBLE";
        // Topics 1 to 20 sit in the first array and 21 to 40 in the second, so t = 0 fills topics
        // 1 and 21. Each name is padded with spaces to 31 characters.
        for (int t = 0; t < 20; ++t) {
            state.topicNamesA[t] = test::topicName(t + 1).leftJustified(31);
            state.topicNamesB[t] = test::topicName(t + 21).leftJustified(31);
        }
    }
    void db(const std::vector<QaRecord>& qas)
    {
        datafile = test::makeDatabase(state.selectedDatabasePath, qas);
    }
    static std::vector<QaRecord> numbered(int n, char testMaker = 'F')
    {
        std::vector<QaRecord> qas;
        for (int i = 1; i <= n; ++i)
            qas.push_back(qa(QString::number(i % 3 + 1), QStringLiteral("Q%1").arg(i),
                             QStringLiteral("A%1").arg(i), 'F', 'F', testMaker));
        return qas;
    }
    static void click(QWidget* window, const char* name)
    {
        auto* b = window->findChild<QPushButton*>(QLatin1String(name));
        // A failed ASSERT leaves only this function, not the test that called it. It keeps a
        // misspelt name from clicking through a null pointer.
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    std::unique_ptr<TstMkrfrm> testMaker(Printer& p)
    {
        // The caller owns the window, so isVisible can still be asked after a click has closed it.
        auto w = std::make_unique<TstMkrfrm>(state, dialogs, p);
        // The window takes a maker of draw sources, not a source. Each source made here draws 0.25
        // every time, so random tests do not depend on the clock.
        w->setDrawSource([] { return [] { return 0.25; }; });
        w->show();
        return w;
    }
};

TEST_F(PrintWindows, TestMakerCountsMarksAndPlacesItself)
{
    db({qa("1", "a", "", 'F', 'F', 'T'), qa("1", "b"), qa("1", "c", "", 'F', 'F', 'T'),
        qa("1", "d", "", 'F', 'F', 'T'), qa("1", "e", "", 'F', 'F', 't')});
    auto w = testMaker(printer);
    EXPECT_EQ(w->windowTitle(), "TestMaker");
    EXPECT_EQ(w->findChild<QLabel*>("Label3")->text(), "(Questions Marked for TestMaker =  3)");
    EXPECT_TRUE(w->findChild<QPushButton*>("AbortTstMkr")->isDefault());
    EXPECT_EQ(w->findChild<QPushButton*>("AbortTstMkr")->text(), "CLOSE");
    const QRect screen = w->screen()->geometry();
    const QRect frame = w->frameGeometry();
    EXPECT_NEAR(frame.center().x(), screen.center().x(), 1);
    // Centred from side to side, the window stands below the middle by 415 / 15 = 27.67, about 28
    // pixels, at 15 twips to a pixel. One pixel is allowed for rounding.
    EXPECT_NEAR(frame.top() - (screen.height() - frame.height()) / 2, 28, 1); // 415 twips

    db(numbered(2));
    auto none = testMaker(printer);
    EXPECT_EQ(none->findChild<QLabel*>("Label3")->text(), "(Questions Marked for TestMaker =  0)");
    click(none.get(), "AbortTstMkr");
    EXPECT_FALSE(none->isVisible());
    EXPECT_TRUE(printer.documents.isEmpty());
}

TEST_F(PrintWindows, RandomTestNeedsTenQas)
{
    db(numbered(9));
    auto w = testMaker(printer);
    click(w.get(), "TenQ");
    ASSERT_EQ(dialogs.shown().size(), 1);
    const MessageBoxSpec box = dialogs.shown()[0].box;
    EXPECT_EQ(box.title, "Test-Maker");
    EXPECT_EQ(box.text, "There must be at least 10 Questions in the database!");
    EXPECT_EQ(box.icon, MsgIcon::Warning);
    EXPECT_TRUE(printer.documents.isEmpty());
    EXPECT_FALSE(w->isVisible());

    dialogs.clear();
    // Exactly ten is enough. The messages were cleared, so the empty list below speaks only of
    // this printout.
    db(numbered(10));
    auto ten = testMaker(printer);
    click(ten.get(), "TenQ");
    EXPECT_TRUE(dialogs.shown().isEmpty()); // printed on a printer: nothing to say
    ASSERT_EQ(printer.documents.size(), 2);
    EXPECT_EQ(printer.documents[0].name, "BIBLE TEST KEY");
    EXPECT_EQ(printer.documents[1].name, "BIBLE TEST");
    EXPECT_EQ(printer.documents[1].lines.filter("QUESTION #").size(), 10);
    EXPECT_FALSE(ten->isVisible());
}

TEST_F(PrintWindows, MarkedTestWithNoneMarked)
{
    // Twelve Q/As would do for a random test, so the message comes from the missing marks and not
    // from the size of the database.
    db(numbered(12));
    auto w = testMaker(printer);
    click(w.get(), "PrtPreSelQ");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.text,
              "There are no questions Marked for TestMaker to process!");
    EXPECT_TRUE(dialogs.shown()[0].box.title.isEmpty()); // the program's title
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(printer.documents.isEmpty());
}

TEST_F(PrintWindows, FailedTestAfterTheKeyNamesBoth)
{
    db(numbered(20, 'T'));
    // Document 1 is the second one, the test, which breaks off after 5 lines when the key is
    // already complete. One message has to cover both.
    printer.failDocument = 1;
    printer.failAfterLines = 5;
    auto w = testMaker(printer);
    click(w.get(), "PrtPreSelQ");
    ASSERT_EQ(dialogs.shown().size(), 1); // no "saved" message
    EXPECT_EQ(dialogs.shown()[0].box.text,
              "The answer key was printed; the test was not: Disk full");
    EXPECT_TRUE(printer.documents[1].abandoned);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(PrintWindows, UnmarkYesClearsOnlyTestMakerMarks)
{
    std::vector<QaRecord> qas = numbered(4);
    qas[1].TestMakerMark = 'T';
    qas[3].TestMakerMark = 'T'; // the last Q/A
    // The weak mark here and the blank TestMaker mark below are there to be left alone: only a 'T'
    // in the TestMaker field may become 'F'.
    qas[2].WeakMark = 'T';
    qas[0].TestMakerMark = ' ';
    db(qas);
    const QByteArray before = test::readBytes(datafile);

    dialogs.answer(MsgAnswer::No);
    auto no = testMaker(printer);
    click(no.get(), "ClPreSelQ");
    EXPECT_FALSE(no->isVisible());
    EXPECT_EQ(test::readBytes(datafile), before);
    const MessageBoxSpec ask = dialogs.shown().last().box;
    EXPECT_EQ(ask.icon, MsgIcon::Question);
    EXPECT_EQ(ask.buttons, MsgButtons::YesNo);
    // With No as the default button, pressing Enter without reading does not clear the marks.
    EXPECT_EQ(ask.defaultButton, MsgAnswer::No);

    dialogs.answer(MsgAnswer::Yes);
    auto yes = testMaker(printer);
    click(yes.get(), "ClPreSelQ");
    const QByteArray after = test::readBytes(datafile);
    ASSERT_EQ(after.size(), before.size());
    QByteArray expected = before;
    // Records are counted from 1 and 40 stand before the Q/As, so qas[1] and qas[3] are records 42
    // and 44. Record 42 starts 41 record lengths into the file. Only these two bytes may differ.
    for (const int record : {42, 44})
        expected[(record - 1) * QaRecord::kSize + QaRecord::kTestMakerOffset] = 'F';
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PrintWindows, UnmarkFailureIsReported)
{
    db(numbered(2, 'T'));
    auto w = testMaker(printer);
    // Removed after the window has opened, so the failure falls in the clearing itself. The
    // question is then the first message and the failure the second.
    QFile::remove(datafile);
    dialogs.answer(MsgAnswer::Yes);
    click(w.get(), "ClPreSelQ");
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_TRUE(dialogs.shown()[1].box.text.startsWith("The marks could not be cleared."));
    EXPECT_FALSE(w->isVisible());
}

TEST_F(PrintWindows, RandomTestFromAReadOnlyFolderWritesNothingThere)
{
    db(numbered(25));
    // The folder loses its write permission, not the file: the Q/As can still be read, but no
    // helper file can be made beside them.
    QFile::setPermissions(state.selectedDatabasePath,
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto w = testMaker(printer);
    click(w.get(), "TwentyQ");
    // Given back before the checks, because QTemporaryDir could not delete the contents of a
    // read-only folder at the end.
    QFile::setPermissions(state.selectedDatabasePath,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(printer.documents.size(), 2);
    EXPECT_EQ(QDir(state.selectedDatabasePath).entryList(QDir::Files | QDir::Hidden),
              QStringList{"datafile.dat"});
}

TEST_F(PrintWindows, PrintQuestionsCaptionsAndToggle)
{
    db(numbered(3));
    // Topic 40 is the last entry of the second array. Qt takes a single & in a caption as the sign
    // of an Alt key and shows && as one &, so the name's & has to be doubled.
    state.topicNamesB[19] = QStringLiteral("Topic Forty & Last").leftJustified(31);
    PrntFilesfrm w(state, dialogs, printer);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Print Questions");
    EXPECT_EQ(w.topicBox(1)->text(), "1-Name of topic 1");
    // Shown as "40-Topic Forty & Last", with no Alt key of its own.
    EXPECT_EQ(w.topicBox(40)->text(), "40-Topic Forty && Last");
    EXPECT_TRUE(QKeySequence::mnemonic(w.topicBox(40)->text()).isEmpty());
    // At 15 twips to a pixel, 5160 / 15 is 344 and 240 / 15 is 16.
    EXPECT_EQ(w.topicBox(21)->x(), 344);                    // 5160 twips
    EXPECT_EQ(w.topicBox(2)->y() - w.topicBox(1)->y(), 16); // 240 twips
    auto* toggle = w.findChild<QPushButton*>("Command2");
    EXPECT_EQ(toggle->text(), "Select All Topics");
    click(&w, "Command2");
    EXPECT_EQ(toggle->text(), "DeSelect All Topics");
    for (int t = 1; t <= 40; ++t)
        EXPECT_TRUE(w.topicBox(t)->isChecked()) << t;
    // Three boxes are cleared by hand before the second click, which must clear the other 37 and
    // leave these as they are. Flipping each box instead would tick these three again.
    for (const int t : {1, 5, 40})
        w.topicBox(t)->setChecked(false);
    click(&w, "Command2");
    EXPECT_EQ(toggle->text(), "Select All Topics");
    for (int t = 1; t <= 40; ++t)
        EXPECT_FALSE(w.topicBox(t)->isChecked()) << t;
    EXPECT_TRUE(w.isVisible());
}

TEST_F(PrintWindows, PrintQuestionsTopicsAndMarks)
{
    db({qa("12", "twelve", "a"), qa("3", "three", "b"), qa("7", "seven", "c", 'T')});
    {
        PrntFilesfrm w(state, dialogs, printer);
        w.show();
        // Ticked as 12 and then 3, but printed in rising order. Topic 40 has no Q/A and gives
        // neither a document nor a message.
        w.topicBox(12)->setChecked(true);
        w.topicBox(3)->setChecked(true);
        w.topicBox(40)->setChecked(true);
        click(&w, "Command1");
        EXPECT_FALSE(w.isVisible());
        ASSERT_EQ(printer.documents.size(), 2);
        EXPECT_EQ(printer.documents[0].lines[1], "Database: BIBLE - 3");
        EXPECT_EQ(printer.documents[1].lines[1], "Database: BIBLE - 12");
        EXPECT_TRUE(dialogs.shown().isEmpty());
    }
    printer.documents.clear();
    {
        PrntFilesfrm w(state, dialogs, printer);
        w.show();
        click(&w, "MarkedasWeak");
        ASSERT_EQ(printer.documents.size(), 1);
        EXPECT_EQ(printer.documents[0].lines.filter("QUESTION #"),
                  QStringList{"QUESTION # 1 (This question is located in 7.)"});
    }
    printer.documents.clear();
    {
        PrntFilesfrm w(state, dialogs, printer);
        w.show();
        click(&w, "MarkedforPrinting");
        EXPECT_FALSE(w.isVisible());
    }
    // Replaces the database that held the weak Q/A, so that the weak printout finds nothing
    // either.
    db({qa("1", "plain")});
    {
        PrntFilesfrm w(state, dialogs, printer);
        w.show();
        click(&w, "MarkedasWeak");
    }
    EXPECT_TRUE(printer.documents.isEmpty());
    ASSERT_EQ(dialogs.shown().size(), 2);
    // The messages stand in the order of the clicks. Finding nothing is shown here without an
    // icon, unlike the warnings of TestMaker.
    const MessageBoxSpec print = dialogs.shown()[0].box;
    const MessageBoxSpec weak = dialogs.shown()[1].box;
    EXPECT_EQ(print.title, "TRX Printing");
    EXPECT_EQ(print.text, "There are no questions marked for printing.");
    EXPECT_EQ(print.icon, MsgIcon::None);
    EXPECT_EQ(weak.title, "TRX Weak Q/A Printing");
    EXPECT_EQ(weak.text, "There are no questions Marked as Weak.");
    EXPECT_EQ(weak.icon, MsgIcon::None);
}

// Page Setup on the real printer, the dialog answered for the user: a cancel changes nothing;
// PDF chosen on purpose serves TestMaker next, and one message says where the files are.
TEST_F(PrintWindows, PageSetupChoiceServesTestMaker)
{
    db(numbered(12));
    QtPrinter real(ProgramFiles(state.programFolder).printerChoiceStore(), state.documentsFolder);
    const QString chosen = dir.filePath("Mail to class");
    // One answer for each press of Command4, first cancel and then accept. More presses need more
    // answers, since front must not be called on an empty deque.
    std::deque<bool> answers{false, true};
    real.setSetupDialog([&](QPrinter& p, QWidget*) {
        // A file name may be set only together with the PDF format. On the second call this also
        // looks at what the cancelled one left behind.
        EXPECT_TRUE(p.outputFileName().isEmpty() || p.outputFormat() == QPrinter::PdfFormat);
        const bool accept = answers.front();
        answers.pop_front();
        if (accept) {
            p.setOutputFormat(QPrinter::PdfFormat);
            // Only the folder of this path is kept. The files take their names from the documents,
            // as the patterns below show.
            p.setOutputFileName(chosen + "/any name.pdf");
        } else {
            // Changed and then cancelled, so this path must not reach the saved choice.
            p.setOutputFileName("/elsewhere/x.pdf");
        }
        return accept;
    });
    {
        PrntFilesfrm w(state, dialogs, real);
        w.show();
        click(&w, "Command4");
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(ProgramFiles(state.programFolder).printerChoice().kind,
                  PrinterChoice::Kind::Default);
        click(&w, "Command4");
        EXPECT_TRUE(w.isVisible());
        click(&w, "Command3");
        EXPECT_FALSE(w.isVisible());
    }
    const PrinterChoice kept = ProgramFiles(state.programFolder).printerChoice();
    EXPECT_EQ(kept.kind, PrinterChoice::Kind::Pdf);
    EXPECT_EQ(kept.pdfFolder, chosen);

    // The same printer object goes to the other window, so the PDF choice made in Page Setup is in
    // force for the test.
    auto w = testMaker(real);
    click(w.get(), "TenQ");
    const QStringList pdfs = QDir(chosen).entryList({"*.pdf"});
    ASSERT_EQ(pdfs.size(), 2) << pdfs.join(", ").toStdString();
    EXPECT_EQ(pdfs.filter(QRegularExpression("^BIBLE TEST KEY ")).size(), 1);
    // The digit keeps the key's file out of this count, since "BIBLE TEST KEY" also begins with
    // "BIBLE TEST ".
    EXPECT_EQ(pdfs.filter(QRegularExpression("^BIBLE TEST \\d")).size(), 1);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].box.text.contains(chosen));
    EXPECT_FALSE(QDir(state.documentsFolder).exists());
}

TEST_F(PrintWindows, PageSetupLeavesTheHandEditedSettingsFileAsItWas)
{
    // Comments, the person's order of keys, a [mail] section, and a choice kept there by an
    // earlier version.
    const QByteArray ini = "; my settings\r\n[mail]\r\nServer=smtp.example.org   ; the "
                           "school's\r\nUser=ann@example.org\r\nPort=465\r\n\r\n"
                           "[printer]\r\nKind=pdf\r\nPdfFolder=/somewhere/old\r\n"
                           "# the end\r\n[addresses]\r\nVerseSearch=https://example.org/s\r\n";
    const QString iniFile = dir.filePath("tessaro.ini");
    // Written and later compared as bytes, so even a rewrite that kept every setting but changed a
    // space or a line end would fail.
    test::writeBytes(iniFile, ini);
    // Until Page Setup is used, the [printer] section of this file counts. Afterwards the new
    // choice wins, although the section still stands there unchanged.
    EXPECT_EQ(ProgramFiles(state.programFolder).printerChoice().pdfFolder, "/somewhere/old");

    QtPrinter real(ProgramFiles(state.programFolder).printerChoiceStore(), state.documentsFolder);
    const QString chosen = dir.filePath("Out");
    real.setSetupDialog([&](QPrinter& p, QWidget*) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(chosen + "/x.pdf");
        return true;
    });
    PrntFilesfrm w(state, dialogs, real);
    w.show();
    click(&w, "Command4");
    EXPECT_EQ(test::readBytes(iniFile), ini);
    const PrinterChoice kept = ProgramFiles(state.programFolder).printerChoice();
    EXPECT_EQ(kept.kind, PrinterChoice::Kind::Pdf);
    EXPECT_EQ(kept.pdfFolder, chosen);
    EXPECT_EQ(ProgramFiles(state.programFolder).settings().mailPort, 465);
}

class ReviewTest : public PrintWindows
{
protected:
    RecordingShell shell;
};

TEST_F(ReviewTest, ReviewStartsTheQuizAndReturnsToTheMainWindow)
{
    db({qa("1", "plain"), qa("2", "marked", "x", 'F', 'F', 'T')});
    state.quickTutorHelp = false;
    Form1 form(state, dialogs, shell);
    form.setPrinter(&printer);
    form.show();
    // openTestMaker does not return while its modal window is up, so the click is queued
    // beforehand and runs in that window's event loop. The ASSERT leaves only the lambda, not the
    // test.
    QTimer::singleShot(0, [] {
        auto* w = qobject_cast<TstMkrfrm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        QTest::mouseClick(w->findChild<QPushButton*>("ReviewTestMakerQA"), Qt::LeftButton);
    });
    form.openTestMaker();
    EXPECT_EQ(state.quizSelection.text(), "TestMaker");
    Form2* quiz = form.quizWindow();
    ASSERT_TRUE(quiz);
    EXPECT_FALSE(form.isVisible());
    // The marked Q/A is the second one behind 40 other records, hence 42. The quiz has passed over
    // the unmarked one at 41.
    EXPECT_EQ(quiz->session().currentRecord(), 42);
    QTest::mouseClick(quiz->findChild<QPushButton*>("Exit1"), Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
}

} // namespace

TEST(PrintingLongWork, CancelStopsThePrintout)
{
    QTemporaryDir dir;
    std::vector<QaRecord> qas(300, qa("1", "q", "a", 'F', 'T'));
    const QString path = test::makeDatabase(dir.filePath("Bible"), qas);
    test::CapturingPrinter printer;
    LongWork slow(nullptr, "Printing...");
    const PrintReport quick = printMarked(path, "BIBLE", Mark::Print, printer, &slow);
    EXPECT_TRUE(quick.done());
    EXPECT_EQ(quick.outcome, PrintReport::Outcome::Printed);
    EXPECT_FALSE(QApplication::activeModalWidget()); // a short printout shows no dialog

    // Unlike the one above, this LongWork must have its dialog up during the printout, or there
    // would be no button to click and the printing would run to its end.
    LongWork progress(nullptr, "Printing...", true, 0);
    // Passes each call on to the LongWork and then plays the user who presses the dialog's button.
    // It holds only a reference, so progress must outlive it.
    struct Cancelling : ProgressSink {
        ProgressSink& inner;
        explicit Cancelling(ProgressSink& p) : inner{p} {}
        bool cancelled() const override { return inner.cancelled(); }
        bool step(qint64 done, qint64 total) override
        {
            // The inner step goes first because it is what can bring the dialog up. Its answer
            // dates from before the click, so the cancel takes effect through a later step or
            // through cancelled.
            const bool goOn = inner.step(done, total);
            QWidget* dialog = QApplication::activeModalWidget();
            if (auto* cancel = dialog ? dialog->findChild<QPushButton*>() : nullptr)
                cancel->click();
            return goOn;
        }
    } cancelling(progress);
    printer.documents.clear();
    const PrintReport report = printMarked(path, "BIBLE", Mark::Print, printer, &cancelling);
    EXPECT_TRUE(report.cancelled());
    EXPECT_EQ(report.failureText(),
              "Printing was cancelled. The questions marked for printing were not printed.");
}
