#pragma once

// The figures of the statistics: what stands due, what was practised, how well the schedule's
// predictions held, and every topic at a glance.
//
// Two passes, each streamed: nowFigures() reads the question file once (each Q/A's topic and
// weak mark beside its schedule: the forecast and the topic table); historyFigures() folds the
// review log once more (ReviewSchedule::tallyReviews: practice, retention and calibration),
// counting each review as its card's history takes it, by day, and keeping no review. A window
// shows the first as soon as it is ready, then the second. The text tables (tab-separated) are the
// same numbers a chart draws, for the clipboard, a screen reader and `trxdb stats`.
//
// A due review is the first review of a Q/A on a day that is not its first review ever (a new
// Q/A's first answer tests nothing the schedule predicted); retention and calibration count
// due reviews only, so the repeats after a NO on the same day do not fill the top bin. YES is
// any grade but Again (Hard is a right answer after a recall aid).

#include "base/WorkResult.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaro {

class ProgressSink;
class ReviewSchedule;

inline constexpr int kForecastDays = 30;
inline constexpr int kPracticeDays = 365;
inline constexpr int kCalibrationBins = 10;
inline constexpr int kDefaultDailyGoal = 20;
// A Q/A is known from this stability (days) on; below it, once reviewed, it is learning.
inline constexpr double kKnownStability = 21;

// The span the period-dependent figures (retention, calibration) cover, ending today.
enum class StatsPeriod { Month, Year, All };
inline constexpr int kPeriodCount = 3;
// The days a period covers (today and the days before it); 0 for all.
int periodDays(StatsPeriod period);
// "month", "year", "all".
QString periodName(StatsPeriod period);

struct TopicFigures {
    int topic{0}; // 1-40
    QString name;
    qint64 qas{0};
    qint64 fresh{0};    // never reviewed
    qint64 learning{0}; // reviewed, stability below kKnownStability
    qint64 known{0};
    qint64 weak{0};      // marked weak
    double recallSum{0}; // today's recall summed over the reviewed Q/As: "could recite now"
    // Mean recall now of the reviewed Q/As; 0 when none is reviewed.
    double meanRecall() const
    {
        const qint64 reviewed = learning + known;
        return reviewed > 0 ? recallSum / double(reviewed) : 0;
    }
};

struct NowFigures {
    std::int64_t today{0};
    // Q/As due on today + i; [0] holds today's backlog (due today or earlier).
    std::array<qint64, kForecastDays> forecast{};
    std::array<TopicFigures, 40> topics{}; // topics[t - 1]
};

struct RetentionRow {
    std::int64_t firstDay{0}; // the first day of the week (Monday) or the month
    qint64 due{0};
    qint64 yes{0};
    double share() const { return due > 0 ? double(yes) / double(due) : 0; }
};

struct CalibrationBin {
    qint64 count{0};
    qint64 yes{0};
    double predictedSum{0};
    double shareYes() const { return count > 0 ? double(yes) / double(count) : 0; }
    double meanPredicted() const { return count > 0 ? predictedSum / double(count) : 0; }
};

struct PeriodFigures {
    std::vector<RetentionRow> weeks;  // in time order, only weeks with due reviews
    std::vector<RetentionRow> months; // in time order, only months with due reviews
    std::array<CalibrationBin, kCalibrationBins>
        calibration{}; // bin i: predicted in [i/10, (i+1)/10)
};

struct HistoryFigures {
    std::int64_t today{0};
    // Reviews on today - kPracticeDays + 1 + i.
    std::array<qint64, kPracticeDays> practice{};
    double sevenDayAverage{0}; // the reviews of the last 7 days (today included) / 7
    int dailyGoal{kDefaultDailyGoal};
    double desiredRetention{0.9};
    std::array<PeriodFigures, kPeriodCount> periods{}; // by StatsPeriod
    const PeriodFigures& period(StatsPeriod p) const { return periods[std::size_t(p)]; }
};

// The bin a prediction falls in (0-9; 1.0 in the last).
int calibrationBin(double predicted);

// The schedule must be open. Reads its question file once.
WorkResult nowFigures(const ReviewSchedule& schedule, NowFigures& out,
                      ProgressSink* progress = nullptr);
// The schedule must be open. Reads its review log again (not the question file).
WorkResult historyFigures(const ReviewSchedule& schedule, int dailyGoal, HistoryFigures& out,
                          ProgressSink* progress = nullptr);

// Both at once: the question file is read on a thread of its own beside the log's fold, and
// nowReady (when given) is called on that thread as soon as now is complete. progress shows
// the log's fold, the longer part; its cancel stops both. A failure of either is the result
// (the question file's first).
WorkResult allFigures(const ReviewSchedule& schedule, int dailyGoal, NowFigures& now,
                      HistoryFigures& history, ProgressSink* progress = nullptr,
                      const std::function<void(const NowFigures&)>& nowReady = {});

// The tables as tab-separated text, a header line first, each line ended by "\n".
QString forecastTable(const NowFigures& figures);
QString topicTable(const NowFigures& figures);
QString practiceTable(const HistoryFigures& figures);
QString retentionTable(const HistoryFigures& figures, StatsPeriod period);
QString calibrationTable(const HistoryFigures& figures, StatsPeriod period);

// The statistics as a printed page takes them: the forecast, the practice summary, retention
// and calibration over the period, and the topic table, in columns of at most 74 characters.
QStringList printedLines(const NowFigures& now, const HistoryFigures& history, StatsPeriod period,
                         const QString& databaseName);

} // namespace tessaro
