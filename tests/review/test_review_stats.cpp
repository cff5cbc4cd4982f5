#include "base/Clock.h"
#include "db/QaRecord.h"
#include "review/CardKey.h"
#include "review/Fsrs.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "review/ReviewStats.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace tessaro;
using fsrs::Grade;

namespace {

constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay = 24 * kHour;
// 2027-03-02 (a Tuesday) 09:00 UTC, 10:00 local at one hour east; the day starts at 4.
constexpr std::int64_t kMorning = 1803978000000;

QString question(int n)
{
    return QStringLiteral("Question %1").arg(n);
}
QString answerText(int n)
{
    return QStringLiteral("Answer %1").arg(n);
}
CardKey keyOf(int n)
{
    return cardKeyOf(question(n), answerText(n));
}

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
constexpr int kCards = 5;
const int kTopicOf[kCards + 1] = {0, 1, 1, 2, 2, 3};
const char kWeak[kCards + 1] = {' ', 'T', 'F', 'T', 'F', 'F'};

class ReviewStatsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    SetClock clock{kMorning, 3600};
    ReviewSchedule schedule{clock};
    fsrs::Scheduler reference;
    std::int64_t today{0};

    void SetUp() override
    {
        std::vector<QaRecord> qas;
        for (int n = 1; n <= kCards; ++n)
            qas.push_back(
                test::qa(QString::number(kTopicOf[n]), question(n), answerText(n), kWeak[n]));
        test::makeDatabase(dir.path(), qas);
        QByteArray log;
        std::uint64_t id = 1;
        for (const Review& r : kReviews) {
            log += "R1 ";
            appendHex64(log, id++);
            log += ' ' + QByteArray::number(kMorning + r.day * kDay + r.hour * kHour) + ' ' +
                   keyText(keyOf(r.card)) + ' ' + QByteArray::number(int(r.grade)) + ' ' +
                   QByteArray::number(kFirstQaRecord + r.card - 1) + ' ' +
                   QByteArray::number(kTopicRecords + kCards) + " 1200 0 0 .\n";
        }
        test::writeBytes(reviewLogPath(dir.path()), log);
        ASSERT_TRUE(schedule.open(dir.path()).done());
        today = localDayNumber(clock, kMorning, 4);
    }

    std::vector<fsrs::ReviewEvent> historyOf(int card) const
    {
        std::vector<fsrs::ReviewEvent> h;
        for (const Review& r : kReviews) {
            if (r.card == card)
                h.push_back({std::int32_t(today + r.day), r.grade});
        }
        return h;
    }
    fsrs::CardSchedule scheduleOf(int card) const
    {
        return reference.replay(historyOf(card), seedKeyOf(keyOf(card)));
    }
};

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
        Expected& t = topics[kTopicOf[n]];
        ++t.qas;
        t.weak += kWeak[n] == 'T';
        if (historyOf(n).empty()) {
            ++t.fresh;
            continue;
        }
        const fsrs::CardSchedule s = scheduleOf(n);
        const std::int64_t due = std::max<std::int64_t>(s.dueDay() - today, 0);
        if (due < kForecastDays)
            ++forecast[std::size_t(due)];
        (s.memory.stability >= 21 ? t.known : t.learning) += 1;
        t.recall += reference.retrievability(double(today - s.lastDay), s.memory.stability);
    }
    EXPECT_EQ(now.forecast, forecast);
    // Q/A 4 (three passes, the last after 35 days) is known; Q/A 1 lapsed three days ago.
    EXPECT_GE(scheduleOf(4).memory.stability, 21);
    EXPECT_LT(scheduleOf(1).memory.stability, 21);

    EXPECT_EQ(now.topics[0].name, test::topicName(1));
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
    EXPECT_TRUE(table.contains(QStringLiteral("\n3\t") + test::topicName(3) +
                               QStringLiteral("\t1\t1\t0\t0\t0\t0.000\t0.0\n")));
    EXPECT_EQ(table.count(QLatin1Char('\n')), 41);
    EXPECT_TRUE(forecastTable(now).startsWith(QStringLiteral("date\tdue\n2027-03-02\t")));
}

TEST_F(ReviewStatsTest, PracticeCountsEveryReviewByItsDay)
{
    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, 12, h).done());
    std::array<qint64, kPracticeDays> want{};
    for (const auto& [day, n] : std::map<int, int>{
             {-60, 1}, {-40, 1}, {-12, 1}, {-9, 1}, {-8, 2}, {-5, 1}, {-3, 2}, {-1, 2}})
        want[std::size_t(kPracticeDays - 1 + day)] = n;
    EXPECT_EQ(h.practice, want);
    EXPECT_DOUBLE_EQ(h.sevenDayAverage, 5.0 / 7);
    EXPECT_EQ(h.dailyGoal, 12);
    const QString table = practiceTable(h);
    EXPECT_TRUE(table.contains(QStringLiteral("\n2027-02-22\t2\n")));
    EXPECT_TRUE(table.endsWith(QStringLiteral("\n2027-03-02\t0\n7-day average\t0.7\n"
                                              "daily goal\t12\n")));
}

TEST_F(ReviewStatsTest, RetentionCountsTheFirstReviewOfAQaOnADayByWeekAndMonth)
{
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

TEST_F(ReviewStatsTest, CalibrationBinsThePredictedRecallOfEachDueReview)
{
    HistoryFigures h;
    ASSERT_TRUE(historyFigures(schedule, kDefaultDailyGoal, h).done());
    std::array<CalibrationBin, kCalibrationBins> all{}, month{};
    for (int n = 1; n <= kCards; ++n) {
        const std::vector<fsrs::ReviewEvent> events = historyOf(n);
        std::int32_t lastDay = INT32_MIN;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (i == 0 || events[i].day == lastDay) {
                lastDay = events[i].day;
                continue;
            }
            const fsrs::CardSchedule before =
                reference.replay(std::span(events.data(), i), seedKeyOf(keyOf(n)));
            const double r = reference.retrievability(double(events[i].day - before.lastDay),
                                                      before.memory.stability);
            const bool yes = events[i].grade != Grade::Again;
            for (auto* bins : {&all, &month}) {
                if (bins == &month && events[i].day <= today - 30)
                    continue;
                CalibrationBin& b = (*bins)[std::size_t(std::min(int(r * 10), 9))];
                ++b.count;
                b.yes += yes;
                b.predictedSum += r;
            }
            lastDay = events[i].day;
        }
    }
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

TEST(CalibrationBin, TenBinsFromZeroToOne)
{
    const struct {
        double predicted;
        int bin;
    } cases[] = {{0.0, 0}, {0.05, 0}, {0.1, 1}, {0.55, 5}, {0.899, 8}, {0.9, 9}, {1.0, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(calibrationBin(c.predicted), c.bin) << c.predicted;
}

} // namespace
