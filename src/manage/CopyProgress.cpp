/*
 * Shows how far a file copy has come, and lets the person cancel it, each time the copy calls the
 * function that callback() returns; this object must outlive that function, which holds its
 * address.
 */
#include "manage/CopyProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace tessaro {

CopyProgress::CopyProgress(QWidget* parent, const QString& label) : m_parent{parent}, m_label{label}
{
}

CopyProgress::~CopyProgress()
{
    delete m_window;
}

CopyProgressFn CopyProgress::callback()
{
    return [this](qint64 done, qint64 total) { return report(done, total); };
}

bool CopyProgress::report(qint64 done, qint64 total)
{
    if (!m_window && total > kWindowThreshold) {
        m_window = new QProgressDialog(m_label, QStringLiteral("Cancel"), 0, 1000, m_parent);
        m_window->setObjectName(QStringLiteral("CopyProgress"));
        m_window->setWindowTitle(QStringLiteral("Copying"));
        m_window->setWindowModality(Qt::ApplicationModal);
        m_window->setAutoClose(false);
        m_window->setAutoReset(false);
        m_window->setMinimumDuration(0);
        m_window->setValue(0);
        m_window->show();
    }
    if (m_window) {
        // The bar counts in thousandths: 2 MB done of 8 MB gives 250. A total of 0 shows a full
        // bar instead of dividing by zero.
        m_window->setValue(total > 0 ? int(done * 1000 / total) : 1000);
        QCoreApplication::processEvents();
        return !m_window->wasCanceled();
    }
    QCoreApplication::processEvents();
    return true;
}

} // namespace tessaro
