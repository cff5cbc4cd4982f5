// StartTRX as a person starts it, on a real X server: its own program in its own process.
#include "x11/X11Support.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

// Qt's own options (-style, -platform, ...) are taken out of the arguments by QApplication;
// for the launcher they are a command line like any other: the message, and no window.
TEST(LauncherX11, QtsOwnOptionsAreACommandLineLikeAnyOther)
{
    const unsigned long before = tessaro::test::focusedXWindow();
    QProcess launcher;
    launcher.start(QStringLiteral(STARTTRX_PATH),
                   {QStringLiteral("-style"), QStringLiteral("fusion")});
    ASSERT_TRUE(launcher.waitForStarted());
    // The window manager gives the focus to what the launcher shows.
    const bool shown = QTest::qWaitFor(
        [&] {
            const unsigned long now = tessaro::test::focusedXWindow();
            return now != 0 && now != before;
        },
        10000);
    if (shown) {
        // The message box closes on Escape and the launcher ends; its own window would not.
        QTest::qWait(200);
        tessaro::test::realKeyToAnyone(XK_Escape);
    }
    const bool ended = launcher.waitForFinished(5000);
    if (!ended) {
        launcher.kill();
        launcher.waitForFinished();
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(ended) << "the launcher showed its window instead of the message";
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0);
}

} // namespace
