#pragma once

// Which review history each Q/A of the question file gets when a database is opened.
//
// A history is what the review log knows of one card: its key, and the record number and the
// file's record count of its last line. The question file may have been changed since by a
// copy of the program that wrote no log (inserts, deletes, edits), so each Q/A is matched in
// this order, each step only among what the steps before left unmatched:
//   1. both hashes equal; among several identical Q/As the n-th (in record order) takes the
//      n-th history of that key (in the order of their last record numbers);
//   2. one half equal, where exactly one Q/A and exactly one history share that half (a Q/A
//      whose question points at one history and whose answer at another gets neither, as does
//      a history two Q/As point at);
//   3. the same record number, when the file's record count is the one the history last saw
//      and no other history names that record.
// Whatever the rule cannot tell stays unmatched: no Q/A is given another's history by a guess.
// Unmatched histories are no loss; they stay in the log and an older backup restored later
// finds them again.

#include "review/CardKey.h"

#include <cstdint>
#include <vector>

namespace tessaro {

struct CurrentCard {
    qint64 record{0};
    CardKey key;
};

struct CardHistory {
    CardKey key;
    qint64 lastRecord{0};  // the record number at the history's last line
    qint64 recordCount{0}; // the file's whole records (topic records included) then
};

constexpr std::int64_t kNoHistory = -1;

// For each card (any order), the index of the history it gets, or kNoHistory; no history is
// given twice. recordCount is the file's whole records now (topic records included).
std::vector<std::int64_t> reattach(const std::vector<CurrentCard>& cards,
                                   const std::vector<CardHistory>& histories, qint64 recordCount);

} // namespace tessaro
