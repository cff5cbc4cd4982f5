// The X11 suite runs only on a real X server, started by run-under-xvfb.sh.
#include "support/TestSupport.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("X11 suite skipped: run it through run-under-xvfb.sh (needs DISPLAY and "
                  "QT_QPA_PLATFORM=xcb)");
        return 77;
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    tessaro::test::standTheProgramClock();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
