#pragma once

#include "db/CopyFileBlocks.h"
#include "platform/BusyCursor.h"

#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace tessaro {

// The busy pointer for one copy and, once the file is larger than a few MB, a progress
// window with Cancel. The windows keep painting between the slices of the copy.
class CopyProgress
{
public:
    static constexpr qint64 kWindowThreshold = qint64(4) << 20;

    CopyProgress(QWidget* parent, const QString& label);
    ~CopyProgress();
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    CopyProgressFn callback();

private:
    bool report(qint64 done, qint64 total);

    QWidget* m_parent;
    QString m_label;
    BusyCursor m_busy;
    QPointer<QProgressDialog> m_window;
};

} // namespace tessaro
