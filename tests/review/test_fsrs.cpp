/*
 * Checks the scheduler against text tables of review sequences and fuzz ranges taken from a
 * reference implementation, and then against rules of its own, such as bounded parameters and
 * repeatable fuzz. The table readers turn lines into parameter sets with their sequences, and the
 * main test walks each sequence twice: review by review from the reference's state, then whole
 * through replay. The readers return values, so they report problems with EXPECT and hand back
 * what they have; the tests check for empty results before going on.
 */
#include "review/Fsrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessaro::fsrs {
namespace {

// "To 4 decimals": within half a unit of the fourth decimal.
constexpr double kFourDecimals = 0.5e-4;

// The reference rounds recall and its factors to 8 decimals on the way, which moves a
// stability of thousands of days in its fourth decimal: there the states agree to one part in
// 10^7 of their size.
::testing::AssertionResult agrees(double ours, double reference)
{
    // The two bounds meet at a reference of 500, where 1e-7 of it is 0.5e-4. Below that the fixed
    // bound holds; at 20000 days the allowance has grown to 0.002.
    const double tolerance = std::max(kFourDecimals, 1e-7 * std::abs(reference));
    // A NaN from the scheduler makes this comparison false, so it fails and never passes as
    // agreement.
    if (std::abs(ours - reference) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ours << " where the reference has " << reference
                                         << " (difference " << ours - reference << ")";
}

// The reference scheduler's review sequences (tools/fsrs-fixture writes them).
struct ReferenceReview {
    // A day number, not a gap: elapsed days are the difference between neighbouring rows.
    std::int32_t day;
    int grade;
    double recallBefore; // NaN for a first review
    double stability;
    double difficulty;
    std::int32_t interval;
};

// One "params" line of the table and the "seq" blocks that follow it, up to the next "params".
struct ReferenceSet {
    std::string name;
    Parameters parameters;
    std::vector<std::vector<ReferenceReview>> sequences;
};

struct Reference {
    std::string version;
    std::vector<ReferenceSet> sets;
};

// Blank lines and lines starting with '#' are dropped. A file that cannot be opened fails the test
// here but still returns, as an empty list.
std::vector<std::string> dataLines(const std::string& file)
{
    std::ifstream in(std::string(TESSARO_REVIEW_DATA) + "/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// rfind with position 0 tests for a prefix, which is 18 characters long with its final space.
// Without such a line the result is empty, which the callers treat as a failure.
std::string referenceVersion(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (line.rfind("reference ts-fsrs ", 0) == 0)
            return line.substr(18);
    return {};
}

// A small parser in file order: "params" opens a set, "seq" announces how many of the next lines
// are its reviews, and lines with another first word, such as the version, are passed over.
Reference readReference()
{
    Reference ref;
    const std::vector<std::string> lines = dataLines("fsrs-reviews.txt");
    ref.version = referenceVersion(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string word;
        in >> word;
        if (word == "params") {
            ReferenceSet set;
            in >> set.name >> set.parameters.desiredRetention >> set.parameters.maximumInterval;
            // A line with too few weights leaves the stream failed, which the check after the loop
            // reports with the line's text.
            for (double& w : set.parameters.weights)
                in >> w;
            EXPECT_FALSE(in.fail()) << lines[i];
            ref.sets.push_back(set);
        } else if (word == "seq") {
            std::size_t count = 0;
            in >> count;
            std::vector<ReferenceReview> sequence;
            // The rows are taken by moving the outer index. A "seq 3" at line index 5 uses 6, 7
            // and 8, and the outer loop goes on at 9. The count is tested first, so that the index
            // does not step past the last row.
            for (std::size_t k = 0; k < count && ++i < lines.size(); ++k) {
                std::istringstream row(lines[i]);
                ReferenceReview r{};
                // Read as text because a first review has "-" here, which would fail as a number
                // and stop the rest of the row.
                std::string recall;
                row >> r.day >> r.grade >> recall >> r.stability >> r.difficulty >> r.interval;
                EXPECT_FALSE(row.fail()) << lines[i];
                r.recallBefore = recall == "-" ? NAN : std::stod(recall);
                sequence.push_back(r);
            }
            // A table that ends inside a sequence gives fewer rows than it announced.
            EXPECT_EQ(sequence.size(), count);
            EXPECT_FALSE(ref.sets.empty());
            // A sequence before any "params" line has no set to go into, and back() needs one.
            if (!ref.sets.empty())
                ref.sets.back().sequences.push_back(sequence);
        }
    }
    return ref;
}

TEST(FsrsReference, EveryReviewGivesTheReferenceStateAndInterval)
{
    const Reference ref = readReference();
    EXPECT_FALSE(ref.version.empty());
    ASSERT_FALSE(ref.sets.empty());

    // What the sequences hold, so that the table cannot lose a kind of review unnoticed.
    std::map<std::string, int> seen;
    // Counts the reviews compared, so that the check at the end notices a table cut short.
    std::size_t compared = 0;
    for (const ReferenceSet& set : ref.sets) {
        SCOPED_TRACE(set.name);
        ASSERT_FALSE(set.sequences.empty());
        const Scheduler scheduler{set.parameters};
        for (std::size_t n = 0; n < set.sequences.size(); ++n) {
            SCOPED_TRACE("sequence " + std::to_string(n));
            const std::vector<ReferenceReview>& sequence = set.sequences[n];
            std::optional<MemoryState> memory;
            std::vector<ReviewEvent> history;
            for (std::size_t k = 0; k < sequence.size(); ++k) {
                SCOPED_TRACE("review " + std::to_string(k));
                const ReferenceReview& r = sequence[k];
                // The first review has nothing before it, so it passes 0 days along with an empty
                // memory.
                const std::int32_t elapsed = k == 0 ? 0 : r.day - sequence[k - 1].day;
                if (k > 0) {
                    // Day differences of 0 are "same day", 366 and more are "long gap", and 1 to
                    // 365 are "gap".
                    seen[elapsed == 0 ? "same day" : elapsed > 365 ? "long gap" : "gap"]++;
                    seen[r.grade == 1 ? "lapse" : "pass"]++;
                    // The memory is filled at the end of the previous turn, so it may be read only
                    // from the second review on.
                    EXPECT_NEAR(scheduler.retrievability(elapsed, memory->stability),
                                r.recallBefore, kFourDecimals);
                }
                seen["grade " + std::to_string(r.grade)]++;
                const Scheduled after = scheduler.review(memory, elapsed, Grade(r.grade));
                EXPECT_TRUE(agrees(after.memory.stability, r.stability));
                EXPECT_TRUE(agrees(after.memory.difficulty, r.difficulty));
                EXPECT_EQ(after.interval, r.interval);
                ++compared;
                // Go on from the reference's state, so that one difference shows once.
                memory = MemoryState{r.stability, r.difficulty};
                history.push_back({r.day, Grade(r.grade)});
            }
            // Unlike the loop above, replay carries its own states from the first review to the
            // last, so small differences could add up here. The end state must still agree within
            // the same tolerance.
            const CardSchedule card = scheduler.replay(history);
            EXPECT_EQ(card.reviews, sequence.size());
            EXPECT_TRUE(agrees(card.memory.stability, sequence.back().stability));
            EXPECT_TRUE(agrees(card.memory.difficulty, sequence.back().difficulty));
            EXPECT_EQ(card.lastDay, sequence.back().day);
            EXPECT_EQ(card.dueDay(), sequence.back().day + sequence.back().interval);
        }
    }
    EXPECT_GE(compared, 1000u);
    // Indexing the map with a kind that was never seen gives 0, which fails the check.
    for (const char* kind : {"same day", "long gap", "gap", "lapse", "pass", "grade 1", "grade 2",
                             "grade 3", "grade 4"})
        EXPECT_GE(seen[kind], 20) << kind;
}

// The figures the model's authors publish for the defaults at retention 0.90.
TEST(FsrsReference, PublishedFiguresOfTheDefaults)
{
    const Scheduler scheduler;
    const Scheduled good = scheduler.review(std::nullopt, 0, Grade::Good);
    EXPECT_NEAR(good.memory.stability, 2.3065, kFourDecimals);
    EXPECT_NEAR(good.memory.difficulty, 2.1181, kFourDecimals);
    // At retention 0.90 the interval is the rounded stability, so 2.3065 gives 2.
    EXPECT_EQ(good.interval, 2);
    const Scheduled again = scheduler.review(std::nullopt, 0, Grade::Again);
    EXPECT_NEAR(again.memory.stability, 0.212, kFourDecimals);
    EXPECT_NEAR(again.memory.difficulty, 6.4133, kFourDecimals);
    // 0.212 would round to 0; the shortest interval is one day.
    EXPECT_EQ(again.interval, 1);

    // Always Good, each time on the day it is due.
    CardSchedule card;
    std::vector<std::int32_t> intervals;
    // The next day is read from the card after apply has moved it, so the reviews fall on days
    // 100, 102, 113, 159 and 322, and the last leaves an interval of 497.
    for (std::int32_t day = 100; intervals.size() < 5; day = card.dueDay()) {
        scheduler.apply(card, day, Grade::Good);
        intervals.push_back(card.interval);
    }
    EXPECT_EQ(intervals, (std::vector<std::int32_t>{2, 11, 46, 163, 497}));
}

TEST(FsrsFuzz, RangeIsWhereTheReferenceSpreadsIntervals)
{
    const std::vector<std::string> lines = dataLines("fsrs-fuzz.txt");
    EXPECT_FALSE(referenceVersion(lines).empty());
    int cases = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::int32_t interval, elapsed, longest, smallest, largest;
        // Lines that do not start with five integers, such as the version line, are skipped; the
        // count of cases at the end guards against skipping them all.
        if (!(in >> interval >> elapsed >> longest >> smallest >> largest))
            continue;
        SCOPED_TRACE(line);
        ++cases;
        Parameters p;
        p.maximumInterval = longest;
        const Scheduler scheduler{p};
        // The reference drew over thousands of seeds: it reached both ends of the range.
        const FuzzRange range = scheduler.fuzzRange(std::min(interval, longest), elapsed);
        EXPECT_EQ(range.smallest, smallest);
        EXPECT_EQ(range.largest, largest);

        // Ours stay in the range and reach every day of it; at retention 0.90 a stability of
        // n days is an interval of n days.
        std::set<std::int32_t> drawn;
        // The card key stays fixed and the review number alone changes the seed.
        for (std::uint64_t review = 0; review < 2000; ++review) {
            const std::int32_t days =
                scheduler.fuzzedInterval(interval, elapsed, fuzzSeed(0xC0FFEE, review));
            EXPECT_GE(days, smallest);
            EXPECT_LE(days, largest);
            drawn.insert(days);
        }
        // With both bounds checked for each draw, as many different values as the range has days
        // means that none was missed: 8 to 12 needs 5.
        EXPECT_EQ(drawn.size(), std::size_t(largest - smallest + 1));
    }
    EXPECT_GE(cases, 50);
}

TEST(FsrsFuzz, SameCardAndReviewGiveTheSameInterval)
{
    const Scheduler scheduler;
    // Each review falls on the day the one before made due: 10 + 2, 12 + 11, 23 + 46. The plain
    // interval after the last is thus 163.
    const std::vector<ReviewEvent> history{
        {10, Grade::Good}, {12, Grade::Good}, {23, Grade::Good}, {69, Grade::Good}};
    const CardSchedule plain = scheduler.replay(history);
    std::set<std::int32_t> dues;
    for (std::uint64_t key = 1; key <= 200; ++key) {
        const CardSchedule fuzzed = scheduler.replay(history, key);
        EXPECT_EQ(scheduler.replay(history, key).dueDay(), fuzzed.dueDay());
        // The fuzz moves the interval, never the memory.
        EXPECT_EQ(fuzzed.memory.stability, plain.memory.stability);
        // The range depends on the days elapsed before the last review, here 46, as well as on the
        // interval.
        const FuzzRange range = scheduler.fuzzRange(plain.interval, 69 - 23);
        EXPECT_GE(fuzzed.interval, range.smallest);
        EXPECT_LE(fuzzed.interval, range.largest);
        dues.insert(fuzzed.dueDay());
    }
    // Without this, a fuzz that returned the plain interval for every key would pass.
    EXPECT_GT(dues.size(), 5u);

    // A seeded review keeps its grades in order: the draw is shared.
    const MemoryState memory{30, 5};
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const std::int32_t hard = scheduler.review(memory, 30, Grade::Hard, seed).interval;
        const std::int32_t good = scheduler.review(memory, 30, Grade::Good, seed).interval;
        const std::int32_t easy = scheduler.review(memory, 30, Grade::Easy, seed).interval;
        EXPECT_LT(hard, good);
        EXPECT_LT(good, easy);
    }
}

TEST(FsrsParameters, OutOfRangeValuesAreBounded)
{
    struct Case {
        double retention;
        std::int32_t maximum;
        double expectedRetention;
        std::int32_t expectedMaximum;
    };
    // 0.5 rises to 0.75 and 0 days to 1; 0.99 falls to 0.97 and 50000 days to 36500. NaN has no
    // nearest bound and becomes the default 0.90. The last case lies inside both ranges and stays
    // as it is.
    for (const Case& c : {Case{0.5, 0, 0.75, 1}, Case{0.99, 50000, 0.97, 36500},
                          Case{NAN, 365, 0.90, 365}, Case{0.85, 1000, 0.85, 1000}}) {
        Parameters p;
        p.desiredRetention = c.retention;
        p.maximumInterval = c.maximum;
        const Scheduler scheduler{p};
        EXPECT_EQ(scheduler.parameters().desiredRetention, c.expectedRetention) << c.retention;
        EXPECT_EQ(scheduler.parameters().maximumInterval, c.expectedMaximum) << c.maximum;
    }

    Weights w = kDefaultWeights;
    w[0] = 500;  // above its bound
    w[7] = -1;   // below its bound
    w[20] = NAN; // not a number: the default
    w[8] = INFINITY;
    const Weights bounded = boundedWeights(w);
    EXPECT_EQ(bounded[0], 100);
    EXPECT_EQ(bounded[7], 0.001);
    EXPECT_EQ(bounded[20], 0.1542);
    // Infinity gets the default, like NaN, and not the upper bound that the finite 500 in w[0] was
    // cut to.
    EXPECT_EQ(bounded[8], 1.8722);
    EXPECT_EQ(bounded[1], 1.2931);
}

TEST(FsrsModel, RecallIsNinetyPercentAfterStabilityDays)
{
    for (const double decay : {0.1, 0.1542, 0.5, 0.8}) {
        Parameters p;
        p.weights[20] = decay;
        const Scheduler scheduler{p};
        for (const double s : {0.5, 3.0, 120.0}) {
            // The curve's factor is 0.9^(-1/decay) - 1, so the decay cancels out when the elapsed
            // days equal the stability. For decay 0.5 the factor is 0.2346, and 1.2346^-0.5 is
            // 0.9.
            EXPECT_NEAR(scheduler.retrievability(s, s), 0.9, 1e-12) << decay << " " << s;
            EXPECT_EQ(scheduler.retrievability(0, s), 1.0);
            EXPECT_LT(scheduler.retrievability(2 * s, s), 0.9);
            // At the default retention the interval is the stability, rounded.
            EXPECT_EQ(scheduler.interval(s * 10), std::lround(s * 10));
        }
    }
    // A lower desired retention waits longer; never less than a day.
    Parameters low;
    low.desiredRetention = 0.8;
    EXPECT_GT(Scheduler{low}.interval(100), Scheduler{}.interval(100));
    EXPECT_EQ(Scheduler{}.interval(0.01), 1);
}

TEST(FsrsModel, ReviewDatedBeforeTheLastCountsOnItsDay)
{
    const Scheduler scheduler;
    CardSchedule card = scheduler.replay(std::vector<ReviewEvent>{{50, Grade::Good}});
    // Copied before either review is applied, so the two cards differ only in the day passed to
    // apply.
    CardSchedule sameDay = card;
    scheduler.apply(card, 45, Grade::Good);
    scheduler.apply(sameDay, 50, Grade::Good);
    // Day 45 counts as day 50: the elapsed time is 0, not -5, and the card's last day does not
    // move back.
    EXPECT_EQ(card.lastDay, 50);
    EXPECT_EQ(card.memory.stability, sameDay.memory.stability);
    EXPECT_EQ(card.dueDay(), sameDay.dueDay());
    EXPECT_EQ(card.reviews, 2u);
}

} // namespace
} // namespace tessaro::fsrs
