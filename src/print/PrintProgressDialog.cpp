/*
 * Turns the step calls of a running print job into a delayed progress dialog; no timer is
 * involved, so the dialog can appear only during a step call.
 */
#include "print/PrintProgressDialog.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace tessaro {

namespace {
constexpr int kSteps = 1000;
} // namespace

PrintProgressDialog::PrintProgressDialog(QWidget* parent, const QString& label, int showAfterMs)
    : m_parent{parent}, m_label{label}, m_showAfterMs{showAfterMs}
{
    m_clock.start();
}

PrintProgressDialog::~PrintProgressDialog()
{
    // The QPointer is null if the parent has already deleted the dialog, and deleting null does
    // nothing.
    delete m_dialog;
}

bool PrintProgressDialog::step(qint64 done, qint64 total)
{
    if (!m_dialog && m_clock.elapsed() >= m_showAfterMs) {
        m_dialog = new QProgressDialog(m_label, QStringLiteral("Cancel"), 0, kSteps, m_parent);
        m_dialog->setWindowTitle(QStringLiteral("Printing"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        // Otherwise reaching the maximum would reset and hide the dialog.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->show();
    }
    if (m_dialog) {
        // 96 of 128 gives 96 * 1000 / 128 = 750; a total of 0 gives 0 instead of dividing by it.
        m_dialog->setValue(total > 0 ? int(std::min<qint64>(done, total) * kSteps / total) : 0);
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    }
    // Before the dialog shows, only painting goes on: no click reaches a window meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

} // namespace tessaro
