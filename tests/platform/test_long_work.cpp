#include "platform/LongWork.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

class PaintCounter : public QWidget
{
public:
    int paints{0};

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Steps through "work" for ms milliseconds, or until the work is cancelled.
bool runFor(LongWork& work, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (!work.step(t.elapsed(), ms))
            return false;
        QTest::qSleep(5);
    }
    return true;
}

QProgressDialog* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("LongWork") && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    }
    return nullptr;
}

} // namespace

TEST(LongWorkTest, BusyPointerAtOnceProgressLaterAndCancelStopsTheWork)
{
    PaintCounter window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
        LongWork work(&window, QStringLiteral("Searching"));
        ASSERT_TRUE(QGuiApplication::overrideCursor());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // The windows keep painting while the work runs.
        const int paints = window.paints;
        window.update();
        EXPECT_TRUE(runFor(work, 100));
        EXPECT_GT(window.paints, paints);
        EXPECT_FALSE(work.progressShown()); // a short piece of work shows no window

        EXPECT_TRUE(runFor(work, LongWork::kShowAfterMs));
        ASSERT_TRUE(work.progressShown());
        QProgressDialog* progress = progressWindow();
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->labelText(), QStringLiteral("Searching"));
        EXPECT_TRUE(progress->isModal());
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_FALSE(runFor(work, 1000));
        EXPECT_TRUE(work.cancelled());
    }
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_FALSE(progressWindow());
}

TEST(LongWorkTest, WorkThatCannotStopShowsNoCancel)
{
    LongWork work(nullptr, {}, false);
    EXPECT_TRUE(runFor(work, LongWork::kShowAfterMs + 50));
    QProgressDialog* progress = progressWindow();
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->findChild<QPushButton*>());
    EXPECT_FALSE(work.cancelled());
}

TEST(LongWorkTest, WorkKnownToBeLargeShowsItsProgressAtOnce)
{
    {
        LongWork small(nullptr, QStringLiteral("Copying"));
        small.showAtOnceAbove(1000);
        EXPECT_TRUE(small.step(0, 1000));
        EXPECT_FALSE(small.progressShown());
    }
    LongWork large(nullptr, QStringLiteral("Copying"));
    large.showAtOnceAbove(1000);
    EXPECT_TRUE(large.step(0, 1001));
    EXPECT_TRUE(large.progressShown());
    ASSERT_TRUE(progressWindow());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor); // still busy
}
