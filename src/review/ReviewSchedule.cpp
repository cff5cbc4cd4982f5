#include "review/ReviewSchedule.h"

#include "base/ProgressSink.h"
#include "db/DatabaseFolder.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "review/Reattach.h"
#include "review/SeededRandom.h"

#include <QFileInfo>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>

namespace tessaro {

// What the schedule keeps of one reviewed Q/A.
struct ReviewSchedule::Card {
    fsrs::CardSchedule schedule; // reviews 0: new again (its first answer was taken back)
    CardKey key;                 // the key its history's last line carries
    std::int32_t firstDay{0};    // the day of its first review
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

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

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

// Empties a vector and gives its memory back (assigning {} would keep it).
template <typename Vector> void release(Vector& v)
{
    Vector().swap(v);
}

// A scan on a thread of its own: it can only be stopped, and is waited for when it goes.
struct StoppableScan : ProgressSink {
    std::thread thread;
    std::atomic<bool> stop{false};

    bool step(qint64, qint64) override { return !stop; }
    bool cancelled() const override { return stop; }
    void stopAndWait()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    ~StoppableScan() override { stopAndWait(); }
};

// Question files from this size on are scanned beside a long log's fold.
constexpr qint64 kScanBesideBytes = qint64{64} << 20;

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
    // A history is its card as the schedule keeps it (cards) and where its last line left it
    // (trails), in two tables so that the cards become the schedule's without a copy.
    struct Trail {
        std::int64_t lastTime{0};
        qint64 lastRecord{0};
        qint64 recordCount{0};
        std::uint32_t nextSameKey{kNone};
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

    std::vector<Card> cards;  // by history
    HugeVector<Trail> trails; // by history, until dropTrails()
    ReviewSettings settings;
    qint64 notUnderstood{0};
    // Filled when set: every review a history took, in the order taken.
    std::vector<Applied>* applied{nullptr};
    bool listing{false};
    // Set: each review a history takes is handed to it as it is placed, and nothing is kept
    // of it; the other folds count into tallies of their own, added in when they join.
    ReviewTally* tally{nullptr};

    // Room for about this many histories, so that the table does not move while it fills.
    void expect(qint64 cards)
    {
        m_expected = std::max<qint64>(cards, 0);
        const std::size_t n = std::size_t(m_expected) * 9 / 8 + 1024;
        this->cards.reserve(n);
        trails.reserve(n);
    }

    // Placing the reviews is spread over this many folds, one a thread, when no review is
    // recorded for a listing: each key's reviews go to one of them (in the log's order), and
    // their histories are joined after.
    void spread(std::size_t folds) { m_folds = std::max<std::size_t>(folds, 1); }

    std::uint32_t historyCount() const { return std::uint32_t(cards.size()); }

    // Replaced by a replay in time order.
    bool dead(std::uint32_t history) const { return history < m_dead.size() && m_dead[history]; }

    // Pass 1: undos, aliases, settings. Nothing when the reviews are to be read next; else how
    // the work ends here (a log that is not there: done, with no reviews).
    std::optional<WorkResult> readFirstPass(JobProgress& job, qint64 logUnits)
    {
        FirstPass first(*this);
        ScaledPart part(job, job.done(), logUnits / 2);
        const LogReadResult r = readReviewLog(
            m_path, first, m_io, {UndoLines | AliasLines | SettingsLines | OtherLines, &part});
        if (r.cancelled)
            return WorkResult::cancel();
        if (r.error)
            return WorkResult::failure(r.error);
        notUnderstood += r.notUnderstood;
        if (r.missing)
            return WorkResult{};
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

        // Pass 2: every review, folded as it comes. The lines are read and parsed on a thread
        // of their own and handed over in order, so that parsing and folding go on at once.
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
                if (tally) {
                    other->m_ownTally = tally->fresh();
                    other->tally = other->m_ownTally.get();
                }
                others.push_back(std::move(other));
            }
            std::vector<std::unique_ptr<Handover>> handovers;
            std::vector<Handover*> routes;
            for (std::size_t i = 0; i < n; ++i) {
                handovers.push_back(std::make_unique<Handover>());
                routes.push_back(handovers.back().get());
            }
            ScaledPart part(job, job.done(), logUnits / 2);
            ReviewPass pass(*this, false, routes);
            LogReadResult r;
            std::exception_ptr threw;
            Threads threads{routes};
            try {
                threads.reader = std::thread([&] {
                    try {
                        r = readReviewLog(m_path, pass, m_io, {ReviewLines, routes[0]});
                    } catch (...) {
                        threw = std::current_exception();
                    }
                    for (Handover* h : routes)
                        h->finish();
                });
                for (std::size_t i = 1; i < n; ++i) {
                    threads.folders.emplace_back([&, i] {
                        try {
                            std::vector<Event> batch;
                            while (routes[i]->take(batch)) {
                                for (const Event& e : batch)
                                    others[i - 1]->enqueue(e);
                            }
                            others[i - 1]->drain();
                        } catch (...) {
                            threads.fail(std::current_exception());
                        }
                    });
                }
            } catch (const std::system_error&) {
                // No threads to be had: the reading goes on here, folding as it comes.
                threads.stopAndWait();
                others.clear();
                r = {};
                threw = {};
                ReviewPass here(*this, false);
                r = readReviewLog(m_path, here, m_io, {ReviewLines, &part});
            }
            bool stopped = false;
            std::vector<Event> batch;
            while (threads.reader.joinable() && routes[0]->take(batch)) {
                for (const Event& e : batch)
                    enqueue(e);
                if (!part.step(routes[0]->read(), routes[0]->size())) {
                    stopped = true;
                    threads.stop();
                }
            }
            threads.wait();
            if (threw)
                std::rethrow_exception(threw);
            if (threads.failure)
                std::rethrow_exception(threads.failure);
            if (stopped || r.cancelled)
                return WorkResult::cancel();
            if (r.error)
                return WorkResult::failure(r.error);
            drain();
            notUnderstood += r.notUnderstood;
        }
        for (const auto& other : others) {
            const WorkResult replayed = other->replayPass();
            if (!replayed.done())
                return replayed;
        }
        const WorkResult replayed = replayPass();
        if (!replayed.done())
            return replayed;
        joinFolds(others);
        release(m_table); // the histories are all there is to read now
        m_dead.resize(cards.size());
        return {};
    }

    // The other folds' histories after this one's; the others are gone then. A tally reads
    // no history afterwards: only the other folds' tallies are added in.
    void joinFolds(std::vector<std::unique_ptr<Fold>>& others)
    {
        for (auto& other : others) {
            if (tally) {
                tally->add(*other->tally, 1);
                other.reset();
                continue;
            }
            const std::size_t offset = cards.size();
            m_dead.resize(offset);
            cards.insert(cards.end(), other->cards.begin(), other->cards.end());
            release(other->cards);
            trails.insert(trails.end(), other->trails.begin(), other->trails.end());
            release(other->trails);
            m_dead.resize(cards.size());
            for (std::size_t j = 0; j < other->m_dead.size(); ++j) {
                if (other->m_dead[j])
                    m_dead[offset + j] = true;
            }
            other.reset();
        }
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
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (dead(std::uint32_t(i)))
                continue;
            out.push_back({cards[i].key, trails[i].lastRecord, trails[i].recordCount});
            index.push_back(std::uint32_t(i));
        }
    }

    void dropTrails() { release(trails); }

private:
    struct Alias {
        CardKey from;
        std::int64_t time;
        CardKey to;
    };
    struct Event {
        CardKey key;     // after aliases
        CardKey lineKey; // as the line has it
        std::int64_t time;
        std::uint64_t order;
        qint64 record;
        qint64 recordCount;
        fsrs::Grade grade;
    };

    // Parsed reviews going from the thread that reads the log to the one that folds them, in
    // batches, in the log's order; the reading side is also the read's progress, and stops
    // when the folding side stops it.
    class Handover : public ProgressSink
    {
    public:
        static constexpr std::size_t kBatch = 2048;
        static constexpr std::size_t kInFlight = 8;

        // The reading side.
        void put(const Event& e)
        {
            m_filling.push_back(e);
            if (m_filling.size() >= kBatch)
                flush();
        }
        void finish()
        {
            flush();
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
            m_changed.notify_all();
        }
        bool step(qint64 done, qint64 total) override
        {
            m_read = done;
            m_size = total;
            return !m_stop;
        }
        bool cancelled() const override { return m_stop; }

        // The folding side: false once the reading has finished and every batch was taken,
        // or after stop().
        bool take(std::vector<Event>& batch)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return !m_ready.empty() || m_finished || m_stop; });
            if (m_stop || m_ready.empty())
                return false;
            batch.swap(m_ready.front());
            m_ready.pop_front();
            m_changed.notify_all();
            return true;
        }
        void stop()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
            m_changed.notify_all();
        }
        qint64 read() const { return m_read; }
        qint64 size() const { return m_size; }

    private:
        void flush()
        {
            if (m_filling.empty())
                return;
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_ready.size() < kInFlight || m_stop; });
            if (!m_stop)
                m_ready.push_back(std::move(m_filling));
            m_filling = std::vector<Event>();
            m_filling.reserve(kBatch);
            m_changed.notify_all();
        }

        std::vector<Event> m_filling;
        std::mutex m_lock;
        std::condition_variable m_changed;
        std::deque<std::vector<Event>> m_ready;
        bool m_finished{false};
        std::atomic<bool> m_stop{false};
        std::atomic<qint64> m_read{0};
        std::atomic<qint64> m_size{0};
    };

    // The reading thread and the other folds' threads, stopped and waited for on every way
    // out; the first exception of a fold's thread stops them all.
    struct Threads {
        const std::vector<Handover*>& routes;
        std::thread reader{};
        std::vector<std::thread> folders{};
        std::mutex lock{};
        std::exception_ptr failure{};

        void stop()
        {
            for (Handover* h : routes)
                h->stop();
        }
        void fail(std::exception_ptr e)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure)
                    failure = e;
            }
            stop();
        }
        // Waits for the reading to end and the folds to take the last batches.
        void wait()
        {
            if (reader.joinable())
                reader.join();
            for (std::thread& t : folders)
                t.join();
            folders.clear();
        }
        void stopAndWait()
        {
            stop();
            wait();
        }
        ~Threads() { stopAndWait(); }
    };

    class FirstPass : public ReviewLogVisitor
    {
    public:
        explicit FirstPass(Fold& fold) : m_fold{fold} {}
        void undo(const UndoEntry& u) override { m_fold.m_undone.push_back(u.reviewId); }
        void alias(const AliasEntry& a) override
        {
            if (a.from != a.to)
                m_fold.m_aliases.push_back({a.from, a.timeUtcMs, a.to});
        }
        void settings(const SettingsEntry& s) override
        {
            if (!m_seen || std::tie(s.timeUtcMs, s.id) > std::tie(m_time, m_id)) {
                m_seen = true;
                m_time = s.timeUtcMs;
                m_id = s.id;
                m_fold.settings = s.settings;
            }
        }

    private:
        Fold& m_fold;
        bool m_seen{false};
        std::int64_t m_time{0};
        std::uint64_t m_id{0};
    };

    class ReviewPass : public ReviewLogVisitor
    {
    public:
        ReviewPass(Fold& fold, bool collect, std::vector<Handover*> routes = {})
            : m_fold{fold}, m_collect{collect}, m_routes{std::move(routes)}
        {
        }
        void review(const ReviewEntry& r) override
        {
            if (!m_fold.m_undone.empty() &&
                std::binary_search(m_fold.m_undone.begin(), m_fold.m_undone.end(), r.id))
                return;
            Event e{m_fold.resolve(r.key, r.timeUtcMs),
                    r.key,
                    r.timeUtcMs,
                    m_order++,
                    r.record,
                    r.recordCount,
                    fsrs::Grade(r.grade)};
            if (m_routes.size() == 1) {
                m_routes[0]->put(e);
            } else if (!m_routes.empty()) {
                m_routes[std::uint32_t(hashOf(e.key)) % m_routes.size()]->put(e);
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
        std::vector<Handover*> m_routes; // one for each fold, or none: this fold at once
        std::uint64_t m_order{0};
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
            fetchAhead(&trails[std::uint32_t(e)]);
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
        for (std::uint32_t h = head; h != kNone; h = trails[h].nextSameKey) {
            if (dead(h))
                continue;
            const Trail& trail = trails[h];
            if (trail.lastRecord == e.record) {
                chosen = h;
                break;
            }
            if (trail.recordCount == e.recordCount)
                sameLength = true;
            if (latest == kNone || trail.lastTime > trails[latest].lastTime)
                latest = h;
        }
        if (chosen == kNone && !sameLength)
            chosen = latest;
        if (chosen == kNone) {
            chosen = std::uint32_t(cards.size());
            cards.push_back({{}, e.key, 0});
            Trail fresh;
            fresh.nextSameKey = head;
            trails.push_back(fresh);
            setHead(slot, e.key, chosen);
        }
        Card& h = cards[chosen];
        Trail& trail = trails[chosen];
        if (h.schedule.reviews > 0 && e.time < trail.lastTime && !m_replaying)
            m_outOfOrder.push_back(e.key);
        const std::int32_t day = dayOf(e.time);
        // The recall the model expected: only a listing and a tally take it.
        const double recall = !(listing || tally) || h.schedule.reviews == 0
                                  ? -1
                                  : m_scheduler.retrievability(double(day - h.schedule.lastDay),
                                                               h.schedule.memory.stability);
        if (h.schedule.reviews == 0)
            h.firstDay = day;
        m_scheduler.apply(h.schedule, day, e.grade,
                          fsrs::fuzzSeed(seedKeyOf(e.lineKey), h.schedule.reviews));
        trail.lastTime = std::max(trail.lastTime, e.time);
        trail.lastRecord = e.record;
        trail.recordCount = e.recordCount;
        if (applied && !listing)
            applied->push_back({chosen, {day, e.grade}, 0, {}, -1});
        else if (applied)
            applied->push_back({chosen, {day, e.grade}, e.time, h.schedule, recall});
        if (tally)
            tally->review({day, chosen, e.grade, recall});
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
                     h = trails[h].nextSameKey) {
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
};

// ---- The schedule ----

ReviewSchedule::ReviewSchedule(const Clock& clock, FileIo& io)
    : m_clock{clock}, m_io{io},
      m_scheduler{std::make_unique<fsrs::Scheduler>()}, m_session{std::make_unique<Session>()}
{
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

    std::vector<CurrentCard> cards;
    cards.reserve(std::size_t(qas));
    ScanResult scanned = ScanResult::of(ScanOutcome::NotFound);
    std::exception_ptr scanThrew;
    auto scan = [&](ProgressSink* sink) {
        try {
            scanned = forEachCardKey(file, sink, [&](qint64 record, const CardKey& key) {
                cards.push_back({record, key});
            });
        } catch (...) {
            scanThrew = std::current_exception();
        }
    };
    // A long log takes far longer to fold than a large question file to scan (some thirty
    // times a byte): then the keys are read on a thread of their own beside the fold. It
    // stops when the fold fails or is cancelled, and is waited for on every way out.
    StoppableScan beside;
    const qint64 fileBytes = records * QaRecord::kSize;
    if (fileBytes >= kScanBesideBytes && logSize * 16 >= fileBytes) {
        try {
            beside.thread = std::thread(scan, &beside);
        } catch (const std::system_error&) {
            // No thread to be had: the scan follows the fold.
        }
    }

    Fold fold(m_clock, m_io, logPath);
    fold.expect(qas);
    fold.spread(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const WorkResult folded = fold.run(job, 2 * logSize);
    if (!folded.done()) {
        beside.stopAndWait();
        clear();
        return folded;
    }
    applySettings(fold.settings);

    std::vector<CardHistory> histories;
    std::vector<std::uint32_t> historyIndex;
    fold.live(histories, historyIndex);
    fold.dropTrails();

    {
        if (beside.thread.joinable()) {
            beside.thread.join();
            job.at(job.done() + qaUnits);
        } else {
            ScaledPart part(job, job.done(), qaUnits);
            scan(&part);
        }
        if (scanThrew)
            std::rethrow_exception(scanThrew);
        if (scanned.cancelled()) {
            clear();
            return WorkResult::cancel();
        }
        if (scanned.failed()) {
            clear();
            return WorkResult::failure(file.error());
        }
    }

    m_cardOf.assign(cards.size(), kNew);
    if (!histories.empty()) {
        std::size_t attached = 0;
        {
            // Each Q/A's history number first, so that the inputs go before the cards are made.
            const std::vector<std::int64_t> given = reattach(cards, histories, records);
            release(histories);
            for (std::size_t i = 0; i < cards.size(); ++i) {
                if (given[i] == kNoHistory)
                    continue;
                m_cardOf[std::size_t(cards[i].record - kFirstQaRecord)] =
                    historyIndex[std::size_t(given[i])];
                ++attached;
            }
        }
        release(cards);
        release(historyIndex);
        // The fold's cards are the schedule's; only when many histories went to no Q/A are
        // the attached ones copied out, in record order.
        m_cards = std::move(fold.cards);
        if (m_cards.size() - attached > attached / 4 + 1024) {
            std::vector<Card> kept;
            kept.reserve(attached);
            for (std::uint32_t& c : m_cardOf) {
                if (c == kNew)
                    continue;
                kept.push_back(m_cards[c]);
                c = std::uint32_t(kept.size() - 1);
            }
            m_cards = std::move(kept);
        }
    }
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
    return card.schedule.reviews > 0 ? &card : nullptr;
}

std::optional<fsrs::CardSchedule> ReviewSchedule::scheduleOf(qint64 record) const
{
    if (const Card* card = cardAt(record))
        return card->schedule;
    return {};
}

std::optional<std::int64_t> ReviewSchedule::dueDayOf(qint64 record) const
{
    if (const Card* card = cardAt(record))
        return card->schedule.dueDay();
    return {};
}

std::optional<double> ReviewSchedule::retrievabilityOf(qint64 record) const
{
    if (const Card* card = cardAt(record))
        return m_scheduler->retrievability(double(today() - card->schedule.lastDay),
                                           card->schedule.memory.stability);
    return {};
}

bool ReviewSchedule::firstOn(const Card& card, std::int64_t day)
{
    return card.schedule.reviews > 0 && card.firstDay == day;
}

qint64 ReviewSchedule::firstAnsweredToday(std::int64_t day) const
{
    qint64 n = 0;
    for (const std::uint32_t c : m_cardOf) {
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
    for (const std::uint32_t c : m_cardOf) {
        if (c == kNew || m_cards[c].schedule.reviews == 0) {
            ++fresh;
            continue;
        }
        const Card& card = m_cards[c];
        if (card.schedule.dueDay() <= day)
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
        if (c == kNew || m_cards[c].schedule.reviews == 0)
            continue;
        const std::int64_t due = m_cards[c].schedule.dueDay();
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
        const std::uint32_t c = m_cardOf[i];
        if (c == kNew || m_cards[c].schedule.reviews == 0)
            continue;
        const fsrs::CardSchedule& s = m_cards[c].schedule;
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
        if (c == kNew || m_cards[c].schedule.reviews == 0) {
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
        return card->schedule.dueDay() <= m_dueDay;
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
        m_cards.push_back({{}, answer.key, 0});
    }
    Card& card = m_cards[index];
    const qint64 recordCount = qint64(m_cardOf.size()) + kTopicRecords;

    if (card.schedule.reviews > 0 && card.key != answer.key) {
        AliasEntry alias;
        alias.from = card.key;
        alias.to = answer.key;
        alias.record = answer.record;
        alias.recordCount = recordCount;
        m_log->append(alias);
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

    const bool wasFirstToday = firstOn(card, m_dueDay);
    card.key = answer.key;
    if (card.schedule.reviews == 0)
        card.firstDay = done.day;
    m_scheduler->apply(card.schedule, done.day, answer.grade,
                       fsrs::fuzzSeed(seedKeyOf(answer.key), card.schedule.reviews));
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
    if (it->logged) {
        UndoEntry undo;
        undo.reviewId = reviewId;
        m_log->append(undo);
    }
    it->undone = true;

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
        if (card.schedule.reviews == 0)
            card.firstDay = e->day;
        m_scheduler->apply(card.schedule, e->day, e->grade,
                           fsrs::fuzzSeed(seedKeyOf(e->key), card.schedule.reviews));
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
    if (c == kNew || m_cards[c].schedule.reviews == 0)
        return;
    Card& card = m_cards[c];
    AliasEntry alias;
    // The history's own key: it differs from oldKey when another copy of the program changed
    // the texts since the history's last line.
    alias.from = card.key;
    alias.to = newKey;
    alias.record = record;
    alias.recordCount = qint64(m_cardOf.size()) + kTopicRecords;
    m_log->append(alias);
    card.key = newKey;
}

void ReviewSchedule::recordInserted(qint64 record)
{
    const qint64 i = std::clamp<qint64>(record - kFirstQaRecord, 0, qint64(m_cardOf.size()));
    m_cardOf.insert(m_cardOf.begin() + i, kNew);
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
    for (qint64& r : m_due) {
        if (r == record)
            r = 0;
        else if (r > record)
            --r;
    }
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
    m_log->append(entry);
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
    fold.dropTrails();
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
