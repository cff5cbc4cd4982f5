#include "db/CardExport.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

TEST(CardExportTest, AFailedOrCancelledExportLeavesTheOldFileAndNoWorkFile)
{
    QTemporaryDir dir;
    const QString data = test::makeDatabase(dir.filePath(QStringLiteral("db")),
                                            {qa("3", "q1", "a1"), qa("4", "q2", "a2")});
    const QString target = dir.filePath(QStringLiteral("out/cards.txt"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    test::writeBytes(target, "an older export\n");
    for (const ExportFormat format :
         {ExportFormat::Escaped, ExportFormat::Csv, ExportFormat::Kvtml}) {
        SCOPED_TRACE(int(format));
        for (auto call : {test::FaultyIo::Call::Write, test::FaultyIo::Call::Fsync,
                          test::FaultyIo::Call::Rename}) {
            test::FaultyIo io(call, 1, ENOSPC);
            const ExportReport report = exportCardsToFile(data, format, target, io);
            EXPECT_FALSE(report.done());
            EXPECT_EQ(report.failure, target + QStringLiteral(": Disk full")) << int(call);
        }
        test::CancelAt sink{1};
        const ExportReport cancelled =
            exportCardsToFile(data, format, target, FileIo::system(), &sink);
        EXPECT_TRUE(cancelled.cancelled());
        EXPECT_FALSE(cancelled.done());
        EXPECT_EQ(test::entries(dir.filePath(QStringLiteral("out"))),
                  QStringList{QStringLiteral("cards.txt")});
        EXPECT_EQ(test::readBytes(target), QByteArray("an older export\n"));
    }
    // Read back, the escaped export gives the same Q/As.
    const ExportReport report = exportCardsToFile(data, ExportFormat::Escaped, target);
    ASSERT_TRUE(report.done()) << report.failure.toStdString();
    EXPECT_EQ(report.qas, 2);
    EXPECT_EQ(test::readBytes(target), QByteArray("3\tq1\ta1\tF\tF\tF\n4\tq2\ta2\tF\tF\tF\n"));
}
