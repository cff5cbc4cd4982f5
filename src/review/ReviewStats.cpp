#include "review/ReviewStats.h"

#include "base/ProgressSink.h"
#include "db/DatabaseFolder.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TopicNames.h"
#include "review/ReviewSchedule.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace tessaro {

int periodDays(StatsPeriod period)
{
    switch (period) {
    case StatsPeriod::Month:
        return 30;
    case StatsPeriod::Year:
        return 365;
    case StatsPeriod::All:
        break;
    }
    return 0;
}

QString periodName(StatsPeriod period)
{
    switch (period) {
    case StatsPeriod::Month:
        return QStringLiteral("month");
    case StatsPeriod::Year:
        return QStringLiteral("year");
    case StatsPeriod::All:
        break;
    }
    return QStringLiteral("all");
}

int calibrationBin(double predicted)
{
    if (!(predicted > 0))
        return 0;
    return std::min(int(predicted * kCalibrationBins), kCalibrationBins - 1);
}

WorkResult nowFigures(const ReviewSchedule& schedule, NowFigures& out, ProgressSink* progress)
{
    out = NowFigures{};
    out.today = schedule.today();
    QuestionFile file;
    if (!file.open(questionFileOf(schedule.folder()), QuestionFile::Access::ReadOnly))
        return WorkResult::failure(file.error());
    for (int t = 1; t <= int(kTopicRecords); ++t) {
        TopicFigures& topic = out.topics[std::size_t(t - 1)];
        topic.topic = t;
        topic.name = trimTrailingSpaces(file.readTopicName(t));
    }
    const int weakAt = markOffset(Mark::Weak);
    const ScanResult scanned =
        forEachBlock(file, kFirstQaRecord, ScanDirection::Up, progress,
                     [&](qint64 first, qint64 count, char* bytes) {
                         for (qint64 i = 0; i < count; ++i) {
                             const char* raw = bytes + i * QaRecord::kSize;
                             const qint64 record = first + i;
                             const std::optional<fsrs::CardSchedule> s =
                                 schedule.scheduleOf(record);
                             if (s) {
                                 const std::int64_t due = s->dueDay();
                                 if (due <= out.today)
                                     ++out.forecast[0];
                                 else if (due < out.today + kForecastDays)
                                     ++out.forecast[std::size_t(due - out.today)];
                             }
                             const int t = topicNumberAt(raw);
                             if (t < 1 || t > int(kTopicRecords))
                                 continue;
                             TopicFigures& topic = out.topics[std::size_t(t - 1)];
                             ++topic.qas;
                             topic.weak += raw[weakAt] == 'T';
                             if (!s) {
                                 ++topic.fresh;
                                 continue;
                             }
                             if (s->memory.stability >= kKnownStability)
                                 ++topic.known;
                             else
                                 ++topic.learning;
                             topic.recallSum += schedule.retrievabilityOf(record).value_or(0);
                         }
                         return BlockStep::Continue;
                     });
    if (scanned.cancelled())
        return WorkResult::cancel();
    if (scanned.failed())
        return WorkResult::failure(file.error());
    return {};
}

namespace {

std::int64_t weekStart(std::int64_t day)
{
    return day - (dateOfDay(day).dayOfWeek() - 1);
}

std::int64_t monthStart(std::int64_t day)
{
    const QDate d = dateOfDay(day);
    return day - (d.day() - 1);
}

// Rows kept by their first day while the reviews stream past.
using RowMap = std::map<std::int64_t, RetentionRow>;

std::vector<RetentionRow> rowsOf(const RowMap& map)
{
    std::vector<RetentionRow> rows;
    rows.reserve(map.size());
    for (const auto& [day, row] : map)
        rows.push_back(row);
    return rows;
}

void count(RowMap& map, std::int64_t first, bool yes)
{
    RetentionRow& row = map[first];
    row.firstDay = first;
    ++row.due;
    row.yes += yes;
}

} // namespace

WorkResult historyFigures(const ReviewSchedule& schedule, int dailyGoal, HistoryFigures& out,
                          ProgressSink* progress)
{
    out = HistoryFigures{};
    out.today = schedule.today();
    out.dailyGoal = std::max(dailyGoal, 0);
    out.desiredRetention = schedule.settings().desiredRetention;
    const std::int64_t practiceFirst = out.today - kPracticeDays + 1;
    std::array<RowMap, kPeriodCount> weeks, months;
    // The day each history was last reviewed on, to find the first review of a Q/A on a day.
    std::vector<std::int64_t> lastDay;
    const WorkResult r = schedule.forEachReview(
        [&](const ReviewRow& row) {
            const std::int64_t day = schedule.dayOf(row.timeUtcMs);
            if (day >= practiceFirst && day <= out.today)
                ++out.practice[std::size_t(day - practiceFirst)];
            if (row.history >= lastDay.size())
                lastDay.resize(std::max<std::size_t>(row.history + 1, lastDay.size() * 2),
                               INT64_MIN);
            const bool firstOfDay = lastDay[row.history] != day;
            lastDay[row.history] = day;
            if (!firstOfDay || !row.retrievability)
                return;
            const bool yes = row.grade != fsrs::Grade::Again;
            for (int p = 0; p < kPeriodCount; ++p) {
                const int days = periodDays(StatsPeriod(p));
                if (days > 0 && (day > out.today || day <= out.today - days))
                    continue;
                count(weeks[std::size_t(p)], weekStart(day), yes);
                count(months[std::size_t(p)], monthStart(day), yes);
                CalibrationBin& bin =
                    out.periods[std::size_t(p)]
                        .calibration[std::size_t(calibrationBin(*row.retrievability))];
                ++bin.count;
                bin.yes += yes;
                bin.predictedSum += *row.retrievability;
            }
        },
        progress);
    if (!r.done())
        return r;
    qint64 week = 0;
    for (int i = kPracticeDays - 7; i < kPracticeDays; ++i)
        week += out.practice[std::size_t(i)];
    out.sevenDayAverage = double(week) / 7;
    for (int p = 0; p < kPeriodCount; ++p) {
        out.periods[std::size_t(p)].weeks = rowsOf(weeks[std::size_t(p)]);
        out.periods[std::size_t(p)].months = rowsOf(months[std::size_t(p)]);
    }
    return {};
}

namespace {

QString dateText(std::int64_t day)
{
    return dateOfDay(day).toString(Qt::ISODate);
}

QString fraction(double value)
{
    return QString::number(value, 'f', 3);
}

} // namespace

QString forecastTable(const NowFigures& figures)
{
    QString text = QStringLiteral("date\tdue\n");
    for (int i = 0; i < kForecastDays; ++i)
        text += dateText(figures.today + i) + QLatin1Char('\t') +
                QString::number(figures.forecast[std::size_t(i)]) + QLatin1Char('\n');
    return text;
}

QString topicTable(const NowFigures& figures)
{
    QString text = QStringLiteral(
        "topic\tname\tQ/As\tnew\tlearning\tknown\tweak\tmean recall now\tcould recite now\n");
    for (const TopicFigures& t : figures.topics)
        text += QStringList{QString::number(t.topic),
                            t.name,
                            QString::number(t.qas),
                            QString::number(t.fresh),
                            QString::number(t.learning),
                            QString::number(t.known),
                            QString::number(t.weak),
                            fraction(t.meanRecall()),
                            QString::number(t.recallSum, 'f', 1)}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    return text;
}

QString practiceTable(const HistoryFigures& figures)
{
    QString text = QStringLiteral("date\treviews\n");
    const std::int64_t first = figures.today - kPracticeDays + 1;
    for (int i = 0; i < kPracticeDays; ++i)
        text += dateText(first + i) + QLatin1Char('\t') +
                QString::number(figures.practice[std::size_t(i)]) + QLatin1Char('\n');
    text +=
        QStringLiteral("7-day average\t%1\n").arg(QString::number(figures.sevenDayAverage, 'f', 1));
    text += QStringLiteral("daily goal\t%1\n").arg(figures.dailyGoal);
    return text;
}

QString retentionTable(const HistoryFigures& figures, StatsPeriod period)
{
    QString text = QStringLiteral("span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention\n");
    const PeriodFigures& p = figures.period(period);
    const QString desired = fraction(figures.desiredRetention);
    const auto rows = [&](const std::vector<RetentionRow>& list, const QString& span) {
        for (const RetentionRow& r : list)
            text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                        .arg(span, dateText(r.firstDay))
                        .arg(r.due)
                        .arg(r.yes)
                        .arg(fraction(r.share()), desired);
    };
    rows(p.weeks, QStringLiteral("week"));
    rows(p.months, QStringLiteral("month"));
    return text;
}

QString calibrationTable(const HistoryFigures& figures, StatsPeriod period)
{
    QString text = QStringLiteral("predicted\treviews\tYES\tshare YES\tmean predicted\n");
    const PeriodFigures& p = figures.period(period);
    for (int i = 0; i < kCalibrationBins; ++i) {
        const CalibrationBin& b = p.calibration[std::size_t(i)];
        text += QStringLiteral("%1-%2\t%3\t%4\t%5\t%6\n")
                    .arg(QString::number(i / 10.0, 'f', 1), QString::number((i + 1) / 10.0, 'f', 1))
                    .arg(b.count)
                    .arg(b.yes)
                    .arg(fraction(b.shareYes()), fraction(b.meanPredicted()));
    }
    return text;
}

namespace {

QString right(const QString& text, int width)
{
    return text.rightJustified(width, QLatin1Char(' '));
}

} // namespace

QStringList printedLines(const NowFigures& now, const HistoryFigures& history, StatsPeriod period,
                         const QString& databaseName)
{
    QStringList lines;
    lines << QStringLiteral("STATISTICS OF ") + databaseName
          << QStringLiteral("Today: ") + dateText(now.today) << QString();
    lines << QStringLiteral("Q/As due (today with the overdue ones, then each day after):");
    for (int row = 0; row < kForecastDays; row += 10) {
        QString line;
        for (int i = row; i < row + 10 && i < kForecastDays; ++i)
            line += right(QString::number(now.forecast[std::size_t(i)]), 7);
        lines << line;
    }
    lines << QString()
          << QStringLiteral("Reviews in the last 7 days: %1 a day on average; daily goal %2")
                 .arg(QString::number(history.sevenDayAverage, 'f', 1))
                 .arg(history.dailyGoal)
          << QString();
    const PeriodFigures& p = history.period(period);
    lines << QStringLiteral("Retention by month (%1), desired %2:")
                 .arg(periodName(period), fraction(history.desiredRetention));
    for (const RetentionRow& r : p.months)
        lines << right(dateOfDay(r.firstDay).toString(QStringLiteral("yyyy-MM")), 10) +
                     right(QString::number(r.yes), 8) + QStringLiteral(" of") +
                     right(QString::number(r.due), 8) + right(fraction(r.share()), 8);
    lines << QString() << QStringLiteral("Predicted recall against the share answered YES:");
    for (int i = 0; i < kCalibrationBins; ++i) {
        const CalibrationBin& b = p.calibration[std::size_t(i)];
        lines
            << right(
                   QStringLiteral("%1-%2").arg(i / 10.0, 0, 'f', 1).arg((i + 1) / 10.0, 0, 'f', 1),
                   10) +
                   right(QString::number(b.count), 8) + QStringLiteral(" reviews") +
                   right(fraction(b.shareYes()), 8) + QStringLiteral(" YES");
    }
    lines << QString()
          << QStringLiteral(
                 "No Topic                  Q/As    New  Learn  Known   Weak Recall Recite");
    for (const TopicFigures& t : now.topics)
        lines << right(QString::number(t.topic), 2) + QLatin1Char(' ') +
                     t.name.left(20).leftJustified(20, QLatin1Char(' ')) +
                     right(QString::number(t.qas), 7) + right(QString::number(t.fresh), 7) +
                     right(QString::number(t.learning), 7) + right(QString::number(t.known), 7) +
                     right(QString::number(t.weak), 7) + right(fraction(t.meanRecall()), 7) +
                     right(QString::number(t.recallSum, 'f', 1), 7);
    return lines;
}

} // namespace tessaro
