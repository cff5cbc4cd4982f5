#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessaro {

// What long file work reports to while it runs, between slices of the work (every block of
// records, every piece of a copy, every flush). The core calls it, on whatever thread runs the
// work; a window (LongWork) shows it.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    // done of total units so far. Returns false when the user asked to stop: the work then
    // stops at once, leaving everything as a pass that found nothing would.
    virtual bool step(qint64 done, qint64 total) = 0;
    virtual bool cancelled() const = 0;
    // Runs job to its end, handing it the sink to report to. Here it runs on the caller's
    // thread with this sink; a window runs it on a worker thread and keeps painting meanwhile.
    virtual void run(const std::function<void(ProgressSink&)>& job) { job(*this); }
};

// Runs job(sink) through sink's run(), or job(nullptr) here when there is no sink, and returns
// what the job returned.
template <class Job>
auto runWith(ProgressSink* sink, Job&& job) -> std::invoke_result_t<Job&, ProgressSink*>
{
    using Result = std::invoke_result_t<Job&, ProgressSink*>;
    if (!sink)
        return job(nullptr);
    if constexpr (std::is_void_v<Result>) {
        sink->run([&job](ProgressSink& s) { job(&s); });
    } else {
        std::optional<Result> result;
        sink->run([&job, &result](ProgressSink& s) { result.emplace(job(&s)); });
        return std::move(*result);
    }
}

// The steps of one job made of phases (a copy, its read-back, its flushes and rename): each
// phase adds its units to the count, so the bar moves on through all of them and reaches the
// total only with the last.
class JobProgress
{
public:
    JobProgress(ProgressSink* sink, qint64 total) : m_sink{sink}, m_total{total} {}

    // Reports done units so far; false when the user asked to stop (never without a sink).
    // The count never goes back: a phase that reads its input again (an import that turns out
    // to be Windows-1252) holds the bar where it was until it passes it.
    bool at(qint64 done)
    {
        m_done = std::min(std::max(done, m_done), m_total);
        if (m_sink && !m_sink->step(m_done, m_total))
            m_stopped = true;
        return !m_stopped;
    }
    bool advance(qint64 units = 1) { return at(m_done + units); }
    // Reports the same count again: lets the window paint during a long phase.
    bool again() { return at(m_done); }

    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }
    bool stopped() const { return m_stopped; }

private:
    ProgressSink* m_sink;
    qint64 m_total;
    qint64 m_done{0};
    bool m_stopped{false};
};

// One phase of a JobProgress as a sink of its own, for work that reports (done, total) of its
// part alone: its steps count on from `from` in the job's units.
class JobPart : public ProgressSink
{
public:
    explicit JobPart(JobProgress& job, qint64 from = 0) : m_job{job}, m_from{from} {}
    bool step(qint64 done, qint64) override { return m_job.at(m_from + done); }
    bool cancelled() const override { return m_job.stopped(); }

private:
    JobProgress& m_job;
    qint64 m_from;
};

} // namespace tessaro
