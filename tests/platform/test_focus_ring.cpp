/*
 * Checks the frame drawn around the focused control: where it sits, which window owns it and how
 * it is coloured. One ring object serves the whole process, while its frame is a child of the
 * window that has the focus and is destroyed with it. Each test therefore shows and activates a
 * window, waits until it is active, and only then sets the focus and reads the frame.
 */
#include "platform/FocusRing.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaro;

namespace {

// The rectangle the frame should cover: the control's own, grown by the ring width d on each side,
// so 80 by 30 at (20, 20) becomes 80+2d by 30+2d at (20-d, 20-d). It is in the parent's
// coordinates, so the control must be a direct child of the window.
QRect ringed(QWidget* w)
{
    const int d = FocusRing::kWidth;
    return w->geometry().adjusted(-d, -d, d, d);
}

TEST(FocusRing, FollowsTheFocusFromControlToControlAndFromWindowToWindow)
{
    FocusRing* ring = FocusRing::install();
    // Installing again gives back the same object, so each test can call install() without adding
    // a second ring.
    EXPECT_EQ(FocusRing::install(), ring);

    auto first = std::make_unique<QWidget>();
    first->resize(300, 200);
    auto* a = new QPushButton(QStringLiteral("A"), first.get());
    a->setGeometry(20, 20, 80, 30);
    auto* b = new QLineEdit(first.get());
    b->setGeometry(20, 80, 120, 24);
    first->show();
    first->activateWindow();
    // A control has the keyboard focus only while its window is active, so setting it earlier
    // would make the checks below unreliable.
    ASSERT_TRUE(QTest::qWaitForWindowActive(first.get()));

    a->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ring->frame());
    EXPECT_EQ(ring->target(), a);
    EXPECT_EQ(ring->frame()->parentWidget(), first.get());
    EXPECT_TRUE(ring->frame()->isVisible());
    EXPECT_EQ(ring->frame()->geometry(), ringed(a));

    QTest::keyClick(a, Qt::Key_Tab);
    ASSERT_TRUE(b->hasFocus());
    EXPECT_EQ(ring->frame()->geometry(), ringed(b));
    // In front of its neighbours, and the mouse passes through to the control.
    EXPECT_EQ(first->children().last(), ring->frame());
    EXPECT_TRUE(ring->frame()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The control moves or hides: the ring goes with it.
    b->move(40, 120);
    // No event loop runs between the move and this check, so the ring has to follow during move()
    // itself.
    EXPECT_EQ(ring->frame()->geometry(), ringed(b));
    // Hidden, it hands the focus on, and the ring follows.
    b->hide();
    ASSERT_TRUE(a->hasFocus());
    EXPECT_EQ(ring->target(), a);
    EXPECT_EQ(ring->frame()->geometry(), ringed(a));

    // Its window goes, and the ring with it; the next window's control gets one of its own.
    first.reset();
    QWidget second;
    auto* c = new QPushButton(QStringLiteral("C"), &second);
    c->setGeometry(10, 10, 60, 30);
    second.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    c->setFocus(Qt::TabFocusReason);
    // The old frame went with its window, so the pointer is checked again before use.
    ASSERT_TRUE(ring->frame());
    EXPECT_EQ(ring->frame()->parentWidget(), &second);
    EXPECT_TRUE(ring->frame()->isVisible());
    EXPECT_EQ(ring->frame()->geometry(), ringed(c));
}

TEST(FocusRing, IsDrawnBlackInsideAndWhiteOutside)
{
    FocusRing* ring = FocusRing::install();
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: rgb(192, 192, 192);"));
    window.resize(200, 100);
    auto* a = new QPushButton(QStringLiteral("A"), &window);
    a->setGeometry(40, 30, 80, 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    a->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ring->frame());
    // grab() renders the window together with its children, so the frame is in the picture.
    const QImage shot = window.grab().toImage();
    const QRect r = ringed(a);
    // Read from the outer edge inwards: the first pixel is white, the next two are black.
    EXPECT_EQ(shot.pixelColor(r.left(), r.center().y()), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(r.left() + 1, r.center().y()), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(r.left() + 2, r.center().y()), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(r.center().x(), r.top() + 2), QColor(Qt::black));
}

} // namespace
