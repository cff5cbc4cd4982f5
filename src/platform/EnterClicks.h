#pragma once

#include <QObject>

class QWidget;

namespace tessaro {

// In the program's windows Enter presses the button that has the focus, as it does in dialogs.
class EnterClicks : public QObject
{
    Q_OBJECT
public:
    explicit EnterClicks(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace tessaro
