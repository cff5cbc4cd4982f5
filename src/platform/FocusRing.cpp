/*
 * Keeps one frame around the focused control by following Qt's focus changes and the control's own
 * move, resize, show and hide events. The frame is a sibling of the control, so both share
 * coordinates, and it is reparented when the focus moves to a control with another parent.
 * follow() chooses the target and watches it; place() sets the frame's geometry and stacking.
 */
#include "platform/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

namespace tessaro {
namespace {

const char* const kInFront = "tessaroInFrontOfFocusRing";

// The ring: black inside, white outside, so that one of the two stands out on any background.
// Its middle is left unpainted and the mouse passes through it, so the control stays as it is.
class RingFrame : public QWidget
{
public:
    explicit RingFrame(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const auto band = [&p](const QRect& r, int width, const QColor& colour) {
            p.fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
            p.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
            p.fillRect(QRect(r.left(), r.top(), width, r.height()), colour);
            p.fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), colour);
        };
        band(rect(), 1, Qt::white);
        // With kWidth 3, the outermost pixel is white and the next two are black.
        band(rect().adjusted(1, 1, -1, -1), FocusRing::kWidth - 1, Qt::black);
    }
};

} // namespace

void FocusRing::keepInFront(QWidget* control)
{
    control->setProperty(kInFront, true);
}

FocusRing* FocusRing::install()
{
    // The application owns the ring, so this pointer clears itself when the ring is destroyed with
    // it.
    static QPointer<FocusRing> ring;
    if (!ring) {
        ring = new FocusRing;
        ring->setParent(qApp);
        connect(qApp, &QApplication::focusChanged, ring,
                [r = ring.data()](QWidget*, QWidget* now) { r->follow(now); });
        // focusChanged reports only later changes; a control that already has the focus is picked
        // up here.
        ring->follow(QApplication::focusWidget());
    }
    return ring;
}

void FocusRing::follow(QWidget* focused)
{
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = nullptr;
    // Menus show their own highlight; a window has no room around it.
    if (!focused || focused == m_frame || !focused->parentWidget() || focused->isWindow() ||
        qobject_cast<QMenu*>(focused->window()) || qobject_cast<QMenuBar*>(focused)) {
        if (m_frame)
            m_frame->hide();
        return;
    }
    m_target = focused;
    m_target->installEventFilter(this);
    if (!m_frame)
        m_frame = new RingFrame(m_target->parentWidget());
    else if (m_frame->parentWidget() != m_target->parentWidget()) {
        m_frame->hide();
        m_frame->setParent(m_target->parentWidget());
    }
    place();
}

void FocusRing::place()
{
    if (!m_frame)
        return;
    // A hidden target stays watched, so its next Show event brings the ring back.
    if (!m_target || !m_target->isVisible()) {
        m_frame->hide();
        return;
    }
    // A control at (10, 20) sized 80 by 24 gets a frame at (7, 17) sized 86 by 30.
    m_frame->setGeometry(m_target->geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth));
    m_frame->raise();
    for (QObject* sibling : m_frame->parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(sibling);
        if (w && w != m_target && w->property(kInFront).toBool())
            w->raise();
    }
    // Needed after creation and reparenting too, as Qt leaves the child hidden in both cases.
    m_frame->show();
    m_frame->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_target) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    // The event is only observed here and still goes on to the control.
    return QObject::eventFilter(watched, e);
}

} // namespace tessaro
