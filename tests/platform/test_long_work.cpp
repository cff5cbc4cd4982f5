/*
 * Checks how long work keeps the program responsive: busy pointer, delayed progress window,
 * cancelling, and jobs run on a worker thread. Work done in place calls step() again and again,
 * which lets windows paint and returns false once the user has cancelled. Work given to run() goes
 * to a worker and reports through a sink with the same kind of step(), while the calling thread
 * waits for it. The pointer and the progress window last no longer than the LongWork object, so
 * scopes in the tests mark where both must be gone.
 */
#include "platform/LongWork.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

using namespace tessaro;

namespace {

// Paint events are delivered only when events are handled, so a rising count shows that the work
// let the window repaint.
class PaintCounter : public QWidget
{
public:
    int paints{0};

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Steps through "work" for ms milliseconds, or until the work is cancelled.
bool runFor(LongWork& work, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Steps report elapsed time as progress, with ms as the total. False comes back only when
        // the work refuses a step, so callers can tell a cancel from time running out.
        if (!work.step(t.elapsed(), ms))
            return false;
        // This sleep handles no events, so any painting or clicking during the loop happens
        // through step().
        QTest::qSleep(5);
    }
    return true;
}

// Found by object name among the visible top-level windows, so a progress window that exists but
// is hidden counts as none.
QProgressDialog* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("LongWork") && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    }
    return nullptr;
}

} // namespace

TEST(LongWorkTest, BusyPointerAtOnceProgressLaterAndCancelStopsTheWork)
{
    PaintCounter window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
        LongWork work(&window, QStringLiteral("Searching"));
        // The pointer is null when no override is set, so this must hold before its shape is read.
        ASSERT_TRUE(QGuiApplication::overrideCursor());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // The windows keep painting while the work runs.
        const int paints = window.paints;
        // update() only schedules a repaint; it reaches paintEvent() when a step handles events.
        window.update();
        EXPECT_TRUE(runFor(work, 100));
        EXPECT_GT(window.paints, paints);
        EXPECT_FALSE(work.progressShown()); // a short piece of work shows no window

        // Comes on top of the 100 ms already spent, so the delay before the window appears has
        // certainly passed.
        EXPECT_TRUE(runFor(work, LongWork::kShowAfterMs));
        ASSERT_TRUE(work.progressShown());
        QProgressDialog* progress = progressWindow();
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->labelText(), QStringLiteral("Searching"));
        EXPECT_TRUE(progress->isModal());
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The cancel must end the loop early; running the full second would return true.
        EXPECT_FALSE(runFor(work, 1000));
        EXPECT_TRUE(work.cancelled());
    }
    // The scope has closed, so the pointer must be normal again and the progress window gone.
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_FALSE(progressWindow());
}

TEST(LongWorkTest, WorkThatCannotStopShowsNoCancel)
{
    // The third argument rules out cancelling. The work also has no parent window here, which must
    // not keep the progress from showing.
    LongWork work(nullptr, {}, false);
    EXPECT_TRUE(runFor(work, LongWork::kShowAfterMs + 50));
    QProgressDialog* progress = progressWindow();
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->findChild<QPushButton*>());
    EXPECT_FALSE(work.cancelled());
}

TEST(LongWorkTest, WorkKnownToBeLargeShowsItsProgressAtOnce)
{
    {
        LongWork small(nullptr, QStringLiteral("Copying"));
        // The limit itself does not count as above it: a total of 1000 waits as usual, while 1001
        // below shows the window on the first step.
        small.showAtOnceAbove(1000);
        EXPECT_TRUE(small.step(0, 1000));
        EXPECT_FALSE(small.progressShown());
    }
    LongWork large(nullptr, QStringLiteral("Copying"));
    large.showAtOnceAbove(1000);
    EXPECT_TRUE(large.step(0, 1001));
    EXPECT_TRUE(large.progressShown());
    ASSERT_TRUE(progressWindow());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor); // still busy
}

namespace {

// A job on the worker thread: steps every few milliseconds for ms milliseconds, or until
// the sink says stop. Records the thread it ran on and how far it got.
struct TimedJob {
    int ms;
    QThread* ranOn{nullptr};
    // Stays -1 if the job never reached a step.
    qint64 lastStep{-1};
    bool stopped{false};

    void operator()(ProgressSink& sink)
    {
        ranOn = QThread::currentThread();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            lastStep = t.elapsed();
            if (!sink.step(lastStep, ms)) {
                stopped = true;
                return;
            }
            QThread::msleep(2);
        }
    }
};

} // namespace

TEST(LongWorkTest, RunPutsTheJobOnAWorkerWhileTheWindowsPaintAndCancelReachesIt)
{
    PaintCounter window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A quick job handles no events, a longer one lets the window paint while it runs.
    {
        LongWork work(&window);
        TimedJob quick{5};
        int timers = 0;
        // Due at once, but it can fire only when this thread handles events. It therefore stays at
        // 0 through the quick job and reaches 1 during the longer one.
        QTimer::singleShot(0, [&timers] { ++timers; });
        // std::ref makes the worker fill in this very object. Its fields are read only after run()
        // has returned, when the job is over.
        work.run(std::ref(quick));
        EXPECT_NE(quick.ranOn, QThread::currentThread());
        EXPECT_EQ(timers, 0);
        EXPECT_FALSE(work.progressShown());

        TimedJob longer{300};
        const int paints = window.paints;
        // Asks for a repaint a third of the way into the 300 ms job, so the count can rise only if
        // run() handles events while it waits.
        QTimer::singleShot(100, &window, [&window] { window.update(); });
        work.run(std::ref(longer));
        EXPECT_EQ(timers, 1);
        EXPECT_GT(window.paints, paints);
        EXPECT_FALSE(longer.stopped);
    }

    // Cancel in the progress window stops the job on the worker.
    LongWork work(&window, QStringLiteral("Copying"), true, 0);
    // Left alone, this job would take a minute, so ending within the ten seconds allowed below
    // shows that the cancel cut it short.
    TimedJob endless{60'000};
    QElapsedTimer t;
    t.start();
    {
        // Must exist before run(), which blocks this thread; the click happens while run() is
        // waiting.
        test::CancelWhenShown user;
        work.run(std::ref(endless));
        EXPECT_TRUE(user.clicked());
    }
    EXPECT_TRUE(endless.stopped);
    EXPECT_TRUE(work.cancelled());
    EXPECT_LT(t.elapsed(), 10'000);

    // A Cancel the job never heard of (it had ended on its own) leaves the work done.
    LongWork late(&window, QStringLiteral("Copying"), true, 0);
    // Set on the thread that handles the click and read on the worker, hence atomic.
    std::atomic<bool> cancelPressed{false};
    {
        test::CancelWhenShown user([&cancelPressed] { cancelPressed = true; });
        // The job ignores its sink and ends by itself once the button is pressed. cancelled() must
        // then be false: it tells whether the work was stopped, not whether Cancel was pressed.
        late.run([&cancelPressed](ProgressSink&) {
            while (!cancelPressed)
                QThread::msleep(2);
        });
    }
    EXPECT_TRUE(cancelPressed);
    EXPECT_FALSE(late.cancelled());
}

TEST(LongWorkTest, CancelEscapeAndCloseAskToStopWhileTheProgressWindowStaysUp)
{
    // 0 clicks the button, 1 presses Escape and 2 closes the window. Each round has its own
    // LongWork, whose end removes the window before the next round looks for one.
    for (int how = 0; how < 3; ++how) {
        LongWork work(nullptr, QStringLiteral("Copying"), true, 0);
        // With a delay of 0 the first step is enough to bring the window up.
        EXPECT_TRUE(work.step(1, 10));
        QProgressDialog* progress = progressWindow();
        ASSERT_TRUE(progress);
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        if (how == 0)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            progress->close();
        EXPECT_FALSE(work.step(2, 10)) << how;
        EXPECT_TRUE(work.cancelled()) << how;
        // Still up, still blocking the other windows, until the work has ended.
        EXPECT_EQ(progressWindow(), progress) << how;
        EXPECT_TRUE(progress->isModal());
        // The request has been taken, so the button is disabled and its text changed to show that
        // the work is ending.
        EXPECT_FALSE(cancel->isEnabled()) << how;
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancelling…"));
    }
    EXPECT_FALSE(progressWindow());
}

TEST(LongWorkTest, RunGivesBackTheResultAndTheJobsException)
{
    LongWork work(nullptr);
    // The first step is allowed, so the job gives 42. Without a LongWork, as in the next line, it
    // still runs but gets a null sink, so jobs passed to runWith have to check for that.
    EXPECT_EQ(runWith(&work, [](ProgressSink* sink) { return sink->step(1, 2) ? 42 : 0; }), 42);
    EXPECT_EQ(runWith(nullptr, [](ProgressSink* sink) { return sink ? 1 : 2; }), 2);
    // The exception is thrown on the worker and has to arrive in the thread that called run(),
    // with its type kept.
    EXPECT_THROW(work.run([](ProgressSink&) { throw std::runtime_error("disk"); }),
                 std::runtime_error);
    // The LongWork is still alive here, so a job that failed must not leave a window behind.
    EXPECT_FALSE(progressWindow());
}
