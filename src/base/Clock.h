#pragma once

#include <atomic>
#include <cstdint>

namespace tessaro {

// Where the time comes from. The program uses the system clock; tests hand in a clock they
// set, so nothing time-dependent (a review schedule, a day that turns) reads the system
// clock behind their back.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t nowUtcMs() const = 0;
    // Local time minus UTC at the given instant, in seconds (time zone and summer time).
    virtual int localOffsetSeconds(std::int64_t utcMs) const = 0;
};

class SystemClock : public Clock
{
public:
    std::int64_t nowUtcMs() const override;
    int localOffsetSeconds(std::int64_t utcMs) const override;
    // The one system clock of the program.
    static const SystemClock& instance();
};

// A clock that stands where it is set: for tests and the benchmarks.
class SetClock : public Clock
{
public:
    explicit SetClock(std::int64_t utcMs = 0, int offsetSeconds = 0)
        : m_now{utcMs}, m_offset{offsetSeconds}
    {
    }
    std::int64_t nowUtcMs() const override { return m_now.load(); }
    int localOffsetSeconds(std::int64_t) const override { return m_offset.load(); }
    void set(std::int64_t utcMs) { m_now.store(utcMs); }
    void advance(std::int64_t ms) { m_now.fetch_add(ms); }
    void setOffset(int seconds) { m_offset.store(seconds); }

private:
    std::atomic<std::int64_t> m_now;
    std::atomic<int> m_offset;
};

// The clock the program's windows, quizzes and review logs use unless handed another: the
// system clock, or the one a test run sets for the whole process.
const Clock& programClock();
// Sets that clock (nullptr: the system clock again). The clock must outlive its use.
void setProgramClock(const Clock* clock);

// The day an instant falls on, counted from 1970-01-01, where a day begins at the given hour
// of local time (a learner's evening session after midnight still counts as the same day).
std::int64_t localDayNumber(const Clock& clock, std::int64_t utcMs, int dayStartHour);

} // namespace tessaro
