#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The launcher's and the package's tests link no program clock (nor the rest of the program).
#ifdef TESSARO_TEST_PROGRAM_CLOCK
#include "support/TestSupport.h"
#endif

int main(int argc, char** argv)
{
    // Headless unless a display is asked for explicitly.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // Tests never see this machine's printers: a print server that is not there. The tests of
    // printing through a print server start one of their own.
    qputenv("CUPS_SERVER", "/nonexistent/tessaro-tests/cups.sock");
    QApplication app(argc, argv);
#ifdef TESSARO_TEST_PROGRAM_CLOCK
    tessaro::test::standTheProgramClock();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
