/*
 * Tests ReviewSchedule, which turns a Q/A database and a review log into a spaced-repetition
 * schedule, by comparing it with the results of fsrs::Scheduler. Each test makes a database in its
 * own temporary folder, then either records answers through the class or writes log lines by hand.
 * The outcome is read back from the running object, from a second one opened on the same files, or
 * from both, so memory and log must agree. Q/A numbers count from 1 while records count from 41,
 * so Q/A 2 is record 42 until an insert or delete moves it.
 */
#include "base/Clock.h"
#include "db/QaRecord.h"
#include "review/CardKey.h"
#include "review/Fsrs.h"
#include "review/ReviewCards.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

using namespace tessaro;
using fsrs::Grade;

namespace {

using test::answerText;
using test::kDay;
using test::keyOf;
using test::kHour;
using test::kMorning;
using test::qas;
using test::question;
using test::reviewLine;

// Gives each test a fresh folder and a clock that moves only when the test moves it. Schedules
// made in a test follow this clock, so advancing it changes what an already open schedule counts
// as today.
class ReviewScheduleTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};

    QString db() const { return dir.path(); }
    QString log() const { return reviewLogPath(db()); }

    // The schedule a fresh run reads from the files.
    std::unique_ptr<ReviewSchedule> reopened()
    {
        auto s = std::make_unique<ReviewSchedule>(clock);
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning
        // void. If the open fails, the caller still gets a schedule, but the test is marked as
        // failed.
        EXPECT_TRUE(s->open(db()).done());
        return s;
    }

    // What the reference scheduler gives a card's reviews.
    fsrs::CardSchedule expected(const std::vector<fsrs::ReviewEvent>& history, const CardKey& key,
                                const fsrs::Parameters& parameters = {})
    {
        // The key seeds the replay, so the same grades on the same days may give different
        // intervals under different keys. One key covers the whole history here; tests whose key
        // changes midway must apply the later review themselves.
        return fsrs::Scheduler(parameters).replay(history, seedKeyOf(key));
    }

    // The 4 matches the third setting passed to setSettings and written in the S1 lines. If they
    // differed, expected reviews could fall on other days than the schedule's own.
    std::int64_t dayAt(std::int64_t utcMs) { return localDayNumber(clock, utcMs, 4); }
};

// The ASSERT keeps an empty optional from being dereferenced, but it leaves only this helper; the
// calling test goes on. Stability and difficulty are compared with a tolerance of a few units in
// the last place, the whole numbers exactly.
void expectSame(const std::optional<fsrs::CardSchedule>& got, const fsrs::CardSchedule& want)
{
    ASSERT_TRUE(got.has_value());
    EXPECT_DOUBLE_EQ(got->memory.stability, want.memory.stability);
    EXPECT_DOUBLE_EQ(got->memory.difficulty, want.memory.difficulty);
    EXPECT_EQ(got->lastDay, want.lastDay);
    EXPECT_EQ(got->interval, want.interval);
    EXPECT_EQ(got->reviews, want.reviews);
}

// Builds the answer for the n-th Q/A while it still stands at its first record and has its first
// texts: n = 3 gives record 43. Tests that move, edit or duplicate a Q/A overwrite the record or
// key afterwards.
Answer answerTo(int n, Grade grade)
{
    Answer a;
    a.record = kFirstQaRecord + n - 1;
    a.key = keyOf(n);
    a.grade = grade;
    a.answerMs = 1500;
    return a;
}

// Keeps a model of the week in a map of histories and works out each day's list from it. One
// schedule stays open all week and a new one is opened every morning; both must give the model's
// list.
TEST_F(ReviewScheduleTest, AWeekOfAnswersServesWhatTheSchedulerSaysInItsOrder)
{
    constexpr int kCards = 9;
    test::makeDatabase(db(), qas(kCards));
    test::writeBytes(log(), QByteArray()); // an empty log reads as none
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(db()).done());
    ASSERT_TRUE(schedule.setSettings(0.9, 3, 4).done());

    std::map<int, std::vector<fsrs::ReviewEvent>> histories; // by Q/A number
    for (int d = 0; d < 7; ++d) {
        const std::int64_t day = dayAt(clock.nowUtcMs());
        // The expected Due list: due reviewed Q/As by recall, then new ones up to the limit.
        struct Due {
            double r;
            int n;
        };
        std::vector<Due> due;
        // Q/As first answered today use up the daily limit of new ones. The model is worked out
        // before the day's answers, so this is 0 each morning and three new Q/As are wanted while
        // any remain: 1 to 3, then 4 to 6, then 7 to 9.
        int firstToday = 0;
        const fsrs::Scheduler reference;
        for (const auto& [n, h] : histories) {
            const fsrs::CardSchedule s = expected(h, keyOf(n));
            if (s.dueDay() <= day)
                due.push_back(
                    {reference.retrievability(double(day - s.lastDay), s.memory.stability), n});
            firstToday += h.front().day == day;
        }
        // The least likely to be recalled comes first, and equal recall falls back to the Q/A
        // number. Without that second key the expected order of equals would be unspecified, since
        // std::sort is not stable.
        std::sort(due.begin(), due.end(),
                  [](const Due& a, const Due& b) { return a.r != b.r ? a.r < b.r : a.n < b.n; });
        std::vector<qint64> want;
        for (const Due& e : due)
            want.push_back(kFirstQaRecord + e.n - 1);
        int newOnes = 3 - firstToday;
        for (int n = 1; n <= kCards && newOnes > 0; ++n) {
            if (!histories.count(n)) {
                want.push_back(kFirstQaRecord + n - 1);
                --newOnes;
            }
        }
        if (d == 0) {
            ASSERT_EQ(want, (std::vector<qint64>{41, 42, 43}));
        }

        // A fresh run each morning reads the same schedule from the log.
        std::unique_ptr<ReviewSchedule> fresh = reopened();
        for (int n = 1; n <= kCards; ++n) {
            if (histories.count(n)) {
                expectSame(fresh->scheduleOf(kFirstQaRecord + n - 1),
                           expected(histories[n], keyOf(n)));
            } else {
                EXPECT_FALSE(fresh->scheduleOf(kFirstQaRecord + n - 1)) << n;
            }
        }
        // Only reviewed Q/As that have fallen due are counted here; the new ones in the list are
        // not part of this number.
        EXPECT_EQ(fresh->counts().dueToday, qint64(due.size()));
        EXPECT_EQ(fresh->startDue(), want) << "day " << d;

        // Answer them as they come: every third one wrong.
        std::vector<qint64> served;
        // The list has to be started before nextDue walks it, and a record of 0 marks its end.
        // Answers graded Again are not served a second time that day, or served would be longer
        // than want.
        schedule.startDue();
        for (qint64 r = schedule.nextDue(); r != 0; r = schedule.nextDue()) {
            served.push_back(r);
            const int n = int(r - kFirstQaRecord + 1);
            // On day 0 this fails Q/A 3 and passes 1 and 2; on day 1 it fails 5 among the new
            // ones. The shift by day keeps the failures from staying with the same Q/As.
            const Grade g = (n + d) % 3 == 0 ? Grade::Again : Grade::Good;
            EXPECT_TRUE(schedule.recordAnswer(answerTo(n, g)).logged);
            histories[n].push_back({std::int32_t(day), g});
            clock.advance(60 * 1000);
        }
        EXPECT_EQ(served, want) << "day " << d;
        EXPECT_EQ(schedule.counts().dueToday, 0);
        EXPECT_EQ(schedule.counts().newToday, 0);
        clock.set(kMorning + (d + 1) * kDay);
    }
    // The day the next Q/A falls due, as the notice tells it.
    std::int64_t soonest = INT64_MAX;
    for (const auto& [n, h] : histories)
        soonest = std::min<std::int64_t>(soonest, expected(h, keyOf(n)).dueDay());
    // The loop has already moved the clock on to day 7. It goes back to day 6, the last day
    // answered, when nothing is left due and the soonest date still lies ahead.
    clock.set(kMorning + 6 * kDay);
    EXPECT_EQ(schedule.nextDueDay(), std::optional<std::int64_t>(soonest));
}

// Taking back an answer that is not the last cannot simply restore an earlier state: the card must
// come out as if only the remaining reviews had been given.
TEST_F(ReviewScheduleTest, AnAnswerTakenBackLeavesNoTrace)
{
    test::makeDatabase(db(), qas(2));
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(db()).done());
    const std::int32_t day0 = std::int32_t(dayAt(kMorning));

    // Q/A 1: Good, Again on the same day; the Good (not the last answer) is taken back.
    const RecordedAnswer good = schedule.recordAnswer(answerTo(1, Grade::Good));
    clock.advance(kHour);
    schedule.recordAnswer(answerTo(1, Grade::Again));
    // Q/A 2: new, answered, taken back: new again, and the day's new count back.
    const qint64 newBefore = schedule.counts().newToday;
    // newBefore was read after Q/A 1 was answered, so only Q/A 2 moves the count from here on. Q/A
    // 1 keeps its Again from today after the undo, so it still uses up one of the day's new ones.
    const RecordedAnswer only = schedule.recordAnswer(answerTo(2, Grade::Good));
    EXPECT_EQ(schedule.counts().newToday, newBefore - 1);

    EXPECT_TRUE(schedule.undoAnswer(good.reviewId));
    EXPECT_FALSE(schedule.undoAnswer(good.reviewId)); // once
    EXPECT_TRUE(schedule.undoAnswer(only.reviewId));

    // The Again is now the card's first review, so it is replayed from nothing rather than as a
    // lapse after a Good.
    const fsrs::CardSchedule want = expected({{day0, Grade::Again}}, keyOf(1));
    expectSame(schedule.scheduleOf(41), want);
    EXPECT_FALSE(schedule.scheduleOf(42));
    EXPECT_EQ(schedule.counts().newToday, newBefore);

    std::unique_ptr<ReviewSchedule> fresh = reopened();
    expectSame(fresh->scheduleOf(41), want);
    EXPECT_FALSE(fresh->scheduleOf(42));
    EXPECT_EQ(fresh->counts().newToday, newBefore);
}

TEST_F(ReviewScheduleTest, AnEditKeepsTheHistoryUnderTheNewTexts)
{
    std::vector<QaRecord> cards = qas(3);
    test::makeDatabase(db(), cards);
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(db()).done());
    const std::int32_t day0 = std::int32_t(dayAt(kMorning));
    schedule.recordAnswer(answerTo(2, Grade::Good));

    // The quiz changes both halves of Q/A 2: nothing of the old texts is left to match.
    const CardKey edited = cardKeyOf(QStringLiteral("Another"), QStringLiteral("Text"));
    cards[1] = test::qa(test::topicName(1), QStringLiteral("Another"), QStringLiteral("Text"));
    test::makeDatabase(db(), cards);
    schedule.edited(42, keyOf(2), edited);

    clock.set(kMorning + 2 * kDay);
    Answer again = answerTo(2, Grade::Good);
    again.key = edited;
    schedule.recordAnswer(again);

    // The second review is seeded by the key it was given under.
    fsrs::CardSchedule both = expected({{day0, Grade::Good}}, keyOf(2));
    // A replay with a single key cannot express this history, so the second review is applied by
    // hand. The 1 goes with the second review, one review being in the history already.
    fsrs::Scheduler().apply(both, day0 + 2, Grade::Good, fsrs::fuzzSeed(seedKeyOf(edited), 1));
    expectSame(schedule.scheduleOf(42), both);
    expectSame(reopened()->scheduleOf(42), both);
}

TEST_F(ReviewScheduleTest, ChangesByAnotherCopyOfTheProgramReattach)
{
    std::vector<QaRecord> cards = qas(4);
    test::makeDatabase(db(), cards);
    const std::int32_t day0 = std::int32_t(dayAt(kMorning));
    {
        ReviewSchedule schedule(clock);
        ASSERT_TRUE(schedule.open(db()).done());
        schedule.recordAnswer(answerTo(1, Grade::Good));
        schedule.recordAnswer(answerTo(3, Grade::Again));
    }
    // Another copy inserts a Q/A at the top and changes the answer of Q/A 3.
    cards[2].Answer = QStringLiteral("Changed");
    // Every old Q/A moves down one record: Q/A 1 from 41 to 42 and Q/A 3 from 43 to 44. The log
    // still names the old records, so matching by record alone would give the histories to the
    // wrong Q/As.
    cards.insert(cards.begin(), test::qa(test::topicName(2), QStringLiteral("New one")));
    test::makeDatabase(db(), cards);

    std::unique_ptr<ReviewSchedule> schedule = reopened();
    expectSame(schedule->scheduleOf(42), expected({{day0, Grade::Good}}, keyOf(1)));
    // Only the answer of Q/A 3 changed, so its question is still there to match. The old review
    // keeps the seed of the key it was given under.
    expectSame(schedule->scheduleOf(44), expected({{day0, Grade::Again}}, keyOf(3)));
    // 41 is the inserted Q/A, and 43 and 45 are the old Q/As 2 and 4, which were never answered.
    for (const qint64 r : {41, 43, 45})
        EXPECT_FALSE(schedule->scheduleOf(r)) << r;

    // An answer under the changed texts carries the history along for the next run.
    clock.set(kMorning + kDay);
    const CardKey changed = cardKeyOf(question(3), QStringLiteral("Changed"));
    Answer a = answerTo(3, Grade::Good);
    a.record = 44;
    a.key = changed;
    schedule->recordAnswer(a);
    fsrs::CardSchedule want = expected({{day0, Grade::Again}}, keyOf(3));
    fsrs::Scheduler().apply(want, day0 + 1, Grade::Good, fsrs::fuzzSeed(seedKeyOf(changed), 1));
    expectSame(schedule->scheduleOf(44), want);
    expectSame(reopened()->scheduleOf(44), want);
}

// The position of a line in the log must not matter: reviews are ordered by their time, the
// settings with the latest time win, and an undo finds its review by id.
TEST_F(ReviewScheduleTest, AMergedLogIsFoldedInTimeOrderWithItsSettingsAndUndos)
{
    test::makeDatabase(db(), qas(3));
    const CardKey k1 = keyOf(1);
    const CardKey k2 = keyOf(2);
    // As a merge leaves it: the second machine's lines after the first's, an undo before the
    // review it takes back, the settings line last in the file but not the latest.
    QByteArray text;
    text += reviewLine(0xa1, kMorning + 3 * kDay, k1, 3, 41, 43);
    // Takes back review a5 of Q/A 2, though it stands before that review in the file and also
    // carries an earlier time. Only the Good of a4 is left for that Q/A.
    text += "U1 00000000000000b1 " + QByteArray::number(kMorning) + " 00000000000000a5 .\n";
    text += "S1 00000000000000c2 " + QByteArray::number(kMorning + 9 * kDay) + " 0.8 2 4 - .\n";
    text += reviewLine(0xa2, kMorning, k1, 1, 41, 43);
    text += reviewLine(0xa3, kMorning + kDay, k1, 3, 41, 43);
    text += reviewLine(0xa4, kMorning, k2, 3, 42, 43);
    text += reviewLine(0xa5, kMorning + kDay, k2, 1, 42, 43);
    text += "X9 0000000000000001 what a newer version writes .\n";
    // Its time is day 8, against day 9 for the c2 line above, so 0.8 and 2 stay in force although
    // this line is read later.
    text += "S1 00000000000000c1 " + QByteArray::number(kMorning + 8 * kDay) + " 0.95 5 4 - .\n";
    test::writeBytes(log(), text);

    std::unique_ptr<ReviewSchedule> schedule = reopened();
    EXPECT_EQ(schedule->settings().desiredRetention, 0.8);
    EXPECT_EQ(schedule->settings().newPerDay, 2);
    EXPECT_EQ(schedule->notUnderstoodLines(), 1);
    fsrs::Parameters p;
    p.desiredRetention = 0.8;
    const std::int32_t d = std::int32_t(dayAt(kMorning));
    // The retention of 0.8 applies to the whole history, including reviews older than the settings
    // line. The log holds these three in the order day 3, day 0, day 1.
    expectSame(schedule->scheduleOf(41),
               expected({{d, Grade::Again}, {d + 1, Grade::Good}, {d + 3, Grade::Good}}, k1, p));
    expectSame(schedule->scheduleOf(42), expected({{d, Grade::Good}}, k2, p));

    // The fit takes the same histories.
    fsrs::Histories h;
    ASSERT_TRUE(schedule->histories(h).done());
    // Q/A 3 has no reviews and so adds no card to the histories.
    ASSERT_EQ(h.cardCount(), 2u);
    std::vector<std::vector<int>> days;
    for (std::size_t c = 0; c < h.cardCount(); ++c) {
        days.emplace_back();
        for (const fsrs::ReviewEvent& e : h.card(c))
            days.back().push_back(e.day - d);
    }
    // Sorting makes the check independent of the order in which the cards come. The shorter {0}
    // sorts before {0, 1, 3} because it is a prefix of it.
    std::sort(days.begin(), days.end());
    EXPECT_EQ(days, (std::vector<std::vector<int>>{{0}, {0, 1, 3}}));
}

TEST_F(ReviewScheduleTest, AnOpenStoppedAnywhereLeavesNothingOpenAndTheNextOpenReadsItAll)
{
    test::makeDatabase(db(), qas(3));
    // Enough lines for the log to be read in several blocks and folded in several batches.
    QByteArray text;
    // One review a minute for about 21 days, starting 30 days back, so all of them lie in the
    // past. Each of the three Q/As gets 10000. The product i * 60000 is an int and stays in range
    // up to i = 35791, so a much longer log needs a wider type.
    for (int i = 0; i < 30000; ++i)
        text += reviewLine(0x1000 + std::uint64_t(i), kMorning - 30 * kDay + i * 60000,
                           keyOf(i % 3 + 1), i % 7 == 0 ? 1 : 3, 41 + i % 3, 43);
    test::writeBytes(log(), text);

    // A limit that is never reached makes this a plain counter of the steps in a full open. The
    // stopping points below are taken from that count, from the first step to the one before the
    // last.
    test::CancelAt counting(INT_MAX);
    ReviewSchedule whole(clock);
    ASSERT_TRUE(whole.open(db(), &counting).done());
    ASSERT_GT(counting.steps, 10);
    for (const int at : {1, 2, counting.steps / 4, counting.steps / 2, counting.steps * 3 / 4,
                         counting.steps - 1}) {
        SCOPED_TRACE(at);
        ReviewSchedule schedule(clock);
        test::CancelAt cancel(at);
        EXPECT_TRUE(schedule.open(db(), &cancel).cancelled());
        EXPECT_EQ(cancel.steps, at); // it stops where it is asked to, reading no further
        EXPECT_FALSE(schedule.isOpen());
        EXPECT_EQ(schedule.qaCount(), 0);
        // The same object is opened again, so anything left from the stopped open would show up as
        // doubled or missing reviews against the uninterrupted one.
        ASSERT_TRUE(schedule.open(db()).done());
        for (qint64 record = 41; record <= 43; ++record) {
            ASSERT_TRUE(whole.scheduleOf(record).has_value());
            expectSame(schedule.scheduleOf(record), *whole.scheduleOf(record));
        }
    }
    EXPECT_EQ(whole.scheduleOf(41)->reviews, 10000u);
}

TEST_F(ReviewScheduleTest, ALogReadInManyPiecesGivesEachQaItsOwnReviewsInTimeOrder)
{
    // Q/A 8 says what Q/A 1 says: two histories of one key, told apart by their records.
    std::vector<QaRecord> cards = qas(7);
    cards.push_back(cards[0]);
    test::makeDatabase(db(), cards);
    // Q/As 1 and 8 share a key, so only the records 41 and 48 in their lines keep their reviews
    // apart.
    auto keyAt = [](int n) { return keyOf(n == 8 ? 1 : n); };

    struct Review {
        std::int64_t time;
        int grade;
    };
    std::map<int, std::vector<Review>> kept; // by Q/A
    QByteArray text;
    int unknown = 0;
    const int count = 20000; // about 2 MB: dozens of pieces
    const std::int64_t start = kMorning - 300 * kDay;
    // 300 days over 20000 lines is 21.6 minutes a line. As the Q/As take turns, each one is
    // reviewed about every three hours, several times on most days.
    const std::int64_t step = 300 * kDay / count;
    for (int i = 0; i < count; ++i) {
        const int n = i % 8 + 1;
        const std::int64_t time = start + i * step;
        const int grade = i * 7 % 11 == 0 ? 1 : 3;
        text += reviewLine(0x10000 + std::uint64_t(i), time, keyAt(n), grade, 40 + n, 48);
        // Every 101st review, starting with i = 50, is taken back by the line after it and is left
        // out of kept. The undo ids start at 0x900000, well away from those of the reviews.
        if (i % 101 == 50) {
            QByteArray undo = "U1 ";
            appendHex64(undo, 0x900000 + std::uint64_t(i));
            undo += ' ' + QByteArray::number(time + 1000) + ' ';
            appendHex64(undo, 0x10000 + std::uint64_t(i));
            text += undo + " .\n";
        } else {
            kept[n].push_back({time, grade});
        }
        if (i % 1009 == 0) {
            text += "Z1 00000000000000ff " + QByteArray::number(time) + " of a later version .\n";
            ++unknown;
        }
    }
    // A merged copy's reviews of Q/A 3 from the middle of the log, and a line cut off.
    for (int j = 0; j < 3; ++j) {
        // Falls between Q/A 3's own reviews: its lines have i = 2, 10, 18 and so on, while these
        // use 10000, 10008 and 10016, plus 7 ms. No two times are equal, so the expected order is
        // clear. Being at the end of the log, they must be moved back to their place in time.
        const std::int64_t time = start + (count / 2 + j * 8) * step + 7;
        text += reviewLine(0xa0000 + std::uint64_t(j), time, keyAt(3), 1, 43, 48);
        kept[3].push_back({time, 1});
    }
    // The last line has neither its remaining fields nor a line end. It adds no review and, as the
    // count below shows, is not reckoned among the lines not understood.
    text += "R1 00000000000000a5 180397";
    test::writeBytes(log(), text);

    const auto schedule = reopened();
    EXPECT_EQ(schedule->notUnderstoodLines(), unknown);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        std::vector<Review>& reviews = kept[n];
        std::stable_sort(reviews.begin(), reviews.end(),
                         [](const Review& a, const Review& b) { return a.time < b.time; });
        std::vector<fsrs::ReviewEvent> history;
        for (const Review& r : reviews)
            history.push_back({std::int32_t(dayAt(r.time)), Grade(r.grade)});
        expectSame(schedule->scheduleOf(40 + n), expected(history, keyAt(n)));
    }
}

// Two Q/As with the same texts have the same key, so a review belongs to one or the other by its
// record.
TEST_F(ReviewScheduleTest, IdenticalQasKeepHistoriesOfTheirOwn)
{
    std::vector<QaRecord> cards = qas(2);
    cards.push_back(cards[0]); // Q/A 3 says what Q/A 1 says
    test::makeDatabase(db(), cards);
    const std::int32_t d = std::int32_t(dayAt(kMorning));
    {
        ReviewSchedule schedule(clock);
        ASSERT_TRUE(schedule.open(db()).done());
        schedule.recordAnswer(answerTo(1, Grade::Good));
        Answer third = answerTo(1, Grade::Again);
        third.record = 43;
        schedule.recordAnswer(third);
    }
    std::unique_ptr<ReviewSchedule> schedule = reopened();
    expectSame(schedule->scheduleOf(41), expected({{d, Grade::Good}}, keyOf(1)));
    expectSame(schedule->scheduleOf(43), expected({{d, Grade::Again}}, keyOf(1)));

    // A damaged line's record number beyond 32 bits is a record of its own, not 41 again:
    // the two histories go to the two Q/As in the order of their records.
    test::writeBytes(log(), reviewLine(0xd1, kMorning, keyOf(1), 1, (qint64{1} << 32) + 41, 43) +
                                reviewLine(0xd2, kMorning + 1000, keyOf(1), 3, 41, 43));
    // Cut to 32 bits, 4294967337 would become 41 and both reviews would merge into one history.
    // Kept whole, it sorts after 41, so its Again goes to the second Q/A at 43, even though that
    // review is the earlier in time.
    schedule = reopened();
    expectSame(schedule->scheduleOf(41), expected({{d, Grade::Good}}, keyOf(1)));
    expectSame(schedule->scheduleOf(43), expected({{d, Grade::Again}}, keyOf(1)));
}

TEST_F(ReviewScheduleTest, InsertsAndDeletesMoveTheTableAndTheDueList)
{
    test::makeDatabase(db(), qas(3));
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(db()).done());
    schedule.recordAnswer(answerTo(2, Grade::Good));
    // A copy is kept, because this history will move to 43 and then back to 42 while its contents
    // must stay the same.
    const fsrs::CardSchedule second = *schedule.scheduleOf(42);
    clock.advance(3 * kDay);
    EXPECT_EQ(schedule.startDue(), (std::vector<qint64>{42, 41, 43}));

    // Every record from 41 up moves by one, so the waiting list 42, 41, 43 becomes 43, 42, 44. The
    // inserted Q/A does not join a list already started.
    schedule.recordInserted(41);
    EXPECT_EQ(schedule.qaCount(), 4);
    EXPECT_FALSE(schedule.scheduleOf(41));
    expectSame(schedule.scheduleOf(43), second);
    EXPECT_EQ(schedule.nextDue(), 43);
    // Drops 42 from the list and moves 44 down to 43. The same number is therefore served twice in
    // a row, for two different Q/As.
    schedule.recordRemoved(42);        // the old Q/A 1, next in the list
    EXPECT_EQ(schedule.nextDue(), 43); // the old Q/A 3, back at 43
    EXPECT_EQ(schedule.nextDue(), 0);
    expectSame(schedule.scheduleOf(42), second);
}

// When the log cannot be written, answers must still count in memory for the rest of the run. The
// database is made first, as nothing can be created in the folder afterwards.
TEST_F(ReviewScheduleTest, AReadOnlyFolderStillCountsAnswersAndSaysSoOnce)
{
    QString folder = db();
    test::SmallTmpfs readOnly;
    if (::geteuid() == 0) {
        // Root passes every permission: a read-only file system of the test's own.
        folder = dir.filePath(QStringLiteral("ro"));
        if (!readOnly.mount(folder, 256))
            GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        test::makeDatabase(folder, qas(2));
        if (!readOnly.makeReadOnly())
            GTEST_SKIP() << "the tmpfs cannot be made read-only here";
    } else {
        test::makeDatabase(folder, qas(2));
        // The execute bit is kept because without it the files inside the folder could not be
        // reached, and the open itself would fail.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(folder).done());
    const RecordedAnswer first = schedule.recordAnswer(answerTo(1, Grade::Good));
    EXPECT_FALSE(first.logged);
    // An id is given even to an answer that was not logged, since the undo further down needs it
    // to find the review.
    EXPECT_NE(first.reviewId, 0u);
    EXPECT_FALSE(schedule.recordAnswer(answerTo(2, Grade::Again)).logged);
    EXPECT_EQ(schedule.scheduleOf(41)->reviews, 1u);
    EXPECT_EQ(schedule.counts().newToday, 0);
    // Two answers failed to be logged, yet there is one message, and taking it clears it.
    EXPECT_EQ(schedule.takeNotRecordingMessage(), "Reviews are not being recorded: " + folder +
                                                      "/datafile.srs: Path/File access error.");
    EXPECT_EQ(schedule.takeNotRecordingMessage(), QString());
    EXPECT_TRUE(schedule.undoAnswer(first.reviewId));
    EXPECT_FALSE(schedule.scheduleOf(41));
    EXPECT_FALSE(QFile::exists(folder + "/datafile.srs"));
    // The temporary folder can only be emptied and removed once its owner may write to it again.
    if (::geteuid() != 0)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
