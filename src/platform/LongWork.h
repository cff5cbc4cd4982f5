#pragma once

// Long file work as the user sees it: scans, unmark, rewrites, database copies, printouts.
//
//     LongWork work(window, QStringLiteral("Searching…"));
//     for (each slice of the work) {          // a block of records, a piece of a copy
//         ...
//         if (!work.step(done, total))       // keeps the windows painting
//             break;                         // the user pressed Cancel
//     }
//
// The busy pointer shows from construction to destruction. Once the work has run for about
// half a second, a progress window with a bar (and Cancel, when cancellable) appears over
// parent and blocks the other windows until the work ends; work known to be large from its
// total (a copy of a big file) shows it at once. Between slices step() lets the windows paint;
// before the progress window is up, mouse and keys wait until the work is done. Works as the
// ProgressSink the core's scans, search, unmark, rewrites, copies and printouts report to.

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
    bool cancelled() const override { return m_cancelled; }
    // Work whose total is above this shows its progress window at the first step.
    void showAtOnceAbove(qint64 total) { m_showAtOnceAbove = total; }
    // Whether the progress window has been shown (for tests and callers that care).
    bool progressShown() const { return m_dialog != nullptr; }

private:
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
