#pragma once

// The review schedule's memory model (FSRS-6) on a schedule of whole days.
//
// A card's memory is two numbers: its stability S (the days after which recall has fallen to
// 90 %) and its difficulty D (1 to 10). Each review moves them by the grade and by the days
// since the review before; a review on the same day moves them by the same-day formula. The
// next review falls after the interval at which recall is expected to have fallen to the
// desired retention. Nothing here reads a clock: callers pass day numbers (see
// localDayNumber in base/Clock.h) and elapsed days.
//
// Who calls what: the log reader streams each card's reviews through Scheduler::apply (or
// replays a history with Scheduler::replay) and keeps the resulting CardSchedule per card; the
// Due selection orders by retrievability(today − lastDay, stability); fitWeights (FsrsFit.h)
// turns the reviews into weights for the Parameters.

#include "review/FsrsModel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tessaro::fsrs {

// The answer to a review. A right answer is Good, a wrong one Again; Hard is a right answer
// after a recall aid.
enum class Grade : std::uint8_t { Again = 1, Hard = 2, Good = 3, Easy = 4 };

inline constexpr int kWeightCount = 21;
using Weights = std::array<double, kWeightCount>;

// The published defaults. w0–w3 first stability for Again, Hard, Good, Easy; w4, w5 first
// difficulty; w6 difficulty step per grade; w7 mean reversion; w8–w10 growth after a pass;
// w11–w14 stability after a lapse; w15 Hard factor; w16 Easy factor; w17–w19 same-day
// reviews; w20 the forgetting curve's decay.
inline constexpr Weights kDefaultWeights{0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194,
                                         0.001,  1.8722, 0.1666, 0.796,  1.4835, 0.0614, 0.2629,
                                         1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

struct WeightBounds {
    double low;
    double high;
};
// The range each weight is kept in, by the scheduler and by the fit.
inline constexpr std::array<WeightBounds, kWeightCount> kWeightBounds{{
    {0.001, 100},  {0.001, 100},  {0.001, 100}, {0.001, 100}, {1, 10},      {0.001, 4},
    {0.001, 4},    {0.001, 0.75}, {0, 4.5},     {0, 0.8},     {0.001, 3.5}, {0.001, 5},
    {0.001, 0.25}, {0.001, 0.9},  {0, 4},       {0, 1},       {1, 6},       {0, 2},
    {0, 2},        {0.01, 0.8},   {0.1, 0.8},
}};

// weights with each one brought into its bounds; a weight that is not a finite number becomes
// its default.
Weights boundedWeights(const Weights& weights);

inline constexpr double kDefaultRetention = 0.90;
inline constexpr double kMinRetention = 0.75;
inline constexpr double kMaxRetention = 0.97;
inline constexpr std::int32_t kDefaultMaximumInterval = 36500;

struct Parameters {
    Weights weights{kDefaultWeights};
    // The probability of recall the next review is planned for.
    double desiredRetention{kDefaultRetention};
    // The longest interval in days.
    std::int32_t maximumInterval{kDefaultMaximumInterval};
};

struct MemoryState {
    double stability{0};
    double difficulty{0};
};

// One review of a card: the day it was made on (a local day number) and its grade.
struct ReviewEvent {
    std::int32_t day{0};
    Grade grade{Grade::Good};
};

// What a review leaves: the memory and the days until the next review.
struct Scheduled {
    MemoryState memory;
    std::int32_t interval{0};
};

// Everything the schedule keeps of one card (32 bytes).
struct CardSchedule {
    MemoryState memory;       // meaningful once reviews > 0
    std::int32_t lastDay{0};  // the day of the last review
    std::int32_t interval{0}; // days from the last review to the next
    std::int32_t dueDay() const { return lastDay + interval; }
    std::uint32_t reviews{0}; // 0: a card never reviewed
};

// The smallest and largest interval the fuzz may give.
struct FuzzRange {
    std::int32_t smallest{0};
    std::int32_t largest{0};
};

// A fuzz seed for one review of one card: the same card key and review id give the same
// fuzzed interval on every run; different reviews spread over the fuzz range.
std::uint64_t fuzzSeed(std::uint64_t cardKey, std::uint64_t reviewId);

class Scheduler
{
public:
    // The weights are brought into their bounds (boundedWeights), the desired retention into
    // [kMinRetention, kMaxRetention] and the maximum interval into [1, 36500].
    explicit Scheduler(const Parameters& parameters = {});

    // The parameters in use, after bounding.
    const Parameters& parameters() const { return m_parameters; }

    // The memory after a review with grade, elapsedDays after the previous review that left
    // previous; no previous: the card's first review (elapsedDays is then ignored). Elapsed
    // days below 0 (a clock set back) count as a review on the same day.
    MemoryState next(const std::optional<MemoryState>& previous, std::int32_t elapsedDays,
                     Grade grade) const;

    // The memory and the interval after the review. A better grade never gets a shorter
    // interval than a worse one: Hard at most Good's, Good beyond Hard's, Easy beyond Good's
    // (so at the maximum interval Good and Easy may go one or two days beyond it). With a seed
    // the interval is fuzzed, every grade by the same draw.
    Scheduled review(const std::optional<MemoryState>& previous, std::int32_t elapsedDays,
                     Grade grade, std::optional<std::uint64_t> seed = {}) const;

    // The probability of recall elapsedDays after a review that left the given stability.
    double retrievability(double elapsedDays, double stability) const;

    // The interval in whole days, at least 1 and at most the maximum interval, after which
    // recall is expected to have fallen to the desired retention.
    std::int32_t interval(double stability) const;
    // The same interval spread by the fuzz: drawn from seed, within fuzzRange. elapsedDays are
    // the days since the review before (0 for a first review).
    std::int32_t fuzzedInterval(double stability, std::int32_t elapsedDays,
                                std::uint64_t seed) const;
    // Where the fuzz may put an interval of whole days: intervals below 3 days are not fuzzed;
    // longer ones spread by about 15 % up to a week, 10 % up to 20 days and 5 % beyond, never
    // below 2 days, never beyond the maximum interval, and (for an interval longer than the
    // elapsed days) never to elapsedDays or fewer.
    FuzzRange fuzzRange(std::int32_t interval, std::int32_t elapsedDays) const;

    // Adds a review on day with grade to card. seed: as for review().
    void apply(CardSchedule& card, std::int32_t day, Grade grade,
               std::optional<std::uint64_t> seed = {}) const;
    // One card's history, in the order given, replayed into its schedule. With a card key,
    // review number i (from 0) is fuzzed by fuzzSeed(cardKey, i).
    CardSchedule replay(std::span<const ReviewEvent> history,
                        std::optional<std::uint64_t> cardKey = {}) const;

private:
    std::int32_t fuzzed(std::int32_t interval, std::int32_t elapsedDays, double draw) const;

    Parameters m_parameters;
    model::Terms<double> m_terms;
    double m_daysPerStability; // interval = S · this, for the desired retention
};

} // namespace tessaro::fsrs
