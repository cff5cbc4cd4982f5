#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessaro {

// What long file work reports to while it runs, between slices of the work (every block of
// records, every piece of a copy). The core calls it; a window (LongWork) shows it.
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

} // namespace tessaro
