/*
 * Edits the schedule's desired retention, new Q/As per day and day start, and fits the scheduler's
 * weights on request. The constructor copies the current settings into the controls, and nothing
 * goes back to the schedule until accept(), which compares the controls with the settings and
 * applies them only if one differs. fitNow() stands apart from that: it works on the schedule at
 * once, so Cancel does not take back a fit that was kept. Both run their work through runWith()
 * with a LongWork and decide by the result what to tell the user.
 */
#include "app/ReviewSettingsFrm.h"

#include "platform/Dialogs.h"
#include "platform/LongWork.h"
#include "review/FsrsFit.h"
#include "review/ReviewSchedule.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tessaro {

// Uses nothing but the report, so it can be called without a window. The text says which weights
// were fitted, how the predictions changed and whether the new weights are kept.
QString fitReportText(const fsrs::FitReport& report)
{
    // With too few reviews there is nothing to compare, so the function returns before it reads
    // the before and after figures.
    if (report.scope == fsrs::FitScope::None)
        return QStringLiteral("Too few reviews to fit: %1 of the %2 needed (reviews of a Q/A "
                              "on a later day than its first).")
            .arg(report.trainingItems)
            .arg(fsrs::kFitFirstFourFrom);
    // Four decimals in plain notation: 0.34567 reads 0.3457.
    const auto figure = [](double value) { return QString::number(value, 'f', 4); };
    QString text = report.scope == fsrs::FitScope::All
                       ? QStringLiteral("All weights fitted to %1 reviews.\n")
                       : QStringLiteral("The first four weights fitted to %1 reviews.\n");
    // The count is filled in before the next text is appended; afterwards, arg() would also
    // replace the %1 of the log loss line.
    text = text.arg(report.trainingItems);
    text += QStringLiteral("Log loss: %1 before, %2 after.\nRMSE(bins): %3 before, %4 after.\n")
                .arg(figure(report.before.logLoss), figure(report.after.logLoss),
                     figure(report.before.rmseBins), figure(report.after.rmseBins));
    text += report.kept ? QStringLiteral("The fitted weights are kept.")
                        : QStringLiteral("The fitted weights predict your reviews no better: "
                                         "the weights stay as they were.");
    return text;
}

ReviewSettingsFrm::ReviewSettingsFrm(ReviewSchedule& schedule, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_schedule{schedule}, m_dialogs{dialogs}
{
    setObjectName(QStringLiteral("ReviewSettings"));
    setWindowTitle(QStringLiteral("Review Settings"));
    const ReviewSettings& now = schedule.settings();

    m_retention = new QDoubleSpinBox(this);
    m_retention->setObjectName(QStringLiteral("Retention"));
    // The decimals come before the range and value, as the spin box rounds both to the decimals it
    // has at that time.
    m_retention->setDecimals(2);
    m_retention->setSingleStep(0.01);
    m_retention->setRange(fsrs::kMinRetention, fsrs::kMaxRetention);
    m_retention->setValue(now.desiredRetention);
    m_newPerDay = new QSpinBox(this);
    m_newPerDay->setObjectName(QStringLiteral("NewPerDay"));
    // The range must come before the value: a new spin box ends at 99 and would cut a stored 200
    // to that.
    m_newPerDay->setRange(0, 9999);
    m_newPerDay->setValue(now.newPerDay);
    m_dayStart = new QSpinBox(this);
    m_dayStart->setObjectName(QStringLiteral("DayStart"));
    m_dayStart->setRange(0, 23);
    m_dayStart->setSuffix(QStringLiteral(":00"));
    m_dayStart->setValue(now.dayStartHour);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Desired &retention (0.75 to 0.97):"), m_retention);
    form->addRow(QStringLiteral("&New Q/As per day:"), m_newPerDay);
    form->addRow(QStringLiteral("The day &starts at:"), m_dayStart);

    m_fit = new QPushButton(QStringLiteral("&Fit the weights now"), this);
    m_fit->setObjectName(QStringLiteral("FitNow"));
    // Not auto-default, so Enter in one of the fields does not start a fit.
    m_fit->setAutoDefault(false);
    // An empty list of weights stands for the defaults.
    m_report = new QLabel(now.weights.empty() ? QStringLiteral("The weights are the defaults.")
                                              : QStringLiteral("The weights are fitted to your "
                                                               "reviews."),
                          this);
    m_report->setObjectName(QStringLiteral("FitReport"));
    m_report->setWordWrap(true);
    m_report->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Set after the interaction flags, because setTextInteractionFlags() changes the focus policy
    // itself. Strong focus lets Tab reach the label, so its text can be selected from the
    // keyboard.
    m_report->setFocusPolicy(Qt::StrongFocus);
    connect(m_fit, &QPushButton::clicked, this, &ReviewSettingsFrm::fitNow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ReviewSettingsFrm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReviewSettingsFrm::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_fit);
    layout->addWidget(m_report);
    layout->addWidget(buttons);
}

// The outcome is tested in order: cancelled, failed, then the report, which is read only when
// neither applies. A failure opens a warning and leaves the label's earlier text.
void ReviewSettingsFrm::fitNow()
{
    LongWork work(this, QStringLiteral("Fitting the weights…"));
    const ScheduleFit fit =
        runWith(&work, [this](ProgressSink* sink) { return m_schedule.fitWeights(sink); });
    if (fit.result.cancelled()) {
        m_report->setText(QStringLiteral("The fit was cancelled; the weights stay as they were."));
        return;
    }
    if (fit.result.failed()) {
        m_dialogs.warning(QStringLiteral("TRX"),
                          QStringLiteral("The weights could not be fitted.\n\n") +
                              fit.result.error.message());
        return;
    }
    QString text = fitReportText(fit.report);
    // Fitted weights can be in use although the log could not be written, so this case gets an
    // extra line.
    if (fit.report.kept && !fit.written)
        text += QStringLiteral("\nThey could not be written to the review log and hold only "
                               "until the program ends.");
    m_report->setText(text);
}

// Replaces QDialog::accept(), so the OK button comes through here and the window closes only where
// the base method is called at the end.
void ReviewSettingsFrm::accept()
{
    const ReviewSettings& now = m_schedule.settings();
    const double retention = m_retention->value();
    const int newPerDay = m_newPerDay->value();
    const int dayStart = m_dayStart->value();
    // The box holds two decimals while the stored retention may have more, so the two are not
    // compared for equality. A stored 0.904 shows as 0.90 and differs by 0.004, which counts as
    // unchanged; one step of 0.01 is above the 0.005 limit.
    if (qAbs(retention - now.desiredRetention) >= 0.005 || newPerDay != now.newPerDay ||
        dayStart != now.dayStartHour) {
        LongWork work(this);
        const WorkResult result = runWith(&work, [&](ProgressSink* sink) {
            return m_schedule.setSettings(retention, newPerDay, dayStart, sink);
        });
        if (result.failed()) {
            m_dialogs.warning(QStringLiteral("TRX"),
                              QStringLiteral("The schedule could not be read again with the new "
                                             "settings.\n\n") +
                                  result.error.message());
            // Returning without the base call keeps the window open with the values entered.
            return;
        }
        // This message is only a notice: the window closes after it all the same.
        const QString notRecording = m_schedule.takeNotRecordingMessage();
        if (!notRecording.isEmpty())
            m_dialogs.warning(QStringLiteral("TRX"), notRecording);
    }
    // The class name is needed; a plain accept() would call this method again.
    QDialog::accept();
}

} // namespace tessaro
