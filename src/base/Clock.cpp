/*
 * Supplies the system's time and zone offset, lets one process-wide pointer put another clock in
 * their place, and turns an instant into a day number.
 */
#include "base/Clock.h"

#include <chrono>
#include <ctime>

namespace tessaro {

std::int64_t SystemClock::nowUtcMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClock::localOffsetSeconds(std::int64_t utcMs) const
{
    const std::time_t t = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return static_cast<int>(local.tm_gmtoff);
}

const SystemClock& SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}

namespace {
std::atomic<const Clock*> g_programClock{nullptr};
} // namespace

const Clock& programClock()
{
    const Clock* clock = g_programClock.load();
    return clock ? *clock : SystemClock::instance();
}

void setProgramClock(const Clock* clock)
{
    g_programClock.store(clock);
}

std::int64_t localDayNumber(const Clock& clock, std::int64_t utcMs, int dayStartHour)
{
    // Division truncates toward zero, so a negative remainder takes off one more second: -1 ms
    // falls in second -1, not 0. With offset 0 and dayStartHour 4, 03:00 on 2 January 1970 gives
    // 97200 - 14400 = 82800, still day 0.
    const std::int64_t localSeconds = utcMs / 1000 - (utcMs % 1000 < 0 ? 1 : 0) +
                                      clock.localOffsetSeconds(utcMs) -
                                      std::int64_t{dayStartHour} * 3600;
    const std::int64_t day = localSeconds / 86400;
    return localSeconds % 86400 < 0 ? day - 1 : day;
}

} // namespace tessaro
