#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace tessaro {

// Tells which activations of a window count as the window "becoming the active window of the
// program": the first one after it is shown, and one coming from another window of the
// program. Coming back from a message or input box, or from another program, does not count.
class ActivationWatch : public QObject
{
    Q_OBJECT
public:
    explicit ActivationWatch(QWidget* window);

    // Call on the window's WindowActivate event.
    bool counts();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void focusWindowChanged(QWindow* window);

    QWidget* m_window;
    QPointer<QWindow> m_previous;
    QPointer<QWindow> m_current;
    bool m_shownSinceActivation{true};
};

} // namespace tessaro
