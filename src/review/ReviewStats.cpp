/*
 * Works out the statistics of an open ReviewSchedule and renders them as tab-separated tables and
 * fixed-width lines. The figures of today come from a read-only pass over the question file that
 * looks up each Q/A's schedule; the figures of the past come from the log's reviews counted by day
 * in a DayTally. allFigures() runs both passes at once and lets the end of either stop the other.
 * The passes read the schedule from several threads without a lock here, so no answer may be
 * recorded and no setting changed until they return. The rendering functions at the end take
 * finished figures and touch neither file nor schedule.
 */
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
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaro {

// The length of a period in days, counted back from today and including it. 0 stands for no limit,
// and inPeriod() relies on that, so a new limited period needs a case of its own here.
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

// fill() copies the tally's bins to the calibration bins index by index, so both must cut the
// range 0 to 1 in the same places.
static_assert(kCalibrationBins == kRecallBins);

int calibrationBin(double predicted)
{
    return recallBin(predicted);
}

namespace {

// A pass over part of the question file beside another: it stops when told to.
class StopFlag : public ProgressSink
{
public:
    // The counts are ignored because these passes report to nobody; returning false is what asks
    // the scan to end.
    bool step(qint64, qint64) override { return !stop; }
    bool cancelled() const override { return stop; }
    // Atomic because one thread sets it while the scans on other threads read it between their
    // blocks.
    std::atomic<bool> stop{false};
};

// Question files from twice this size on are read in parts at once (at most four), one a
// thread: the kernel's copy of the pages from its cache is the pass's time.
constexpr qint64 kPartBytes = qint64{32} << 20;

// A part's progress as the whole pass's: the parts are of one size.
class PartProgress : public ProgressSink
{
public:
    // progress must not be null, as step() and cancelled() use it unchecked; nowFigures() hands
    // this object on only when it was given a progress. size is the number of records in one part.
    PartProgress(ProgressSink* progress, qint64 size) : m_progress{progress}, m_size{size} {}
    bool step(qint64 done, qint64) override
    {
        // The scan's own total is dropped in favour of the part's size, and done is capped at it
        // because the last block read may reach beyond the part's end.
        return m_progress->step(std::min(done, m_size), m_size);
    }
    bool cancelled() const override { return m_progress->cancelled(); }

private:
    ProgressSink* m_progress;
    qint64 m_size;
};

// The now figures of the records from `from` up to (not including) `end`, 0 for the end of
// the file, read from a file of their own.
class NowPart
{
public:
    // Each part counts into its own arrays, so the threads need no lock; nowFigures() adds the
    // arrays up after the joins. schedule is held by reference and must outlive the part.
    NowPart(const ReviewSchedule& schedule, std::int64_t today, qint64 from, qint64 end)
        : m_schedule{schedule}, m_today{today}, m_from{from}, m_end{end}
    {
    }

    std::array<qint64, kForecastDays> forecast{};
    std::array<TopicFigures, 40> topics{};
    // Stays at its default, done, unless the file cannot be opened or the scan is cancelled or
    // fails.
    WorkResult result;

    void run(ProgressSink* progress)
    {
        QuestionFile file;
        if (!file.open(questionFileOf(m_schedule.folder()), QuestionFile::Access::ReadOnly)) {
            result = WorkResult::failure(file.error());
            return;
        }
        const ScanResult scanned =
            forEachBlock(file, m_from, ScanDirection::Up, progress,
                         [&](qint64 first, qint64 count, char* bytes) {
                             // Blocks do not have to end where the part ends. With m_end 45 and a
                             // block of 8 records from 43, only 45 - 43 = 2 are counted and the
                             // scan stops; the next part counts from 45, so no Q/A is counted
                             // twice.
                             const bool last = m_end > 0 && first + count >= m_end;
                             countBlock(first, last ? m_end - first : count, bytes);
                             return last ? BlockStep::Stop : BlockStep::Continue;
                         });
        if (scanned.cancelled())
            result = WorkResult::cancel();
        else if (scanned.failed())
            result = WorkResult::failure(file.error());
    }

private:
    // Counts the Q/As first to first + count - 1, whose raw records lie one after the other in
    // bytes. The schedule is looked up by record number, so the file must still have the records
    // in the order the schedule was opened with or has followed since.
    void countBlock(qint64 first, qint64 count, const char* bytes)
    {
        const int weakAt = markOffset(Mark::Weak);
        const fsrs::Scheduler& scheduler = m_schedule.scheduler();
        for (qint64 i = 0; i < count; ++i) {
            const char* raw = bytes + i * QaRecord::kSize;
            const std::optional<fsrs::CardSchedule> s = m_schedule.scheduleOf(first + i);
            // Done before the topic is checked, so a Q/A with an unusable topic number still
            // counts as due. Overdue Q/As join today in slot 0, one due in 3 days goes to slot 3,
            // and one due kForecastDays or more ahead is left out.
            if (s) {
                const std::int64_t due = s->dueDay();
                if (due <= m_today)
                    ++forecast[0];
                else if (due < m_today + kForecastDays)
                    ++forecast[std::size_t(due - m_today)];
            }
            // The topic number comes from the file's bytes and becomes an array index below, so a
            // value outside 1 to kTopicRecords must be skipped here.
            const int t = topicNumberAt(raw);
            if (t < 1 || t > int(kTopicRecords))
                continue;
            TopicFigures& topic = topics[std::size_t(t - 1)];
            ++topic.qas;
            topic.weak += raw[weakAt] == 'T';
            if (!s) {
                ++topic.fresh;
                continue;
            }
            // A stability of exactly kKnownStability is known. Every Q/A of a topic ends up in
            // just one of fresh, learning and known, so the three add up to qas.
            if (s->memory.stability >= kKnownStability)
                ++topic.known;
            else
                ++topic.learning;
            // As retrievabilityOf(record), with today asked once.
            topic.recallSum +=
                scheduler.retrievability(double(m_today - s->lastDay), s->memory.stability);
        }
    }

    const ReviewSchedule& m_schedule;
    std::int64_t m_today;
    qint64 m_from;
    qint64 m_end;
};

} // namespace

// Fills out with the forecast and the topic figures as of the schedule's today. out is reset first
// and the counts are added only once every part is done, so after a failure or cancel it holds at
// most the day and topic names, with zero counts.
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
    // A file too short to hold all the topic records would give a negative number; it counts as
    // having no Q/As.
    const qint64 qas = std::max<qint64>(file.wholeRecords() - kTopicRecords, 0);
    // At least one part is made, even for an empty file. hardware_concurrency() may return 0 when
    // the number is unknown, which the inner clamp turns into 1.
    const qint64 parts =
        std::clamp<qint64>(qas * QaRecord::kSize / kPartBytes, 1,
                           std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // Rounded up so that the parts cover every Q/A: 10 Q/As in 3 parts give 4 each, starting at
    // records 41, 45 and 49, and the last part has only 2. The last part gets end 0 and so runs to
    // the end of the file.
    const qint64 each = (qas + parts - 1) / parts;
    std::vector<std::unique_ptr<NowPart>> part;
    for (qint64 p = 0; p < parts; ++p)
        part.push_back(
            std::make_unique<NowPart>(schedule, out.today, kFirstQaRecord + p * each,
                                      p + 1 < parts ? kFirstQaRecord + (p + 1) * each : 0));
    // The first part on this thread with the progress (the parts are of one size), the others
    // beside it, stopped when it ends early.
    StopFlag others;
    std::vector<std::thread> threads;
    // One slot per part, each written by the thread that runs the part and read after the joins.
    // An exception must not leave a thread's function, as that would end the program.
    std::vector<std::exception_ptr> threw(part.size());
    const auto runPart = [&](std::size_t p) {
        try {
            part[p]->run(&others);
        } catch (...) {
            threw[p] = std::current_exception();
        }
    };
    // The first part that has no thread. It is raised only after a thread has started, so when
    // starting one throws, it still points at the part that must be read on this thread.
    std::size_t started = 1;
    try {
        for (; started < part.size(); ++started)
            threads.emplace_back(runPart, started);
    } catch (...) {
        // The parts without a thread are read here after the first.
    }
    PartProgress first(progress, each);
    try {
        part[0]->run(progress ? &first : nullptr);
    } catch (...) {
        threw[0] = std::current_exception();
    }
    // Both are checked because a part that threw still has its default result, done.
    if (!part[0]->result.done() || threw[0])
        others.stop = true;
    // The threads use part, threw and others by reference, so they are joined before any return or
    // rethrow; destroying a thread that was not joined would end the program.
    for (std::thread& t : threads)
        t.join();
    for (std::size_t p = started; p < part.size() && !others.stop; ++p)
        runPart(p);
    for (const std::exception_ptr& e : threw) {
        if (e)
            std::rethrow_exception(e);
    }
    // Failures are looked for before cancellation: when the first part fails, the others are
    // stopped and read as cancelled, and the caller must get the reason and not a plain cancel.
    for (const auto& p : part) {
        if (p->result.failed())
            return p->result;
    }
    if (!part[0]->result.done() || others.stop)
        return WorkResult::cancel();
    for (const auto& p : part) {
        for (std::size_t i = 0; i < out.forecast.size(); ++i)
            out.forecast[i] += p->forecast[i];
        for (std::size_t t = 0; t < out.topics.size(); ++t) {
            TopicFigures& topic = out.topics[t];
            const TopicFigures& theirs = p->topics[t];
            topic.qas += theirs.qas;
            topic.fresh += theirs.fresh;
            topic.learning += theirs.learning;
            topic.known += theirs.known;
            topic.weak += theirs.weak;
            topic.recallSum += theirs.recallSum;
        }
    }
    return {};
}

namespace {

// The Monday of the day's week: Qt numbers Monday 1 and Sunday 7, so a Thursday (4) goes back 3
// days and a Monday stays where it is.
std::int64_t weekStart(std::int64_t day)
{
    return day - (dateOfDay(day).dayOfWeek() - 1);
}

// The first of the day's month: the 17th goes back 16 days.
std::int64_t monthStart(std::int64_t day)
{
    const QDate d = dateOfDay(day);
    return day - (d.day() - 1);
}

// Rows kept by their first day.
using RowMap = std::map<std::int64_t, RetentionRow>;

// Adds a day's due reviews to the row that starts at first. A missing row is created with zero
// counts by the map's operator[].
void count(RowMap& map, std::int64_t first, qint64 due, qint64 yes)
{
    RetentionRow& row = map[first];
    row.firstDay = first;
    row.due += due;
    row.yes += yes;
}

// A limited period ends with today and leaves out later days: with today 100, the month takes days
// 71 to 100, which is 30 days. The unlimited period takes every day, later ones too.
bool inPeriod(StatsPeriod period, std::int64_t today, std::int64_t day)
{
    const int days = periodDays(period);
    return days == 0 || (day <= today && day > today - days);
}

// The figures of today summed from the reviews of each day: the weeks and the months of the
// due reviews, and the calibration of each period.
void fill(const DayTally& tally, HistoryFigures& out)
{
    // The practice days end with today, so slot 0 is kPracticeDays - 1 days ago and the last slot
    // is today.
    const std::int64_t practiceFirst = out.today - kPracticeDays + 1;
    std::array<RowMap, kPeriodCount> weeks, months;
    tally.forEachDay([&](std::int32_t day, const DayTally::Day& counts) {
        if (day >= practiceFirst && day <= out.today)
            out.practice[std::size_t(day - practiceFirst)] = counts.reviews;
        // Comes after the practice count, which takes all reviews and not only the due ones. Days
        // without due reviews then add no empty week or month rows.
        if (counts.due == 0)
            return;
        for (std::size_t p = 0; p < std::size_t(kPeriodCount); ++p) {
            if (!inPeriod(StatsPeriod(p), out.today, day))
                continue;
            // The period is tested by day and not by row, so its oldest week and month may be
            // partial: if the period begins on a Wednesday, the row dated that Monday holds only
            // the reviews from Wednesday on.
            count(weeks[p], weekStart(day), counts.due, counts.yes);
            count(months[p], monthStart(day), counts.due, counts.yes);
            for (std::size_t i = 0; i < std::size_t(kCalibrationBins); ++i) {
                CalibrationBin& bin = out.periods[p].calibration[i];
                bin.count += counts.bins[i].count;
                bin.yes += counts.bins[i].yes;
                bin.predictedSum += counts.bins[i].predictedSum;
            }
        }
    });
    // The maps are ordered by first day, so the rows come out oldest first, as the tables list
    // them.
    for (std::size_t p = 0; p < std::size_t(kPeriodCount); ++p) {
        PeriodFigures& period = out.periods[p];
        for (const auto& [first, row] : weeks[p])
            period.weeks.push_back(row);
        for (const auto& [first, row] : months[p])
            period.months.push_back(row);
    }
}

} // namespace

// Fills out with the figures of the past from day counts. out is reset first; after a cancel or
// failure only the day, the goal and the desired retention are set. A negative daily goal is taken
// as 0.
WorkResult historyFigures(const ReviewSchedule& schedule, int dailyGoal, HistoryFigures& out,
                          ProgressSink* progress)
{
    out = HistoryFigures{};
    out.today = schedule.today();
    out.dailyGoal = std::max(dailyGoal, 0);
    out.desiredRetention = schedule.settings().desiredRetention;
    // The schedule's own count of the log when it still holds, else a pass over the log.
    if (const DayTally* kept = schedule.keptTally()) {
        // No pass is needed here, so one step reports the work as complete, and a cancel is still
        // obeyed.
        if (progress && (progress->cancelled() || !progress->step(1, 1)))
            return WorkResult::cancel();
        fill(*kept, out);
    } else {
        DayTally tally;
        const WorkResult r = schedule.tallyReviews(tally, progress);
        if (!r.done())
            return r;
        fill(tally, out);
    }
    // The last seven practice slots, today included. The sum is divided by 7 even when some days
    // had no reviews: 35 reviews on two days still give 5.0.
    qint64 week = 0;
    for (int i = kPracticeDays - 7; i < kPracticeDays; ++i)
        week += out.practice[std::size_t(i)];
    out.sevenDayAverage = double(week) / 7;
    return {};
}

namespace {

// The fold's progress, which also stops the fold once the question file's pass has failed.
class FoldProgress : public ProgressSink
{
public:
    // progress may be null. failed is kept by reference and changes while the fold runs, so it
    // must outlive this object.
    FoldProgress(ProgressSink* progress, const std::atomic<bool>& failed)
        : m_progress{progress}, m_failed{failed}
    {
    }
    bool step(qint64 done, qint64 total) override
    {
        return !m_failed && (!m_progress || m_progress->step(done, total));
    }
    bool cancelled() const override { return m_failed || (m_progress && m_progress->cancelled()); }

private:
    ProgressSink* m_progress;
    const std::atomic<bool>& m_failed;
};

} // namespace

// Runs nowFigures() on a second thread while this one does historyFigures(). nowReady, if given,
// is called as soon as now is complete, normally on that second thread and before history is
// finished, and it is called even if the history pass then fails or is cancelled.
WorkResult allFigures(const ReviewSchedule& schedule, int dailyGoal, NowFigures& now,
                      HistoryFigures& history, ProgressSink* progress,
                      const std::function<void(const NowFigures&)>& nowReady)
{
    StopFlag stopNow;
    std::atomic<bool> nowFailed{false};
    WorkResult nowResult;
    std::exception_ptr threw;
    const auto readNow = [&] {
        try {
            nowResult = nowFigures(schedule, now, &stopNow);
            if (nowResult.done() && nowReady)
                nowReady(now);
        } catch (...) {
            threw = std::current_exception();
        }
        // Set for an exception too, which leaves nowResult at done; FoldProgress then ends the
        // fold early, since its figures would not be used.
        nowFailed = !nowResult.done() || threw;
    };
    std::thread beside;
    try {
        beside = std::thread(readNow);
    } catch (const std::system_error&) {
        readNow(); // no thread to be had: one after the other
    }
    FoldProgress foldProgress(progress, nowFailed);
    WorkResult historyResult;
    try {
        historyResult = historyFigures(schedule, dailyGoal, history, &foldProgress);
    } catch (...) {
        // The second thread works on this function's locals and on now, so it is told to stop and
        // joined before the exception leaves.
        stopNow.stop = true;
        if (beside.joinable())
            beside.join();
        throw;
    }
    // Also how the caller's cancel reaches the question file's pass, which does not see progress
    // itself.
    if (!historyResult.done())
        stopNow.stop = true;
    if (beside.joinable())
        beside.join();
    // Read only after the join, when the second thread can no longer write it. It goes before both
    // results because the fold it stopped reports a mere cancel.
    if (threw)
        std::rethrow_exception(threw);
    // The question file's pass is cancelled only by the fold's end.
    if (!nowResult.done() && !nowResult.cancelled())
        return nowResult;
    return historyResult;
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

// The first row is today and includes the overdue Q/As; each row after it is for its own day
// alone.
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
    // recallSum adds up the recall probabilities, so it is the number of Q/As expected to be
    // recalled now: probabilities of 0.9, 0.6 and 0.5 give 2.0.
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
    // The two closing lines keep the label, tab, value form of the rows, so a reader of the table
    // must not take every first column for a date.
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
    // Each arg() call fills the lowest numbered places still open, so the order of the calls must
    // follow the columns: span and date first, then due, yes, and the last two together.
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
        // The lower bound belongs to the bin and the upper one to the next: 0.3 is counted in
        // 0.3-0.4. Only the last bin includes its upper bound, 1.0.
        text += QStringLiteral("%1-%2\t%3\t%4\t%5\t%6\n")
                    .arg(QString::number(i / 10.0, 'f', 1), QString::number((i + 1) / 10.0, 'f', 1))
                    .arg(b.count)
                    .arg(b.yes)
                    .arg(fraction(b.shareYes()), fraction(b.meanPredicted()));
    }
    return text;
}

namespace {

// Pads on the left but never cuts, so a number wider than its column is printed whole and pushes
// the rest of the line to the right.
QString right(const QString& text, int width)
{
    return text.rightJustified(width, QLatin1Char(' '));
}

} // namespace

// Lays the figures out for a fixed-width font. Retention is listed by month only, and period
// chooses both the months and the calibration shown.
QStringList printedLines(const NowFigures& now, const HistoryFigures& history, StatsPeriod period,
                         const QString& databaseName)
{
    QStringList lines;
    lines << QStringLiteral("STATISTICS OF ") + databaseName
          << QStringLiteral("Today: ") + dateText(now.today) << QString();
    lines << QStringLiteral("Q/As due (today with the overdue ones, then each day after):");
    // Ten days to a line, in columns of 7 characters; the last line is shorter when kForecastDays
    // is not a multiple of ten.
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
    // The widths must match the heading above: 2 for the number, a space, 20 for the name and
    // seven columns of 7 make 72 characters. A longer name is cut to 20 first, since padding alone
    // would not shorten it.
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
