#pragma once

// The numbered Q/As the review tests put in their databases and logs, and the morning their
// clocks stand at.

#include "review/CardKey.h"
#include "support/TestSupport.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tessaro::test {

inline constexpr std::int64_t kHour = 3600 * 1000;
inline constexpr std::int64_t kDay = 24 * kHour;
// 2027-03-02 (a Tuesday) 09:00 UTC, 10:00 local at one hour east: well inside the day that
// starts at 4.
inline constexpr std::int64_t kMorning = 1803978000000;

inline QString question(int n)
{
    return QStringLiteral("Question %1").arg(n);
}
inline QString answerText(int n)
{
    return QStringLiteral("Answer %1").arg(n);
}
inline CardKey keyOf(int n)
{
    return cardKeyOf(question(n), answerText(n));
}
// Q/As 1 to count, all in topic 1.
inline std::vector<QaRecord> qas(int count)
{
    std::vector<QaRecord> out;
    for (int n = 1; n <= count; ++n)
        out.push_back(qa(topicName(1), question(n), answerText(n)));
    return out;
}

} // namespace tessaro::test
