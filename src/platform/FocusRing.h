#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tessaro {

// A ring drawn around whichever control has the keyboard focus, plain to see on the light gray
// and the dark gray windows alike: the style's own focus mark is a faint dotted line. One ring
// serves the whole program; it moves into the window of the focused control.
class FocusRing : public QObject
{
    Q_OBJECT
public:
    // Starts the ring for the application; later calls return the same one.
    static FocusRing* install();
    // The control ringed and the ring itself (a child beside it); null when none.
    QWidget* target() const { return m_target; }
    QWidget* frame() const { return m_frame; }

    static constexpr int kWidth = 3;
    // A control that lies in front of a neighbour stays in front of the neighbour's ring too,
    // so that the ring never crosses its caption.
    static void keepInFront(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    FocusRing() = default;
    void follow(QWidget* focused);
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_frame; // dies with the window it lies in; made again when needed
};

} // namespace tessaro
