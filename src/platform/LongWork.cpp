#include "platform/LongWork.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>

namespace tessaro {
namespace {

// Events are let through at most this often: often enough to paint, rarely enough to cost
// nothing next to the work.
constexpr int kEventsEveryMs = 30;

} // namespace

LongWork::LongWork(QWidget* parent, QString label, bool cancellable, int showAfterMs)
    : m_parent{parent}, m_label{std::move(label)}, m_cancellable{cancellable},
      m_showAfterMs(showAfterMs)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_started.start();
    m_lastEvents.start();
}

LongWork::~LongWork()
{
    delete m_dialog;
    QGuiApplication::restoreOverrideCursor();
}

bool LongWork::step(qint64 done, qint64 total)
{
    if (m_cancelled)
        return false;
    const bool large = m_showAtOnceAbove >= 0 && total > m_showAtOnceAbove;
    if (!m_dialog && (large || m_started.elapsed() >= m_showAfterMs)) {
        QWidget* over = m_parent ? m_parent.data() : QApplication::activeWindow();
        m_dialog = new QProgressDialog(m_label.isEmpty() ? QStringLiteral("Please wait…") : m_label,
                                       m_cancellable ? QStringLiteral("Cancel") : QString(), 0,
                                       1000, over);
        m_dialog->setObjectName(QStringLiteral("LongWork"));
        m_dialog->setWindowTitle(QStringLiteral("TRX"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        if (!m_cancellable)
            m_dialog->setCancelButton(nullptr);
        m_dialog->setValue(0);
        m_dialog->show();
    }
    if (m_dialog && total > 0)
        m_dialog->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
    if (m_lastEvents.elapsed() >= kEventsEveryMs || (m_dialog && m_dialog->wasCanceled())) {
        m_lastEvents.restart();
        // Before the progress window is up nothing blocks the other windows: hold input back.
        QCoreApplication::processEvents(m_dialog ? QEventLoop::AllEvents
                                                 : QEventLoop::ExcludeUserInputEvents);
    }
    m_cancelled = m_cancellable && m_dialog && m_dialog->wasCanceled();
    return !m_cancelled;
}

} // namespace tessaro
