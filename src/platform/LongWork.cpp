#include "platform/LongWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>

namespace tessaro {
namespace {

// Events are let through at most this often: often enough to paint, rarely enough to cost
// nothing next to the work. The progress of work on a worker thread is shown as often.
constexpr int kEventsEveryMs = 30;

// What a job on the worker thread reports to: its latest step, read by the window thread,
// and the user's Cancel, set by it.
class WorkerSink : public ProgressSink
{
public:
    bool step(qint64 done, qint64 total) override
    {
        m_done.store(done, std::memory_order_relaxed);
        m_total.store(total, std::memory_order_relaxed);
        if (!cancelled())
            return true;
        m_refused.store(true, std::memory_order_relaxed);
        return false;
    }
    bool cancelled() const override { return m_stop.load(std::memory_order_relaxed); }

    qint64 done() const { return m_done.load(std::memory_order_relaxed); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }
    // Whether the job was told to stop (a Cancel that came after its last step did not).
    bool refused() const { return m_refused.load(std::memory_order_relaxed); }
    void stop() { m_stop.store(true, std::memory_order_relaxed); }

private:
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refused{false};
};

// The progress window. Cancel, Escape and the window manager's close only ask the work to
// stop: the window stays up, and keeps the other windows blocked, until the work has ended.
class ProgressWindow : public QProgressDialog
{
public:
    ProgressWindow(const QString& label, const QString& cancel, QWidget* parent)
        : QProgressDialog(label, cancel, 0, 1000, parent)
    {
        // By default Cancel resets and hides the window at once.
        QObject::disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
        QObject::connect(this, &QProgressDialog::canceled, this, [this] { askStop(); });
    }
    bool stopAsked() const { return m_stopAsked; }

protected:
    void reject() override { emit canceled(); }
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        emit canceled();
    }

private:
    void askStop()
    {
        m_stopAsked = true;
        if (auto* button = findChild<QPushButton*>()) {
            button->setText(QStringLiteral("Cancelling…"));
            button->setEnabled(false);
        }
    }

    bool m_stopAsked{false};
};

} // namespace

LongWork::LongWork(QWidget* parent, QString label, bool cancellable, int showAfterMs)
    : m_parent{parent}, m_label{std::move(label)}, m_cancellable{cancellable},
      m_showAfterMs(showAfterMs)
{
    ++s_running;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_started.start();
    m_lastEvents.start();
}

LongWork::~LongWork()
{
    if (m_dialog) {
        delete m_dialog;
        // The window the work ran over takes the focus back (the modal one on top, if any): a
        // window manager may otherwise leave the focus nowhere when the progress window goes.
        QWidget* next = QApplication::activeModalWidget();
        if (!next && m_parent)
            next = m_parent->window();
        if (next && next->isVisible() && !next->isMinimized())
            next->activateWindow();
    }
    QGuiApplication::restoreOverrideCursor();
    --s_running;
}

bool LongWork::show(qint64 done, qint64 total)
{
    const bool large = m_showAtOnceAbove >= 0 && total > m_showAtOnceAbove;
    if (!m_dialog && (large || m_started.elapsed() >= m_showAfterMs)) {
        QWidget* over = m_parent ? m_parent.data() : QApplication::activeWindow();
        m_dialog = new ProgressWindow(m_label.isEmpty() ? QStringLiteral("Please wait…") : m_label,
                                      m_cancellable ? QStringLiteral("Cancel") : QString(), over);
        m_dialog->setObjectName(QStringLiteral("LongWork"));
        m_dialog->setWindowTitle(QStringLiteral("TRX"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        if (!m_cancellable)
            m_dialog->setCancelButton(nullptr);
        m_dialog->setValue(0);
        m_dialog->show();
    }
    if (m_dialog && total > 0)
        m_dialog->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
    if (m_cancellable && m_dialog && static_cast<ProgressWindow*>(m_dialog.data())->stopAsked())
        m_cancelled = true;
    return m_cancelled;
}

bool LongWork::step(qint64 done, qint64 total)
{
    if (m_cancelled)
        return false;
    show(done, total);
    if (m_lastEvents.elapsed() >= kEventsEveryMs) {
        m_lastEvents.restart();
        // Before the progress window is up nothing blocks the other windows: hold input back.
        QCoreApplication::processEvents(m_dialog ? QEventLoop::AllEvents
                                                 : QEventLoop::ExcludeUserInputEvents);
    }
    show(done, total);
    return !m_cancelled;
}

void LongWork::run(const std::function<void(ProgressSink&)>& job)
{
    WorkerSink sink;
    if (m_cancelled)
        sink.stop();
    QEventLoop loop;
    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            job(sink);
        } catch (...) {
            failure = std::current_exception();
        }
        ended.store(true);
        loop.wakeUp(); // the window thread may be waiting for events
    }));

    // The window thread shows the latest step every few milliseconds and passes Cancel on.
    QTimer tick;
    tick.setInterval(kEventsEveryMs);
    const auto poll = [&] {
        if (show(sink.done(), sink.total()))
            sink.stop();
    };
    QObject::connect(&tick, &QTimer::timeout, poll);
    worker->start();
    // Work done within a moment handles no events at all, as work on this thread would not.
    if (!worker->wait(QDeadlineTimer(kEventsEveryMs))) {
        poll();
        tick.start();
        while (!ended.load()) {
            // Before the progress window is up nothing blocks the other windows: hold input
            // back.
            loop.processEvents(
                (m_dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) |
                QEventLoop::WaitForMoreEvents);
        }
        worker->wait();
        tick.stop();
    }
    if (!sink.refused())
        show(sink.done(), sink.total());
    // Cancelled only when the job was stopped: work that had ended on its own is done.
    m_cancelled = sink.refused();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tessaro
