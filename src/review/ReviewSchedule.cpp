#include "review/ReviewSchedule.h"

#include "base/ProgressSink.h"
#include "db/DatabaseFolder.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "review/Reattach.h"
#include "review/SeededRandom.h"

#include <QFileInfo>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace tessaro {

// What the schedule keeps of one reviewed Q/A.
// What the schedule keeps of one reviewed Q/A: its fsrs::CardSchedule with the day of its
// first review in what would be that struct's padding (48 bytes, not 56).
struct ReviewSchedule::Card {
    fsrs::MemoryState memory; // meaningful once reviews > 0
    std::int32_t lastDay{0};  // the day of the last review
    std::int32_t interval{0}; // days from the last review to the next
    std::uint32_t reviews{0}; // 0: new again (its first answer was taken back)
    std::int32_t firstDay{0}; // the day of its first review
    CardKey key;              // the key its history's last line carries

    Card() = default;
    explicit Card(const CardKey& k) : key{k} {}
    std::int32_t dueDay() const { return lastDay + interval; }
    fsrs::CardSchedule schedule() const
    {
        fsrs::CardSchedule s;
        s.memory = memory;
        s.lastDay = lastDay;
        s.interval = interval;
        s.reviews = reviews;
        return s;
    }
    // Adds a review: the scheduler's apply on this card's schedule.
    void apply(const fsrs::Scheduler& scheduler, std::int32_t day, fsrs::Grade grade,
               std::uint64_t seed)
    {
        fsrs::CardSchedule s = schedule();
        scheduler.apply(s, day, grade, seed);
        memory = s.memory;
        lastDay = s.lastDay;
        interval = s.interval;
        reviews = s.reviews;
    }
};

// The answers of this run, so that one can be taken back exactly.
struct ReviewSchedule::Session {
    struct Entry {
        std::uint64_t id{0};
        std::uint32_t card{0};
        Card before; // the card before this answer
        CardKey key; // the key the answer was given under
        std::int32_t day{0};
        fsrs::Grade grade{fsrs::Grade::Good};
        bool logged{false};
        bool undone{false};
        // What it added to the kept tally, when the tally was fresh after it.
        bool due{false};
        double recall{-1};
    };
    std::vector<Entry> entries;
    std::uint64_t localIds{0};
};

std::uint64_t seedKeyOf(const CardKey& key)
{
    return fsrs::SeededRandom::mix(key.question ^ fsrs::SeededRandom::mix(key.answer));
}

QDate dateOfDay(std::int64_t day)
{
    return QDate(1970, 1, 1).addDays(day);
}

int recallBin(double predicted)
{
    if (!(predicted > 0))
        return 0;
    return std::min(int(predicted * kRecallBins), kRecallBins - 1);
}

std::unique_ptr<ReviewTally> DayTally::fresh() const
{
    return std::make_unique<DayTally>();
}

void DayTally::review(const TalliedReview& review)
{
    count(review, 1);
}

void DayTally::remove(const TalliedReview& review)
{
    count(review, -1);
}

void DayTally::count(const TalliedReview& review, int sign)
{
    Day& day = at(review.day);
    day.reviews += sign;
    if (!review.due)
        return;
    const bool yes = review.grade != fsrs::Grade::Again;
    day.due += sign;
    day.yes += yes ? sign : 0;
    Bin& bin = day.bins[std::size_t(recallBin(review.retrievability))];
    bin.count += sign;
    bin.yes += yes ? sign : 0;
    bin.predictedSum += sign * review.retrievability;
}

void DayTally::add(const ReviewTally& other, int sign)
{
    const auto& o = static_cast<const DayTally&>(other);
    o.forEachDay([&](std::int32_t d, const Day& theirs) {
        Day& day = at(d);
        day.reviews += sign * theirs.reviews;
        day.due += sign * theirs.due;
        day.yes += sign * theirs.yes;
        for (std::size_t i = 0; i < day.bins.size(); ++i) {
            day.bins[i].count += sign * theirs.bins[i].count;
            day.bins[i].yes += sign * theirs.bins[i].yes;
            day.bins[i].predictedSum += sign * theirs.bins[i].predictedSum;
        }
    });
}

void DayTally::clear()
{
    m_first = 0;
    std::vector<Day>().swap(m_days);
    m_far.clear();
}

DayTally::Day& DayTally::at(std::int32_t day)
{
    if (m_days.empty())
        m_first = day;
    const std::int64_t i = std::int64_t(day) - m_first;
    if (i >= 0 && i < std::int64_t(m_days.size()))
        return m_days[std::size_t(i)];
    std::int64_t from = std::min<std::int64_t>(i, 0);
    const std::int64_t to = std::max<std::int64_t>(i + 1, std::int64_t(m_days.size()));
    if (to - from > kTableDays)
        return m_far[day];
    // Days before the first come one by one when a log runs back in time: room for as many
    // again, so that the table is not moved for each (no far day may fall inside it).
    if (from < 0 && m_far.empty())
        from = std::max(std::min(from, -std::int64_t(m_days.size())), to - kTableDays);
    if (from < 0)
        m_days.insert(m_days.begin(), std::size_t(-from), Day{});
    else
        m_days.resize(std::size_t(to));
    m_first = std::int32_t(m_first + from);
    return m_days[std::size_t(std::int64_t(day) - m_first)];
}

void DayTally::forEachDay(const std::function<void(std::int32_t, const Day&)>& visit) const
{
    auto far = m_far.begin();
    for (; far != m_far.end() && far->first < m_first; ++far)
        visit(far->first, far->second);
    for (std::size_t i = 0; i < m_days.size(); ++i)
        visit(std::int32_t(m_first + std::int64_t(i)), m_days[i]);
    for (; far != m_far.end(); ++far)
        visit(far->first, far->second);
}

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// 32 bits of a key, to tell keys apart in a table a quarter the size of theirs: two keys of
// one fingerprint only make the kept tally give way to a pass.
std::uint32_t keyPrint(const CardKey& key)
{
    return std::uint32_t(seedKeyOf(key) >> 32);
}

bool holds(const std::vector<std::uint32_t>& sorted, std::uint32_t print)
{
    return std::binary_search(sorted.begin(), sorted.end(), print);
}

// The local offset of a run of nearby instants asked once: offsets change only at whole
// quarters of an hour (UTC), and a log's reviews come mostly in time order.
class OffsetCache : public Clock
{
public:
    explicit OffsetCache(const Clock& clock) : m_clock{clock} {}
    std::int64_t nowUtcMs() const override { return m_clock.nowUtcMs(); }
    int localOffsetSeconds(std::int64_t utcMs) const override
    {
        const std::int64_t q = utcMs >= 0 ? utcMs / kQuarter : (utcMs + 1) / kQuarter - 1;
        if (q != m_quarter) {
            m_quarter = q;
            m_offset = m_clock.localOffsetSeconds(utcMs);
        }
        return m_offset;
    }

private:
    static constexpr std::int64_t kQuarter = std::int64_t{15} * 60 * 1000;
    const Clock& m_clock;
    mutable std::int64_t m_quarter{std::numeric_limits<std::int64_t>::min()};
    mutable int m_offset{0};
};

// Memory for the fold's large tables: each review lands at a random place in them, and with
// pages of 4 KiB nearly every one of those would also miss the processor's page cache, so
// large blocks ask the kernel for huge pages.
template <typename T> struct HugePages {
    using value_type = T;
    static constexpr std::size_t kLarge = std::size_t{4} << 20;
    static constexpr std::size_t kHuge = std::size_t{2} << 20;

    HugePages() = default;
    template <typename U> HugePages(const HugePages<U>&) {}

    static std::size_t mapped(std::size_t n) { return (n * sizeof(T) + kHuge - 1) / kHuge * kHuge; }

    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) < kLarge)
            return std::allocator<T>{}.allocate(n);
        void* p =
            mmap(nullptr, mapped(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, mapped(n), MADV_HUGEPAGE); // a hint: without it the pages are small
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n * sizeof(T) < kLarge)
            std::allocator<T>{}.deallocate(p, n);
        else
            munmap(p, mapped(n));
    }
    template <typename U> friend bool operator==(const HugePages&, const HugePages<U>&)
    {
        return true;
    }
};

template <typename T> using HugeVector = std::vector<T, HugePages<T>>;

// Asks for the cache line at p without waiting for it.
inline void fetchAhead(const void* p)
{
#if defined(__x86_64__) && defined(__GNUC__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// Hands what other threads freed back to the system: the allocator keeps it in pools of
// theirs, where it would add to the peak of what follows.
void giveBackFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Empties a vector and gives its memory back (assigning {} would keep it).
template <typename Vector> void release(Vector& v)
{
    Vector().swap(v);
}

std::int32_t clampDay(std::int64_t day)
{
    return std::int32_t(std::clamp<std::int64_t>(day, INT32_MIN / 2, INT32_MAX / 2));
}

fsrs::Parameters parametersOf(const ReviewSettings& settings)
{
    fsrs::Parameters p;
    p.desiredRetention = settings.desiredRetention;
    if (settings.weights.size() == std::size_t(fsrs::kWeightCount))
        std::copy(settings.weights.begin(), settings.weights.end(), p.weights.begin());
    return p;
}

// A job's part of the bar: work that reports (done, total) of its own moves the job's count
// over span units from `from`.
class ScaledPart : public ProgressSink
{
public:
    ScaledPart(JobProgress& job, qint64 from, qint64 span) : m_job{job}, m_from{from}, m_span{span}
    {
    }
    bool step(qint64 done, qint64 total) override
    {
        const double share = total > 0 ? double(std::clamp(done, qint64{0}, total)) / total : 1;
        return m_job.at(m_from + qint64(share * double(m_span)));
    }
    bool cancelled() const override { return m_job.stopped(); }

private:
    JobProgress& m_job;
    qint64 m_from;
    qint64 m_span;
};

} // namespace

// ---- Folding the log into histories ----

// Reads a log into one history per card: each review goes to its key's history (following
// aliases written after it); several Q/As with the same texts keep histories of their own,
// told apart by the record number their reviews name.
class ReviewSchedule::Fold
{
public:
    // A history is its card as the schedule keeps it (cards), the time of its latest line
    // (lastTimes, for the passes only) and where its last line left it (places), in tables of
    // their own so that the cards become the schedule's without a copy and the rest goes as
    // soon as it is done with. A place's numbers are 32 bits; the wider ones only a damaged
    // line can give are kept exactly beside (see lastRecord()).
    struct Place {
        std::uint32_t lastRecord{0};
        std::uint32_t recordCount{0};
        std::uint32_t nextSameKey{kNone}; // the key's history before this one
    };
    // One review as a history takes it, for the fit.
    struct Applied {
        std::uint32_t history;
        fsrs::ReviewEvent event;
        // Filled for a listing only.
        std::int64_t time{0};
        fsrs::CardSchedule after;
        double retrievability{-1}; // -1: the first review
    };

    Fold(const Clock& clock, FileIo& io, const QString& path)
        : m_clock{clock}, m_days{clock}, m_io{io}, m_path{path}
    {
    }

    std::vector<Card> cards;            // by history
    HugeVector<std::int64_t> lastTimes; // by history, until the passes end
    HugeVector<Place> places;           // by history, until dropPlaces()
    ReviewSettings settings;
    qint64 notUnderstood{0};
    // Filled when set: every review a history took, in the order taken.
    std::vector<Applied>* applied{nullptr};
    bool listing{false};
    // Set: each review a history takes is handed to it as it is placed, and nothing is kept
    // of it; the other folds count into tallies of their own, added in when they join.
    ReviewTally* tally{nullptr};
    // Set with tally: the histories are not wanted, only the tally.
    bool tallyOnly{false};
    // The time of the latest review placed (of every fold once joined).
    std::int64_t latestTime{std::numeric_limits<std::int64_t>::min()};

    // Room for about this many histories, so that the table does not move while it fills.
    void expect(qint64 cards)
    {
        m_expected = std::max<qint64>(cards, 0);
        const std::size_t n = std::size_t(m_expected) * 9 / 8 + 1024;
        this->cards.reserve(n);
        lastTimes.reserve(n);
        places.reserve(n);
    }

    // Placing the reviews is spread over this many folds, one a thread, when no review is
    // recorded for a listing: each key's reviews go to one of them (in the log's order), and
    // their histories are joined after.
    void spread(std::size_t folds) { m_folds = std::max<std::size_t>(folds, 1); }

    std::uint32_t historyCount() const
    {
        std::size_t n = cards.size();
        for (const std::vector<Card>& parked : m_parked)
            n += parked.size();
        return std::uint32_t(n);
    }

    // Replaced by a replay in time order.
    bool dead(std::uint32_t history) const { return history < m_dead.size() && m_dead[history]; }

    // Pass 1: undos, aliases, settings. Nothing when the reviews are to be read next; else how
    // the work ends here (a log that is not there: done, with no reviews).
    // A long log is read in up to four pieces at once, each into a FirstPass of its own,
    // joined in the log's order; this thread reads the first piece and reports the progress.
    std::optional<WorkResult> readFirstPass(JobProgress& job, qint64 logUnits)
    {
        const qint64 size = std::max<qint64>(QFileInfo(m_path).size(), 0);
        const std::size_t n =
            size >= kSpreadFirstPass ? std::clamp(std::thread::hardware_concurrency(), 1u, 4u) : 1;
        std::vector<FirstPass> firsts(n);
        std::vector<LogReadResult> results(n);
        std::vector<std::exception_ptr> threw(n);
        StopFlag stop;
        ScaledPart part(job, job.done(), logUnits / 2);
        auto read = [&](std::size_t i, ProgressSink* sink) {
            LogReadOptions options{UndoLines | AliasLines | SettingsLines | OtherLines, sink};
            options.from = size * qint64(i) / qint64(n);
            options.to = i + 1 < n ? size * qint64(i + 1) / qint64(n) : -1;
            try {
                results[i] = readReviewLog(m_path, firsts[i], m_io, options);
            } catch (...) {
                threw[i] = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        try {
            for (std::size_t i = 1; i < n; ++i)
                threads.emplace_back(read, i, &stop);
        } catch (const std::system_error&) {
            // The pieces no thread took are read here after the first.
        }
        read(0, &part);
        if (results[0].cancelled)
            stop.stop = true;
        for (std::size_t i = threads.size() + 1; i < n && !stop.stop; ++i)
            read(i, &stop);
        for (std::thread& t : threads)
            t.join();
        for (std::size_t i = 0; i < n; ++i) {
            if (threw[i])
                std::rethrow_exception(threw[i]);
        }
        if (stop.stop)
            return WorkResult::cancel();
        FirstPass joined;
        for (std::size_t i = 0; i < n; ++i) {
            if (results[i].error)
                return WorkResult::failure(results[i].error);
            notUnderstood += results[i].notUnderstood;
            joined.join(firsts[i]);
        }
        if (results[0].missing)
            return WorkResult{};
        m_undone = std::move(joined.undone);
        m_aliases = std::move(joined.aliases);
        if (joined.seen)
            settings = joined.latest;
        return std::nullopt;
    }

    WorkResult run(JobProgress& job, qint64 logUnits)
    {
        if (std::optional<WorkResult> ended = readFirstPass(job, logUnits))
            return *ended;
        std::sort(m_undone.begin(), m_undone.end());
        std::sort(m_aliases.begin(), m_aliases.end(), [](const Alias& a, const Alias& b) {
            return std::tie(a.from, a.time) < std::tie(b.from, b.time);
        });
        m_scheduler = fsrs::Scheduler(parametersOf(settings));

        // Pass 2: every review, folded as it comes. The log is cut into pieces of whole lines
        // that up to four workers parse at once, and each fold takes every piece's reviews of
        // its keys in the log's order (see Spread).
        std::vector<std::unique_ptr<Fold>> others;
        {
            const std::size_t n = applied ? 1 : m_folds;
            for (std::size_t i = 1; i < n; ++i) {
                auto other = std::make_unique<Fold>(m_clock, m_io, m_path);
                other->settings = settings;
                other->m_scheduler = m_scheduler;
                other->m_undone = m_undone;
                other->m_aliases = m_aliases;
                other->expect(m_expected / qint64(n));
                other->tallyOnly = tallyOnly;
                if (tally) {
                    other->m_ownTally = tally->fresh();
                    other->tally = other->m_ownTally.get();
                }
                others.push_back(std::move(other));
            }
            ScaledPart part(job, job.done(), logUnits / 2);
            const std::size_t workers =
                std::max<std::size_t>(n, std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
            Spread spread(*this, others, workers);
            LogReadResult r;
            try {
                r = spread.run(part);
            } catch (const std::system_error&) {
                // No threads to be had: the reading goes on here, folding as it comes.
                spread.stopAndWait();
                others.clear();
                ReviewPass here(*this, false);
                r = readReviewLog(m_path, here, m_io, {ReviewLines, &part});
                drain();
            }
            if (r.cancelled)
                return WorkResult::cancel();
            if (r.error)
                return WorkResult::failure(r.error);
            notUnderstood += r.notUnderstood;
        }
        giveBackFreed();
        for (const auto& other : others) {
            const WorkResult replayed = other->replayPass();
            if (!replayed.done())
                return replayed;
        }
        const WorkResult replayed = replayPass();
        if (!replayed.done())
            return replayed;
        release(lastTimes);
        for (const auto& other : others)
            release(other->lastTimes);
        joinFolds(others);
        m_dead.resize(historyCount());
        return {};
    }

    // The other folds' histories after this one's, and their key tables kept for the
    // matching (by the same route as their reviews took); the others are gone then. Their
    // cards are parked as they are until joinCards(), when the rest is gone. A tally reads no
    // history afterwards: only the other folds' tallies are added in.
    void joinFolds(std::vector<std::unique_ptr<Fold>>& others)
    {
        for (auto& other : others) {
            latestTime = std::max(latestTime, other->latestTime);
            if (tally)
                tally->add(*other->tally, 1);
        }
        if (tallyOnly) {
            others.clear();
            return;
        }
        m_indexes.reserve(others.size() + 1);
        m_parked.reserve(others.size());
        m_indexes.push_back({std::move(m_table), m_bits, 0, &cards});
        for (auto& other : others) {
            const std::uint32_t offset = historyCount();
            m_dead.resize(offset);
            m_parked.push_back(std::move(other->cards));
            for (Place p : other->places) {
                if (p.nextSameKey != kNone)
                    p.nextSameKey += offset;
                places.push_back(p);
            }
            release(other->places);
            for (const auto& [slot, value] : other->m_wide)
                m_wide[slot + (std::uint64_t(offset) << 1)] = value;
            m_dead.resize(historyCount());
            for (std::size_t j = 0; j < other->m_dead.size(); ++j) {
                if (other->m_dead[j])
                    m_dead[offset + j] = true;
            }
            m_indexes.push_back(
                {std::move(other->m_table), other->m_bits, offset, &m_parked.back()});
            other.reset();
        }
    }

private:
    // The parked cards after this fold's (the key tables must be gone: dropPlaces()).
    void joinCards()
    {
        for (std::vector<Card>& parked : m_parked) {
            cards.insert(cards.end(), parked.begin(), parked.end());
            release(parked);
        }
        release(m_parked);
    }

public:
    // A history's card, this fold's or a parked one.
    const Card& card(std::uint32_t h) const
    {
        if (h < cards.size())
            return cards[h];
        h -= std::uint32_t(cards.size());
        for (const std::vector<Card>& parked : m_parked) {
            if (h < parked.size())
                return parked[h];
            h -= std::uint32_t(parked.size());
        }
        return cards.at(cards.size()); // no such history: throws
    }

    WorkResult replayPass()
    {
        // Pass 3, rare: the cards whose reviews came out of time order, replayed in order.
        if (!m_outOfOrder.empty()) {
            std::sort(m_outOfOrder.begin(), m_outOfOrder.end());
            m_outOfOrder.erase(std::unique(m_outOfOrder.begin(), m_outOfOrder.end()),
                               m_outOfOrder.end());
            ReviewPass pass(*this, true);
            const LogReadResult r = readReviewLog(m_path, pass, m_io, {ReviewLines, nullptr});
            if (r.error)
                return WorkResult::failure(r.error);
            if (tally)
                withdraw(pass.collected);
            replayOutOfOrder(pass.collected);
        }
        return {};
    }

    // The live histories as reattach() takes them, and their indexes.
    void live(std::vector<CardHistory>& out, std::vector<std::uint32_t>& index) const
    {
        const std::size_t alive = std::size_t(std::count(m_dead.begin(), m_dead.end(), false));
        out.reserve(out.size() + alive);
        index.reserve(index.size() + alive);
        for (std::size_t i = 0; i < historyCount(); ++i) {
            if (dead(std::uint32_t(i)))
                continue;
            out.push_back({card(std::uint32_t(i)).key, lastRecord(std::uint32_t(i)),
                           recordCount(std::uint32_t(i))});
            index.push_back(std::uint32_t(i));
        }
    }

    // ---- Matching the question file's Q/As to the histories (after run()) ----

    // For the Q/As taken in record order: the n-th Q/A of a key gets the key's n-th live
    // history in the order of their last record numbers (the first rule of reattach()), or
    // kNone when the key has no history left.
    std::uint32_t takeSameKey(const CardKey& key)
    {
        if (m_indexes.empty())
            return kNone;
        if (m_taken.empty())
            m_taken.resize(historyCount());
        KeyIndex& index = m_indexes[routeOf(key, m_indexes.size())];
        std::uint64_t* slot = index.find(key);
        if (!slot)
            return kNone;
        std::uint32_t h = std::uint32_t(*slot) + index.offset;
        if (places[h].nextSameKey != kNone && !ordered(h)) {
            h = orderChain(h);
            *slot = (*slot & ~std::uint64_t{UINT32_MAX}) | (h - index.offset);
        }
        while (h != kNone && (dead(h) || m_taken[h]))
            h = places[h].nextSameKey;
        if (h == kNone)
            return kNone;
        m_taken[h] = true;
        // The slot keeps a history of its key, so that later Q/As find the key again.
        if (places[h].nextSameKey != kNone)
            *slot = (*slot & ~std::uint64_t{UINT32_MAX}) | (places[h].nextSameKey - index.offset);
        return h;
    }

    // Asks for what takeSameKey(key) will read: stage 0 the key's table slot, stage 1 (once
    // the slot is there) its history's card and place.
    void prefetchMatch(const CardKey& key, int stage) const
    {
        if (m_indexes.empty())
            return;
        const KeyIndex& index = m_indexes[routeOf(key, m_indexes.size())];
        if (index.table.empty())
            return;
        const std::uint32_t tag = tagOf(key);
        const std::uint64_t& slot = index.table[std::size_t(tag >> (32 - index.bits))];
        if (stage == 0) {
            fetchAhead(&slot);
        } else if (slot != kFree && std::uint32_t(slot >> 32) == tag) {
            fetchAhead(&(*index.cards)[std::uint32_t(slot)]);
            fetchAhead(&places[std::uint32_t(slot) + index.offset]);
        }
    }

    // The live histories takeSameKey() gave no Q/A, as reattach() takes them, and their
    // indexes.
    void untaken(std::vector<CardHistory>& out, std::vector<std::uint32_t>& index) const
    {
        for (std::uint32_t i = 0, n = historyCount(); i < n; ++i) {
            if (dead(i) || (i < m_taken.size() && m_taken[i]))
                continue;
            out.push_back({card(i).key, lastRecord(i), recordCount(i)});
            index.push_back(i);
        }
    }

    // The other rules of reattach() for the Q/As takeSameKey() left without a history (in
    // rest), among the histories it gave none; cardOf (by Q/A) takes what they give.
    void matchRest(const std::vector<CurrentCard>& rest, std::vector<std::uint32_t>& cardOf,
                   qint64 recordCount) const
    {
        if (rest.empty())
            return;
        std::vector<CardHistory> histories;
        std::vector<std::uint32_t> historyIndex;
        untaken(histories, historyIndex);
        if (histories.empty())
            return;
        const std::vector<std::int64_t> given = reattach(rest, histories, recordCount);
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (given[i] != kNoHistory)
                cardOf[std::size_t(rest[i].record - kFirstQaRecord)] =
                    historyIndex[std::size_t(given[i])];
        }
    }

    // The cards as the schedule keeps them (after dropPlaces()): the fold's own, with no
    // copy, unless many histories went to no Q/A; then the attached ones are copied out in
    // record order, and cardOf follows.
    std::vector<Card> takeCards(std::vector<std::uint32_t>& cardOf)
    {
        joinCards();
        const std::size_t attached = std::size_t(
            std::count_if(cardOf.begin(), cardOf.end(), [](std::uint32_t c) { return c != kNew; }));
        if (cards.size() - attached <= attached / 4 + 1024)
            return std::move(cards);
        std::vector<Card> kept;
        kept.reserve(attached);
        for (std::uint32_t& c : cardOf) {
            if (c == kNew)
                continue;
            kept.push_back(cards[c]);
            c = std::uint32_t(kept.size() - 1);
        }
        release(cards);
        return kept;
    }

    // The fingerprints of the live histories' keys, sorted, and of the keys more than one
    // history carries or a history no Q/A took carries (before dropPlaces()).
    void keyPrints(std::vector<std::uint32_t>& all, std::vector<std::uint32_t>& shared) const
    {
        all.clear();
        shared.clear();
        all.reserve(historyCount());
        for (std::uint32_t i = 0; i < historyCount(); ++i) {
            if (dead(i))
                continue;
            const std::uint32_t print = keyPrint(card(i).key);
            all.push_back(print);
            if (i >= m_taken.size() || !m_taken[i])
                shared.push_back(print);
        }
        std::sort(all.begin(), all.end());
        for (std::size_t i = 1; i < all.size(); ++i) {
            if (all[i] == all[i - 1])
                shared.push_back(all[i]);
        }
        all.erase(std::unique(all.begin(), all.end()), all.end());
        std::sort(shared.begin(), shared.end());
        shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    }

    // Everything but the cards and which histories are dead.
    void dropPlaces()
    {
        release(places);
        release(m_indexes);
        release(m_taken);
        release(m_ordered);
        m_wide.clear();
    }

    qint64 lastRecord(std::uint32_t h) const
    {
        const std::uint32_t v = places[h].lastRecord;
        return v != kWide ? v : m_wide.at(std::uint64_t(h) << 1);
    }
    qint64 recordCount(std::uint32_t h) const
    {
        const std::uint32_t v = places[h].recordCount;
        return v != kWide ? v : m_wide.at(std::uint64_t(h) << 1 | 1);
    }

private:
    static constexpr std::uint32_t kWide = UINT32_MAX;
    // Logs from this size on have their first pass read in pieces at once.
    static constexpr qint64 kSpreadFirstPass = qint64{1} << 20;

    // A fold's key table kept for the matching, its histories counted from offset.
    struct KeyIndex {
        HugeVector<std::uint64_t> table;
        int bits{0};
        std::uint32_t offset{0};
        const std::vector<Card>* cards{nullptr}; // its fold's, from offset on

        std::uint64_t* find(const CardKey& key)
        {
            if (table.empty())
                return nullptr;
            const std::uint32_t tag = tagOf(key);
            const std::size_t mask = table.size() - 1;
            for (std::size_t i = std::size_t(tag >> (32 - bits));; i = (i + 1) & mask) {
                const std::uint64_t e = table[i];
                if (e == kFree)
                    return nullptr;
                if (std::uint32_t(e >> 32) == tag && (*cards)[std::uint32_t(e)].key == key)
                    return &table[i];
            }
        }
    };

    bool ordered(std::uint32_t h) const { return h < m_ordered.size() && m_ordered[h]; }

    // Relinks the chain of histories from head: the live ones only, by last record number
    // (then by history), marked ordered; returns the new head (maybe kNone).
    std::uint32_t orderChain(std::uint32_t head)
    {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t h = head; h != kNone; h = places[h].nextSameKey) {
            if (!dead(h))
                chain.push_back(h);
        }
        std::sort(chain.begin(), chain.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::pair(lastRecord(a), a) < std::pair(lastRecord(b), b);
        });
        if (m_ordered.empty())
            m_ordered.resize(historyCount());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            places[chain[i]].nextSameKey = i + 1 < chain.size() ? chain[i + 1] : kNone;
            m_ordered[chain[i]] = true;
        }
        return chain.empty() ? head : chain.front();
    }

    // Stores a history's place; numbers of 32 bits or more go beside.
    void setPlace(std::uint32_t h, qint64 record, qint64 count)
    {
        places[h].lastRecord = narrow(std::uint64_t(h) << 1, places[h].lastRecord, record);
        places[h].recordCount = narrow(std::uint64_t(h) << 1 | 1, places[h].recordCount, count);
    }
    std::uint32_t narrow(std::uint64_t wideSlot, std::uint32_t was, qint64 value)
    {
        if (was == kWide)
            m_wide.erase(wideSlot);
        if (value >= 0 && value < qint64(kWide))
            return std::uint32_t(value);
        m_wide[wideSlot] = value;
        return kWide;
    }

    struct Alias {
        CardKey from;
        std::int64_t time;
        CardKey to;
    };
    struct Event {
        CardKey key;           // after aliases
        std::uint64_t seedKey; // seedKeyOf() the key as the line has it
        std::int64_t time;
        std::uint64_t order;
        qint64 record;
        qint64 recordCount;
        fsrs::Grade grade;
    };

    // Pass 2 on several processors. The log is cut into pieces of whole lines (a line belongs
    // to the piece it begins in); a worker that finds nothing to fold parses the next piece,
    // sorting its reviews by the fold that takes their key; worker i < folds is also fold i,
    // taking the pieces' reviews of its keys piece after piece. So each key's reviews reach
    // its fold in the log's order, as from a single read, and at most kSlots pieces wait.
    class Spread
    {
    public:
        // Pieces of 256 KiB at most (what waits stays small), and at least sixteen for each
        // worker (down to 64 KiB), so that a short log is spread too.
        static constexpr qint64 kLargestPiece = qint64{256} << 10;
        static constexpr qint64 kSmallestPiece = qint64{64} << 10;

        Spread(Fold& main, std::vector<std::unique_ptr<Fold>>& others, std::size_t workers)
            : m_main{main}, m_others{others}, m_folds{others.size() + 1}, m_workers{std::max(
                                                                              workers,
                                                                              others.size() + 1)},
              m_slots(2 * m_workers), m_next(m_folds, 0)
        {
            for (Slot& s : m_slots)
                s.byFold.resize(m_folds);
        }
        ~Spread() { stopAndWait(); }
        Spread(const Spread&) = delete;
        Spread& operator=(const Spread&) = delete;

        // Reads and folds the whole log; the calling thread is worker 0 and reports to part.
        // Throws std::system_error, before anything is folded, when no thread can be had.
        LogReadResult run(ProgressSink& part)
        {
            m_size = std::max<qint64>(QFileInfo(m_main.m_path).size(), 0);
            m_piece = std::clamp(m_size / qint64(16 * m_workers), kSmallestPiece, kLargestPiece);
            m_pieces = std::size_t(std::max<qint64>((m_size + m_piece - 1) / m_piece, 1));
            try {
                for (std::size_t w = 1; w < m_workers; ++w)
                    m_threads.emplace_back([this, w] { guarded(w, nullptr); });
            } catch (const std::system_error&) {
                stopAndWait();
                throw;
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_started = true;
            }
            m_changed.notify_all();
            guarded(0, &part);
            for (std::thread& t : m_threads)
                t.join(); // they end by themselves once their pieces are done, or on a stop
            m_threads.clear();
            if (m_failure)
                std::rethrow_exception(m_failure);
            return m_result;
        }

        void stopAndWait()
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_stop = true;
            }
            m_changed.notify_all();
            for (std::thread& t : m_threads)
                t.join();
            m_threads.clear();
        }

    private:
        enum class State { Free, Parsing, Ready };
        struct Slot {
            State state{State::Free};
            std::size_t piece{0};
            std::size_t foldsLeft{0};
            std::vector<std::vector<Event>> byFold;
        };

        Fold& foldOf(std::size_t w) { return w == 0 ? m_main : *m_others[w - 1]; }
        Slot& slotOf(std::size_t piece) { return m_slots[piece % m_slots.size()]; }

        void guarded(std::size_t w, ProgressSink* part)
        {
            try {
                work(w, part);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_lock);
                if (!m_failure)
                    m_failure = std::current_exception();
                m_stop = true;
                m_changed.notify_all();
            }
        }

        // What a worker does next, chosen under the lock: fold its next piece when that is
        // parsed, else parse the next piece when its slot is free, else wait.
        void work(std::size_t w, ProgressSink* part)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_started || m_stop; });
            const bool folds = w < m_folds;
            for (;;) {
                if (m_stop)
                    return;
                if (folds && m_next[w] < m_pieces && slotOf(m_next[w]).state == State::Ready &&
                    slotOf(m_next[w]).piece == m_next[w]) {
                    Slot& slot = slotOf(m_next[w]);
                    lock.unlock();
                    foldPiece(foldOf(w), slot.byFold[w]);
                    lock.lock();
                    if (--slot.foldsLeft == 0)
                        slot.state = State::Free;
                    ++m_next[w];
                    m_changed.notify_all();
                    if (part && !report(lock, *part))
                        return;
                    continue;
                }
                if (m_claimed < m_pieces && slotOf(m_claimed).state == State::Free) {
                    const std::size_t piece = m_claimed++;
                    Slot& slot = slotOf(piece);
                    slot.state = State::Parsing;
                    slot.piece = piece;
                    lock.unlock();
                    const LogReadResult r = parsePiece(piece, slot.byFold);
                    lock.lock();
                    m_result.notUnderstood += r.notUnderstood;
                    m_result.events += r.events;
                    if (r.error && !m_result.error) {
                        m_result.error = r.error;
                        m_stop = true;
                    }
                    slot.state = State::Ready;
                    slot.foldsLeft = m_folds;
                    m_changed.notify_all();
                    continue;
                }
                if (folds ? m_next[w] == m_pieces : m_claimed == m_pieces) {
                    if (folds) {
                        lock.unlock();
                        foldOf(w).drain();
                    }
                    return;
                }
                m_changed.wait(lock);
            }
        }

        // The share of the pieces the first fold has taken; false once the read is to stop.
        bool report(std::unique_lock<std::mutex>& lock, ProgressSink& part)
        {
            const qint64 done = std::min(qint64(m_next[0]) * m_piece, m_size);
            lock.unlock();
            const bool go = part.step(done, m_size);
            lock.lock();
            if (!go) {
                m_result.cancelled = true;
                m_stop = true;
                m_changed.notify_all();
            }
            return go;
        }

        static void foldPiece(Fold& fold, std::vector<Event>& events)
        {
            for (const Event& e : events)
                fold.enqueue(e);
            events.clear();
        }

        LogReadResult parsePiece(std::size_t piece, std::vector<std::vector<Event>>& byFold)
        {
            // Orders count on across the pieces: a piece has far fewer than 2^32 lines.
            ReviewPass pass(m_main, false, &byFold, std::uint64_t(piece) << 32);
            LogReadOptions options{ReviewLines, nullptr};
            options.from = qint64(piece) * m_piece;
            options.to = piece + 1 < m_pieces ? options.from + m_piece : -1;
            return readReviewLog(m_main.m_path, pass, m_main.m_io, options);
        }

        Fold& m_main;
        std::vector<std::unique_ptr<Fold>>& m_others;
        const std::size_t m_folds;
        const std::size_t m_workers;
        std::vector<Slot> m_slots;
        std::vector<std::size_t> m_next; // by fold: the piece it takes next
        std::size_t m_claimed{0};        // pieces given to a parser so far
        std::size_t m_pieces{1};
        qint64 m_piece{kLargestPiece};
        qint64 m_size{0};
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_started{false};
        bool m_stop{false};
        LogReadResult m_result;
        std::exception_ptr m_failure;
        std::vector<std::thread> m_threads;
    };

    // Pass 1's lines of one piece of the log, in its order.
    struct FirstPass : ReviewLogVisitor {
        std::vector<std::uint64_t> undone;
        std::vector<Alias> aliases;
        bool seen{false}; // a settings line: the latest by time, then id, is `latest`
        ReviewSettings latest;
        std::int64_t time{0};
        std::uint64_t id{0};

        void undo(const UndoEntry& u) override { undone.push_back(u.reviewId); }
        void alias(const AliasEntry& a) override
        {
            if (a.from != a.to)
                aliases.push_back({a.from, a.timeUtcMs, a.to});
        }
        void settings(const SettingsEntry& s) override { take(s.settings, s.timeUtcMs, s.id); }
        void take(const ReviewSettings& s, std::int64_t t, std::uint64_t i)
        {
            if (!seen || std::tie(t, i) > std::tie(time, id)) {
                seen = true;
                time = t;
                id = i;
                latest = s;
            }
        }
        // The next piece's lines after these.
        void join(FirstPass& next)
        {
            undone.insert(undone.end(), next.undone.begin(), next.undone.end());
            release(next.undone);
            aliases.insert(aliases.end(), next.aliases.begin(), next.aliases.end());
            release(next.aliases);
            if (next.seen)
                take(next.latest, next.time, next.id);
        }
    };

    // What the other pieces' reads are told to stop by.
    struct StopFlag : ProgressSink {
        std::atomic<bool> stop{false};
        bool step(qint64, qint64) override { return !stop; }
        bool cancelled() const override { return stop; }
    };

    class ReviewPass : public ReviewLogVisitor
    {
    public:
        // byFold: the reviews sorted by the fold that takes their key, in the log's order;
        // none: placed in this fold at once (or collected for a replay).
        ReviewPass(Fold& fold, bool collect, std::vector<std::vector<Event>>* byFold = nullptr,
                   std::uint64_t firstOrder = 0)
            : m_fold{fold}, m_collect{collect}, m_byFold{byFold}, m_order{firstOrder}
        {
        }
        void review(const ReviewEntry& r) override
        {
            if (!m_fold.m_undone.empty() &&
                std::binary_search(m_fold.m_undone.begin(), m_fold.m_undone.end(), r.id))
                return;
            Event e{m_fold.resolve(r.key, r.timeUtcMs),
                    seedKeyOf(r.key),
                    r.timeUtcMs,
                    m_order++,
                    r.record,
                    r.recordCount,
                    fsrs::Grade(r.grade)};
            if (m_byFold) {
                (*m_byFold)[routeOf(e.key, m_byFold->size())].push_back(e);
            } else if (!m_collect) {
                m_fold.enqueue(e);
            } else if (std::binary_search(m_fold.m_outOfOrder.begin(), m_fold.m_outOfOrder.end(),
                                          e.key)) {
                collected.push_back(e);
            }
        }
        std::vector<Event> collected;

    private:
        Fold& m_fold;
        bool m_collect;
        std::vector<std::vector<Event>>* m_byFold;
        std::uint64_t m_order;
    };

    // The key a review's card has in the end: each alias written at or after the review moves
    // it on, in time order.
    CardKey resolve(CardKey key, std::int64_t time) const
    {
        for (std::size_t hops = 0; hops < m_aliases.size(); ++hops) {
            const auto it =
                std::lower_bound(m_aliases.begin(), m_aliases.end(), std::tie(key, time),
                                 [](const Alias& a, const std::tuple<CardKey&, std::int64_t&>& k) {
                                     return std::tie(a.from, a.time) < k;
                                 });
            if (it == m_aliases.end() || it->from != key)
                break;
            key = it->to;
            time = it->time;
        }
        return key;
    }

    static std::uint64_t hashOf(const CardKey& key)
    {
        return fsrs::SeededRandom::mix(key.question * 0x9e3779b97f4a7c15ULL ^ key.answer);
    }

    // The fold of `folds` that takes key's reviews.
    static std::size_t routeOf(const CardKey& key, std::size_t folds)
    {
        return folds == 1 ? 0 : std::uint32_t(hashOf(key)) % folds;
    }

    // The table's slots hold the newest history of a key and the top half of the key's hash;
    // the key itself is the history's. Slots are found from the hash's top bits, so a larger
    // table places them again from what they hold.
    static std::uint32_t tagOf(const CardKey& key) { return std::uint32_t(hashOf(key) >> 32); }
    std::size_t home(std::uint32_t tag) const { return std::size_t(tag >> (32 - m_bits)); }

    // The slot of key's newest history, or the free slot it takes.
    std::size_t find(const CardKey& key)
    {
        if (m_table.empty())
            grow();
        const std::uint32_t tag = tagOf(key);
        const std::size_t mask = m_table.size() - 1;
        for (std::size_t i = home(tag);; i = (i + 1) & mask) {
            const std::uint64_t e = m_table[i];
            if (e == kFree || (std::uint32_t(e >> 32) == tag && cards[std::uint32_t(e)].key == key))
                return i;
        }
    }

    std::uint32_t headAt(std::size_t slot) const
    {
        return m_table[slot] == kFree ? kNone : std::uint32_t(m_table[slot]);
    }

    void setHead(std::size_t slot, const CardKey& key, std::uint32_t history)
    {
        const bool added = m_table[slot] == kFree;
        m_table[slot] = std::uint64_t(tagOf(key)) << 32 | history;
        if (added && ++m_filled * 2 > m_table.size())
            grow();
    }

    void grow()
    {
        const int bits = m_table.empty() ? 10 : m_bits + 1;
        HugeVector<std::uint64_t> table(std::size_t{1} << bits, kFree);
        const std::size_t mask = table.size() - 1;
        for (const std::uint64_t e : m_table) {
            if (e == kFree)
                continue;
            std::size_t i = std::size_t(std::uint32_t(e >> 32) >> (32 - bits));
            while (table[i] != kFree)
                i = (i + 1) & mask;
            table[i] = e;
        }
        m_table.swap(table);
        m_bits = bits;
    }

    // Reviews wait a few steps before they are placed, so that their key's slot and then
    // its history are fetched from memory while the reviews before them are placed: each is
    // a random place in tables far larger than the processor's caches.
    void enqueue(const Event& e)
    {
        if (m_queued >= kAhead)
            place(m_waiting[m_queued % kAhead]);
        m_waiting[m_queued % kAhead] = e;
        prefetchSlot(e.key);
        if (m_queued >= kAhead / 2)
            prefetchHistory(m_waiting[(m_queued - kAhead / 2) % kAhead].key);
        ++m_queued;
    }

    void drain()
    {
        for (std::size_t i = m_queued > kAhead ? m_queued - kAhead : 0; i < m_queued; ++i)
            place(m_waiting[i % kAhead]);
        m_queued = 0;
    }

    void prefetchSlot(const CardKey& key) const
    {
        if (m_table.empty())
            return;
        fetchAhead(&m_table[home(tagOf(key))]);
    }

    void prefetchHistory(const CardKey& key) const
    {
        if (m_table.empty())
            return;
        const std::uint32_t tag = tagOf(key);
        const std::uint64_t e = m_table[home(tag)];
        if (e != kFree && std::uint32_t(e >> 32) == tag) {
            fetchAhead(&cards[std::uint32_t(e)]);
            fetchAhead(&lastTimes[std::uint32_t(e)]);
            fetchAhead(&places[std::uint32_t(e)]);
        }
    }

    std::int32_t dayOf(std::int64_t time) const
    {
        return clampDay(localDayNumber(m_days, time, settings.dayStartHour));
    }

    // The history a review joins: the one of its key at its record; else a new one when a
    // history of that key lies elsewhere in a file of the same length (another Q/A with the
    // same texts); else the key's most recent one (the card moved by inserts or deletes).
    void place(const Event& e)
    {
        const std::size_t slot = find(e.key);
        const std::uint32_t head = headAt(slot);
        std::uint32_t chosen = kNone;
        bool sameLength = false;
        std::uint32_t latest = kNone;
        for (std::uint32_t h = head; h != kNone; h = places[h].nextSameKey) {
            if (dead(h))
                continue;
            if (lastRecord(h) == e.record) {
                chosen = h;
                break;
            }
            if (recordCount(h) == e.recordCount)
                sameLength = true;
            if (latest == kNone || lastTimes[h] > lastTimes[latest])
                latest = h;
        }
        if (chosen == kNone && !sameLength)
            chosen = latest;
        if (chosen == kNone) {
            chosen = std::uint32_t(cards.size());
            cards.emplace_back(e.key);
            Place fresh;
            fresh.nextSameKey = head;
            places.push_back(fresh);
            lastTimes.push_back(0);
            setHead(slot, e.key, chosen);
        }
        Card& h = cards[chosen];
        std::int64_t& lastTime = lastTimes[chosen];
        if (h.reviews > 0 && e.time < lastTime && !m_replaying)
            m_outOfOrder.push_back(e.key);
        const std::int32_t day = dayOf(e.time);
        const bool due = h.reviews > 0 && h.lastDay != day;
        // The recall the model expected: only a listing and a tally (of the due reviews)
        // take it.
        const double recall =
            !(listing || (tally && due)) || h.reviews == 0
                ? -1
                : m_scheduler.retrievability(double(day - h.lastDay), h.memory.stability);
        latestTime = std::max(latestTime, e.time);
        if (h.reviews == 0)
            h.firstDay = day;
        h.apply(m_scheduler, day, e.grade, fsrs::fuzzSeed(e.seedKey, h.reviews));
        lastTime = std::max(lastTime, e.time);
        setPlace(chosen, e.record, e.recordCount);
        if (applied && !listing)
            applied->push_back({chosen, {day, e.grade}, 0, {}, -1});
        else if (applied)
            applied->push_back({chosen, {day, e.grade}, e.time, h.schedule(), recall});
        if (tally)
            tally->review({day, chosen, e.grade, recall, due});
    }

    // The tally took the reviews of the cards replayed in time order before they were found
    // out of order: they are folded again in the log's order, as then (a key's histories
    // follow from its own reviews alone), into a tally that is taken away.
    void withdraw(const std::vector<Event>& events)
    {
        Fold again(m_clock, m_io, m_path);
        again.settings = settings;
        again.m_scheduler = m_scheduler;
        const std::unique_ptr<ReviewTally> taken = tally->fresh();
        again.tally = taken.get();
        for (const Event& e : events)
            again.place(e);
        tally->add(*taken, -1);
    }

    void replayOutOfOrder(std::vector<Event>& events)
    {
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return std::tie(a.key, a.time, a.order) < std::tie(b.key, b.time, b.order);
        });
        m_replaying = true;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (i == 0 || events[i].key != events[i - 1].key) {
                // The key's histories so far are replaced; the new ones go before them.
                for (std::uint32_t h = headAt(find(events[i].key)); h != kNone;
                     h = places[h].nextSameKey) {
                    if (m_dead.size() <= h)
                        m_dead.resize(cards.size());
                    m_dead[h] = true;
                }
            }
            place(events[i]);
        }
        m_replaying = false;
    }

    const Clock& m_clock;
    OffsetCache m_days;
    FileIo& m_io;
    QString m_path;
    fsrs::Scheduler m_scheduler;
    std::vector<std::uint64_t> m_undone;
    std::vector<Alias> m_aliases;
    std::vector<CardKey> m_outOfOrder;
    bool m_replaying{false};
    static constexpr std::size_t kAhead = 16;
    std::array<Event, kAhead> m_waiting;
    std::size_t m_queued{0};
    qint64 m_expected{0};
    std::size_t m_folds{1};
    std::unique_ptr<ReviewTally> m_ownTally; // another fold's
    std::vector<bool> m_dead;                // by history; those beyond its end live
    // Open addressing, at most half full: see tagOf().
    static constexpr std::uint64_t kFree = UINT64_MAX;
    HugeVector<std::uint64_t> m_table;
    int m_bits{0};
    std::size_t m_filled{0};
    std::unordered_map<std::uint64_t, qint64> m_wide; // (history << 1 | count): a wide number
    std::vector<KeyIndex> m_indexes;                  // after run(): the folds' tables
    std::vector<std::vector<Card>> m_parked;          // the other folds' cards
    std::vector<bool> m_taken;                        // by history: given to a Q/A
    std::vector<bool> m_ordered;                      // by history: its chain is ordered
};

// ---- The schedule ----

ReviewSchedule::ReviewSchedule(const Clock& clock, FileIo& io)
    : m_clock{clock}, m_io{io},
      m_scheduler{std::make_unique<fsrs::Scheduler>()}, m_session{std::make_unique<Session>()}
{
    static_assert(sizeof(Card) == 48);
}

ReviewSchedule::~ReviewSchedule() = default;

void ReviewSchedule::clear()
{
    m_open = false;
    release(m_cardOf);
    release(m_cards);
    release(m_due);
    m_dueNext = 0;
    m_dueFirstToday = 0;
    m_session = std::make_unique<Session>();
    m_notUnderstood = 0;
    m_kept.clear();
    m_keptFresh = false;
    release(m_keyPrints);
    release(m_sharedPrints);
    release(m_addedPrints);
}

void ReviewSchedule::applySettings(const ReviewSettings& settings)
{
    m_settings = settings;
    m_scheduler = std::make_unique<fsrs::Scheduler>(parametersOf(settings));
    // What the scheduler keeps is what counts.
    m_settings.desiredRetention = m_scheduler->parameters().desiredRetention;
}

WorkResult ReviewSchedule::open(const QString& databaseFolder, ProgressSink* progress)
{
    clear();
    m_folder = databaseFolder;
    if (!m_log || m_log->path() != reviewLogPath(databaseFolder))
        m_log = std::make_unique<ReviewLog>(databaseFolder, m_clock, m_io);

    QuestionFile file;
    file.setFileIo(&m_io);
    if (!file.open(questionFileOf(databaseFolder), QuestionFile::Access::ReadOnly))
        return WorkResult::failure(file.error());
    const qint64 records = file.wholeRecords();
    const qint64 qas = std::max<qint64>(records - kTopicRecords, 0);

    const QString logPath = reviewLogPath(databaseFolder);
    const qint64 logSize = std::max<qint64>(QFileInfo(logPath).size(), 0);
    // The bar: the log's two passes by their bytes, the question file by its records (which
    // go some twenty times faster a byte).
    const qint64 qaUnits = qas * (QaRecord::kSize / 20);
    JobProgress job(progress, 2 * logSize + qaUnits + 1);

    Fold fold(m_clock, m_io, logPath);
    fold.expect(qas);
    fold.spread(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    fold.tally = &m_kept;
    const WorkResult folded = fold.run(job, 2 * logSize);
    if (!folded.done()) {
        clear();
        return folded;
    }
    applySettings(fold.settings);

    // The question file's keys, streamed in record order: each Q/A takes the next history of
    // its key at once; only the Q/As left without one are kept for the other rules.
    std::vector<CurrentCard> rest;
    {
        const bool anyHistory = fold.historyCount() > 0;
        m_cardOf.reserve(std::size_t(qas));
        // Each Q/A waits a few steps before it is matched, while what its match reads is
        // fetched from memory (as in the fold).
        constexpr std::size_t kAhead = 32;
        std::array<CurrentCard, kAhead> waiting;
        std::size_t queued = 0;
        auto match = [&](const CurrentCard& c) {
            const std::size_t i = std::size_t(c.record - kFirstQaRecord);
            if (m_cardOf.size() <= i)
                m_cardOf.resize(i + 1, kNew);
            const std::uint32_t h = anyHistory ? fold.takeSameKey(c.key) : kNone;
            m_cardOf[i] = h == kNone ? kNew : h;
            if (h == kNone && anyHistory)
                rest.push_back(c);
        };
        ScaledPart part(job, job.done(), qaUnits);
        const ScanResult scanned =
            forEachCardKey(file, &part, [&](qint64 record, const CardKey& key) {
                if (queued >= kAhead)
                    match(waiting[queued % kAhead]);
                waiting[queued % kAhead] = {record, key};
                fold.prefetchMatch(key, 0);
                if (queued >= kAhead / 2)
                    fold.prefetchMatch(waiting[(queued - kAhead / 2) % kAhead].key, 1);
                ++queued;
            });
        for (std::size_t q = queued > kAhead ? queued - kAhead : 0; q < queued; ++q)
            match(waiting[q % kAhead]);
        if (scanned.cancelled()) {
            clear();
            return WorkResult::cancel();
        }
        if (scanned.failed()) {
            clear();
            return WorkResult::failure(file.error());
        }
    }
    fold.matchRest(rest, m_cardOf, records);
    release(rest);
    fold.keyPrints(m_keyPrints, m_sharedPrints);
    m_keptLatest = fold.latestTime;
    // A line another copy of the program added while the log was read might not be counted.
    m_keptLogSize = logSize;
    m_keptFresh = this->logBytes() == logSize;
    fold.dropPlaces();
    if (fold.historyCount() > 0)
        m_cards = fold.takeCards(m_cardOf);
    m_notUnderstood = fold.notUnderstood;
    m_notUnderstoodTaken = false;
    m_open = true;
    job.at(job.total());
    return {};
}

QString ReviewSchedule::takeNotUnderstoodMessage()
{
    if (m_notUnderstoodTaken)
        return {};
    m_notUnderstoodTaken = true;
    return notUnderstoodMessage(reviewLogPath(m_folder), m_notUnderstood);
}

std::int64_t ReviewSchedule::dayOf(std::int64_t utcMs) const
{
    return localDayNumber(m_clock, utcMs, m_settings.dayStartHour);
}

std::int64_t ReviewSchedule::today() const
{
    return dayOf(m_clock.nowUtcMs());
}

const ReviewSchedule::Card* ReviewSchedule::cardAt(qint64 record) const
{
    const qint64 i = record - kFirstQaRecord;
    if (i < 0 || i >= qint64(m_cardOf.size()) || m_cardOf[std::size_t(i)] == kNew)
        return nullptr;
    const Card& card = m_cards[m_cardOf[std::size_t(i)]];
    return card.reviews > 0 ? &card : nullptr;
}

std::optional<fsrs::CardSchedule> ReviewSchedule::scheduleOf(qint64 record) const
{
    if (const Card* card = cardAt(record))
        return card->schedule();
    return {};
}

std::optional<std::int64_t> ReviewSchedule::dueDayOf(qint64 record) const
{
    if (const Card* card = cardAt(record))
        return card->dueDay();
    return {};
}

std::optional<double> ReviewSchedule::retrievabilityOf(qint64 record) const
{
    if (const Card* card = cardAt(record))
        return m_scheduler->retrievability(double(today() - card->lastDay), card->memory.stability);
    return {};
}

bool ReviewSchedule::firstOn(const Card& card, std::int64_t day)
{
    return card.reviews > 0 && card.firstDay == day;
}

namespace {

// The per-Q/A passes read the cards in record order, which is not theirs: each asks for the
// card a few Q/As ahead.
constexpr std::size_t kCardsAhead = 16;

template <typename Cards>
void fetchCardAhead(const std::vector<std::uint32_t>& cardOf, std::size_t i, const Cards& cards)
{
    if (i + kCardsAhead < cardOf.size() && cardOf[i + kCardsAhead] < cards.size())
        fetchAhead(&cards[cardOf[i + kCardsAhead]]);
}

} // namespace

qint64 ReviewSchedule::firstAnsweredToday(std::int64_t day) const
{
    qint64 n = 0;
    for (std::size_t i = 0; i < m_cardOf.size(); ++i) {
        fetchCardAhead(m_cardOf, i, m_cards);
        const std::uint32_t c = m_cardOf[i];
        if (c != kNew && firstOn(m_cards[c], day))
            ++n;
    }
    return n;
}

DueCounts ReviewSchedule::counts() const
{
    const std::int64_t day = today();
    DueCounts counts;
    qint64 fresh = 0;
    qint64 firstToday = 0;
    for (std::size_t i = 0; i < m_cardOf.size(); ++i) {
        fetchCardAhead(m_cardOf, i, m_cards);
        const std::uint32_t c = m_cardOf[i];
        if (c == kNew || m_cards[c].reviews == 0) {
            ++fresh;
            continue;
        }
        const Card& card = m_cards[c];
        if (card.dueDay() <= day)
            ++counts.dueToday;
        if (card.firstDay == day)
            ++firstToday;
    }
    counts.newToday = std::min(fresh, std::max<qint64>(m_settings.newPerDay - firstToday, 0));
    return counts;
}

std::optional<std::int64_t> ReviewSchedule::nextDueDay() const
{
    const std::int64_t day = today();
    std::optional<std::int64_t> next;
    for (const std::uint32_t c : m_cardOf) {
        if (c == kNew || m_cards[c].reviews == 0)
            continue;
        const std::int64_t due = m_cards[c].dueDay();
        if (due > day && (!next || due < *next))
            next = due;
    }
    return next;
}

const std::vector<qint64>& ReviewSchedule::startDue()
{
    const std::int64_t day = today();
    m_dueDay = day;
    m_dueNext = 0;
    m_due.clear();

    struct Due {
        double retrievability;
        qint64 record;
    };
    std::vector<Due> due;
    const qint64 firstToday = firstAnsweredToday(day);
    for (std::size_t i = 0; i < m_cardOf.size(); ++i) {
        fetchCardAhead(m_cardOf, i, m_cards);
        const std::uint32_t c = m_cardOf[i];
        if (c == kNew || m_cards[c].reviews == 0)
            continue;
        const Card& s = m_cards[c];
        if (s.dueDay() <= day)
            due.push_back({m_scheduler->retrievability(double(day - s.lastDay), s.memory.stability),
                           qint64(i) + kFirstQaRecord});
    }
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.retrievability != b.retrievability ? a.retrievability < b.retrievability
                                                    : a.record < b.record;
    });
    m_due.reserve(due.size());
    for (const Due& d : due)
        m_due.push_back(d.record);

    m_dueFirstToday = firstToday;
    const qint64 newLimit = std::max<qint64>(m_settings.newPerDay - firstToday, 0);
    qint64 taken = 0;
    for (std::size_t i = 0; i < m_cardOf.size() && taken < newLimit; ++i) {
        const std::uint32_t c = m_cardOf[i];
        if (c == kNew || m_cards[c].reviews == 0) {
            m_due.push_back(qint64(i) + kFirstQaRecord);
            ++taken;
        }
    }
    return m_due;
}

bool ReviewSchedule::stillDue(qint64 record, qint64 firstToday) const
{
    if (record < kFirstQaRecord || record - kFirstQaRecord >= qint64(m_cardOf.size()))
        return false;
    if (const Card* card = cardAt(record))
        return card->dueDay() <= m_dueDay;
    return firstToday < m_settings.newPerDay;
}

qint64 ReviewSchedule::nextDue()
{
    while (m_dueNext < m_due.size()) {
        const qint64 record = m_due[m_dueNext++];
        if (stillDue(record, m_dueFirstToday))
            return record;
    }
    return 0;
}

std::vector<qint64> ReviewSchedule::remainingDue() const
{
    std::vector<qint64> out;
    const qint64 firstToday = m_dueFirstToday;
    qint64 newTaken = 0;
    for (std::size_t i = m_dueNext; i < m_due.size(); ++i) {
        const qint64 record = m_due[i];
        const bool fresh = !cardAt(record);
        if (stillDue(record, firstToday + (fresh ? newTaken : 0))) {
            out.push_back(record);
            newTaken += fresh;
        }
    }
    return out;
}

RecordedAnswer ReviewSchedule::recordAnswer(const Answer& answer)
{
    const qint64 i = answer.record - kFirstQaRecord;
    if (i < 0 || i >= qint64(m_cardOf.size()))
        return {};
    std::uint32_t& index = m_cardOf[std::size_t(i)];
    if (index == kNew) {
        index = std::uint32_t(m_cards.size());
        m_cards.emplace_back(answer.key);
    }
    Card& card = m_cards[index];
    const qint64 recordCount = qint64(m_cardOf.size()) + kTopicRecords;

    keptBeforeWrite();
    bool aliasRecorded = false;
    if (card.reviews > 0 && card.key != answer.key) {
        AliasEntry alias;
        alias.from = card.key;
        alias.to = answer.key;
        alias.record = answer.record;
        alias.recordCount = recordCount;
        aliasRecorded = m_log->append(alias).recorded;
    }
    ReviewEntry entry;
    entry.key = answer.key;
    entry.grade = int(answer.grade);
    entry.record = answer.record;
    entry.recordCount = recordCount;
    entry.answerMs = std::max<std::int64_t>(answer.answerMs, 0);
    entry.hintUsed = answer.hintUsed;
    entry.weakBefore = answer.weakBefore;
    const ReviewLog::Appended appended = m_log->append(entry);
    const std::int64_t time = appended.recorded ? appended.timeUtcMs : m_clock.nowUtcMs();

    Session::Entry done;
    // Ids of answers not written count down from the top, far from the log's random ones in
    // practice, and never 0.
    done.id = appended.recorded ? appended.id : UINT64_MAX - m_session->localIds++;
    done.card = index;
    done.before = card;
    done.key = answer.key;
    done.day = clampDay(dayOf(time));
    done.grade = answer.grade;
    done.logged = appended.recorded;

    if (m_keptFresh) {
        // A fresh open folds this line into the history this card is as the line before: by
        // the same rules as the fold, unless the line is not there, the key might lead it to
        // another history, or it comes before a review the log holds already.
        const bool aliasWritten = card.reviews == 0 || card.key == answer.key || aliasRecorded;
        if (!appended.recorded || !aliasWritten || time < m_keptLatest ||
            sharedKey(answer.key, card.reviews == 0 || card.key != answer.key)) {
            m_keptFresh = false;
        } else {
            done.due = card.reviews > 0 && card.lastDay != done.day;
            done.recall = done.due ? m_scheduler->retrievability(double(done.day - card.lastDay),
                                                                 card.memory.stability)
                                   : -1;
            m_kept.review({done.day, 0, done.grade, done.recall, done.due});
            m_keptLogSize = logBytes();
            m_keptLatest = time;
            if (card.reviews == 0)
                m_addedPrints.push_back(keyPrint(answer.key));
        }
    }
    const bool wasFirstToday = firstOn(card, m_dueDay);
    card.key = answer.key;
    if (card.reviews == 0)
        card.firstDay = done.day;
    card.apply(*m_scheduler, done.day, answer.grade,
               fsrs::fuzzSeed(seedKeyOf(answer.key), card.reviews));
    m_dueFirstToday += int(firstOn(card, m_dueDay)) - int(wasFirstToday);
    m_session->entries.push_back(done);
    return {done.id, done.logged};
}

bool ReviewSchedule::undoAnswer(std::uint64_t reviewId)
{
    auto& entries = m_session->entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Session::Entry& e) {
        return e.id == reviewId && !e.undone;
    });
    if (it == entries.end())
        return false;
    keptBeforeWrite();
    bool undoWritten = false;
    if (it->logged) {
        UndoEntry undo;
        undo.reviewId = reviewId;
        undoWritten = m_log->append(undo).recorded;
    }
    it->undone = true;
    // The card's latest answer standing (the quiz's Ctrl+Z) is taken out of the kept tally
    // exactly; the histories the next open replays after any other undo are not followed.
    if (m_keptFresh) {
        const bool latest =
            std::none_of(std::next(it), entries.end(),
                         [&](const Session::Entry& e) { return e.card == it->card && !e.undone; });
        if (latest && undoWritten) {
            m_kept.remove({it->day, 0, it->grade, it->recall, it->due});
            m_keptLogSize = logBytes();
            // Its card's history is gone again when that was its first review.
            if (it->before.reviews == 0) {
                const auto added =
                    std::find(m_addedPrints.begin(), m_addedPrints.end(), keyPrint(it->key));
                if (added != m_addedPrints.end())
                    m_addedPrints.erase(added);
            }
        } else {
            m_keptFresh = false;
        }
    }

    // The card as it was before this run's first answer to it, with the answers since that
    // still stand given again: the same as a fresh read of the log without the one taken back.
    const std::uint32_t c = it->card;
    const auto first = std::find_if(entries.begin(), entries.end(),
                                    [&](const Session::Entry& e) { return e.card == c; });
    Card card = first->before;
    for (auto e = first; e != entries.end(); ++e) {
        if (e->card != c || e->undone)
            continue;
        e->before = card;
        card.key = e->key;
        if (card.reviews == 0)
            card.firstDay = e->day;
        card.apply(*m_scheduler, e->day, e->grade, fsrs::fuzzSeed(seedKeyOf(e->key), card.reviews));
    }
    m_dueFirstToday += int(firstOn(card, m_dueDay)) - int(firstOn(m_cards[c], m_dueDay));
    m_cards[c] = card;
    return true;
}

void ReviewSchedule::edited(qint64 record, const CardKey& oldKey, const CardKey& newKey)
{
    const qint64 i = record - kFirstQaRecord;
    if (oldKey == newKey || i < 0 || i >= qint64(m_cardOf.size()))
        return;
    const std::uint32_t c = m_cardOf[std::size_t(i)];
    if (c == kNew || m_cards[c].reviews == 0)
        return;
    Card& card = m_cards[c];
    AliasEntry alias;
    // The history's own key: it differs from oldKey when another copy of the program changed
    // the texts since the history's last line.
    alias.from = card.key;
    alias.to = newKey;
    alias.record = record;
    alias.recordCount = qint64(m_cardOf.size()) + kTopicRecords;
    keptBeforeWrite();
    if (!m_log->append(alias).recorded || sharedKey(newKey, true))
        m_keptFresh = false;
    m_keptLogSize = logBytes();
    card.key = newKey;
    m_addedPrints.push_back(keyPrint(newKey));
}

void ReviewSchedule::recordInserted(qint64 record)
{
    const qint64 i = std::clamp<qint64>(record - kFirstQaRecord, 0, qint64(m_cardOf.size()));
    m_cardOf.insert(m_cardOf.begin() + i, kNew);
    // The records the log's lines name move: which history of a shared key a line joins is
    // not followed here.
    m_keptFresh = false;
    for (qint64& r : m_due) {
        if (r >= i + kFirstQaRecord)
            ++r;
    }
}

void ReviewSchedule::recordRemoved(qint64 record)
{
    const qint64 i = record - kFirstQaRecord;
    if (i < 0 || i >= qint64(m_cardOf.size()))
        return;
    m_cardOf.erase(m_cardOf.begin() + i);
    m_keptFresh = false;
    for (qint64& r : m_due) {
        if (r == record)
            r = 0;
        else if (r > record)
            --r;
    }
}

qint64 ReviewSchedule::logBytes() const
{
    return std::max<qint64>(QFileInfo(reviewLogPath(m_folder)).size(), 0);
}

void ReviewSchedule::keptBeforeWrite()
{
    if (m_keptFresh && logBytes() != m_keptLogSize)
        m_keptFresh = false;
}

const DayTally* ReviewSchedule::keptTally() const
{
    return m_open && m_keptFresh && logBytes() == m_keptLogSize ? &m_kept : nullptr;
}

bool ReviewSchedule::sharedKey(const CardKey& key, bool newHistory) const
{
    const std::uint32_t print = keyPrint(key);
    return holds(m_sharedPrints, print) ||
           (newHistory &&
            (holds(m_keyPrints, print) ||
             std::find(m_addedPrints.begin(), m_addedPrints.end(), print) != m_addedPrints.end()));
}

QString ReviewSchedule::takeNotRecordingMessage()
{
    return m_log ? m_log->takeNotRecordingMessage() : QString{};
}

WorkResult ReviewSchedule::setSettings(double desiredRetention, int newPerDay, int dayStartHour,
                                       ProgressSink* progress)
{
    ReviewSettings next = m_settings;
    next.desiredRetention =
        std::isfinite(desiredRetention)
            ? std::clamp(desiredRetention, fsrs::kMinRetention, fsrs::kMaxRetention)
            : fsrs::kDefaultRetention;
    next.newPerDay = std::max(newPerDay, 0);
    next.dayStartHour = std::clamp(dayStartHour, 0, 23);
    const bool again = next.desiredRetention != m_settings.desiredRetention ||
                       next.dayStartHour != m_settings.dayStartHour;
    SettingsEntry entry;
    entry.settings = next;
    if (!m_log)
        m_log = std::make_unique<ReviewLog>(m_folder, m_clock, m_io);
    keptBeforeWrite();
    m_log->append(entry);
    m_keptLogSize = logBytes();
    applySettings(next);
    if (again && m_open) {
        // Keep what this run could not write: the settings stay as set even if the log
        // refused them.
        const WorkResult reopened = open(m_folder, progress);
        if (reopened.done())
            applySettings(next);
        return reopened;
    }
    return {};
}

WorkResult ReviewSchedule::histories(fsrs::Histories& out, ProgressSink* progress) const
{
    const QString logPath = reviewLogPath(m_folder);
    const qint64 logSize = std::max<qint64>(QFileInfo(logPath).size(), 0);
    JobProgress job(progress, 2 * logSize + 1);
    Fold fold(m_clock, m_io, logPath);
    std::vector<Fold::Applied> applied;
    fold.applied = &applied;
    const WorkResult folded = fold.run(job, 2 * logSize);
    if (!folded.done())
        return folded;
    // Each history's reviews in the order it took them (replays come after, and replace, the
    // reviews of the histories they made dead).
    std::stable_sort(
        applied.begin(), applied.end(),
        [](const Fold::Applied& a, const Fold::Applied& b) { return a.history < b.history; });
    std::vector<fsrs::ReviewEvent> events;
    for (std::size_t i = 0; i < applied.size();) {
        const std::uint32_t h = applied[i].history;
        events.clear();
        for (; i < applied.size() && applied[i].history == h; ++i)
            events.push_back(applied[i].event);
        if (!fold.dead(h))
            out.addCard(events);
    }
    job.at(job.total());
    return {};
}

WorkResult ReviewSchedule::forEachReview(const std::function<void(const ReviewRow&)>& row,
                                         ProgressSink* progress) const
{
    QuestionFile file;
    file.setFileIo(&m_io);
    if (!file.open(questionFileOf(m_folder), QuestionFile::Access::ReadOnly))
        return WorkResult::failure(file.error());
    const qint64 records = file.wholeRecords();
    const QString logPath = reviewLogPath(m_folder);
    const qint64 logSize = std::max<qint64>(QFileInfo(logPath).size(), 0);
    const qint64 qaUnits = std::max<qint64>(records - kTopicRecords, 0) * (QaRecord::kSize / 20);
    JobProgress job(progress, 2 * logSize + qaUnits + 1);

    Fold fold(m_clock, m_io, logPath);
    std::vector<Fold::Applied> applied;
    fold.applied = &applied;
    fold.listing = true;
    const WorkResult folded = fold.run(job, 2 * logSize);
    if (!folded.done())
        return folded;

    std::vector<CurrentCard> cards;
    {
        ScaledPart part(job, job.done(), qaUnits);
        const ScanResult scanned =
            forEachCardKey(file, &part, [&](qint64 record, const CardKey& key) {
                cards.push_back({record, key});
            });
        if (scanned.cancelled())
            return WorkResult::cancel();
        if (scanned.failed())
            return WorkResult::failure(file.error());
    }
    std::vector<CardHistory> histories;
    std::vector<std::uint32_t> historyIndex;
    fold.live(histories, historyIndex);
    fold.dropPlaces();
    std::vector<qint64> recordOf(fold.historyCount(), 0);
    const std::vector<std::int64_t> given = reattach(cards, histories, records);
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] != kNoHistory)
            recordOf[historyIndex[std::size_t(given[i])]] = cards[i].record;
    }
    std::stable_sort(
        applied.begin(), applied.end(),
        [](const Fold::Applied& a, const Fold::Applied& b) { return a.time < b.time; });
    for (const Fold::Applied& a : applied) {
        if (fold.dead(a.history))
            continue;
        ReviewRow r;
        r.timeUtcMs = a.time;
        r.record = recordOf[a.history];
        r.history = a.history;
        r.grade = a.event.grade;
        r.interval = a.after.interval;
        r.stability = a.after.memory.stability;
        r.difficulty = a.after.memory.difficulty;
        if (a.retrievability >= 0)
            r.retrievability = a.retrievability;
        row(r);
    }
    job.at(job.total());
    return {};
}

WorkResult ReviewSchedule::tallyReviews(ReviewTally& tally, ProgressSink* progress) const
{
    const QString logPath = reviewLogPath(m_folder);
    const qint64 logSize = std::max<qint64>(QFileInfo(logPath).size(), 0);
    JobProgress job(progress, 2 * logSize + 1);
    Fold fold(m_clock, m_io, logPath);
    fold.tally = &tally;
    fold.tallyOnly = true;
    fold.expect(qaCount());
    fold.spread(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const WorkResult folded = fold.run(job, 2 * logSize);
    if (!folded.done())
        return folded;
    job.at(job.total());
    return {};
}

ScheduleFit ReviewSchedule::fitWeights(ProgressSink* progress)
{
    ScheduleFit fit;
    fsrs::Histories hist;
    JobProgress job(progress, 2000);
    {
        ScaledPart part(job, 0, 1000);
        fit.result = histories(hist, &part);
        if (!fit.result.done())
            return fit;
    }
    ScaledPart part(job, 1000, 1000);
    fit.report = fsrs::fitWeights(hist, m_scheduler->parameters().weights, &part);
    if (fit.report.cancelled) {
        fit.result = WorkResult::cancel();
        return fit;
    }
    if (!fit.report.kept)
        return fit;
    ReviewSettings next = m_settings;
    next.weights.assign(fit.report.weights.begin(), fit.report.weights.end());
    SettingsEntry entry;
    entry.settings = next;
    if (!m_log)
        m_log = std::make_unique<ReviewLog>(m_folder, m_clock, m_io);
    fit.written = m_log->append(entry).recorded;
    applySettings(next);
    if (m_open) {
        fit.result = open(m_folder, nullptr);
        if (fit.result.done())
            applySettings(next);
    }
    return fit;
}

} // namespace tessaro
