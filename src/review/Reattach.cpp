/*
 * Pairs cards with histories in three passes that share two arrays: given, the history index of
 * each card, and taken, the histories already used. Each pass sorts small lists of (value, index),
 * walks them side by side for values found in both, and writes the pairs it settles into both
 * arrays. The later passes leave out whatever is already set there, so the order of the calls in
 * reattach decides which rule wins. The inputs themselves are never reordered.
 */
#include "review/Reattach.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tessaro {
namespace {

using Index = std::int64_t;

// Pairs of (value, index) sorted by value, then by the order given by the index's rank.
template <typename Value> using Keyed = std::vector<std::pair<Value, Index>>;

// Walks two sorted lists group by group: fn(cards of one value, histories of the same value).
template <typename Value, typename Fn>
void forEachCommonGroup(const Keyed<Value>& cards, const Keyed<Value>& histories, Fn fn)
{
    // Both lists must be sorted ascending by value: the side with the smaller value moves on, so a
    // value found in one list alone is passed over without a call.
    std::size_t c = 0, h = 0;
    while (c < cards.size() && h < histories.size()) {
        if (cards[c].first < histories[h].first) {
            ++c;
        } else if (histories[h].first < cards[c].first) {
            ++h;
        } else {
            // Finds the end of the run of equal values on each side. The ranges [c, ce) and [h,
            // he) hold at least one element each, so fn may read the first of both.
            const Value v = cards[c].first;
            std::size_t ce = c, he = h;
            while (ce < cards.size() && cards[ce].first == v)
                ++ce;
            while (he < histories.size() && histories[he].first == v)
                ++he;
            fn(c, ce, h, he);
            c = ce;
            h = he;
        }
    }
}

// 1. Both halves: the n-th identical Q/A takes the n-th history of its key.
void matchBothHalves(const std::vector<CurrentCard>& cards,
                     const std::vector<CardHistory>& histories, std::vector<Index>& given,
                     std::vector<bool>& taken)
{
    Keyed<CardKey> c, h;
    c.reserve(cards.size());
    h.reserve(histories.size());
    for (std::size_t i = 0; i < cards.size(); ++i)
        c.emplace_back(cards[i].key, Index(i));
    for (std::size_t i = 0; i < histories.size(); ++i)
        h.emplace_back(histories[i].key, Index(i));
    // Ties go by record number, not input order, since the n-th card takes the n-th history: cards
    // at records 9 and 5 are put as 5, 9 and take the histories last seen at 4 and 8.
    std::sort(c.begin(), c.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : cards[a.second].record < cards[b.second].record;
    });
    std::sort(h.begin(), h.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : histories[a.second].lastRecord < histories[b.second].lastRecord;
    });
    forEachCommonGroup(c, h, [&](std::size_t cb, std::size_t ce, std::size_t hb, std::size_t he) {
        // Ends with the shorter run: of three identical cards with two histories, the third keeps
        // kNoHistory and goes on to the next pass.
        for (std::size_t k = 0; cb + k < ce && hb + k < he; ++k) {
            given[c[cb + k].second] = h[hb + k].second;
            taken[h[hb + k].second] = true;
        }
    });
}

// 2. One half, where that half is shared by one unmatched Q/A and one unmatched history.
void matchOneHalf(const std::vector<CurrentCard>& cards, const std::vector<CardHistory>& histories,
                  std::vector<Index>& given, std::vector<bool>& taken)
{
    std::vector<std::pair<Index, Index>> candidates; // (card, history)
    // Both rounds only gather candidates and write nothing to given or taken, so the question
    // round cannot win over the answer round by coming first.
    for (const bool byQuestion : {true, false}) {
        Keyed<std::uint64_t> c, h;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (given[i] == kNoHistory)
                c.emplace_back(byQuestion ? cards[i].key.question : cards[i].key.answer, Index(i));
        }
        for (std::size_t i = 0; i < histories.size(); ++i) {
            if (!taken[i])
                h.emplace_back(byQuestion ? histories[i].key.question : histories[i].key.answer,
                               Index(i));
        }
        std::sort(c.begin(), c.end());
        std::sort(h.begin(), h.end());
        forEachCommonGroup(c, h,
                           [&](std::size_t cb, std::size_t ce, std::size_t hb, std::size_t he) {
                               if (ce - cb == 1 && he - hb == 1)
                                   candidates.emplace_back(c[cb].second, h[hb].second);
                           });
    }
    // A Q/A or a history named by two different candidates is ambiguous: neither pairing
    // is taken.
    std::vector<int> perCard(cards.size(), 0), perHistory(histories.size(), 0);
    for (const auto& [card, history] : candidates) {
        ++perCard[card];
        ++perHistory[history];
    }
    // Card 0 named with history 2 by its question and history 5 by its answer has perCard[0] == 2,
    // so both pairs are dropped. The two rounds cannot name the same pair: equal in both halves,
    // it would have been settled by matchBothHalves.
    for (const auto& [card, history] : candidates) {
        if (perCard[card] == 1 && perHistory[history] == 1) {
            given[card] = history;
            taken[history] = true;
        }
    }
}

// 3. The same record number in a file of the same length, where one history names it.
void matchSameRecord(const std::vector<CurrentCard>& cards,
                     const std::vector<CardHistory>& histories, qint64 recordCount,
                     std::vector<Index>& given, std::vector<bool>& taken)
{
    Keyed<qint64> c, h;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (given[i] == kNoHistory)
            c.emplace_back(cards[i].record, Index(i));
    }
    for (std::size_t i = 0; i < histories.size(); ++i) {
        // A record number points at the same place only while the file keeps its length, so
        // histories with another count do not even compete for the record.
        if (!taken[i] && histories[i].recordCount == recordCount)
            h.emplace_back(histories[i].lastRecord, Index(i));
    }
    std::sort(c.begin(), c.end());
    std::sort(h.begin(), h.end());
    forEachCommonGroup(c, h, [&](std::size_t cb, std::size_t ce, std::size_t hb, std::size_t he) {
        if (ce - cb == 1 && he - hb == 1) {
            given[c[cb].second] = h[hb].second;
            taken[h[hb].second] = true;
        }
    });
}

} // namespace

std::vector<std::int64_t> reattach(const std::vector<CurrentCard>& cards,
                                   const std::vector<CardHistory>& histories, qint64 recordCount)
{
    // given is indexed like cards and taken like histories; each pass must update both, or a later
    // one could hand out a history twice.
    std::vector<Index> given(cards.size(), kNoHistory);
    std::vector<bool> taken(histories.size(), false);
    matchBothHalves(cards, histories, given, taken);
    matchOneHalf(cards, histories, given, taken);
    matchSameRecord(cards, histories, recordCount, given, taken);
    return given;
}

} // namespace tessaro
