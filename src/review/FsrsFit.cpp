/*
 * Fits the model's weights to a collection of review histories and measures how well given weights
 * predict them. The reviews made on a later day than the one before become training items, sorted
 * by day and weighted by recency. fitWeights first searches the four first stabilities, then, with
 * enough items, improves all the weights by gradient steps over shuffled batches, and keeps the
 * result only if evaluate finds a lower log loss. The gradients come from running the model's
 * templates on Dual numbers, while evaluate runs the same templates on plain doubles. Both replay
 * a card through walk, which decides the elapsed days.
 */
#include "review/FsrsFit.h"

#include "base/ProgressSink.h"
#include "review/FsrsModel.h"
#include "review/SeededRandom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tessaro::fsrs {

void Histories::addCard(std::span<const ReviewEvent> reviews)
{
    // All cards share one array, and m_ends holds where each one stops. Cards of 3 and 2 reviews
    // give ends 3 and 5, so card(1) starts at 3 and has length 2. A card without reviews repeats
    // the end before it. Adding a card may move the array, so spans taken from card() earlier must
    // not be used afterwards.
    m_events.insert(m_events.end(), reviews.begin(), reviews.end());
    m_ends.push_back(m_events.size());
}

std::span<const ReviewEvent> Histories::card(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return {m_events.data() + begin, m_ends[index] - begin};
}

namespace {

// A number with its derivatives by the 21 weights (forward-mode differentiation).
struct Dual {
    // The operators below each apply one rule of calculus to v and to all the derivatives in d
    // together, so a formula written for double yields its gradient when given Duals. An operator
    // that left d out would still give right values but wrong gradients.
    double v{0};
    std::array<double, kWeightCount> d{};

    Dual() = default;
    // Left implicit so that plain numbers can stand in the model's formulas; the derivatives of a
    // constant stay zero.
    Dual(double x) : v{x} {} // a constant
};

double value(const Dual& x)
{
    return x.v;
}

// x scaled: a·x + b, with a·dx.
Dual affine(const Dual& x, double a, double b)
{
    Dual r;
    r.v = a * x.v + b;
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = a * x.d[i];
    return r;
}

// A function of x with value f and slope df at x.
Dual chain(const Dual& x, double f, double df)
{
    Dual r;
    r.v = f;
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = df * x.d[i];
    return r;
}

Dual operator+(const Dual& a, const Dual& b)
{
    Dual r;
    r.v = a.v + b.v;
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] + b.d[i];
    return r;
}
Dual operator-(const Dual& a, const Dual& b)
{
    Dual r;
    r.v = a.v - b.v;
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] - b.d[i];
    return r;
}
Dual operator*(const Dual& a, const Dual& b)
{
    Dual r;
    r.v = a.v * b.v;
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}
Dual operator/(const Dual& a, const Dual& b)
{
    Dual r;
    r.v = a.v / b.v;
    const double inv = 1.0 / b.v;
    // The quotient rule, (a' − (a/b)·b') / b, using the quotient already in r.v.
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = (a.d[i] - r.v * b.d[i]) * inv;
    return r;
}
Dual operator-(const Dual& a)
{
    return affine(a, -1, 0);
}
Dual operator+(const Dual& a, double b)
{
    return affine(a, 1, b);
}
Dual operator+(double a, const Dual& b)
{
    return affine(b, 1, a);
}
Dual operator-(const Dual& a, double b)
{
    return affine(a, 1, -b);
}
Dual operator-(double a, const Dual& b)
{
    return affine(b, -1, a);
}
Dual operator*(const Dual& a, double b)
{
    return affine(a, b, 0);
}
Dual operator/(const Dual& a, double b)
{
    return affine(a, 1.0 / b, 0);
}
Dual operator/(double a, const Dual& b)
{
    const double f = a / b.v;
    // The slope of a/b by b is −a/b², which is −f/b.
    return chain(b, f, -f / b.v);
}
Dual exp(const Dual& x)
{
    const double f = std::exp(x.v);
    return chain(x, f, f);
}
// a^b for a > 0: d(a^b) = a^b · (b/a · da + ln a · db).
Dual pow(const Dual& a, const Dual& b)
{
    Dual r;
    r.v = std::pow(a.v, b.v);
    const double da = r.v * b.v / a.v;
    const double db = r.v * std::log(a.v);
    for (int i = 0; i < kWeightCount; ++i)
        r.d[i] = da * a.d[i] + db * b.d[i];
    return r;
}
Dual pow(double a, const Dual& b)
{
    const double f = std::pow(a, b.v);
    return chain(b, f, f * std::log(a));
}

// How much each weight varies between learners: the pull toward the starting weights counts
// a weight's distance in these units.
constexpr Weights kSpread{6.43, 9.66, 17.58, 27.85, 0.57, 0.28, 0.6,  0.12, 0.39, 0.18, 0.33,
                          0.3,  0.09, 0.16,  0.57,  0.25, 1.03, 0.31, 0.32, 0.14, 0.27};
// The pull's strength: over a whole pass it adds Σ ((w − w₀)/spread)² to the loss.
constexpr double kPull = 1.0;
constexpr int kEpochs = 5;
constexpr std::size_t kBatch = 512;
constexpr double kLearningRate = 0.04;
constexpr double kBeta1 = 0.9;
constexpr double kBeta2 = 0.999;
constexpr double kAdamEpsilon = 1e-8;
// Predictions are kept this far from 0 and 1, so that one surprise costs a bounded loss.
constexpr double kEdge = 1e-7;
// A fixed seed makes the shuffles, and with them the fitted weights, repeat for the same
// histories.
constexpr std::uint64_t kShuffleSeed = 0x5eed0f5c4ed01e5ULL;

// One training item: review pos of card, predicted from the reviews before it.
struct Item {
    std::uint32_t card;
    std::uint32_t pos;
    std::int32_t day;
    bool recalled;
    double weight; // recency: 0.25 for the oldest item up to 1 for the newest
};

// A card's reviews as the model sees them: the days since the latest earlier review (never
// below 0) and whether the review counts as a training item.
template <class Visit> void walk(std::span<const ReviewEvent> reviews, Visit&& visit)
{
    // Follows the rule of Scheduler::apply, so that the fit sees the days the schedule sees.
    // Reviews on days 10, 12, 11 and 15 give 0, 2, 0 and 3 elapsed days: the one dated back counts
    // as the same day, and last stays at 12. Of these the second and fourth are training items. A
    // visitor returns false to end the walk early.
    std::int32_t last = 0;
    for (std::size_t k = 0; k < reviews.size(); ++k) {
        const std::int32_t day = reviews[k].day;
        const std::int32_t t = k == 0 ? 0 : std::max(day - last, 0);
        if (!visit(k, t, k > 0 && t > 0))
            return;
        last = k == 0 ? day : std::max(last, day);
    }
}

std::vector<Item> trainingItems(const Histories& histories)
{
    std::vector<Item> items;
    for (std::size_t c = 0; c < histories.cardCount(); ++c) {
        const auto reviews = histories.card(c);
        walk(reviews, [&](std::size_t k, std::int32_t, bool training) {
            if (training)
                items.push_back({std::uint32_t(c), std::uint32_t(k), reviews[k].day,
                                 reviews[k].grade != Grade::Again, 0});
            return true;
        });
    }
    // The sort is stable so that items of the same day keep their card order and get the same
    // weights on every run.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.day < b.day; });
    // The weight depends on an item's rank, not on its date: four items get about 0.26, 0.34, 0.57
    // and 1. Without items n is 0, but the loop that divides by it does not run.
    const double n = double(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].weight = 0.25 + 0.75 * std::pow(double(i + 1) / n, 3);
    return items;
}

double crossEntropy(double p, bool recalled)
{
    p = std::clamp(p, kEdge, 1 - kEdge);
    return recalled ? -std::log(p) : -std::log(1 - p);
}

struct Bin {
    double items{0};
    double predicted{0};
    double recalled{0};
};

std::uint64_t binKey(std::int32_t elapsed, std::size_t before, std::size_t lapses)
{
    // Needs x of at least 1, since a negative logarithm has no place in an unsigned band; training
    // items have at least one elapsed day and one review before them. The small addition keeps an
    // exact power of the base from rounding into the band below. For 5 days, 3 reviews before and
    // 1 lapse, both bands are 1.
    const auto band = [](double x, double base) {
        return std::uint64_t(std::floor(std::log(x) / std::log(base) + 1e-9));
    };
    return band(elapsed, 3.62) << 48 | band(double(before), 1.89) << 32 |
           std::min<std::uint64_t>(lapses, 0xffffffffu);
}

} // namespace

Evaluation evaluate(const Histories& histories, const Weights& weights)
{
    const model::Terms<double> m = model::terms(boundedWeights(weights));
    Evaluation e;
    double loss = 0;
    std::unordered_map<std::uint64_t, Bin> bins;
    for (std::size_t c = 0; c < histories.cardCount(); ++c) {
        const auto reviews = histories.card(c);
        double s = 0, d = 0;
        std::size_t lapses = 0;
        walk(reviews, [&](std::size_t k, std::int32_t t, bool training) {
            const int g = int(reviews[k].grade);
            // The prediction is made before this review's grade touches s, d or lapses, so it
            // rests on the earlier reviews alone. Every item counts the same here, unlike in
            // training, where the recency weight applies.
            if (training) {
                const double p = model::retrievability(m, t, s);
                const bool recalled = g != 1;
                loss += crossEntropy(p, recalled);
                Bin& bin = bins[binKey(t, k, lapses)];
                bin.items += 1;
                bin.predicted += p;
                bin.recalled += recalled;
                ++e.items;
            }
            if (k == 0) {
                s = model::firstStability(m, g);
                d = model::firstDifficulty(m, g);
            } else {
                // The stability is stepped first because it needs the difficulty from before this
                // review.
                s = model::nextStability(m, s, d, t, g);
                d = model::nextDifficulty(m, d, g);
                // A first review graded Again is not counted as a lapse.
                lapses += g == 1;
            }
            return true;
        });
    }
    // Returns before the divisions by the number of items.
    if (e.items == 0)
        return e;
    e.logLoss = loss / double(e.items);
    double squares = 0;
    for (const auto& [key, bin] : bins) {
        // A bin of 4 items with predictions adding up to 3.6 and 3 recalled has a gap of 0.15 and
        // adds 4 · 0.0225 = 0.09; if it were the only bin, the result would be 0.15.
        const double gap = (bin.predicted - bin.recalled) / bin.items;
        squares += bin.items * gap * gap;
    }
    e.rmseBins = std::sqrt(squares / double(e.items));
    return e;
}

namespace {

// The first stabilities from the recall after each first review: for each first grade, the
// stability that minimises the weighted log loss of the second reviews (those on a later day
// right after the first) plus the pull toward its default. Grades without such reviews take
// their defaults scaled as the fitted ones are; then the four are put in order (a better first
// grade never leaves a lower stability) by pooling neighbours, each counted by its reviews.
void fitFirstStabilities(const Histories& histories, const std::vector<Item>& items, Weights& w)
{
    struct Observation {
        double t;
        bool recalled;
        double weight;
    };
    std::vector<Observation> byGrade[5];
    for (const Item& item : items) {
        // Only an item at position 1 depends on the first stability alone. Being a training item,
        // it lies at least a day after the first review, so t below is positive.
        if (item.pos != 1)
            continue;
        const auto reviews = histories.card(item.card);
        byGrade[int(reviews[0].grade)].push_back(
            {double(reviews[1].day - reviews[0].day), item.recalled, item.weight});
    }
    const model::Terms<double> m = model::terms(kDefaultWeights);
    double fitted[5] = {};
    double counts[5] = {};
    double logRatio = 0, ratioWeight = 0;
    for (int g = 1; g <= 4; ++g) {
        const std::vector<Observation>& obs = byGrade[g];
        if (obs.empty())
            continue;
        const double start = kDefaultWeights[g - 1];
        const auto cost = [&](double logS) {
            const double s = std::exp(logS);
            double total = 0;
            for (const Observation& o : obs)
                total += o.weight * crossEntropy(model::retrievability(m, o.t, s), o.recalled);
            const double pull = (s - start) / kSpread[g - 1];
            return total + kPull * pull * pull;
        };
        // Golden-section search over the logarithm of the stability.
        double lo = std::log(model::kMinFirstStability), hi = std::log(kWeightBounds[g - 1].high);
        const double ratio = (std::sqrt(5.0) - 1) / 2;
        double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
        double fa = cost(a), fb = cost(b);
        // The minimum is taken to lie in a single valley between lo and hi. The side beyond the
        // worse inner point is dropped, and by the golden ratio the better point falls where the
        // next one is needed, so a round costs one new evaluation. That point and its cost must be
        // handed over before the other is computed. Each round leaves about 62 % of the range.
        for (int i = 0; i < 80; ++i) {
            if (fa < fb) {
                hi = b;
                b = a;
                fb = fa;
                a = hi - ratio * (hi - lo);
                fa = cost(a);
            } else {
                lo = a;
                a = b;
                fa = fb;
                b = lo + ratio * (hi - lo);
                fb = cost(b);
            }
        }
        fitted[g] = std::exp((lo + hi) / 2);
        counts[g] = double(obs.size());
        // Averages the logarithms of fitted over default, counted by reviews. If only Good was
        // fitted, at twice its default, the average is ln 2 and the other three defaults are
        // doubled below.
        logRatio += counts[g] * std::log(fitted[g] / start);
        ratioWeight += counts[g];
    }
    if (ratioWeight == 0)
        return;
    for (int g = 1; g <= 4; ++g)
        if (counts[g] == 0)
            fitted[g] = kDefaultWeights[g - 1] * std::exp(logRatio / ratioWeight);

    // Pool adjacent grades that are out of order into their weighted mean.
    struct Block {
        double sum, weight;
        int grades;
    };
    std::vector<Block> blocks;
    for (int g = 1; g <= 4; ++g) {
        // The small addition gives a grade without reviews a weight to divide by, yet so little
        // that it yields to a fitted neighbour when the two are pooled.
        const double weight = counts[g] + 1e-3;
        blocks.push_back({fitted[g] * weight, weight, 1});
        // Repeats because a merged block can in turn fall below the one before it. Hard at 5 from
        // 100 reviews and Good at 3 from 300 pool to about 3.5 for both; if Again stands above
        // 3.5, it joins them too.
        while (blocks.size() > 1) {
            const Block& top = blocks.back();
            const Block& below = blocks[blocks.size() - 2];
            if (below.sum / below.weight <= top.sum / top.weight)
                break;
            // Built as a value before the pop, since top refers to the block being removed.
            const Block merged{below.sum + top.sum, below.weight + top.weight,
                               below.grades + top.grades};
            blocks.pop_back();
            blocks.back() = merged;
        }
    }
    // Runs on across the blocks, so each grade gets the mean of its own block. The first four
    // weights have equal bounds, so the clamp cannot undo their order.
    int g = 0;
    for (const Block& block : blocks)
        for (int i = 0; i < block.grades; ++i, ++g)
            w[g] =
                std::clamp(block.sum / block.weight, kWeightBounds[g].low, kWeightBounds[g].high);
}

// Adds to gradient the derivative of the weighted log loss of the batch's items, and returns
// that loss; the items of one card are predicted in one replay of its reviews.
double addLossGradient(const Histories& histories, const std::vector<Item>& items,
                       std::vector<std::size_t>& batch, const Weights& w, Weights& gradient)
{
    std::array<Dual, kWeightCount> vars;
    for (int i = 0; i < kWeightCount; ++i) {
        vars[i] = Dual(w[i]);
        // Each weight's derivative by itself is 1 and by the others 0; from these seeds the
        // gradient grows through the formulas.
        vars[i].d[i] = 1;
    }
    const model::Terms<Dual> m = model::terms(vars);
    double loss = 0;
    // Brings a card's items together and in the order of its reviews, which the single replay
    // below relies on. The caller's batch is left reordered.
    std::sort(batch.begin(), batch.end(), [&](std::size_t a, std::size_t b) {
        return items[a].card != items[b].card ? items[a].card < items[b].card
                                              : items[a].pos < items[b].pos;
    });
    for (std::size_t first = 0; first < batch.size();) {
        const std::uint32_t card = items[batch[first]].card;
        std::size_t end = first;
        while (end < batch.size() && items[batch[end]].card == card)
            ++end;
        const auto reviews = histories.card(card);
        const std::uint32_t lastPos = items[batch[end - 1]].pos;
        std::size_t next = first;
        Dual s, d;
        walk(reviews, [&](std::size_t k, std::int32_t t, bool) {
            while (next < end && items[batch[next]].pos == k) {
                const Item& item = items[batch[next]];
                const Dual p = model::retrievability(m, t, s);
                loss += item.weight * crossEntropy(p.v, item.recalled);
                // Beyond the edges crossEntropy clamps p and is flat, so such an item adds its
                // loss but no gradient; this also keeps the slope's divisions finite.
                if (p.v > kEdge && p.v < 1 - kEdge) {
                    // d/dp of −(y ln p + (1 − y) ln(1 − p)).
                    const double slope = item.weight * (item.recalled ? -1 / p.v : 1 / (1 - p.v));
                    for (int i = 0; i < kWeightCount; ++i)
                        gradient[i] += slope * p.d[i];
                }
                ++next;
            }
            // Reviews from the last wanted item on cannot change a prediction of this batch, so
            // the replay stops before applying its grade.
            if (k == lastPos)
                return false;
            const int g = int(reviews[k].grade);
            if (k == 0) {
                s = model::firstStability(m, g);
                d = model::firstDifficulty(m, g);
            } else {
                // The next stability has to be computed from the old difficulty, before d is
                // replaced.
                const Dual nextS = model::nextStability(m, s, d, t, g);
                d = model::nextDifficulty(m, d, g);
                s = nextS;
            }
            return true;
        });
        first = end;
    }
    return loss;
}

} // namespace

LossGradient recencyWeightedLoss(const Histories& histories, const Weights& weights)
{
    const std::vector<Item> items = trainingItems(histories);
    std::vector<std::size_t> all(items.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    LossGradient out;
    // The loss is a sum over the items, not a mean, and does not include the pull that fitWeights
    // adds to its gradient.
    out.loss = addLossGradient(histories, items, all, boundedWeights(weights), out.gradient);
    return out;
}

FitReport fitWeights(const Histories& histories, const Weights& current, ProgressSink* progress)
{
    FitReport report;
    report.weights = boundedWeights(current);
    const std::vector<Item> items = trainingItems(histories);
    report.trainingItems = items.size();
    report.scope = items.size() >= kFitAllFrom         ? FitScope::All
                   : items.size() >= kFitFirstFourFrom ? FitScope::FirstFour
                                                       : FitScope::None;
    // Rounds up, so a last, smaller batch counts: 1,300 items make 3 batches, the last of 276, and
    // five epochs take 15 steps.
    const std::size_t batches = (items.size() + kBatch - 1) / kBatch;
    const std::size_t steps = report.scope == FitScope::All ? kEpochs * batches : 0;
    // The three further steps are the evaluation before, the fit of the first stabilities and the
    // evaluation after. A new stage that advances the job must be added to this total.
    JobProgress job(progress, qint64(steps) + 3);

    report.before = evaluate(histories, report.weights);
    report.after = report.before;
    if (report.scope == FitScope::None) {
        job.at(job.total());
        report.cancelled = job.stopped();
        return report;
    }
    if (!job.advance()) {
        report.cancelled = true;
        return report;
    }

    // The fit starts from the defaults, not from the current weights; those serve as the measure
    // to beat and as the result when the fit is cancelled or not better.
    Weights w = kDefaultWeights;
    fitFirstStabilities(histories, items, w);
    if (!job.advance()) {
        report.cancelled = true;
        return report;
    }

    if (report.scope == FitScope::All) {
        // The pull goes toward this point, so toward the first stabilities just fitted and the
        // defaults for the rest.
        const Weights start = w;
        Weights moment{}, square{};
        std::vector<std::size_t> order(items.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        SeededRandom random{kShuffleSeed};
        std::vector<std::size_t> batch;
        std::size_t step = 0;
        for (int epoch = 0; epoch < kEpochs; ++epoch) {
            // Shuffles in place, drawing for each position from the last down one of those not yet
            // settled. Each epoch goes on from the order the last one left.
            for (std::size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[random.below(i)]);
            for (std::size_t from = 0; from < order.size(); from += kBatch) {
                const std::size_t to = std::min(from + kBatch, order.size());
                batch.assign(order.begin() + std::ptrdiff_t(from),
                             order.begin() + std::ptrdiff_t(to));
                Weights gradient{};
                addLossGradient(histories, items, batch, w, gradient);
                // This batch's share of the pull.
                const double share = kPull * double(to - from) / double(items.size());
                for (int i = 0; i < kWeightCount; ++i)
                    gradient[i] += share * 2 * (w[i] - start[i]) / (kSpread[i] * kSpread[i]);

                // The rate follows half a cosine wave, from 0.04 at the first step through 0.02
                // halfway to nearly 0 at the last.
                const double rate = kLearningRate * 0.5 *
                                    (1 + std::cos(std::numbers::pi * double(step) / double(steps)));
                // Counted up before the corrections, which would be 0 at step 0 and divide by
                // zero. At the first step they are 0.1 and 0.001 and cancel the factors on the
                // fresh averages, so a weight moves by about the full rate, whatever the size of
                // its gradient.
                ++step;
                const double fix1 = 1 - std::pow(kBeta1, double(step));
                const double fix2 = 1 - std::pow(kBeta2, double(step));
                for (int i = 0; i < kWeightCount; ++i) {
                    moment[i] = kBeta1 * moment[i] + (1 - kBeta1) * gradient[i];
                    square[i] = kBeta2 * square[i] + (1 - kBeta2) * gradient[i] * gradient[i];
                    w[i] -=
                        rate * (moment[i] / fix1) / (std::sqrt(square[i] / fix2) + kAdamEpsilon);
                    // Clamped at every step, because the next batch builds its model terms
                    // directly from w.
                    w[i] = std::clamp(w[i], kWeightBounds[i].low, kWeightBounds[i].high);
                }
                if (!job.advance()) {
                    report.cancelled = true;
                    return report;
                }
            }
        }
    }

    report.after = evaluate(histories, w);
    // Compared on the unweighted log loss, and strictly: a tie or a NaN keeps the current weights.
    // The after figures describe the fitted weights even when these are not kept.
    report.kept = report.after.logLoss < report.before.logLoss;
    if (report.kept)
        report.weights = w;
    // The answer is ignored: a stop asked for at this point no longer discards the finished fit.
    job.advance();
    return report;
}

} // namespace tessaro::fsrs
