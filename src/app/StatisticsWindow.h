#pragma once

// The statistics window: the due forecast, the practice calendar, retention and calibration as
// charts, and the table of all 40 topics. It opens at once and fills in as the figures come:
// first those of the question file (forecast, topics), then those of the review log, each
// computed on a worker with the program's progress (the two at once, the first shown as soon
// as it is ready). Every chart has a table view of the same
// numbers (the Table button) and copies them as tab-separated text; the window prints its
// figures through the printer layer and saves a chart as a PNG file.

#include "app/StatsChart.h"
#include "review/ReviewStats.h"

#include <QDialog>

#include <array>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace tessaro {

struct AppState;
class Clock;
class Dialogs;
class Printer;
class ReviewSchedule;

class StatisticsWindow : public QDialog
{
public:
    StatisticsWindow(const AppState& state, Dialogs& dialogs, Printer& printer, const Clock& clock,
                     QWidget* parent = nullptr);
    ~StatisticsWindow() override;

    // The schedule of this database its owner has open: the figures are read from it instead
    // of a schedule of the window's own (it must stay open while the window computes).
    void useSchedule(const ReviewSchedule* schedule) { m_shared = schedule; }
    // Computes the figures (once; showing the window starts it by itself).
    void compute();

    StatsChart* chart(StatsChart::Kind kind) const;
    // The table view of a chart.
    QTableWidget* chartTable(StatsChart::Kind kind) const;
    QTableWidget* topicTable() const { return m_topics; }
    void setPeriod(StatsPeriod period);
    void copyTable();
    bool saveChart();
    void print();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showNow(const NowFigures& figures);
    void showHistory(const HistoryFigures& figures);
    void refreshTables();
    void showTables(bool tables);
    StatsChart* currentChart() const;

    const AppState& m_state;
    Dialogs& m_dialogs;
    Printer& m_printer;
    const Clock& m_clock;
    const ReviewSchedule* m_shared{nullptr};
    std::unique_ptr<ReviewSchedule> m_schedule; // when there is no shared one
    std::optional<NowFigures> m_now;
    std::optional<HistoryFigures> m_history;
    bool m_started{false};

    QTabWidget* m_tabs{};
    std::array<StatsChart*, 4> m_charts{};
    std::array<QStackedWidget*, 4> m_stacks{};
    std::array<QTableWidget*, 4> m_tables{};
    std::array<QString, 4> m_filled{}; // the text each table was filled from
    QTableWidget* m_topics{};
    QComboBox* m_period{};
    QSpinBox* m_goal{};
    QPushButton* m_tableButton{};
    QPushButton* m_save{};
    QLabel* m_status{};
};

} // namespace tessaro
