// The review settings window: desired retention, new Q/As a day, the hour the day starts, and
// the fit of the scheduler's weights to the user's own reviews.
#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tessaro {

class Dialogs;
class ReviewSchedule;
namespace fsrs {
struct FitReport;
}

// What a fit gave, as the window shows it.
QString fitReportText(const fsrs::FitReport& report);

class ReviewSettingsFrm : public QDialog
{
    Q_OBJECT
public:
    // schedule: the selected database's, open; it outlives the window.
    ReviewSettingsFrm(ReviewSchedule& schedule, Dialogs& dialogs, QWidget* parent = nullptr);

    // OK: the settings go into the log as a settings line (when they changed); the window
    // closes unless that failed.
    void accept() override;
    // Runs the fit on a worker with its progress and shows what it gave.
    void fitNow();

private:
    ReviewSchedule& m_schedule;
    Dialogs& m_dialogs;
    QDoubleSpinBox* m_retention{};
    QSpinBox* m_newPerDay{};
    QSpinBox* m_dayStart{};
    QPushButton* m_fit{};
    QLabel* m_report{};
};

} // namespace tessaro
