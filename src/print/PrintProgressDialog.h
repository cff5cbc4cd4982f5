#pragma once

#include "print/PrintRoutines.h"

#include <QElapsedTimer>
#include <QPointer>

class QProgressDialog;
class QWidget;

namespace tessaro {

// Keeps the windows painting during a long printout and, once it has run for a second, shows
// how far it has come with a Cancel button.
class PrintProgressDialog : public PrintProgress
{
public:
    PrintProgressDialog(QWidget* parent, const QString& label, int showAfterMs = 1000);
    ~PrintProgressDialog() override;

    bool step(qint64 done, qint64 total) override;

private:
    QWidget* m_parent;
    QString m_label;
    int m_showAfterMs;
    QElapsedTimer m_clock;
    QPointer<QProgressDialog> m_dialog;
};

} // namespace tessaro
