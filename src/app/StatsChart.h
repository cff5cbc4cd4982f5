#pragma once

// One chart of the statistics window, drawn with QPainter (a handful of bars, cells and points
// need no chart library). The same drawing serves the screen, a PNG file and tests: paint()
// draws into any rectangle, and drawnTexts() keeps the texts the last drawing wrote (its
// title, its axes, its labels). table() holds the numbers the chart draws, one row a line.

#include "review/ReviewStats.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tessaro {

class StatsChart : public QWidget
{
public:
    enum class Kind { Forecast, Practice, Retention, Calibration };

    explicit StatsChart(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString xAxisName() const;
    QString yAxisName() const;

    void setNow(const NowFigures& figures);
    void setHistory(const HistoryFigures& figures);
    void setPeriod(StatsPeriod period);
    // Whether the figures the chart needs are in.
    bool ready() const;

    // The chart's numbers as tab-separated lines, a header first (empty until ready).
    QString table() const;

    void paint(QPainter& painter, const QRect& area);
    QImage image(const QSize& size);
    const QStringList& drawnTexts() const { return m_texts; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The plot's frame: axes, their names and the values at the top and the bottom; returns
    // the area inside.
    QRect frame(QPainter& painter, const QRect& area, const QString& top, const QString& bottomLeft,
                const QString& bottomRight, const QString& bottom = QStringLiteral("0"));
    void text(QPainter& painter, const QRect& box, int flags, const QString& text);
    void paintForecast(QPainter& painter, const QRect& area);
    void paintPractice(QPainter& painter, const QRect& area);
    void paintRetention(QPainter& painter, const QRect& area);
    void paintCalibration(QPainter& painter, const QRect& area);

    Kind m_kind;
    std::optional<NowFigures> m_now;
    std::optional<HistoryFigures> m_history;
    StatsPeriod m_period{StatsPeriod::All};
    QStringList m_texts;
};

} // namespace tessaro
