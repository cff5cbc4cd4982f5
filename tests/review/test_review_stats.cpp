/*
 * Checks the figures drawn from a question file and its review log: what is due and known now, how
 * much was practised, how many due reviews passed and how well recall was predicted. Apart from a
 * check of the bin edges, the tests fill a temporary folder, open a ReviewSchedule on it and
 * compare its figures with numbers got another way: by hand, by replaying a card through a
 * separate scheduler, or by walking the schedule's listing of reviews. The files have to be
 * written before the open. Times hang on a settable clock that starts on 2027-03-02, so the
 * expected dates are fixed. The last tests also record answers and see whether the schedule's kept
 * tally follows them or is dropped.
 */
#include "base/Clock.h"
#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "review/CardKey.h"
#include "review/Fsrs.h"
#include "review/ReviewCards.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "review/ReviewStats.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <vector>

using namespace tessaro;
using fsrs::Grade;

namespace {

using test::answerText;
using test::kDay;
using test::keyOf;
using test::kHour;
using test::kMorning;
using test::question;

// Lets the tests pass a Grade where the shared helper takes a plain int; the record and the record
// count go through as they are.
QByteArray reviewLine(std::uint64_t id, std::int64_t time, const CardKey& key, Grade grade,
                      qint64 record, qint64 records)
{
    return test::reviewLine(id, time, key, int(grade), record, records);
}

// One answer relative to the test's today, so a day of -8 falls on 2027-02-22. Two entries of the
// same card and day differ only in the hour, and the first of them decides whether a due review
// passed.
struct Review {
    int card; // Q/A number
    int day;  // days from today
    int hour; // hours after 10:00 local
    Grade grade;
};

// A week of answers and two older ones. Q/A 5 is never answered.
const std::vector<Review> kReviews = {
    {4, -60, 0, Grade::Easy}, {4, -40, 0, Grade::Easy}, {1, -12, 0, Grade::Good},
    {2, -9, 0, Grade::Good},  {1, -8, 0, Grade::Good},  {1, -8, 1, Grade::Again},
    {4, -5, 0, Grade::Good},  {1, -3, 0, Grade::Again}, {1, -3, 1, Grade::Good},
    {2, -1, 0, Grade::Good},  {3, -1, 2, Grade::Good},
};
// The two tables below have one slot more than there are Q/As, so a Q/A number from 1 to 5 indexes
// them directly and slot 0 is filler.
constexpr int kCards = 5;
const int kTopicOf[kCards + 1] = {0, 1, 1, 2, 2, 3};
// 'T' marks a weak Q/A: numbers 1 and 3 here, which gives topics 1 and 2 one weak Q/A each.
const char kWeak[kCards + 1] = {' ', 'T', 'F', 'T', 'F', 'F'};

// Members are built in the order they are declared and destroyed in reverse: the clock has to
// exist before the schedule made from it, and the folder goes last, after the schedule that was
// opened on it.
class ReviewStatsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};
    ReviewSchedule schedule{clock};
    // Replays histories apart from the schedule under test, so the expected stabilities and due
    // days do not come from the object being checked.
    fsrs::Scheduler reference;
    std::int64_t today{0};

    void SetUp() override
    {
        // The Q/As are stored in number order, so Q/A n lies at record kFirstQaRecord + n - 1. The
        // log lines below name the same records; a change to the order here has to be made there
        // too.
        std::vector<QaRecord> qas;
        for (int n = 1; n <= kCards; ++n)
            qas.push_back(
                test::qa(QString::number(kTopicOf[n]), question(n), answerText(n), kWeak[n]));
        test::makeDatabase(dir.path(), qas);
        QByteArray log;
        std::uint64_t id = 1;
        for (const Review& r : kReviews)
            log += reviewLine(id++, kMorning + r.day * kDay + r.hour * kHour, keyOf(r.card),
                              r.grade, kFirstQaRecord + r.card - 1, kTopicRecords + kCards);
        test::writeBytes(reviewLogPath(dir.path()), log);
        // A fatal failure here keeps the test body from running, so no test works with a schedule
        // that failed to open or with today still 0.
        ASSERT_TRUE(schedule.open(dir.path()).done());
        today = localDayNumber(clock, kMorning, 4);
    }

    // The events come out in time order only because kReviews lists each card's answers that way;
    // replay relies on it. The hour is dropped, so Q/A 1 gives the days -12, -8, -8, -3, -3 and a
    // repeat on the same day stays an event of its own. Q/A 5 gives an empty history.
    std::vector<fsrs::ReviewEvent> historyOf(int card) const
    {
        std::vector<fsrs::ReviewEvent> h;
        for (const Review& r : kReviews) {
            if (r.card == card)
                h.push_back({std::int32_t(today + r.day), r.grade});
        }
        return h;
    }
    // The seed has to come from the same key that the log lines carry, or the replay would not be
    // that of the card in the schedule.
    fsrs::CardSchedule scheduleOf(int card) const
    {
        return reference.replay(historyOf(card), seedKeyOf(keyOf(card)));
    }
};

// Builds the expected figures Q/A by Q/A from the reference scheduler, then adds a few numbers
// written by hand, so that a mistake shared by both computations would still show.
TEST_F(ReviewStatsTest, ForecastAndTopicsFollowTheScheduleOfEachQa)
{
    NowFigures now;
    ASSERT_TRUE(nowFigures(schedule, now).done());

    std::array<qint64, kForecastDays> forecast{};
    struct Expected {
        qint64 qas, fresh, learning, known, weak;
        double recall;
    };
    std::map<int, Expected> topics;
    for (int n = 1; n <= kCards; ++n) {
        // The map creates a missing topic with all its counts at zero, so the additions below need
        // no set-up.
        Expected& t = topics[kTopicOf[n]];
        ++t.qas;
        t.weak += kWeak[n] == 'T';
        // A Q/A without answers has no due day and no recall: it counts among its topic's Q/As,
        // and as weak if marked, but adds nothing to the forecast or the recall sum.
        if (historyOf(n).empty()) {
            ++t.fresh;
            continue;
        }
        const fsrs::CardSchedule s = scheduleOf(n);
        // An overdue Q/A counts as due today: one due three days ago gives -3, which becomes 0,
        // the first slot of the forecast. Without this the index would be negative.
        const std::int64_t due = std::max<std::int64_t>(s.dueDay() - today, 0);
        // A due day past the end of the forecast is left out rather than added to the last slot.
        // The Q/A still counts as learning or known, by whether its stability reaches 21 days.
        if (due < kForecastDays)
            ++forecast[std::size_t(due)];
        (s.memory.stability >= 21 ? t.known : t.learning) += 1;
        // Recall is taken as of today, from the whole days since the last answer, and summed over
        // the answered Q/As of the topic.
        t.recall += reference.retrievability(double(today - s.lastDay), s.memory.stability);
    }
    EXPECT_EQ(now.forecast, forecast);
    // Q/A 4 (three passes, the last after 35 days) is known; Q/A 1 lapsed three days ago.
    EXPECT_GE(scheduleOf(4).memory.stability, 21);
    EXPECT_LT(scheduleOf(1).memory.stability, 21);

    EXPECT_EQ(now.topics[0].name, test::topicName(1));
    // Topics without Q/As are checked as well: 4 to 40 have to be present, carry their own number
    // and hold zeros. Topic t sits at index t - 1.
    for (int t = 1; t <= 40; ++t) {
        SCOPED_TRACE(t);
        const TopicFigures& got = now.topics[std::size_t(t - 1)];
        const Expected want = topics.count(t) ? topics[t] : Expected{};
        EXPECT_EQ(got.topic, t);
        EXPECT_EQ(got.qas, want.qas);
        EXPECT_EQ(got.fresh, want.fresh);
        EXPECT_EQ(got.learning, want.learning);
        EXPECT_EQ(got.known, want.known);
        EXPECT_EQ(got.weak, want.weak);
        EXPECT_NEAR(got.recallSum, want.recall, 1e-9);
    }
    // Written out: topic 1 holds Q/As 1 and 2 (one weak), topic 3 only the new Q/A 5.
    EXPECT_EQ(now.topics[0].qas, 2);
    EXPECT_EQ(now.topics[0].weak, 1);
    EXPECT_EQ(now.topics[2].fresh, 1);
    EXPECT_EQ(now.topics[2].recallSum, 0);
    EXPECT_EQ(now.topics[1].known, 1);

    const QString table = topicTable(now);
    EXPECT_TRUE(table.startsWith(QStringLiteral("topic\tname\tQ/As\tnew\tlearning\tknown\tweak\t"
                                                "mean recall now\tcould recite now\n")));
    // Topic 3 has one Q/A and it is new, so there is no recall to average; the table shows 0.000
    // for the mean instead of dividing by a count of zero.
    EXPECT_TRUE(table.contains(QStringLiteral("\n3\t") + test::topicName(3) +
                               QStringLiteral("\t1\t1\t0\t0\t0\t0.000\t0.0\n")));
    // One heading and forty topic rows, each ended by a newline.
    EXPECT_EQ(table.count(QLatin1Char('\n')), 41);
    EXPECT_TRUE(forecastTable(now).startsWith(QStringLiteral("date\tdue\n2027-03-02\t")));
}

TEST_F(ReviewStatsTest, PracticeCountsEveryReviewByItsDay)
{
    // Practice counts plain answers: first answers and repeats on the same day are all included,
    // unlike in the retention and calibration figures. The counts below add up to 11, the number
    // of entries in kReviews.
    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, 12, h).done());
    // The last slot is today, so a day of -1 goes to kPracticeDays - 2. Days that are not listed
    // stay at zero.
    std::array<qint64, kPracticeDays> want{};
    for (const auto& [day, n] : std::map<int, int>{
             {-60, 1}, {-40, 1}, {-12, 1}, {-9, 1}, {-8, 2}, {-5, 1}, {-3, 2}, {-1, 2}})
        want[std::size_t(kPracticeDays - 1 + day)] = n;
    EXPECT_EQ(h.practice, want);
    // The seven days are -6 to today: one answer on -5, two on -3 and two on -1 make 5. The two on
    // -8 are already outside, and the days without answers still count in the divisor.
    EXPECT_DOUBLE_EQ(h.sevenDayAverage, 5.0 / 7);
    EXPECT_EQ(h.dailyGoal, 12);
    const QString table = practiceTable(h);
    EXPECT_TRUE(table.contains(QStringLiteral("\n2027-02-22\t2\n")));
    // Today has its row although nothing was answered yet, and the average 5/7 is printed with one
    // decimal.
    EXPECT_TRUE(table.endsWith(QStringLiteral("\n2027-03-02\t0\n7-day average\t0.7\n"
                                              "daily goal\t12\n")));
}

TEST_F(ReviewStatsTest, RetentionCountsTheFirstReviewOfAQaOnADayByWeekAndMonth)
{
    // Weeks start on Monday and months on the 1st, and a row stands only where a due review fell.
    // On 02-22 Q/A 1 was answered Good and an hour later Again, which counts as YES; on 02-27 the
    // order was the other way round, which counts as NO. With Q/A 4's YES on 02-25 the week has 2
    // of 3, or 0.667.
    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
    // Due reviews: Q/A 4 on 01-21 and 02-25, Q/A 1 on 02-22 and (NO) 02-27, Q/A 2 on 03-01;
    // the repeats on the same day and each Q/A's first answer do not count.
    EXPECT_EQ(retentionTable(h, StatsPeriod::All),
              QStringLiteral("span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention\n"
                             "week\t2027-01-18\t1\t1\t1.000\t0.900\n"
                             "week\t2027-02-22\t3\t2\t0.667\t0.900\n"
                             "week\t2027-03-01\t1\t1\t1.000\t0.900\n"
                             "month\t2027-01-01\t1\t1\t1.000\t0.900\n"
                             "month\t2027-02-01\t3\t2\t0.667\t0.900\n"
                             "month\t2027-03-01\t1\t1\t1.000\t0.900\n"));
    // The last 30 days leave out January.
    EXPECT_EQ(retentionTable(h, StatsPeriod::Month),
              QStringLiteral("span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention\n"
                             "week\t2027-02-22\t3\t2\t0.667\t0.900\n"
                             "week\t2027-03-01\t1\t1\t1.000\t0.900\n"
                             "month\t2027-02-01\t3\t2\t0.667\t0.900\n"
                             "month\t2027-03-01\t1\t1\t1.000\t0.900\n"));
    EXPECT_EQ(h.period(StatsPeriod::Year).weeks.size(), 3u);
}

// Works out for each due review the recall that was predicted just before it, sorts it into tenths
// and compares the bins for the whole log and for the last 30 days.
TEST_F(ReviewStatsTest, CalibrationBinsThePredictedRecallOfEachDueReview)
{
    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
    std::array<CalibrationBin, kCalibrationBins> all{}, month{};
    for (int n = 1; n <= kCards; ++n) {
        const std::vector<fsrs::ReviewEvent> events = historyOf(n);
        std::int32_t lastDay = INT32_MIN;
        for (std::size_t i = 0; i < events.size(); ++i) {
            // A card's first answer has no earlier state to predict from, and a repeat on the same
            // day is no due review. Both are passed over here but remain part of the replay for
            // later reviews.
            if (i == 0 || events[i].day == lastDay) {
                lastDay = events[i].day;
                continue;
            }
            // Only the i events before this one are replayed, so its own grade cannot influence
            // the prediction. For Q/A 1 on day -3 these are the three answers of -12, -8 and -8,
            // and the recall is taken after 5 days.
            const fsrs::CardSchedule before =
                reference.replay(std::span(events.data(), i), seedKeyOf(keyOf(n)));
            const double r = reference.retrievability(double(events[i].day - before.lastDay),
                                                      before.memory.stability);
            const bool yes = events[i].grade != Grade::Again;
            for (auto* bins : {&all, &month}) {
                // The period is today and the 29 days before it; day -30 itself is outside. Q/A
                // 4's review on -40 therefore counts for the whole log only, which gives totals of
                // 5 and 4.
                if (bins == &month && events[i].day <= today - 30)
                    continue;
                // A recall of 0.55 goes to bin 5. Exactly 1.0 would give 10, one past the end, so
                // it is held in the last bin.
                CalibrationBin& b = (*bins)[std::size_t(std::min(int(r * 10), 9))];
                ++b.count;
                b.yes += yes;
                b.predictedSum += r;
            }
            lastDay = events[i].day;
        }
    }
    // The total is counted by hand from kReviews, so the check does not rest only on bins filled
    // by the loop above.
    const auto expectBins = [](const PeriodFigures& got,
                               const std::array<CalibrationBin, kCalibrationBins>& want,
                               qint64 total) {
        qint64 sum = 0;
        for (int i = 0; i < kCalibrationBins; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.calibration[std::size_t(i)].count, want[std::size_t(i)].count);
            EXPECT_EQ(got.calibration[std::size_t(i)].yes, want[std::size_t(i)].yes);
            EXPECT_NEAR(got.calibration[std::size_t(i)].predictedSum,
                        want[std::size_t(i)].predictedSum, 1e-9);
            sum += got.calibration[std::size_t(i)].count;
        }
        EXPECT_EQ(sum, total);
    };
    expectBins(h.period(StatsPeriod::All), all, 5);
    expectBins(h.period(StatsPeriod::Month), month, 4);

    const QString table = calibrationTable(h, StatsPeriod::All);
    EXPECT_TRUE(table.startsWith(
        QStringLiteral("predicted\treviews\tYES\tshare YES\tmean predicted\n0.0-0.1\t")));
    EXPECT_TRUE(table.contains(QStringLiteral("\n0.9-1.0\t")));
    EXPECT_EQ(table.count(QLatin1Char('\n')), 11);
}

// The history figures worked out from the listing of the log (every review in time order),
// one review after another: what the statistics must come to.
HistoryFigures figuresOfTheListing(const ReviewSchedule& schedule)
{
    // Fills only what expectSameFigures compares; the daily goal and the seven-day average keep
    // their initial values.
    HistoryFigures out;
    out.today = schedule.today();
    // Puts the first counted day at index 0 and today at kPracticeDays - 1. Answers outside that
    // range are left out of the practice counts but can still count in the periods below.
    const std::int64_t first = out.today - kPracticeDays + 1;
    // Kept by history rather than by record, so the answers of a Q/A that is gone from the
    // question file are followed too.
    std::map<std::uint32_t, std::int64_t> lastDay;
    // Ordered maps from a span's first day to its row: they gather the reviews in any order of
    // days and later give the rows back oldest first, as the tables list them.
    std::array<std::map<std::int64_t, RetentionRow>, kPeriodCount> weeks, months;
    const WorkResult r = schedule.forEachReview([&](const ReviewRow& row) {
        const std::int64_t day = schedule.dayOf(row.timeUtcMs);
        if (day >= first && day <= out.today)
            ++out.practice[std::size_t(day - first)];
        // Has to be settled before lastDay is overwritten on the next line. It also needs the rows
        // in time order, or a later answer of the same day could be taken for the first.
        const bool firstOfDay = !lastDay.count(row.history) || lastDay[row.history] != day;
        lastDay[row.history] = day;
        // A review without a predicted recall is no due review. It leaves only here, after the
        // practice count and lastDay have taken it in.
        if (!firstOfDay || !row.retrievability)
            return;
        const bool yes = row.grade != Grade::Again;
        for (int p = 0; p < kPeriodCount; ++p) {
            const int days = periodDays(StatsPeriod(p));
            // A limited period takes the days after today - days up to today, so future answers
            // are left out. A period whose length is not positive has no bounds and takes every
            // day.
            if (days > 0 && (day > out.today || day <= out.today - days))
                continue;
            const QDate date = dateOfDay(day);
            // The day of the week counts from 1 on Monday, so Saturday 2027-02-27 goes back 5 days
            // to the week of 02-22, and 26 days to the month of 02-01. The pairs hold pointers so
            // that the rows are added to the real maps.
            for (auto [rows, start] :
                 {std::pair{&weeks[std::size_t(p)], day - (date.dayOfWeek() - 1)},
                  std::pair{&months[std::size_t(p)], day - (date.day() - 1)}}) {
                RetentionRow& row2 = (*rows)[start];
                row2.firstDay = start;
                ++row2.due;
                row2.yes += yes;
            }
            CalibrationBin& bin =
                out.periods[std::size_t(p)]
                    .calibration[std::size_t(calibrationBin(*row.retrievability))];
            ++bin.count;
            bin.yes += yes;
            bin.predictedSum += *row.retrievability;
        }
    });
    // ASSERT_TRUE would not compile here, because it returns without a value and this function has
    // a result.
    EXPECT_TRUE(r.done());
    for (int p = 0; p < kPeriodCount; ++p) {
        for (const auto& [day, row] : weeks[std::size_t(p)])
            out.periods[std::size_t(p)].weeks.push_back(row);
        for (const auto& [day, row] : months[std::size_t(p)])
            out.periods[std::size_t(p)].months.push_back(row);
    }
    return out;
}

// Retention is compared as printed tables, which hold the counts exactly and the shares to three
// decimals. The predicted sums get a tolerance that grows with the sum, since adding the same
// doubles in another order can change the last digits. The daily goal and the seven-day average
// are not compared.
void expectSameFigures(const HistoryFigures& got, const HistoryFigures& want)
{
    EXPECT_EQ(got.practice, want.practice);
    for (int p = 0; p < kPeriodCount; ++p) {
        const auto period = StatsPeriod(p);
        SCOPED_TRACE(periodName(period).toStdString());
        EXPECT_EQ(retentionTable(got, period), retentionTable(want, period));
        for (int i = 0; i < kCalibrationBins; ++i) {
            const CalibrationBin& g = got.period(period).calibration[std::size_t(i)];
            const CalibrationBin& w = want.period(period).calibration[std::size_t(i)];
            EXPECT_EQ(g.count, w.count) << i;
            EXPECT_EQ(g.yes, w.yes) << i;
            EXPECT_NEAR(g.predictedSum, w.predictedSum, 1e-9 * (1 + w.predictedSum)) << i;
        }
    }
}

// As a merge of two machines' logs leaves it: Q/A 1's latest review written before its older
// ones, an answer to Q/A 2 taken back, Q/A 3 edited after its first answer, and a history
// whose Q/A is gone.
TEST(ReviewStatsLog, AMergedLogCountsEachReviewOnceInTimeOrderWithItsUndosAndAliases)
{
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};
    test::makeDatabase(dir.path(), {test::qa("1", question(1), answerText(1)),
                                    test::qa("1", question(2), answerText(2)),
                                    test::qa("2", question(3), answerText(3))});
    // Only the question differs from Q/A 3 as stored, which is enough to give another key. The
    // alias line further down ties this key to the present one.
    const CardKey before = cardKeyOf(QStringLiteral("Question 3 as first written"), answerText(3));
    const CardKey gone = cardKeyOf(QStringLiteral("A question deleted since"), answerText(9));
    const auto at = [](int day) { return kMorning + day * kDay; };
    const qint64 records = kTopicRecords + 3;
    QByteArray log;
    // The lines of Q/A 1 stand in the order -3, -10, -6. Its first answer is the one of -10, which
    // shows only once the lines are put in time order.
    log += reviewLine(0xa1, at(-3), keyOf(1), Grade::Again, 41, records);
    log += reviewLine(0xa2, at(-10), keyOf(1), Grade::Good, 41, records);
    log += reviewLine(0xa3, at(-6), keyOf(1), Grade::Good, 41, records);
    log += reviewLine(0xb1, at(-5), keyOf(2), Grade::Good, 42, records);
    log += reviewLine(0xb2, at(-4), keyOf(2), Grade::Again, 42, records);
    log += reviewLine(0xb3, at(-2), keyOf(2), Grade::Good, 42, records);
    // The undo has an id and a time of its own, one second after the answer, and names the answer
    // 0xb3 that it takes back.
    log += "U1 00000000000000b4 " + QByteArray::number(at(-2) + 1000) + " 00000000000000b3 .\n";
    log += reviewLine(0xc1, at(-8), before, Grade::Good, 43, records);
    // Joins the old key to the key of Q/A 3. Through it the answer of -8 becomes Q/A 3's first,
    // and the one of -1, written under the new key, a due review; without it that answer would be
    // a first one and count for nothing.
    log += "A1 00000000000000c2 " + QByteArray::number(at(-7)) + ' ' + keyText(before) + ' ' +
           keyText(keyOf(3)) + " 43 " + QByteArray::number(records) + " .\n";
    log += reviewLine(0xc3, at(-1), keyOf(3), Grade::Good, 43, records);
    // Record 44 lies past the three Q/As of the present file, and the record count is one higher,
    // as it was while this Q/A still existed.
    log += reviewLine(0xd1, at(-9), gone, Grade::Good, 44, records + 1);
    log += reviewLine(0xd2, at(-2), gone, Grade::Hard, 44, records + 1);
    test::writeBytes(reviewLogPath(dir.path()), log);
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(dir.path()).done());

    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
    std::array<qint64, kPracticeDays> practice{};
    // Day -2 has two answers in the log, but that of Q/A 2 is taken back, so it counts one like
    // the others. Day -7 holds only the alias, which is no review.
    for (const int day : {-10, -9, -8, -6, -5, -4, -3, -2, -1})
        practice[std::size_t(kPracticeDays - 1 + day)] = 1;
    EXPECT_EQ(h.practice, practice);
    // Due: Q/A 1 on 02-24 (YES) and 02-27 (NO), Q/A 2 on 02-26 (NO), the gone Q/A on 02-28
    // (YES), Q/A 3 on 03-01 (YES, its first answer under the old texts). Folded in the log's
    // order, Q/A 1 would have had a due review in the week of 02-15.
    const QString want =
        QStringLiteral("span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention\n"
                       "week\t2027-02-22\t4\t2\t0.500\t0.900\n"
                       "week\t2027-03-01\t1\t1\t1.000\t0.900\n"
                       "month\t2027-02-01\t4\t2\t0.500\t0.900\n"
                       "month\t2027-03-01\t1\t1\t1.000\t0.900\n");
    EXPECT_EQ(retentionTable(h, StatsPeriod::All), want);
    // All due reviews lie within the last 30 days, so both periods give the same table.
    EXPECT_EQ(retentionTable(h, StatsPeriod::Month), want);
    qint64 calibrated = 0;
    for (const CalibrationBin& b : h.period(StatsPeriod::All).calibration)
        calibrated += b.count;
    // Four due reviews in February and one in March: each falls into one bin, so the bins have to
    // add up to the retention rows.
    EXPECT_EQ(calibrated, 5);
    expectSameFigures(h, figuresOfTheListing(schedule));
}

// Many Q/As, some with the same texts, their lines shuffled here and there as merges leave
// them: the figures are those of the listing, however the log is split among the folds.
TEST(ReviewStatsLog, AShuffledLogOfManyQasGivesTheFiguresOfItsListing)
{
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};
    // With texts taken from n % 250, Q/As 251 to 300 have the same texts, and so the same keys, as
    // Q/As 1 to 50. Their log lines name different records under one key.
    constexpr int kQas = 300;
    std::vector<QaRecord> qas;
    for (int n = 1; n <= kQas; ++n)
        qas.push_back(
            test::qa(QString::number(n % 40 + 1), question(n % 250), answerText(n % 250)));
    test::makeDatabase(dir.path(), qas);
    // The fixed seed makes each run build the same log, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<QByteArray> lines;
    for (int i = 0; i < 6000; ++i) {
        const int n = int(random() % kQas) + 1;
        // Fifteen answers a day, evenly spaced: 6000 of them cover the 400 days before kMorning,
        // the last a fifteenth of a day before it.
        const std::int64_t time = kMorning - 400 * kDay + i * (kDay / 15);
        const Grade grade = random() % 4 == 0 ? Grade::Again : Grade::Good;
        lines.push_back(reviewLine(std::uint64_t(i + 1), time, keyOf(n % 250), grade,
                                   kFirstQaRecord + n - 1, kTopicRecords + kQas));
    }
    // A tenth of the lines change places with a line further on.
    for (std::size_t i = 0; i + 100 < lines.size(); i += 10)
        std::swap(lines[i], lines[i + 1 + random() % 99]);
    QByteArray log;
    for (const QByteArray& line : lines)
        log += line;
    test::writeBytes(reviewLogPath(dir.path()), log);
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(dir.path()).done());

    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
    const HistoryFigures want = figuresOfTheListing(schedule);
    // Makes sure that the comparison has something to compare: most of the 6000 answers have to
    // lie within the practice days and the year has to have many weeks, or nearly empty figures
    // would agree as well.
    qint64 reviews = 0;
    for (const qint64 n : want.practice)
        reviews += n;
    EXPECT_GT(reviews, 5000);
    EXPECT_GT(want.period(StatsPeriod::Year).weeks.size(), 40u);
    expectSameFigures(h, want);
}

TEST_F(ReviewStatsTest, BothFiguresAtOnceAreThoseOfEachAndTheFirstIsHandedOverWhenReady)
{
    NowFigures now, nowAlone;
    HistoryFigures history, historyAlone;
    ASSERT_TRUE(nowFigures(schedule, nowAlone).done());
    ASSERT_TRUE(historyFigures(schedule, 12, historyAlone).done());
    int handed = 0;
    // Copied inside the callback, so it holds the forecast as it stood at the hand-over and not as
    // it was when allFigures returned.
    std::array<qint64, kForecastDays> handedForecast{};
    ASSERT_TRUE(allFigures(schedule, 12, now, history, nullptr, [&](const NowFigures& f) {
                    ++handed;
                    handedForecast = f.forecast;
                }).done());
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(handedForecast, nowAlone.forecast);
    EXPECT_EQ(now.forecast, nowAlone.forecast);
    EXPECT_EQ(topicTable(now), topicTable(nowAlone));
    EXPECT_EQ(history.dailyGoal, 12);
    expectSameFigures(history, historyAlone);

    // A stop asked for by the progress stops both.
    struct Stop : ProgressSink {
        // Refuses at the first step and also reports itself as cancelled, so the call has to end
        // as cancelled whichever of the two it asks.
        bool step(qint64, qint64) override { return false; }
        bool cancelled() const override { return true; }
    } stop;
    EXPECT_TRUE(allFigures(schedule, 12, now, history, &stop).cancelled());
}

// A question file of 68 MB is read in parts at once: the figures are those of each Q/A's own
// schedule and record, whichever part it fell in.
TEST(ReviewStatsLog, ALargeQuestionFileReadInPartsCountsEveryQaOnce)
{
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};
    constexpr int kQas = 12000;
    std::vector<QaRecord> qas;
    qas.reserve(kQas);
    for (int n = 1; n <= kQas; ++n)
        qas.push_back(test::qa(QString::number(n % 40 + 1), question(n), answerText(n),
                               n % 7 == 0 ? 'T' : 'F'));
    test::makeDatabase(dir.path(), qas);
    QByteArray log;
    // Every third Q/A gets one answer, 4000 in all; the other 8000 stay new. The days go back by n
    // % 50, so the log is not in time order.
    for (int n = 1; n <= kQas; n += 3)
        log += reviewLine(std::uint64_t(n), kMorning - (n % 50) * kDay, keyOf(n),
                          n % 5 == 0 ? Grade::Again : Grade::Good, kFirstQaRecord + n - 1,
                          kTopicRecords + kQas);
    test::writeBytes(reviewLogPath(dir.path()), log);
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(dir.path()).done());

    NowFigures now;
    ASSERT_TRUE(nowFigures(schedule, now).done());
    std::array<qint64, kForecastDays> forecast{};
    std::array<qint64, 40> fresh{}, weak{}, reviewed{};
    std::array<double, 40> recall{};
    for (int n = 1; n <= kQas; ++n) {
        const qint64 record = kFirstQaRecord + n - 1;
        // Q/A n was stored under topic n % 40 + 1, and the figures keep topic t at index t - 1,
        // which leaves n % 40.
        const std::size_t t = std::size_t(n % 40);
        weak[t] += n % 7 == 0;
        // No due day means that the Q/A was never answered. The recall further down is read
        // without a test because it is reached only for Q/As that have one.
        const std::optional<std::int64_t> due = schedule.dueDayOf(record);
        if (!due) {
            ++fresh[t];
            continue;
        }
        ++reviewed[t];
        recall[t] += *schedule.retrievabilityOf(record);
        const std::int64_t in = std::max<std::int64_t>(*due - now.today, 0);
        if (in < kForecastDays)
            ++forecast[std::size_t(in)];
    }
    EXPECT_EQ(now.forecast, forecast);
    qint64 all = 0;
    for (std::size_t t = 0; t < 40; ++t) {
        SCOPED_TRACE(t + 1);
        const TopicFigures& got = now.topics[t];
        // The topics take turns, so each has exactly 300 Q/As. A Q/A missed or counted twice where
        // two parts meet would change one of these counts and the total below.
        EXPECT_EQ(got.qas, kQas / 40);
        EXPECT_EQ(got.fresh, fresh[t]);
        EXPECT_EQ(got.weak, weak[t]);
        // Each has one answer at most, and here only the sum is checked: which side of the 21 days
        // a Q/A falls on is not worked out.
        EXPECT_EQ(got.learning + got.known, reviewed[t]);
        EXPECT_NEAR(got.recallSum, recall[t], 1e-9);
        all += got.qas;
    }
    EXPECT_EQ(all, kQas);
    EXPECT_GT(now.forecast[0], 0);
}

TEST(CalibrationBin, TenBinsFromZeroToOne)
{
    // An edge belongs to the bin above it: 0.1 goes to bin 1 and 0.9 to bin 9, while 0.899 stays
    // in 8. Only 1.0 has no bin above and joins the last.
    const struct {
        double predicted;
        int bin;
    } cases[] = {{0.0, 0}, {0.05, 0}, {0.1, 1}, {0.55, 5}, {0.899, 8}, {0.9, 9}, {1.0, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(calibrationBin(c.predicted), c.bin) << c.predicted;
}

} // namespace

// The figures the schedule keeps from its open are those of a pass over the log: on a merged
// log (a card out of time order, an undo, an alias, a history of no Q/A) and after answers and
// the quiz's Ctrl+Z recorded through the schedule.
TEST(ReviewStatsKept, TheKeptFiguresAreThoseOfAPassAfterAnswersAndTheLatestUndo)
{
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};
    test::makeDatabase(dir.path(), {test::qa("1", question(1), answerText(1)),
                                    test::qa("1", question(2), answerText(2)),
                                    test::qa("2", question(3), answerText(3)),
                                    test::qa("2", question(4), answerText(4))});
    const CardKey before = cardKeyOf(QStringLiteral("Question 3 as first written"), answerText(3));
    const CardKey gone = cardKeyOf(QStringLiteral("A question deleted since"), answerText(9));
    const auto at = [](int day) { return kMorning + day * kDay; };
    const qint64 records = kTopicRecords + 4;
    QByteArray log;
    log += reviewLine(0xa1, at(-3), keyOf(1), Grade::Again, 41, records);
    log += reviewLine(0xa2, at(-10), keyOf(1), Grade::Good, 41, records);
    log += reviewLine(0xa3, at(-6), keyOf(1), Grade::Good, 41, records);
    log += reviewLine(0xb1, at(-5), keyOf(2), Grade::Good, 42, records);
    log += reviewLine(0xb2, at(-2), keyOf(2), Grade::Good, 42, records);
    log += "U1 00000000000000b4 " + QByteArray::number(at(-2) + 1000) + " 00000000000000b2 .\n";
    log += reviewLine(0xc1, at(-8), before, Grade::Good, 43, records);
    log += "A1 00000000000000c2 " + QByteArray::number(at(-7)) + ' ' + keyText(before) + ' ' +
           keyText(keyOf(3)) + " 43 " + QByteArray::number(records) + " .\n";
    log += reviewLine(0xc3, at(-1), keyOf(3), Grade::Good, 43, records);
    log += reviewLine(0xd1, at(-9), gone, Grade::Good, 45, records + 1);
    test::writeBytes(reviewLogPath(dir.path()), log);

    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(dir.path()).done());
    // The reviews counted, or -1 when the kept figures are not there.
    const auto expectKeptIsThePass = [&](const char* when) -> qint64 {
        SCOPED_TRACE(when);
        // Without kept figures historyFigures would make a pass of its own and agree all the same,
        // so the -1 is what makes the callers' counts fail in that case.
        if (schedule.keptTally() == nullptr)
            return -1;
        HistoryFigures kept;
        EXPECT_TRUE(historyFigures(schedule, kDefaultDailyGoal, kept).done());
        // The same log read by a schedule of its own, and listed review by review.
        ReviewSchedule reopened(clock);
        // The second schedule reads the files afresh, so the answers and undos recorded so far
        // have to be in the log on disk and not only in the first schedule's memory.
        EXPECT_TRUE(reopened.open(dir.path()).done());
        expectSameFigures(kept, figuresOfTheListing(reopened));
        qint64 reviews = 0;
        for (const qint64 n : kept.practice)
            reviews += n;
        return reviews;
    };
    // Three answers of Q/A 1, one of Q/A 2, two of Q/A 3 and one of the gone Q/A. The answer 0xb2
    // is taken back and not counted.
    EXPECT_EQ(expectKeptIsThePass("opened"), 7);

    // Today: Q/A 1 due (NO, then YES again), Q/A 2 due, Q/A 4 new; the second answer to Q/A 2
    // is taken back at once.
    const auto answer = [&](int n, Grade grade) {
        return schedule.recordAnswer({kFirstQaRecord + n - 1, keyOf(n), grade, 1000});
    };
    // The clock only moves forward in this test, because an answer timed before the log's latest
    // review makes the schedule give up its kept figures.
    clock.set(kMorning + kHour);
    ASSERT_TRUE(answer(1, Grade::Again).logged);
    clock.set(kMorning + 2 * kHour);
    answer(1, Grade::Good);
    answer(2, Grade::Good);
    answer(4, Grade::Good);
    const RecordedAnswer last = answer(2, Grade::Again);
    // This is the latest answer of Q/A 2, the kind of undo that the kept figures can follow. Of
    // today's five answers four remain, which raises the count from 7 to 11.
    ASSERT_TRUE(schedule.undoAnswer(last.reviewId));
    EXPECT_EQ(expectKeptIsThePass("answered"), 11);
    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
    const CalibrationBin* bins = h.period(StatsPeriod::Month).calibration.data();
    // Each due review lies in one bin, so the bins add up to the due reviews and the passed ones,
    // with first answers and repeats already left out.
    qint64 due = 0;
    qint64 yes = 0;
    for (int i = 0; i < kCalibrationBins; ++i) {
        due += bins[i].count;
        yes += bins[i].yes;
    }
    // Before today: 1 on 02-24 YES, 02-27 NO; 3 on 03-01 YES, the gone one none; today 1 NO
    // and 2 YES.
    EXPECT_EQ(due, 5);
    EXPECT_EQ(yes, 3);

    // Two more answers, each taken back at once, then one that stands.
    clock.set(kMorning + 3 * kHour);
    // Takes back what would have been Q/A 3's due review of today, so the kept figures have to
    // give back a retention and calibration entry and not just a practice count.
    ASSERT_TRUE(schedule.undoAnswer(answer(3, Grade::Again).reviewId));
    const RecordedAnswer fourth = answer(4, Grade::Again);
    ASSERT_TRUE(schedule.undoAnswer(fourth.reviewId));
    answer(4, Grade::Good);
    // Of the three further answers only the last one stands, so the count rises by one.
    EXPECT_EQ(expectKeptIsThePass("taken back"), 12);
}

// What the schedule cannot follow exactly makes the figures come from a pass over the log
// again: the same figures as a fresh open's.
TEST(ReviewStatsKept, WhatTheScheduleCannotFollowMakesTheFiguresComeFromThePass)
{
    const auto at = [](int day) { return kMorning + day * kDay; };
    const qint64 records = kTopicRecords + 3;
    // The common start of all cases: one answer to each Q/A, in time order, the latest on day -3.
    // A schedule opened on it has kept figures.
    const QByteArray base = reviewLine(0xa1, at(-5), keyOf(1), Grade::Good, 41, records) +
                            reviewLine(0xb1, at(-4), keyOf(2), Grade::Good, 42, records) +
                            reviewLine(0xc1, at(-3), keyOf(3), Grade::Good, 43, records);
    const struct {
        const char* what;
        std::function<void(ReviewSchedule&, SetClock&, const QString&)> act;
    } cases[] = {
        {"an undo of an answer not the card's latest",
         [](ReviewSchedule& s, SetClock& clock, const QString&) {
             // The first answer is undone after a second one to the same card, so the state that
             // the second was reckoned from no longer holds.
             const RecordedAnswer first = s.recordAnswer({41, keyOf(1), Grade::Again, 900});
             clock.set(kMorning + kHour);
             s.recordAnswer({41, keyOf(1), Grade::Good, 900});
             ASSERT_TRUE(s.undoAnswer(first.reviewId));
         }},
        {"an answer timed before the log's latest review",
         [&](ReviewSchedule& s, SetClock& clock, const QString&) {
             // Sets the clock back to before the latest review in the log, that of Q/A 3 on day
             // -3. The new answer then belongs in front of a review already counted.
             clock.set(at(-4) + kHour);
             s.recordAnswer({43, keyOf(3), Grade::Again, 900});
         }},
        {"a line another copy of the program wrote",
         [&](ReviewSchedule&, SetClock&, const QString& folder) {
             // Writes past the schedule, straight into its log. The file is local to this
             // function, so it is closed, and the line on disk, before the figures are asked for.
             QFile file(reviewLogPath(folder));
             ASSERT_TRUE(file.open(QIODevice::Append));
             const QByteArray line = reviewLine(0xd1, at(-1), keyOf(2), Grade::Again, 42, records);
             ASSERT_EQ(file.write(line), line.size());
         }},
        {"a Q/A inserted",
         [](ReviewSchedule& s, SetClock&, const QString&) { s.recordInserted(41); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // Each case gets a clock, folder and schedule of its own, since the cases move the clock
        // and change the log.
        SetClock clock{kMorning, 3600};
        test::makeDatabase(dir.path(), {test::qa("1", question(1), answerText(1)),
                                        test::qa("1", question(2), answerText(2)),
                                        test::qa("2", question(3), answerText(3))});
        test::writeBytes(reviewLogPath(dir.path()), base);
        ReviewSchedule schedule(clock);
        ASSERT_TRUE(schedule.open(dir.path()).done());
        // The kept figures have to be there first, or finding none after the act would prove
        // nothing.
        ASSERT_NE(schedule.keptTally(), nullptr);
        c.act(schedule, clock, dir.path());
        EXPECT_EQ(schedule.keptTally(), nullptr);
        HistoryFigures h;
        ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
        // Opened on the same clock, which the case may have moved, so both schedules reckon from
        // the same today. This one has kept figures again, so the comparison sets a pass over the
        // log against a kept tally.
        ReviewSchedule reopened(clock);
        ASSERT_TRUE(reopened.open(dir.path()).done());
        ASSERT_NE(reopened.keptTally(), nullptr);
        HistoryFigures fresh;
        ASSERT_TRUE(historyFigures(reopened, kDefaultDailyGoal, fresh).done());
        expectSameFigures(h, fresh);
        expectSameFigures(h, figuresOfTheListing(reopened));
    }
}
