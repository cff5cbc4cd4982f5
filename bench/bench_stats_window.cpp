// bench_stats_window DIR: the statistics window over a database whose schedule its owner has
// open, as the main window (here a label shown first) opens it from the Study menu: the time from
// the window's show to the first figures drawn (the forecast and the topics) and to all of them,
// with the peak memory the figures take above what is resident before.
#include "ProcessStatus.h"
#include "app/StatisticsWindow.h"
#include "app/StatsChart.h"
#include "base/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Printer.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>

using namespace tessaro;

namespace {

// Any box the window shows is printed and answered with its default.
class BenchDialogs : public Dialogs
{
public:
    MsgAnswer message(const MessageBoxSpec& box) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        return box.defaultButton;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> logon(const LogonRequest&) override { return std::nullopt; }
    std::optional<FileChoice> chooseFile(const FileRequest&) override { return std::nullopt; }
};

// The time the schedule's "now" stands at: a day after the last review of the log.
std::int64_t benchNow(const QString& dir)
{
    struct Last : ReviewLogVisitor {
        std::int64_t time{1798761600000};
        void review(const ReviewEntry& r) override { time = std::max(time, r.timeUtcMs); }
    } last;
    LogReadOptions reviewsOnly;
    reviewsOnly.kinds = ReviewLines;
    readReviewLog(reviewLogPath(dir), last, FileIo::system(), reviewsOnly);
    return last.time + 86400000;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: bench_stats_window DIR\n", stderr);
        return 2;
    }
    const QString dir = QDir::cleanPath(QString::fromLocal8Bit(argv[1]));
    SetClock clock(benchNow(dir));
    ReviewSchedule schedule(clock);
    if (!schedule.open(dir).done()) {
        std::fputs("the schedule could not be opened\n", stderr);
        return 1;
    }
    // The program's main window is up when the window opens: fonts and the platform are
    // ready by then.
    QLabel mainWindow(QStringLiteral("Tessaro"));
    mainWindow.show();
    mainWindow.repaint();
    AppState state;
    state.selectedDatabasePath = dir;
    state.selectedDatabaseName = QDir(dir).dirName().toUpper();
    BenchDialogs dialogs;
    NullPrinter printer;
    StatisticsWindow window(state, dialogs, printer, clock);
    window.useSchedule(&schedule);
    const long resident = statusKib("VmRSS");
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }

    QElapsedTimer since;
    qint64 firstMs = -1;
    // Looks for the forecast drawn while the log is still being read.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (firstMs < 0 && window.chart(StatsChart::Kind::Forecast)->ready())
            firstMs = since.elapsed();
    });
    since.start();
    watch.start();
    window.show();
    window.compute();
    window.repaint(); // the figures drawn
    const qint64 allMs = since.elapsed();
    if (firstMs < 0)
        firstMs = allMs;
    const QLabel* status = window.findChild<QLabel*>(QStringLiteral("StatsStatus"));
    std::printf("window: first figures drawn after %lld ms, all after %lld ms (%s); memory "
                "%ld KiB resident before, peak %ld KiB (%ld KiB more)\n",
                static_cast<long long>(firstMs), static_cast<long long>(allMs),
                status ? qPrintable(status->text()) : "", resident, statusKib("VmHWM"),
                statusKib("VmHWM") - resident);
    return 0;
}
