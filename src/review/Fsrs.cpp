/*
 * Turns a card's reviews into a memory state and a whole number of days to the next review. The
 * constructor bounds the parameters and derives the model's terms once; the const methods then
 * read these fixed values and keep what changes in the caller's CardSchedule. A replay passes its
 * events one by one to apply, which calls review with the memory the last event left, so their
 * order matters. There the model gives the new stability and difficulty, interval turns the
 * stability into days, and a seed spreads them.
 */
#include "review/Fsrs.h"

#include "review/SeededRandom.h"

#include <algorithm>
#include <cmath>

namespace tessaro::fsrs {

Weights boundedWeights(const Weights& weights)
{
    Weights out{};
    for (int i = 0; i < kWeightCount; ++i) {
        // The test for a finite number comes before the clamp because std::clamp passes a NaN
        // through. An infinite weight becomes its default too, not the nearest bound.
        const double w = std::isfinite(weights[i]) ? weights[i] : kDefaultWeights[i];
        out[i] = std::clamp(w, kWeightBounds[i].low, kWeightBounds[i].high);
    }
    return out;
}

std::uint64_t fuzzSeed(std::uint64_t cardKey, std::uint64_t reviewId)
{
    // The id is mixed before it meets the key: with a plain xor, key 5 with id 1 and key 4 with id
    // 0 would both give 4.
    return SeededRandom::mix(cardKey ^ SeededRandom::mix(reviewId + 0x9e3779b97f4a7c15ULL));
}

namespace {

// Rounds a number of days, half a day up (as the reference rounds); days here are never
// negative and far below 2^31.
std::int32_t roundDays(double days)
{
    return static_cast<std::int32_t>(std::floor(days + 0.5));
}

Parameters bounded(Parameters p)
{
    p.weights = boundedWeights(p.weights);
    p.desiredRetention = std::isfinite(p.desiredRetention)
                             ? std::clamp(p.desiredRetention, kMinRetention, kMaxRetention)
                             : kDefaultRetention;
    p.maximumInterval = std::clamp(p.maximumInterval, 1, kDefaultMaximumInterval);
    return p;
}

} // namespace

// The initialisers run in the order the members are declared, and each needs the one before:
// bounded weights, then terms, then the factor. The factor solves the forgetting curve for the
// days at which recall equals the desired retention; at 90 % it comes to 1, so the interval is the
// stability itself.
Scheduler::Scheduler(const Parameters& parameters)
    : m_parameters{bounded(parameters)}, m_terms{model::terms(m_parameters.weights)},
      m_daysPerStability{
          (std::pow(m_parameters.desiredRetention, -1.0 / m_parameters.weights[20]) - 1.0) /
          m_terms.factor}
{
}

MemoryState Scheduler::next(const std::optional<MemoryState>& previous, std::int32_t elapsedDays,
                            Grade grade) const
{
    const int g = static_cast<int>(grade);
    if (!previous)
        return {model::firstStability(m_terms, g), model::firstDifficulty(m_terms, g)};
    const double t = std::max(elapsedDays, 0);
    return {model::nextStability(m_terms, previous->stability, previous->difficulty, t, g),
            model::nextDifficulty(m_terms, previous->difficulty, g)};
}

Scheduled Scheduler::review(const std::optional<MemoryState>& previous, std::int32_t elapsedDays,
                            Grade grade, std::optional<std::uint64_t> seed) const
{
    const int g = static_cast<int>(grade);
    const std::int32_t t = previous ? std::max(elapsedDays, 0) : 0;
    // Every grade of one review takes the same draw, so the order of their intervals holds.
    const double draw = seed ? SeededRandom{*seed}.unit() : 0.0;
    const auto days = [&](double stability) {
        const std::int32_t plain = interval(stability);
        return seed ? fuzzed(plain, t, draw) : plain;
    };

    if (!previous) {
        const MemoryState first = next(std::nullopt, 0, grade);
        return {first, days(first.stability)};
    }
    const double s = previous->stability;
    const double d = model::nextDifficulty(m_terms, previous->difficulty, g);
    if (grade == Grade::Again) {
        const double lapsed = model::nextStability(m_terms, s, previous->difficulty, t, g);
        return {{lapsed, d}, days(lapsed)};
    }

    // The passing grades' stabilities from this review, to keep their intervals in order.
    double passed[5];
    if (t == 0) {
        for (int h = 2; h <= 4; ++h)
            passed[h] = model::sameDayStability(m_terms, s, h);
    } else {
        const double r = model::retrievability(m_terms, double(t), s);
        const double gain = model::passGain(m_terms, s, previous->difficulty, r);
        for (int h = 2; h <= 4; ++h)
            passed[h] = model::passStability(m_terms, s, gain, h);
    }
    // The fuzz is already in these numbers, so the order is enforced on the final days. Hard 10
    // and Good 10 become 10 and 11, and Easy gets at least 12. Only the intervals move; the
    // stabilities stay as the model gave them.
    std::int32_t hard = days(passed[2]);
    std::int32_t good = days(passed[3]);
    hard = std::min(hard, good);
    good = std::max(good, hard + 1);
    if (grade == Grade::Hard)
        return {{passed[2], d}, hard};
    if (grade == Grade::Good)
        return {{passed[3], d}, good};
    return {{passed[4], d}, std::max(days(passed[4]), good + 1)};
}

double Scheduler::retrievability(double elapsedDays, double stability) const
{
    // Written as a negation so that a NaN stability also ends here, as zero does before it can
    // divide.
    if (!(stability > 0))
        return 0;
    return model::retrievability(m_terms, std::max(elapsedDays, 0.0), stability);
}

std::int32_t Scheduler::interval(double stability) const
{
    const double days = stability * m_daysPerStability;
    // A NaN or a value too large for 32 bits takes this branch, before roundDays converts to an
    // integer.
    if (!(days < m_parameters.maximumInterval))
        return m_parameters.maximumInterval;
    return std::max(roundDays(days), 1);
}

std::int32_t Scheduler::fuzzedInterval(double stability, std::int32_t elapsedDays,
                                       std::uint64_t seed) const
{
    return fuzzed(interval(stability), std::max(elapsedDays, 0), SeededRandom{seed}.unit());
}

FuzzRange Scheduler::fuzzRange(std::int32_t interval, std::int32_t elapsedDays) const
{
    // An interval of 10 days has a delta of 1 + 0.675 + 0.3 = 1.975, so the range is 8 to 12; with
    // 8 days elapsed it starts at 9.
    if (interval < 3)
        return {interval, interval};
    // Days of spread: 15 % of the part of the interval between 2.5 and 7 days, 10 % of the part
    // between 7 and 20, 5 % of the part beyond 20, plus one day.
    const double ivl = interval;
    double delta = 1;
    delta += 0.15 * std::max(std::min(ivl, 7.0) - 2.5, 0.0);
    delta += 0.1 * std::max(std::min(ivl, 20.0) - 7.0, 0.0);
    delta += 0.05 * std::max(ivl - 20.0, 0.0);
    const std::int32_t longest = m_parameters.maximumInterval;
    const double capped = std::min(ivl, double(longest));
    std::int32_t smallest = std::max(2, roundDays(capped - delta));
    const std::int32_t largest = std::min(roundDays(capped + delta), longest);
    if (capped > elapsedDays)
        smallest = std::max(smallest, elapsedDays + 1);
    // With a maximum interval of 1, an interval of 5 passed in gives a smallest of 2 and a largest
    // of 1; the min keeps the range from turning round.
    return {std::min(smallest, largest), largest};
}

std::int32_t Scheduler::fuzzed(std::int32_t interval, std::int32_t elapsedDays, double draw) const
{
    if (interval < 3)
        return interval;
    // Each day of the range gets an equal part of the draw, which has to be below 1: in 8 to 12, a
    // draw of 0.5 gives 8 + floor(2.5) = 10.
    const FuzzRange range = fuzzRange(interval, elapsedDays);
    return range.smallest +
           static_cast<std::int32_t>(std::floor(draw * (range.largest - range.smallest + 1)));
}

void Scheduler::apply(CardSchedule& card, std::int32_t day, Grade grade,
                      std::optional<std::uint64_t> seed) const
{
    const Scheduled after = card.reviews == 0
                                ? review(std::nullopt, 0, grade, seed)
                                : review(card.memory, day - card.lastDay, grade, seed);
    card.memory = after.memory;
    card.interval = after.interval;
    // A review dated before the last one (a clock set back) counts on the last one's day.
    card.lastDay = card.reviews == 0 ? day : std::max(card.lastDay, day);
    // The count stops at its maximum, since a wrap to 0 would make the next review count as the
    // card's first.
    if (card.reviews < UINT32_MAX)
        ++card.reviews;
}

CardSchedule Scheduler::replay(std::span<const ReviewEvent> history,
                               std::optional<std::uint64_t> cardKey) const
{
    CardSchedule card;
    // The index advances with every event, same-day ones included, so a caller that streams
    // reviews through apply gets the same schedule only if it numbers them the same way for
    // fuzzSeed.
    std::uint64_t index = 0;
    for (const ReviewEvent& event : history) {
        const std::optional<std::uint64_t> seed =
            cardKey ? std::optional<std::uint64_t>{fuzzSeed(*cardKey, index)} : std::nullopt;
        apply(card, event.day, event.grade, seed);
        ++index;
    }
    return card;
}

} // namespace tessaro::fsrs
