#pragma once

// Fitting the memory model's weights to one learner's reviews.
//
// A training item is a review whose card had an earlier review on an earlier day: the model
// predicts its recall from the card's reviews before it, and a Hard, Good or Easy counts as
// recalled. From kFitFirstFourFrom items the first four weights (the first stabilities) are
// fitted to the recall after each first review; from kFitAllFrom items all 21 are then trained
// from there: 5 passes over the items in shuffled batches of 512, Adam with a learning rate of
// 0.04 falling along a cosine, on the recency-weighted log loss plus a pull toward the
// starting weights scaled by how much each weight varies between learners, every weight kept
// in its bounds. The derivatives are carried through the model's formulas with the values
// (forward mode), so no learning library is needed. Everything is repeatable: the batches
// are shuffled by a generator with a fixed seed.
//
// The fit runs as a long job (ProgressSink); the caller keeps the weights it returns, which
// are the fitted ones only when they predict the learner's own reviews with a lower log loss
// than the weights in use.

#include "review/Fsrs.h"

#include <cstddef>
#include <span>
#include <vector>

namespace tessaro {
class ProgressSink;
}

namespace tessaro::fsrs {

// The reviews of many cards, each card's in the order they were made, in one array.
class Histories
{
public:
    void addCard(std::span<const ReviewEvent> reviews);
    std::size_t cardCount() const { return m_ends.size(); }
    std::span<const ReviewEvent> card(std::size_t index) const;
    std::size_t reviewCount() const { return m_events.size(); }

private:
    std::vector<ReviewEvent> m_events;
    std::vector<std::size_t> m_ends;
};

inline constexpr std::size_t kFitFirstFourFrom = 8;
inline constexpr std::size_t kFitAllFrom = 64;

// How well weights predict the training items of some histories.
struct Evaluation {
    std::size_t items{0};
    // The mean binary cross-entropy of the predicted recall (0 without items).
    double logLoss{0};
    // The root mean square of predicted minus observed recall over bins of similar items,
    // each bin counted by its items. A bin holds the items with the same number of lapses
    // before them, in the same band of elapsed days (bands growing by a factor of 3.62: 1–3,
    // 4–13, 14–47, ... days) and of reviews before them (bands growing by a factor of 1.89:
    // 1, 2–3, 4–6, 7–12, ...), after the grouping of the model's public benchmark.
    double rmseBins{0};
};

Evaluation evaluate(const Histories& histories, const Weights& weights);

// What the fit descends, without the pull: the sum over the training items of their recency
// weight (0.25 for the oldest item up to 1 for the newest, rising with the cube of the item's
// rank by day) times their log loss, and its derivatives by the weights.
struct LossGradient {
    double loss{0};
    Weights gradient{};
};
LossGradient recencyWeightedLoss(const Histories& histories, const Weights& weights);

enum class FitScope {
    None,      // fewer than kFitFirstFourFrom training items: nothing fitted
    FirstFour, // w0–w3 fitted, the others the defaults
    All,
};

struct FitReport {
    // The weights to use from now on: the fitted ones when kept, else the current ones.
    Weights weights{kDefaultWeights};
    FitScope scope{FitScope::None};
    bool kept{false};
    bool cancelled{false};
    std::size_t trainingItems{0};
    Evaluation before; // of the current weights
    Evaluation after;  // of the fitted weights (the current ones when nothing was fitted)
};

// Fits weights to the histories, starting from the defaults. current: the weights in use,
// which the fit must beat. Cancelling through progress leaves the current weights.
FitReport fitWeights(const Histories& histories, const Weights& current = kDefaultWeights,
                     ProgressSink* progress = nullptr);

} // namespace tessaro::fsrs
