#include "base/ProgressSink.h"
#include "review/FsrsFit.h"
#include "review/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tessaro::fsrs {
namespace {

// A learner who remembers better at first and forgets faster later than the defaults say.
constexpr Weights kLearner{0.9, 2.5, 6.5, 20.0, 5.5, 1.1, 2.2, 0.01, 1.3, 0.3, 1.2,
                           2.0, 0.1, 0.4, 1.2,  0.5, 2.2, 0.4, 0.2,  0.1, 0.35};

// Reviews of a learner whose memory follows `truth`, answering on the days the default
// schedule gives (a little early or late), recalling with the probability the truth gives,
// sometimes repeating a forgotten card on the same day.
Histories simulate(const Weights& truth, std::size_t cards, std::uint64_t seed,
                   std::int32_t horizon = 400)
{
    Parameters p;
    p.weights = truth;
    const Scheduler memory{p};
    const Scheduler schedule;
    SeededRandom random{seed};
    Histories histories;
    std::vector<ReviewEvent> reviews;
    for (std::size_t c = 0; c < cards; ++c) {
        reviews.clear();
        std::int32_t day = std::int32_t(random.below(60));
        std::optional<MemoryState> state;
        CardSchedule planned;
        while (day < horizon && reviews.size() < 30) {
            Grade grade;
            const double u = random.unit();
            if (!state) {
                grade = u < 0.25   ? Grade::Again
                        : u < 0.35 ? Grade::Hard
                        : u < 0.85 ? Grade::Good
                                   : Grade::Easy;
            } else {
                const double recall =
                    memory.retrievability(day - planned.lastDay, state->stability);
                const double v = random.unit();
                grade = u >= recall ? Grade::Again
                        : v < 0.1   ? Grade::Hard
                        : v < 0.9   ? Grade::Good
                                    : Grade::Easy;
            }
            state = memory.next(state, state ? day - planned.lastDay : 0, grade);
            schedule.apply(planned, day, grade);
            reviews.push_back({day, grade});
            if (grade == Grade::Again && random.unit() < 0.3)
                continue; // again the same day
            const double late = 0.8 + 0.7 * random.unit();
            day += std::max(1, int(std::lround(planned.interval * late)));
        }
        histories.addCard(reviews);
    }
    return histories;
}

class RecordingSink : public ProgressSink
{
public:
    explicit RecordingSink(qint64 stopAt = -1) : m_stopAt{stopAt} {}
    bool step(qint64 done, qint64 total) override
    {
        steps.push_back(done);
        this->total = total;
        if (m_stopAt >= 0 && done >= m_stopAt)
            m_stopped = true;
        return !m_stopped;
    }
    bool cancelled() const override { return m_stopped; }

    std::vector<qint64> steps;
    qint64 total{0};

private:
    qint64 m_stopAt;
    bool m_stopped{false};
};

TEST(FsrsFit, ComesCloserToTheLearnerThanTheDefaults)
{
    const Histories reviews = simulate(kLearner, 700, 1);
    RecordingSink sink;
    const FitReport fit = fitWeights(reviews, kDefaultWeights, &sink);
    ASSERT_EQ(fit.scope, FitScope::All);
    EXPECT_FALSE(fit.cancelled);
    EXPECT_TRUE(fit.kept);
    EXPECT_GT(fit.trainingItems, 2000u);
    EXPECT_LT(fit.after.logLoss, fit.before.logLoss);
    EXPECT_LT(fit.after.rmseBins, fit.before.rmseBins);
    EXPECT_EQ(fit.before.items, fit.trainingItems);

    // On reviews the fit has not seen, the fitted weights predict better than the defaults,
    // and come a good part of the way to what the learner's own weights predict.
    const Histories unseen = simulate(kLearner, 700, 2);
    const double defaults = evaluate(unseen, kDefaultWeights).logLoss;
    const double fitted = evaluate(unseen, fit.weights).logLoss;
    const double truth = evaluate(unseen, kLearner).logLoss;
    EXPECT_LT(fitted, defaults);
    EXPECT_LT(fitted - truth, (defaults - truth) / 2) << defaults << " " << fitted << " " << truth;
    EXPECT_LT(evaluate(unseen, fit.weights).rmseBins, evaluate(unseen, kDefaultWeights).rmseBins);

    // The first stability of a Good comes nearer to the learner's.
    EXPECT_LT(std::abs(std::log(fit.weights[2] / kLearner[2])),
              std::abs(std::log(kDefaultWeights[2] / kLearner[2])));

    // Progress went forward to its total.
    ASSERT_FALSE(sink.steps.empty());
    EXPECT_EQ(sink.steps.back(), sink.total);
    for (std::size_t i = 1; i < sink.steps.size(); ++i)
        EXPECT_GE(sink.steps[i], sink.steps[i - 1]);
}

// Cards of two reviews on different days: one training item each.
Histories pairs(std::size_t count, const Weights& truth, std::uint64_t seed)
{
    Histories h;
    Parameters p;
    p.weights = truth;
    const Scheduler memory{p};
    SeededRandom random{seed};
    for (std::size_t c = 0; c < count; ++c) {
        const Grade first = c % 2 ? Grade::Good : Grade::Again;
        const std::int32_t gap = 1 + std::int32_t(random.below(8));
        const double recall =
            memory.retrievability(gap, memory.next(std::nullopt, 0, first).stability);
        const Grade second = random.unit() < recall ? Grade::Good : Grade::Again;
        const std::vector<ReviewEvent> reviews{{10, first}, {10 + gap, second}};
        h.addCard(reviews);
    }
    return h;
}

TEST(FsrsFit, DerivativesAreTheLossesSlopes)
{
    // Reviews of every kind (same-day repeats, lapses, all four grades), at weights between the
    // defaults and the learner's, where no clamp is near; with w17·w18 large enough that a
    // lapse often meets its floor of S / e^(w17·w18).
    const Histories reviews = simulate(kLearner, 120, 6);
    Weights w;
    for (int i = 0; i < kWeightCount; ++i)
        w[i] = (kDefaultWeights[i] + kLearner[i]) / 2;
    w[17] = 1.2;
    w[18] = 1.0;
    const LossGradient at = recencyWeightedLoss(reviews, w);
    ASSERT_GT(at.loss, 0);
    for (int i = 0; i < kWeightCount; ++i) {
        const double h = 1e-6 * std::max(1.0, w[i]);
        Weights up = w, down = w;
        up[i] += h;
        down[i] -= h;
        const double slope =
            (recencyWeightedLoss(reviews, up).loss - recencyWeightedLoss(reviews, down).loss) /
            (2 * h);
        EXPECT_NEAR(at.gradient[i], slope, 1e-4 * std::max(1.0, std::abs(slope))) << "w" << i;
        EXPECT_NE(at.gradient[i], 0) << "w" << i;
    }
}

TEST(FsrsFit, HowManyItemsDecideWhatIsFitted)
{
    Weights current = kDefaultWeights;
    current[8] = 1.6;
    struct Case {
        std::size_t items;
        FitScope scope;
    };
    for (const Case& c :
         {Case{0, FitScope::None}, Case{7, FitScope::None}, Case{8, FitScope::FirstFour},
          Case{63, FitScope::FirstFour}, Case{64, FitScope::All}}) {
        SCOPED_TRACE(c.items);
        Histories h = pairs(c.items, kLearner, 7);
        // Reviews on one day only, and a same-day repeat, are no training items.
        h.addCard(std::vector<ReviewEvent>{{5, Grade::Again}, {5, Grade::Good}});
        h.addCard(std::vector<ReviewEvent>{{5, Grade::Good}});
        const FitReport fit = fitWeights(h, current);
        EXPECT_EQ(fit.trainingItems, c.items);
        EXPECT_EQ(fit.scope, c.scope);
        if (c.scope == FitScope::None) {
            EXPECT_FALSE(fit.kept);
            EXPECT_EQ(fit.weights, current);
        }
        if (c.scope == FitScope::FirstFour && fit.kept) {
            // Only the first stabilities move; the rest are the defaults.
            for (int i = 4; i < kWeightCount; ++i)
                EXPECT_EQ(fit.weights[i], kDefaultWeights[i]) << i;
        }
    }
}

TEST(FsrsFit, FirstStabilitiesFollowTheFirstRecalls)
{
    const FitReport fit = fitWeights(pairs(60, kLearner, 3), kDefaultWeights);
    ASSERT_EQ(fit.scope, FitScope::FirstFour);
    ASSERT_TRUE(fit.kept);
    EXPECT_LT(fit.after.logLoss, fit.before.logLoss);
    // This learner keeps a first Good and a first Again longer than the defaults say.
    EXPECT_GT(fit.weights[0], kDefaultWeights[0]);
    EXPECT_GT(fit.weights[2], kDefaultWeights[2]);
    // In order: a better first grade never leaves a shorter first stability.
    for (int g = 1; g < 4; ++g)
        EXPECT_LE(fit.weights[g - 1], fit.weights[g]) << g;
}

TEST(FsrsFit, NewerReviewsCountMore)
{
    // 40 cards first answered Good, looked at again 5 days later: the older 20 forgotten, the
    // newer 20 recalled. Weighted by recency (0.25 + 0.75·(rank/40)³), the best first
    // stability is the one whose recall after 5 days is the newer items' share of the weight.
    Histories h;
    double newer = 0, all = 0;
    for (int i = 0; i < 40; ++i) {
        const Grade second = i < 20 ? Grade::Again : Grade::Good;
        h.addCard(std::vector<ReviewEvent>{{i, Grade::Good}, {i + 5, second}});
        const double weight = 0.25 + 0.75 * std::pow((i + 1) / 40.0, 3);
        all += weight;
        newer += i < 20 ? 0 : weight;
    }
    const double recall = newer / all;
    const double decay = kDefaultWeights[20];
    const double factor = std::pow(0.9, -1 / decay) - 1;
    const double stability = factor * 5 / (std::pow(recall, -1 / decay) - 1);

    const FitReport fit = fitWeights(h);
    ASSERT_EQ(fit.scope, FitScope::FirstFour);
    EXPECT_GT(recall, 0.65); // unweighted, it would be 0.5
    EXPECT_NEAR(fit.weights[2], stability, 0.02 * stability);
}

TEST(FsrsFit, FirstStabilitiesStayInGradeOrder)
{
    // A first Again recalled every time, a first Good forgotten every time.
    Histories h;
    for (int i = 0; i < 30; ++i) {
        h.addCard(std::vector<ReviewEvent>{{i, Grade::Again}, {i + 4, Grade::Good}});
        h.addCard(std::vector<ReviewEvent>{{i, Grade::Good}, {i + 4, Grade::Again}});
    }
    const FitReport fit = fitWeights(h);
    ASSERT_EQ(fit.scope, FitScope::FirstFour);
    for (int g = 1; g < 4; ++g)
        EXPECT_LE(fit.weights[g - 1], fit.weights[g]) << g;
    // Pooled: out of order, Again and Good share one stability.
    EXPECT_DOUBLE_EQ(fit.weights[0], fit.weights[2]);
}

TEST(FsrsFit, KeptOnlyWhenItPredictsBetter)
{
    const Histories reviews = simulate(kLearner, 150, 4);
    const FitReport first = fitWeights(reviews);
    ASSERT_TRUE(first.kept);
    // Fitting again from the defaults gives the same weights: no better than those in use.
    const FitReport again = fitWeights(reviews, first.weights);
    EXPECT_EQ(again.scope, FitScope::All);
    EXPECT_FALSE(again.kept);
    EXPECT_EQ(again.weights, first.weights);
    EXPECT_DOUBLE_EQ(again.before.logLoss, first.after.logLoss);
}

TEST(FsrsFit, CancelLeavesTheCurrentWeights)
{
    const Histories reviews = simulate(kLearner, 150, 5);
    Weights current = kDefaultWeights;
    current[20] = 0.2;
    RecordingSink sink{3};
    const FitReport fit = fitWeights(reviews, current, &sink);
    EXPECT_TRUE(fit.cancelled);
    EXPECT_FALSE(fit.kept);
    EXPECT_EQ(fit.weights, current);
    EXPECT_LT(sink.steps.back(), sink.total);
}

} // namespace
} // namespace tessaro::fsrs
