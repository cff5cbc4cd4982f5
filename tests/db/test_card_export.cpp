#include "db/CardExport.h"
#include "db/KvtmlFile.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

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

namespace {

// A Q/A record made from raw field bytes (padded with spaces), so that a fixture holds exactly
// the bytes another program may have stored: references, control characters, lone line ends.
QByteArray rawQa(const QByteArray& topic, const QByteArray& question, const QByteArray& answer)
{
    QByteArray record(QaRecord::kSize, ' ');
    record.replace(0, topic.size(), topic);
    record.replace(QaRecord::kQuestionOffset, question.size(), question);
    record.replace(QaRecord::kAnswerOffset, answer.size(), answer);
    for (int offset : {QaRecord::kWeakOffset, QaRecord::kPrintOffset, QaRecord::kTestMakerOffset})
        record[offset] = 'F';
    return record;
}

QByteArray bytesFrom(int first, int last)
{
    QByteArray bytes;
    for (int b = first; b <= last; ++b)
        bytes.append(char(b));
    return bytes;
}

// A database whose Q/As and topic names hold every kind of text a vocabulary file must escape,
// encode or replace; its vocabulary export is kept in tests/db/data/specials.kvtml.
QString makeSpecialsDatabase(const QString& folder)
{
    const QString path = test::makeDatabase(folder, {});
    QByteArray records;
    records += rawQa("1", bytesFrom(0x20, 0xFF), "& < > \" ' a&b &amp; &#; &#x; &#12");
    records += rawQa("5", bytesFrom(0x20, 0x25) + bytesFrom(0x27, 0xFF), "< > \" ' <<>>\"\"");
    records += rawQa("1", "line one\r\nline two\nalone\rcr\r\r\n\tend",
                     bytesFrom(0x00, 0x1F) + "\x7F" + bytesFrom(0x80, 0x9F));
    records += rawQa("7", "&#937;&#x3A9;&#X3a9; &#128512; &#65; &#38;#937; &#38; &#1114112;",
                     "<&#937; & \xE9\x80\x81> \x85\r\n\x01&#8364;");
    records += rawQa("40", "", "");
    records +=
        rawQa("2", QByteArray(2815, 'x') + "\xE9", QByteArray("&#937;").repeated(469) + "<\"");
    records += rawQa("abc", "in no topic", "  leading spaces kept, trailing not   ");
    records += rawQa("3", "  \t  ", "last");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::Append));
    file.write(records);
    file.close();
    QuestionFile questions;
    EXPECT_TRUE(questions.open(path, QuestionFile::Access::ReadWrite));
    const std::pair<int, QString> names[] = {
        {1, QStringLiteral("Verbs & <Nouns>")},
        {2, QStringLiteral("\"Quoted\" 'single' \u00E9\u20AC")},
        {3, QString()},
        {7, QStringLiteral("\u039B\u03AD\u03BE\u03B5\u03B9\u03C2 \u03BA\u03B1\u03B9 "
                           "\u03C6\u03C1\u03AC\u03C3\u03B5\u03B9\u03C2")},
        {40, QStringLiteral("&#937; typed")},
    };
    for (const auto& [topic, name] : names)
        EXPECT_TRUE(questions.writeTopicName(topic, name));
    return path;
}

} // namespace

// Each database's vocabulary export is byte for byte the kept file.
TEST(CardExportTest, TheVocabularyExportIsTheKeptFile)
{
    QTemporaryDir dir;
    const struct {
        QString database;
        const char* kept;
    } cases[] = {
        {makeSpecialsDatabase(dir.filePath(QStringLiteral("specials"))), "specials.kvtml"},
        {test::makeDatabase(dir.filePath(QStringLiteral("empty")), {}), "empty.kvtml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        QuestionFile file;
        ASSERT_TRUE(file.open(c.database, QuestionFile::Access::ReadOnly));
        QByteArray written;
        const ExportOutcome outcome = exportCards(
            file, ExportFormat::Kvtml, QStringLiteral("W\u00F6rter & \"S\u00E4tze\" <1>"),
            [&written](const QByteArray& piece) {
                written += piece;
                return true;
            });
        ASSERT_TRUE(outcome.done()) << outcome.reason.toStdString();
        const QByteArray kept =
            test::readBytes(QStringLiteral(TESSARO_DB_DATA "/") + QLatin1String(c.kept));
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(written, kept);
    }
}

namespace {

// 1,000 Q/As: more blocks than one, read and formatted side by side. Q/A n is in topic n % 40 + 1,
// except every 97th, whose topic is no number and so in no lesson.
std::vector<QaRecord> manyQas()
{
    std::vector<QaRecord> qas;
    for (int n = 0; n < 1000; ++n) {
        const QString topic = n % 97 == 0 ? QStringLiteral("none") : QString::number(n % 40 + 1);
        qas.push_back(qa(topic, QStringLiteral("q%1 <&> \"x\"").arg(n),
                         QStringLiteral("a%1 \u00E9\u20AC\r\nline \u03A9").arg(n)));
    }
    return qas;
}

} // namespace

// The vocabulary file reads back as the Q/As in their order, each in the lesson of its topic.
TEST(CardExportTest, TheVocabularyExportOfManyBlocksReadsBackInOrder)
{
    QTemporaryDir dir;
    const QString data = test::makeDatabase(dir.filePath(QStringLiteral("db")), manyQas());
    const QString target = dir.filePath(QStringLiteral("cards.kvtml"));
    const ExportReport report = exportCardsToFile(data, ExportFormat::Kvtml, target);
    ASSERT_TRUE(report.done()) << report.failure.toStdString();
    EXPECT_EQ(report.qas, 1000);

    KvtmlReader reader;
    ASSERT_TRUE(reader.open(target)) << reader.error().toStdString();
    int n = 0;
    for (ImportRow row; reader.next(row); row = ImportRow{}, ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 1000);
        EXPECT_EQ(row.fields,
                  QStringList({QStringLiteral("q%1 <&> \"x\"").arg(n),
                               QStringLiteral("a%1 \u00E9\u20AC\nline \u03A9").arg(n)}));
        EXPECT_EQ(row.topicName, n % 97 == 0 ? QString() : test::topicName(n % 40 + 1));
    }
    EXPECT_TRUE(reader.error().isEmpty()) << reader.error().toStdString();
    EXPECT_EQ(n, 1000);
}

// An output that refuses a piece, whichever it is, ends the export there as refused.
TEST(CardExportTest, TheVocabularyExportEndsAtTheFirstRefusedPiece)
{
    QTemporaryDir dir;
    const QString data = test::makeDatabase(dir.filePath(QStringLiteral("db")), manyQas());
    QuestionFile file;
    ASSERT_TRUE(file.open(data, QuestionFile::Access::ReadOnly));
    int pieces = 0;
    ASSERT_TRUE(
        exportCards(file, ExportFormat::Kvtml, QStringLiteral("t"), [&pieces](const QByteArray&) {
            ++pieces;
            return true;
        }).done());
    ASSERT_GT(pieces, 4);
    for (int refused = 1; refused <= pieces; ++refused) {
        SCOPED_TRACE(refused);
        int offered = 0;
        const ExportOutcome outcome =
            exportCards(file, ExportFormat::Kvtml, QStringLiteral("t"),
                        [&offered, refused](const QByteArray&) { return ++offered < refused; });
        EXPECT_FALSE(outcome.done());
        EXPECT_EQ(outcome.fault, ExportOutcome::Fault::WriteRefused);
        EXPECT_EQ(offered, refused) << "nothing is offered after the refusal";
    }
}

// Stored references to what XML 1.0 cannot hold (surrogates, U+FFFE, U+FFFF) and control
// characters in topic names are written as "?", as the control characters of texts are; the
// rest of the export is as always.
TEST(CardExportTest, CharactersXmlCannotHoldAreWrittenAsQuestionMarks)
{
    QTemporaryDir dir;
    const QString path = test::makeDatabase(dir.filePath(QStringLiteral("db")), {});
    QFile append(path);
    ASSERT_TRUE(append.open(QIODevice::Append));
    append.write(rawQa("1", "a&#55296;b&#xDFFF;c", "&#65534;&#65535;&#128512;&#xD83D;&#xDE00;"));
    append.close();
    {
        QuestionFile names;
        ASSERT_TRUE(names.open(path, QuestionFile::Access::ReadWrite));
        ASSERT_TRUE(names.writeTopicName(1, QStringLiteral("x\uFFFEy\u0007z")));
    }
    QuestionFile file;
    ASSERT_TRUE(file.open(path, QuestionFile::Access::ReadOnly));
    QByteArray written;
    const ExportOutcome outcome = exportCards(file, ExportFormat::Kvtml, QStringLiteral("t\u0001"),
                                              [&written](const QByteArray& piece) {
                                                  written += piece;
                                                  return true;
                                              });
    ASSERT_TRUE(outcome.done()) << outcome.reason.toStdString();
    // A surrogate pair of references reads as the one character it makes.
    const QByteArray emoji = "\xF0\x9F\x98\x80";
    for (const QByteArray& element :
         {QByteArray("<text>a?b?c</text>"),
          "<text>?"
          "?" +
              emoji + emoji + "</text>",
          QByteArray("<name>x?y?z</name>"), QByteArray("<title>t?</title>")})
        EXPECT_TRUE(written.contains(element)) << element.toStdString();
}
