#pragma once

// One database's review schedule: what the review log says of each Q/A of the question file
// now, the Due list, and the recording of answers.
//
// Who calls what. A window opens the schedule on a worker (open() with a ProgressSink) when a
// database is selected or the Due quiz starts. open() reads the log twice as a stream: first
// its undos, aliases and settings (a fast pass that parses no review), then its reviews, each
// folded at once through fsrs::Scheduler into its card's history; cards whose reviews came out
// of time order (after a merge) are marked and replayed in time order from a third pass over
// just their reviews. Then the question file's keys are streamed: each Q/A takes the next
// history of its key at once, and reattach() matches what is left. What stays in memory is one
// index per Q/A and one compact state per reviewed Q/A; histories no Q/A takes are dropped
// (they stay in the log).
//
// The quiz then asks startDue() / nextDue() for the Due list, calls recordAnswer() for every
// YES and NO (in any selection), undoAnswer() for its Ctrl+Z, edited() when it changes a Q/A's
// texts, and recordInserted() / recordRemoved() after its own inserts and deletes. Every call
// that writes appends one whole flushed line to datafile.srs (ReviewLog); when the log cannot
// be written the answer still counts in memory and takeNotRecordingMessage() gives, once a
// run, the message to show.
//
// Days: a review's day is localDayNumber(clock, its time, the hour the day starts); "today" is
// the clock's now. A review's fuzz is seeded by its card key and its place in the card's
// history (fuzzSeed(seedKeyOf(key), n) for the n-th review kept, from 0), so a fresh open gives
// exactly the states the recording calls left in memory.

#include "base/Clock.h"
#include "base/FileIo.h"
#include "base/WorkResult.h"
#include "review/CardKey.h"
#include "review/Fsrs.h"
#include "review/FsrsFit.h"
#include "review/ReviewLog.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

class ProgressSink;

// The 64-bit value a card key gives the interval fuzz.
std::uint64_t seedKeyOf(const CardKey& key);

// A local day number (localDayNumber) as a date.
QDate dateOfDay(std::int64_t day);

// One answer as the quiz gives it.
struct Answer {
    qint64 record{0};                     // the Q/A's record number now (41 is Q/A 1)
    CardKey key;                          // the Q/A's texts now: cardKeyOf(question, answer)
    fsrs::Grade grade{fsrs::Grade::Good}; // YES Good, NO Again, Hard after a recall aid
    std::int64_t answerMs{0};             // the time the answer took
    bool hintUsed{false};
    bool weakBefore{false}; // the weak mark before the answer
};

// What recordAnswer did.
struct RecordedAnswer {
    // Hand it to undoAnswer() to take the answer back; never 0. It is the review's line id
    // when the line was written, else an id of this run alone.
    std::uint64_t reviewId{0};
    bool logged{false}; // the line is on the disk
};

// The day's counts for a caption or a notice.
struct DueCounts {
    qint64 dueToday{0}; // reviewed Q/As due today or earlier
    qint64 newToday{0}; // new Q/As the Due list still takes today
};

// What a fit of the weights gave (fitWeights()).
struct ScheduleFit {
    WorkResult result; // cancelled: nothing changed; failed: the log could not be read
    fsrs::FitReport report;
    bool written{false}; // kept weights written to the log as a settings line
};

// One review of the log as a listing shows it (forEachReview()).
struct ReviewRow {
    std::int64_t timeUtcMs{0};
    // The record of the Q/A its history is attached to now; 0 when it is attached to none.
    qint64 record{0};
    // The card history it belongs to: the same number for every review of one card.
    std::uint32_t history{0};
    fsrs::Grade grade{fsrs::Grade::Good};
    // The schedule after the review.
    std::int32_t interval{0};
    double stability{0};
    double difficulty{0};
    // The recall the model expected at the review; nothing for a card's first review.
    std::optional<double> retrievability;
};

// One review as a tally takes it (ReviewSchedule::tallyReviews()).
struct TalliedReview {
    std::int32_t day{0}; // the review's day (dayOf its time)
    // Its card history: the same number for every review of one card in one tally.
    std::uint32_t history{0};
    fsrs::Grade grade{fsrs::Grade::Good};
    // The recall the model expected at the review; negative for a card's first review. A
    // tally that is not a listing gets it for the due reviews only.
    double retrievability{-1};
    // The first review of its card on its day that is not the card's first review ever.
    bool due{false};
};

// Counts the reviews a pass over the log hands over. What it counts are sums, so that the
// tallies of several parts of the log add up, and a tally can be taken away from another.
class ReviewTally
{
public:
    virtual ~ReviewTally() = default;
    // An empty tally of the same kind, for another part of the log.
    virtual std::unique_ptr<ReviewTally> fresh() const = 0;
    virtual void review(const TalliedReview& review) = 0;
    // Adds what other (made by fresh()) counted, or takes it away with sign -1.
    virtual void add(const ReviewTally& other, int sign) = 0;
};

// The bin of a predicted recall: [i/10, (i+1)/10), 1.0 in the last.
inline constexpr int kRecallBins = 10;
int recallBin(double predicted);

// Every review counted by its day, whatever day is today: the figures of any span are summed
// from the days. The days are kept in a table by their distance from the first day seen (a
// log covers a few thousand days); the few days too far from it for the table go to a map.
class DayTally final : public ReviewTally
{
public:
    struct Bin {
        qint64 count{0};
        qint64 yes{0};
        double predictedSum{0};
    };
    struct Day {
        qint64 reviews{0};
        qint64 due{0};
        qint64 yes{0}; // of the due ones
        std::array<Bin, kRecallBins> bins{};
    };

    std::unique_ptr<ReviewTally> fresh() const override;
    void review(const TalliedReview& review) override;
    void add(const ReviewTally& other, int sign) override;
    // Takes back what review(r) added.
    void remove(const TalliedReview& review);
    void clear();
    // The days in day order: every day a review was counted on, and maybe others (empty).
    void forEachDay(const std::function<void(std::int32_t, const Day&)>& visit) const;

private:
    static constexpr std::int64_t kTableDays = std::int64_t{1} << 15;
    void count(const TalliedReview& review, int sign);
    Day& at(std::int32_t day);

    std::int32_t m_first{0};
    std::vector<Day> m_days; // m_days[i] is day m_first + i
    std::map<std::int32_t, Day> m_far;
};

class ReviewSchedule
{
public:
    explicit ReviewSchedule(const Clock& clock = programClock(), FileIo& io = FileIo::system());
    ~ReviewSchedule();
    ReviewSchedule(const ReviewSchedule&) = delete;
    ReviewSchedule& operator=(const ReviewSchedule&) = delete;

    // Reads databaseFolder's log and question file. No log: every Q/A is new (no error). A
    // failure or cancel leaves the schedule empty (isOpen() false) and the files untouched.
    WorkResult open(const QString& databaseFolder, ProgressSink* progress = nullptr);
    bool isOpen() const { return m_open; }
    const QString& folder() const { return m_folder; }

    // The review settings in force (the log's latest settings line, or the defaults).
    const ReviewSettings& settings() const { return m_settings; }
    const fsrs::Scheduler& scheduler() const { return *m_scheduler; }
    // Lines of the log passed over at the last open, and the message to show for them once.
    qint64 notUnderstoodLines() const { return m_notUnderstood; }
    QString takeNotUnderstoodMessage();

    // Today as a local day number by the clock and the settings' day start.
    std::int64_t today() const;
    std::int64_t dayOf(std::int64_t utcMs) const;

    // ---- Per Q/A (record numbers from 41; 0 or out of range reads as new) ----
    qint64 qaCount() const { return qint64(m_cardOf.size()); }
    // The Q/A's schedule, or nothing for a Q/A never reviewed ("new").
    std::optional<fsrs::CardSchedule> scheduleOf(qint64 record) const;
    // The day it is due (its last review's day plus its interval); nothing for a new Q/A.
    std::optional<std::int64_t> dueDayOf(qint64 record) const;
    // The probability of recall today; nothing for a new Q/A.
    std::optional<double> retrievabilityOf(qint64 record) const;

    // ---- The Due list ----
    DueCounts counts() const;
    // The day the first Q/A after today falls due (nothing when no reviewed Q/A is left).
    std::optional<std::int64_t> nextDueDay() const;
    // Builds today's Due list: the reviewed Q/As due today or earlier, the lowest
    // retrievability first (ties by record number), then new Q/As in record order, as many as
    // the new Q/As a day minus those first answered today. The returned list is that order.
    const std::vector<qint64>& startDue();
    // The next record of the list built by startDue() that still is due (an answer moves a
    // Q/A out of it; new ones stop at the day's limit), or 0 when none is left. Each call
    // moves past what it returns; it never scans the question file.
    qint64 nextDue();
    // The records the Due list still holds from its current place, in order (for a caption
    // or a list; it costs one pass over the rest of the list).
    std::vector<qint64> remainingDue() const;

    // ---- Recording ----
    // Logs the answer (an R1 line, flushed) and moves the Q/A's schedule in memory. When the
    // Q/A's history carries another key (its text was changed by another copy of the
    // program), an alias line goes first so the history follows the new texts.
    RecordedAnswer recordAnswer(const Answer& answer);
    // Takes an answer back: an undo line, and the Q/A's schedule as if the answer had never
    // been given. False for an id this run did not give or already took back.
    bool undoAnswer(std::uint64_t reviewId);
    // The program changed the texts of the Q/A at record from oldKey to newKey: an alias line
    // keeps its history under the new texts. Nothing is written for a Q/A never reviewed, or
    // when the key did not change.
    void edited(qint64 record, const CardKey& oldKey, const CardKey& newKey);
    // The program inserted a blank Q/A at record (the ones from there move down by one), or
    // removed the Q/A at record (the ones after it move up): the per-Q/A table follows.
    void recordInserted(qint64 record);
    void recordRemoved(qint64 record);
    // Once a run, after the first line that could not be written: "Reviews are not being
    // recorded: <reason>."; else empty.
    QString takeNotRecordingMessage();

    // ---- Settings and the fit ----
    // Writes a settings line (weights kept as they are) and, when the retention or the day
    // start changed, reads the schedule again. Retention is kept in 0.75-0.97, the hour in
    // 0-23, new a day at least 0.
    WorkResult setSettings(double desiredRetention, int newPerDay, int dayStartHour,
                           ProgressSink* progress = nullptr);
    // The histories of the log (undos and aliases applied, each card's reviews in time order),
    // as the fit takes them.
    WorkResult histories(fsrs::Histories& out, ProgressSink* progress = nullptr) const;
    // Every review that counts (undos applied), in time order, with the Q/A it belongs to
    // now. Reads the log and the question file of the open folder again; holds the reviews.
    WorkResult forEachReview(const std::function<void(const ReviewRow&)>& row,
                             ProgressSink* progress = nullptr) const;
    // Every review that counts (undos applied) handed to tally as its history takes it: each
    // history's reviews in time order, the histories of no Q/A too (as forEachReview lists
    // them). Reads the log of the open folder again, not the question file, and keeps no
    // review. Parts of the log are counted at once, each into a tally of its own made by
    // tally.fresh() and used by one thread, then added into tally.
    WorkResult tallyReviews(ReviewTally& tally, ProgressSink* progress = nullptr) const;
    // Fits the weights to the log; when the fit is kept, writes them in a settings line and
    // reads the schedule again with them.
    ScheduleFit fitWeights(ProgressSink* progress = nullptr);

    // Every review of the log counted by day, as tallyReviews() would count it, kept from the
    // open's own fold and followed by the answers recorded and taken back since; nothing when
    // the schedule is not open or could not follow the log exactly (then tallyReviews()).
    // The log must be as this run left it (no other copy of the program wrote to it since).
    const DayTally* keptTally() const;

private:
    struct Card;
    struct Session;
    class Fold;

    static constexpr std::uint32_t kNew = UINT32_MAX;

    const Card* cardAt(qint64 record) const;
    bool stillDue(qint64 record, qint64 firstToday) const;
    static bool firstOn(const Card& card, std::int64_t day);
    qint64 firstAnsweredToday(std::int64_t day) const;
    void applySettings(const ReviewSettings& settings);
    void clear();

    const Clock& m_clock;
    FileIo& m_io;
    bool m_open{false};
    QString m_folder;
    ReviewSettings m_settings;
    std::unique_ptr<fsrs::Scheduler> m_scheduler;
    std::unique_ptr<ReviewLog> m_log;
    qint64 m_notUnderstood{0};
    bool m_notUnderstoodTaken{false};

    std::vector<std::uint32_t> m_cardOf; // per Q/A: its index in m_cards, or kNew
    std::vector<Card> m_cards;
    std::unique_ptr<Session> m_session;

    std::vector<qint64> m_due; // startDue()'s list
    std::size_t m_dueNext{0};
    std::int64_t m_dueDay{0};
    qint64 m_dueFirstToday{0}; // Q/As first answered on m_dueDay

    // What keptTally() gives, while m_keptFresh.
    DayTally m_kept;
    bool m_keptFresh{false};
    std::int64_t m_keptLatest{0}; // the time of the latest review it counted
    qint64 m_keptLogSize{0};      // the log's size when it was last counted or written
    qint64 logBytes() const;
    // Before this run writes to the log: the tally gives way when another wrote to it.
    void keptBeforeWrite();
    // Fingerprints (keyPrint) of the keys the log's live histories carry, sorted, and of those
    // carried by more than one history or by one no Q/A took: a review under such a key
    // might join another history on the next open than the one it moves here.
    std::vector<std::uint32_t> m_keyPrints;
    std::vector<std::uint32_t> m_sharedPrints;
    std::vector<std::uint32_t> m_addedPrints; // of the histories this run began, unsorted
    bool sharedKey(const CardKey& key, bool newHistory) const;
};

} // namespace tessaro
