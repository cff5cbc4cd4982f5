/*
 * Draws one of four statistics charts, chosen once by the kind given to the constructor, from
 * figures that others compute and hand in. The setters store the figures or the period and ask Qt
 * for a repaint; the paint event and image() both end in paint(), which writes the title and
 * passes on to the drawing of that kind. The forecast reads the current figures and the other
 * three the history, so until the right set has arrived a placeholder stands in for the plot. The
 * drawings call frame() first and place their bars, cells or points within the rectangle it
 * returns.
 */
#include "app/StatsChart.h"

#include "review/ReviewSchedule.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaro {

namespace {

const QColor kBackground(192, 192, 192); // the light gray of the designed windows
const QColor kInk(0, 0, 0);
const QColor kBar(0, 0, 128);
const QColor kBacklog(128, 0, 0);
const QColor kGuide(0, 128, 0);

// Margins in pixels around the plot. The left one holds the value labels and the rotated axis
// name, the bottom one the end labels with the axis name below them. At the minimum size of 480 by
// 260 the plot is 480 - 56 - 16 = 408 wide and 260 - 28 - 44 = 188 high.
constexpr int kLeft = 56;
constexpr int kRight = 16;
constexpr int kTop = 28;
constexpr int kBottom = 44;

} // namespace

StatsChart::StatsChart(Kind kind, QWidget* parent) : QWidget(parent), m_kind{kind}
{
    setMinimumSize(480, 260);
    // paint() fills its whole area itself, so Qt need not fill the background first.
    setAutoFillBackground(false);
    setAccessibleName(title() + QStringLiteral(" chart"));
    setAccessibleDescription(QStringLiteral("%1 against %2; the Table button shows its numbers")
                                 .arg(yAxisName(), xAxisName()));
}

QString StatsChart::title() const
{
    switch (m_kind) {
    case Kind::Forecast:
        return QStringLiteral("Due forecast");
    case Kind::Practice:
        return QStringLiteral("Practice");
    case Kind::Retention:
        return QStringLiteral("Retention");
    // Leaves the switch for the return below, so every path returns a value; with no default case,
    // a compiler can still warn when a new kind is not handled here.
    case Kind::Calibration:
        break;
    }
    return QStringLiteral("Calibration");
}

QString StatsChart::xAxisName() const
{
    switch (m_kind) {
    case Kind::Forecast:
        return QStringLiteral("days from today");
    case Kind::Practice:
        return QStringLiteral("weeks of the last year");
    case Kind::Retention:
        return QStringLiteral("week");
    case Kind::Calibration:
        break;
    }
    return QStringLiteral("predicted recall");
}

QString StatsChart::yAxisName() const
{
    switch (m_kind) {
    case Kind::Forecast:
        return QStringLiteral("Q/As due");
    case Kind::Practice:
        return QStringLiteral("weekday");
    case Kind::Retention:
        return QStringLiteral("share YES");
    case Kind::Calibration:
        break;
    }
    return QStringLiteral("share answered YES");
}

void StatsChart::setNow(const NowFigures& figures)
{
    m_now = figures;
    update();
}

void StatsChart::setHistory(const HistoryFigures& figures)
{
    m_history = figures;
    update();
}

// Only the retention and calibration charts, with their titles and tables, depend on the period;
// for the other kinds this costs just a repaint.
void StatsChart::setPeriod(StatsPeriod period)
{
    m_period = period;
    update();
}

// Guards the optionals: table() and paint() ask here before anything dereferences them. No setter
// empties them again, so a ready chart stays ready.
bool StatsChart::ready() const
{
    return m_kind == Kind::Forecast ? m_now.has_value() : m_history.has_value();
}

QString StatsChart::table() const
{
    if (!ready())
        return {};
    switch (m_kind) {
    case Kind::Forecast:
        return forecastTable(*m_now);
    case Kind::Practice:
        return practiceTable(*m_history);
    case Kind::Retention:
        return retentionTable(*m_history, m_period);
    case Kind::Calibration:
        break;
    }
    return calibrationTable(*m_history, m_period);
}

void StatsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

// The drawing goes through the same paint() as the widget, so it also replaces the recorded texts:
// afterwards they are those of the image, not of the screen.
QImage StatsChart::image(const QSize& size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(kBackground);
    QPainter painter(&out);
    paint(painter, out.rect());
    return out;
}

// Texts must be drawn through here rather than with the painter directly, or they would be absent
// from the record. They are kept in drawing order, even when the box is too small to show them
// whole.
void StatsChart::text(QPainter& painter, const QRect& box, int flags, const QString& text)
{
    painter.drawText(box, flags, text);
    m_texts.append(text);
}

void StatsChart::paint(QPainter& painter, const QRect& area)
{
    m_texts.clear();
    painter.save();
    painter.fillRect(area, kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kInk);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    text(painter, QRect(area.left(), area.top() + 4, area.width(), kTop - 8), Qt::AlignCenter,
         title() + (m_kind == Kind::Retention || m_kind == Kind::Calibration
                        ? QStringLiteral(" (%1)").arg(periodName(m_period))
                        : QString()));
    // Only the title is bold. The plain font must be back before frame() and the charts measure
    // line heights with it.
    bold.setBold(false);
    painter.setFont(bold);
    // The chart functions dereference their figures unchecked, so this return must come before the
    // switch. It restores the painter as the normal end does.
    if (!ready()) {
        text(painter, area, Qt::AlignCenter, QStringLiteral("Computing…"));
        painter.restore();
        return;
    }
    switch (m_kind) {
    case Kind::Forecast:
        paintForecast(painter, area);
        break;
    case Kind::Practice:
        paintPractice(painter, area);
        break;
    case Kind::Retention:
        paintRetention(painter, area);
        break;
    case Kind::Calibration:
        paintCalibration(painter, area);
        break;
    }
    painter.restore();
}

QRect StatsChart::frame(QPainter& painter, const QRect& area, const QString& top,
                        const QString& bottomLeft, const QString& bottomRight,
                        const QString& bottom)
{
    const QRect plot = area.adjusted(kLeft, kTop, -kRight, -kBottom);
    painter.setPen(kInk);
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    const QFontMetrics fm = painter.fontMetrics();
    const int h = fm.height();
    text(painter, QRect(area.left(), plot.top() - h / 2, kLeft - 6, h),
         Qt::AlignRight | Qt::AlignVCenter, top);
    text(painter, QRect(area.left(), plot.bottom() - h / 2, kLeft - 6, h),
         Qt::AlignRight | Qt::AlignVCenter, bottom);
    text(painter, QRect(plot.left(), plot.bottom() + 2, plot.width() / 2, h),
         Qt::AlignLeft | Qt::AlignTop, bottomLeft);
    text(painter, QRect(plot.center().x(), plot.bottom() + 2, plot.width() / 2, h),
         Qt::AlignRight | Qt::AlignTop, bottomRight);
    text(painter, QRect(plot.left(), area.bottom() - h - 2, plot.width(), h), Qt::AlignCenter,
         xAxisName());
    // After the turn by -90 degrees, x runs up the screen and y to the right, so a box as wide as
    // the plot is high, centred on the origin, runs along the axis. The inner save and restore
    // keep the turn from reaching later drawing.
    painter.save();
    painter.translate(area.left() + 4, plot.center().y());
    painter.rotate(-90);
    text(painter, QRect(-plot.height() / 2, 0, plot.height(), h), Qt::AlignCenter, yAxisName());
    painter.restore();
    // Leaves out the column and the row the axis lines occupy, so that bars do not cover them.
    return plot.adjusted(1, 0, 0, -1);
}

void StatsChart::paintForecast(QPainter& painter, const QRect& area)
{
    const auto& days = m_now->forecast;
    // At least 1, so that a forecast with nothing due gives bars of no height instead of a
    // division by zero.
    const qint64 top = std::max<qint64>(1, *std::max_element(days.begin(), days.end()));
    const QRect plot = frame(painter, area, QString::number(top), QStringLiteral("today"),
                             QStringLiteral("+%1").arg(kForecastDays - 1));
    const double w = double(plot.width()) / kForecastDays;
    for (int i = 0; i < kForecastDays; ++i) {
        const double h = double(plot.height()) * double(days[std::size_t(i)]) / double(top);
        // Each bar leaves a pixel free on both sides but stays at least one pixel wide in a narrow
        // chart. With a top of 20, a day with 5 due reaches a quarter of the height. The first
        // bar, today, has its own colour.
        painter.fillRect(
            QRectF(plot.left() + i * w + 1, plot.bottom() - h, std::max(w - 2, 1.0), h),
            i == 0 ? kBacklog : kBar);
    }
}

void StatsChart::paintPractice(QPainter& painter, const QRect& area)
{
    const HistoryFigures& h = *m_history;
    const qint64 most =
        std::max<qint64>(1, *std::max_element(h.practice.begin(), h.practice.end()));
    // The window includes today, hence the + 1; index 0 of the practice counts is this oldest day.
    const std::int64_t first = h.today - kPracticeDays + 1;
    const int firstWeekday = dateOfDay(first).dayOfWeek() - 1; // Monday 0
    // Rounds up to whole columns, counting the blank cells before the first day. A 14-day window
    // starting on a Wednesday gives (2 + 14 + 6) / 7 = 3 columns.
    const int weeks = (firstWeekday + kPracticeDays + 6) / 7;
    // The frame gets an area one text line shorter, which keeps the bottom line free for the
    // average and goal written last.
    const QRect plot = frame(painter, area.adjusted(0, 0, 0, -painter.fontMetrics().height()),
                             QStringLiteral("Mon"), dateOfDay(first).toString(Qt::ISODate),
                             dateOfDay(h.today).toString(Qt::ISODate), QStringLiteral("Sun"));
    const double cw = double(plot.width()) / weeks;
    const double ch = double(plot.height()) / 7;
    for (int i = 0; i < kPracticeDays; ++i) {
        // Counted from the Monday of the first column. If the first day is a Wednesday (2), day 5
        // is cell 7: column 1, row 0, the next Monday.
        const int cell = firstWeekday + i;
        const int week = cell / 7; // a column a week, a row a weekday
        const int weekday = cell % 7;
        const qint64 n = h.practice[std::size_t(i)];
        // White for no review, darker green the more reviews that day.
        const double share = double(n) / double(most);
        // The busiest day gets (0, 100, 0) and half as many reviews (100, 170, 100). Even a share
        // near zero stays at about (200, 240, 200), so a single review is still distinct from
        // none.
        const QColor shade =
            n == 0 ? QColor(255, 255, 255)
                   : QColor(int(200 - 200 * share), int(240 - 140 * share), int(200 - 200 * share));
        painter.fillRect(QRectF(plot.left() + week * cw, plot.top() + weekday * ch,
                                std::max(cw - 1, 1.0), std::max(ch - 1, 1.0)),
                         shade);
    }
    text(painter,
         QRect(area.left(), area.bottom() - painter.fontMetrics().height() - 2, area.width(),
               painter.fontMetrics().height()),
         Qt::AlignCenter,
         QStringLiteral("7-day average %1 reviews a day; daily goal %2")
             .arg(QString::number(h.sevenDayAverage, 'f', 1))
             .arg(h.dailyGoal));
}

void StatsChart::paintRetention(QPainter& painter, const QRect& area)
{
    const HistoryFigures& h = *m_history;
    const std::vector<RetentionRow>& weeks = h.period(m_period).weeks;
    const QRect plot =
        frame(painter, area, QStringLiteral("1.0"),
              weeks.empty() ? QString() : dateOfDay(weeks.front().firstDay).toString(Qt::ISODate),
              weeks.empty() ? QString() : dateOfDay(weeks.back().firstDay).toString(Qt::ISODate));
    // The guide uses the same fixed scale from 0 to 1 as the bars, so a bar reaching the line has
    // met the desired share. It is drawn even when there are no weeks.
    const double y = plot.bottom() - plot.height() * h.desiredRetention;
    painter.setPen(QPen(kGuide, 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(kGuide);
    text(painter,
         QRect(plot.left() + 4, int(y) - painter.fontMetrics().height(), plot.width(),
               painter.fontMetrics().height()),
         Qt::AlignLeft, QStringLiteral("desired %1").arg(h.desiredRetention, 0, 'f', 2));
    // Returning here also keeps the bar width below from being divided by zero weeks.
    if (weeks.empty()) {
        painter.setPen(kInk);
        text(painter, plot, Qt::AlignCenter, QStringLiteral("No due reviews in this period"));
        return;
    }
    // Bars are placed by their index, not their date, so a week without a row would leave no gap.
    const double w = double(plot.width()) / double(weeks.size());
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        const double bar = plot.height() * weeks[i].share();
        painter.fillRect(
            QRectF(plot.left() + double(i) * w + 1, plot.bottom() - bar, std::max(w - 2, 1.0), bar),
            kBar);
    }
}

void StatsChart::paintCalibration(QPainter& painter, const QRect& area)
{
    const auto& bins = m_history->period(m_period).calibration;
    const QRect plot =
        frame(painter, area, QStringLiteral("1.0"), QStringLiteral("0.0"), QStringLiteral("1.0"));
    // The diagonal: where the answers would fall if every prediction held.
    painter.setPen(QPen(kGuide, 1, Qt::DashLine));
    painter.drawLine(plot.bottomLeft(), plot.topRight());
    painter.setPen(kInk);
    const QFontMetrics fm = painter.fontMetrics();
    bool any = false;
    for (int i = 0; i < kCalibrationBins; ++i) {
        const CalibrationBin& b = bins[std::size_t(i)];
        // An empty bin has no answers to average, so it gets no point.
        if (b.count == 0)
            continue;
        any = true;
        // A bin predicted at 0.8 but answered YES at 0.7 lies 80% across and 70% up, below the
        // diagonal: recall was overestimated.
        const QPointF at(plot.left() + plot.width() * b.meanPredicted(),
                         plot.bottom() - plot.height() * b.shareYes());
        painter.setBrush(kBar);
        painter.drawEllipse(at, 4, 4);
        // The count starts 6 pixels right of the centre, clear of the dot's radius of 4.
        text(painter, QRect(int(at.x()) + 6, int(at.y()) - fm.height(), 60, fm.height()),
             Qt::AlignLeft, QString::number(b.count));
    }
    painter.setBrush(Qt::NoBrush);
    if (!any)
        text(painter, plot, Qt::AlignCenter, QStringLiteral("No due reviews in this period"));
}

} // namespace tessaro
