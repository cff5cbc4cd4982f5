/*
 * Runs the statistics window over a small database and review log written anew for each test,
 * under a set clock, so that dates and counts can be spelled out. A test builds the window from
 * the fixture's state, dialogs, a printer and the clock, calls compute(), and then reads back
 * charts, tables, the clipboard, a saved image or a printed document. The expected figures are
 * literals or come from the review core run over the same files. Messages and file choosers are
 * recorded by the test dialogs, whose counts show what the user was told. A chart is not ready
 * until compute() has succeeded.
 */
#include "../print/CapturingPrinter.h"
#include "app/StatisticsWindow.h"
#include "app/StatsChart.h"
#include "base/Clock.h"
#include "db/QaRecord.h"
#include "platform/PrinterChoice.h"
#include "platform/QtPrinter.h"
#include "review/CardKey.h"
#include "review/ReviewCards.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "review/ReviewStats.h"
#include "state/AppState.h"
#include "state/ProgramFiles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace tessaro;
using test::qa;

namespace {

using test::kDay;
using test::kMorning;

// The database holds two Q/As in topic 1 and one in topic 2, which is weak ('T') and has no answer
// in the log. The literals in the tests follow from these rows and the three log lines, so
// changing a row here shifts counts in several tests at once.
class StatisticsWindowTest : public ::testing::Test
{
protected:
    // Declared first and so destroyed last: the folder and its files outlive the other members.
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    test::CapturingPrinter printer;
    // The day of kMorning is 2027-03-02: an answer logged one day earlier appears in the practice
    // table under 2027-03-01.
    SetClock clock{kMorning, 3600};

    void SetUp() override
    {
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        state.selectedDatabaseName = QStringLiteral("BIBLE");
        state.documentsFolder = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(state.documentsFolder);
        test::makeDatabase(state.selectedDatabasePath, {qa("1", "In the beginning", "Genesis 1:1"),
                                                        qa("1", "Jesus wept", "John 11:35"),
                                                        qa("2", "Be still", "Psalm 46:10", 'T')});
        // Q/A 1 answered four days ago and again two days ago (NO), Q/A 2 yesterday.
        const struct {
            // Both texts must equal those of the database rows above, because the card key is made
            // from question and answer together. The day counts from kMorning, so -4 is
            // 2027-02-26. Grade 1 is the NO.
            const char* q;
            const char* a;
            int day;
            int grade;
            int record;
        } reviews[] = {{"In the beginning", "Genesis 1:1", -4, 3, 41},
                       {"In the beginning", "Genesis 1:1", -2, 1, 41},
                       {"Jesus wept", "John 11:35", -1, 3, 42}};
        QByteArray log;
        std::uint64_t id = 1;
        for (const auto& r : reviews) {
            // Ids run 1, 2, 3 in order of time. The test that appends a line of its own uses id 9,
            // clear of these.
            log += test::reviewLine(id++, kMorning + r.day * kDay,
                                    cardKeyOf(QString::fromLatin1(r.q), QString::fromLatin1(r.a)),
                                    r.grade, r.record, 43, 900);
        }
        test::writeBytes(reviewLogPath(state.selectedDatabasePath), log);
    }

    // The figures as the core gives them, to hold the window's against.
    void expected(NowFigures& now, HistoryFigures& history)
    {
        // A schedule of its own, opened on the same files with the same clock, gives figures that
        // do not pass through the window. They come back through references because gtest's ASSERT
        // macros need a function returning void.
        ReviewSchedule schedule(clock);
        ASSERT_TRUE(schedule.open(state.selectedDatabasePath).done());
        ASSERT_TRUE(nowFigures(schedule, now).done());
        ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, history).done());
    }
};

// Flattens a table into one tab-joined string per row, with the header as element 0. Table row r
// is therefore element r + 1, and a table without rows still gives a list of size 1. Each header
// and cell must have an item, since the pointers are used unchecked.
QStringList cells(const QTableWidget* table)
{
    QStringList header;
    for (int c = 0; c < table->columnCount(); ++c)
        header << table->horizontalHeaderItem(c)->text();
    QStringList out{header.join(QLatin1Char('\t'))};
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c)
            row << table->item(r, c)->text();
        out << row.join(QLatin1Char('\t'));
    }
    return out;
}

// A text ending in a newline splits into one empty piece too many: "a\nb\n" gives three pieces, of
// which the last is dropped. A text without the final newline keeps its lines unchanged.
QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TEST_F(StatisticsWindowTest, EachChartDrawsItsFiguresAndNamesItsAxes)
{
    StatisticsWindow window(state, dialogs, printer, clock);
    const struct {
        StatsChart::Kind kind;
        const char* accessible;
        const char* x;
        const char* y;
    } charts[] = {
        {StatsChart::Kind::Forecast, "Due forecast chart", "days from today", "Q/As due"},
        {StatsChart::Kind::Practice, "Practice chart", "weeks of the last year", "weekday"},
        {StatsChart::Kind::Retention, "Retention chart", "week", "share YES"},
        {StatsChart::Kind::Calibration, "Calibration chart", "predicted recall",
         "share answered YES"},
    };
    std::vector<QImage> before;
    for (const auto& c : charts) {
        // Drawn before compute(), this is the chart without figures. The pictures are kept in the
        // order of charts, so that before[i] belongs to charts[i] in the loop below.
        before.push_back(window.chart(c.kind)->image(QSize(640, 320)));
        EXPECT_FALSE(window.chart(c.kind)->ready());
    }
    window.compute();
    // An error would be told in a dialog, so an empty list means compute() went through without a
    // message. The texts are printed on failure to show the cause.
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('|').toStdString();
    for (std::size_t i = 0; i < std::size(charts); ++i) {
        const auto& c = charts[i];
        SCOPED_TRACE(c.accessible);
        StatsChart* chart = window.chart(c.kind);
        ASSERT_TRUE(chart->ready());
        EXPECT_EQ(chart->accessibleName(), QLatin1String(c.accessible));
        const QImage image = chart->image(QSize(640, 320));
        std::set<QRgb> colours;
        qint64 inked = 0;
        // The grey counted as empty paper. If the chart's background colour changes, this must
        // follow, or nearly the whole image would count as inked.
        const QRgb background = qRgb(192, 192, 192);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                colours.insert(image.pixel(x, y));
                inked += image.pixel(x, y) != background;
            }
        }
        // Background and one drawing colour would make two, so three ask for more than a
        // single-coloured sketch.
        EXPECT_GE(colours.size(), 3u);
        // 640 x 320 is 204800 pixels, and a 200th of that is 1024: enough to rule out a nearly
        // blank image without fixing the exact drawing.
        EXPECT_GT(inked, image.width() * image.height() / 200);
        EXPECT_NE(image, before[i]) << "the figures change the drawing";
        EXPECT_TRUE(chart->drawnTexts().contains(QLatin1String(c.x)));
        EXPECT_TRUE(chart->drawnTexts().contains(QLatin1String(c.y)));
    }
}

TEST_F(StatisticsWindowTest, TheTablesHoldTheNumbersOfTheCharts)
{
    NowFigures now;
    HistoryFigures history;
    expected(now, history);
    StatisticsWindow window(state, dialogs, printer, clock);
    window.compute();

    const QStringList forecast = cells(window.chartTable(StatsChart::Kind::Forecast));
    // Asserted, not merely expected, because the loop indexes up to element kForecastDays and a
    // shorter list would be read past its end.
    ASSERT_EQ(forecast.size(), 1 + kForecastDays);
    EXPECT_EQ(forecast[0], QStringLiteral("date\tdue"));
    // Section 1 is the text after the first tab, the due count. The offset of 1 skips the header
    // line.
    for (int i = 0; i < kForecastDays; ++i)
        EXPECT_EQ(forecast[1 + i].section('\t', 1).toLongLong(), now.forecast[std::size_t(i)]);
    // Written out: Q/A 2 was answered yesterday, Q/A 1 two and four days ago.
    const QStringList practice = cells(window.chartTable(StatsChart::Kind::Practice));
    EXPECT_TRUE(practice.contains(QStringLiteral("2027-03-01\t1")));
    EXPECT_TRUE(practice.contains(QStringLiteral("2027-02-26\t1")));
    EXPECT_TRUE(practice.contains(QStringLiteral("2027-02-28\t1")));
    // The one due review: the NO on 2027-02-28, in the week from 2027-02-22.
    EXPECT_EQ(cells(window.chartTable(StatsChart::Kind::Retention)),
              (QStringList{"span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention",
                           "week\t2027-02-22\t1\t0\t0\t0.9", "month\t2027-02-01\t1\t0\t0\t0.9"}));
    const QStringList calibration = cells(window.chartTable(StatsChart::Kind::Calibration));
    // One header and ten bins.
    ASSERT_EQ(calibration.size(), 11);
    qint64 counted = 0;
    for (int i = 0; i < kCalibrationBins; ++i) {
        const qint64 n = calibration[1 + i].section('\t', 1, 1).toLongLong();
        // Compared bin by bin, so a count put into the wrong bin is noticed even though the sum is
        // right.
        EXPECT_EQ(n, history.period(StatsPeriod::All).calibration[std::size_t(i)].count);
        counted += n;
    }
    // Of the three answers in the log just one was a due review, the same one as in the retention
    // table. The first answers to the two Q/As do not enter the calibration.
    EXPECT_EQ(counted, 1);

    // The clipboard takes the chart's table as tab-separated text.
    window.findChild<QTabWidget*>(QStringLiteral("StatsTabs"))->setCurrentIndex(0);
    // Copies the table of the chart on the current tab, which is why the tab is set first. Index 0
    // is the forecast, as the expected header shows.
    window.copyTable();
    EXPECT_EQ(linesOf(QApplication::clipboard()->text()).mid(0, 2),
              (QStringList{"date\tdue", forecast[1]}));

    // The topic table: all 40, sortable by their numbers.
    QTableWidget* topics = window.topicTable();
    ASSERT_EQ(topics->rowCount(), 40);
    EXPECT_EQ(topics->horizontalHeaderItem(2)->text(), QStringLiteral("Q/As"));
    // By number of Q/As, largest first: topic 1 with 2 comes to row 0, topic 2 with 1 to row 1,
    // and the other topics have none. Sorting moves whole rows, so column 0 tells which topic a
    // row now holds.
    topics->sortItems(2, Qt::DescendingOrder);
    EXPECT_EQ(topics->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(topics->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(topics->item(0, 4)->text(), QStringLiteral("2")); // both learning
    EXPECT_EQ(topics->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(topics->item(1, 3)->text(), QStringLiteral("1")); // new
    EXPECT_EQ(topics->item(1, 6)->text(), QStringLiteral("1")); // weak
    // Topic numbers sort as numbers.
    topics->sortItems(0, Qt::AscendingOrder);
    // Sorted as text the order would be 1, 10, 11 and so on, and row 9 would hold 18. Sorted as
    // numbers it holds 10.
    EXPECT_EQ(topics->item(9, 0)->text(), QStringLiteral("10"));
    // The core's list starts at index 0, so topic 10 is entry 9.
    EXPECT_EQ(topics->item(9, 1)->text(), now.topics[9].name);
}

TEST_F(StatisticsWindowTest, TheOwnersOpenScheduleIsReadNotOpenedAgain)
{
    // Opened before the line is appended below; the order is the point of the test, since this
    // schedule must not know that answer. Being declared before the windows, it also outlives the
    // one that is given its address.
    ReviewSchedule owners(clock);
    ASSERT_TRUE(owners.open(state.selectedDatabasePath).done());
    // Q/A 3 answered three days ago by another copy of the program after the owner opened its
    // schedule: only a schedule opened again takes it as learning; the log read again counts it.
    const QByteArray line = test::reviewLine(
        9, kMorning - 3 * kDay,
        cardKeyOf(QStringLiteral("Be still"), QStringLiteral("Psalm 46:10")), 3, 43, 43, 900);
    QFile log(reviewLogPath(state.selectedDatabasePath));
    ASSERT_TRUE(log.open(QIODevice::Append));
    ASSERT_EQ(log.write(line), line.size());
    // Closing flushes the line to the file, so that the windows below find it when they read the
    // log.
    log.close();

    const struct {
        bool shared;
        const char* fresh;
        const char* learning;
    } cases[] = {{true, "1", "0"}, {false, "0", "1"}};
    // With the shared schedule topic 2 still counts its Q/A as new (1 new, 0 learning). A window
    // left to open its own schedule sees the appended answer (0 new, 1 learning).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shared);
        StatisticsWindow window(state, dialogs, printer, clock);
        if (c.shared)
            window.useSchedule(&owners);
        window.compute();
        QTableWidget* topics = window.topicTable();
        topics->sortItems(0, Qt::AscendingOrder);
        ASSERT_EQ(topics->item(1, 0)->text(), QStringLiteral("2"));
        EXPECT_EQ(topics->item(1, 3)->text(), QLatin1String(c.fresh));
        EXPECT_EQ(topics->item(1, 4)->text(), QLatin1String(c.learning));
        // Holds in both cases: the practice figures include the answer of three days ago,
        // 2027-02-27, even when the shared schedule was opened before it.
        EXPECT_TRUE(cells(window.chartTable(StatsChart::Kind::Practice))
                        .contains(QStringLiteral("2027-02-27\t1")));
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(StatisticsWindowTest, AQuestionFileThatCannotBeReadIsToldAndNothingIsDrawn)
{
    // The folder and the review log stay; only the question file is gone.
    QFile::remove(state.selectedDatabasePath + QStringLiteral("/datafile.dat"));
    StatisticsWindow window(state, dialogs, printer, clock);
    window.compute();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith("The statistics could not be read:\n\n"))
        << dialogs.texts().first().toStdString();
    EXPECT_FALSE(window.chart(StatsChart::Kind::Forecast)->ready());
    EXPECT_EQ(window.topicTable()->rowCount(), 0);
    // Without figures, print() tells the user and sends no document to the printer.
    window.print();
    EXPECT_EQ(dialogs.texts().last(), "The figures are not ready yet.");
    EXPECT_TRUE(printer.documents.isEmpty());
}

TEST_F(StatisticsWindowTest, ThePeriodNarrowsRetention)
{
    // Today is now 2027-04-11 and the one due review of 2027-02-28 lies 42 days back, outside the
    // last month but within the period shown at first.
    clock.set(kMorning + 40 * kDay);
    StatisticsWindow window(state, dialogs, printer, clock);
    window.compute();
    // The header, one week and one month.
    EXPECT_EQ(cells(window.chartTable(StatsChart::Kind::Retention)).size(), 3);
    window.setPeriod(StatsPeriod::Month);
    // Changing the period refills the table without another compute(). With no review left in it,
    // the header alone remains.
    EXPECT_EQ(cells(window.chartTable(StatsChart::Kind::Retention)),
              QStringList{"span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention"});
    EXPECT_TRUE(window.chart(StatsChart::Kind::Retention)
                    ->table()
                    .startsWith(QStringLiteral("span\tfrom")));
}

TEST_F(StatisticsWindowTest, SavesTheChartShownAsPng)
{
    StatisticsWindow window(state, dialogs, printer, clock);
    window.compute();
    const QString path = state.documentsFolder + QStringLiteral("/forecast");
    // The name is typed without an ending, and the file is looked for below with ".png" added.
    dialogs.answerFile(FileChoice{path, 0});
    ASSERT_TRUE(window.saveChart());
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_EQ(dialogs.fileRequests[0].filters, QStringList{"PNG image (*.png)"});
    const QImage saved(path + QStringLiteral(".png"));
    ASSERT_FALSE(saved.isNull());
    // The saved picture has a size of its own, independent of the window, which is not shown here.
    EXPECT_EQ(saved.size(), QSize(960, 480));

    // A folder that does not exist: told, nothing claimed.
    dialogs.answerFile(FileChoice{dir.filePath(QStringLiteral("none/chart.png")), 0});
    EXPECT_FALSE(window.saveChart());
    // File choosers count as shown dialogs too: the first chooser, the second chooser, then the
    // message. The successful save therefore added no message of its own.
    ASSERT_EQ(dialogs.shown().size(), 3) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.shown()[1].isFile);
    EXPECT_EQ(dialogs.texts().last(), "The chart could not be saved as:\n\n" +
                                          dir.filePath(QStringLiteral("none/chart.png")));
}

TEST_F(StatisticsWindowTest, PrintsTheTopicTableThroughThePrinter)
{
    StatisticsWindow window(state, dialogs, printer, clock);
    window.compute();
    window.print();
    ASSERT_EQ(printer.documents.size(), 1);
    const test::CapturingPrinter::Document& doc = printer.documents[0];
    EXPECT_EQ(doc.name, QStringLiteral("STATISTICS"));
    EXPECT_TRUE(doc.ended);
    EXPECT_EQ(doc.lines.first(), QStringLiteral("STATISTICS OF BIBLE"));
    EXPECT_TRUE(doc.lines.contains(
        "No Topic                  Q/As    New  Learn  Known   Weak Recall Recite"));
    // The printed page is laid out in characters, and no line may be wider than 74.
    for (const QString& line : doc.lines)
        EXPECT_LE(line.size(), 74) << line.toStdString();
}

TEST_F(StatisticsWindowTest, APrintedPageReadsBackWithItsTopicTable)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    PrinterChoice choice;
    choice.kind = PrinterChoice::Kind::Pdf;
    choice.pdfFolder = dir.filePath(QStringLiteral("printouts"));
    // Stored in the program folder, from where the QtPrinter below gets its choice through the
    // store it is given.
    ASSERT_TRUE(ProgramFiles(state.programFolder).savePrinterChoice(choice));
    NowFigures now;
    HistoryFigures history;
    expected(now, history);
    QtPrinter pdf(ProgramFiles(state.programFolder).printerChoiceStore(), state.documentsFolder);
    StatisticsWindow window(state, dialogs, pdf, clock);
    window.compute();
    window.print();
    const QStringList files = QDir(choice.pdfFolder).entryList({"*.pdf"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(dialogs.shown().size(), 1); // where the PDF went
    QProcess read;
    // "-layout" keeps the columns of a table row on one text line, and "-" sends the text to
    // standard output, where the test reads it.
    read.start(pdftotext, {"-layout", choice.pdfFolder + '/' + files[0], "-"});
    // Up to 20 seconds; the result is also false if the program could not be started.
    ASSERT_TRUE(read.waitForFinished(20000));
    const QString text = QString::fromUtf8(read.readAllStandardOutput());
    // The columns may move by a space in the PDF's text; the words of each line stay.
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << line.simplified();
    EXPECT_TRUE(lines.contains("No Topic Q/As New Learn Known Weak Recall Recite"))
        << text.toStdString();
    // Topic 2 in the order of the header: 1 Q/A, 1 new, 0 learning, 0 known, 1 weak, then recall
    // and recite at zero because it was not answered. The name is cut to 20 characters and its
    // spaces are collapsed as in the lines read back.
    EXPECT_TRUE(
        lines.contains("2 " + now.topics[1].name.left(20).simplified() + " 1 1 0 0 1 0.000 0.0"))
        << text.toStdString();
}
