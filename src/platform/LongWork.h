#pragma once

// Long file work as the user sees it: scans, unmark, rewrites, database copies, printouts.
//
//     LongWork work(window, QStringLiteral("Searching…"));
//     const auto found = runWith(&work, [&](ProgressSink* sink) {
//         return search(file, text, sink);   // runs on a worker thread, reports to sink
//     });
//
// run() (and runWith) runs the job on a worker thread while this thread shows its progress and
// keeps every window painting; the job reports through the sink it is handed. The busy pointer
// shows from construction to destruction. Once the work has run for about half a second, a
// progress window with a bar (and Cancel, when cancellable) appears over parent and blocks the
// other windows until the work ends; work known to be large from its total (a copy of a big
// file) shows it at once. Before the progress window is up, mouse and keys wait until the work
// is done.
//
// Work that must stay on this thread can still call step() between its slices: step() then
// lets the windows paint as it goes.

#include "base/ProgressSink.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

namespace tessaro {

class LongWork : public ProgressSink
{
public:
    static constexpr int kShowAfterMs = 500;

    // parent: the window the progress shows over (the active window when null).
    // showAfterMs: how long the work runs before its progress window shows.
    explicit LongWork(QWidget* parent, QString label = {}, bool cancellable = true,
                      int showAfterMs = kShowAfterMs);
    ~LongWork() override;
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    bool step(qint64 done, qint64 total) override;
    // After run(): whether the job was stopped by Cancel.
    bool cancelled() const override { return m_cancelled; }
    // Runs job on a worker thread and returns when it has ended; an exception it throws is
    // thrown again here.
    void run(const std::function<void(ProgressSink&)>& job) override;
    // Work whose total is above this shows its progress window at the first step.
    void showAtOnceAbove(qint64 total) { m_showAtOnceAbove = total; }
    // Whether the progress window has been shown (for tests and callers that care).
    bool progressShown() const { return m_dialog != nullptr; }
    // Whether long work is under way: events other than input still reach the windows
    // meanwhile (a file dropped from another program, a window activated), and what they would
    // start must wait.
    static bool running() { return s_running > 0; }

private:
    static inline int s_running = 0; // the window thread's LongWork objects alive

    // Shows done of total: the progress window once it is due, its bar; true when the user
    // has cancelled.
    bool show(qint64 done, qint64 total);

    QPointer<QWidget> m_parent;
    QString m_label;
    bool m_cancellable;
    int m_showAfterMs;
    qint64 m_showAtOnceAbove{-1}; // never
    bool m_cancelled{false};
    QElapsedTimer m_started;
    QElapsedTimer m_lastEvents;
    // The parent window may go first and take the dialog with it.
    QPointer<QProgressDialog> m_dialog;
};

} // namespace tessaro
