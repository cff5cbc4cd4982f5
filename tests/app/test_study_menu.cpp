#include "app/Form1.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

class StudyMenuTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Form1> form;
    QString datafile;
    QString out; // the user's documents folder

    void SetUp() override
    {
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        state.selectedDatabaseName = QStringLiteral("BIBLE");
        out = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(out);
        state.documentsFolder = out;
        datafile = test::makeDatabase(state.selectedDatabasePath,
                                      {qa("1", "In the beginning", "Genesis 1:1", 'T'),
                                       qa("21", "Jesus wept, \"briefly\"", "John 11:35")});
        state.quickTutorHelp = false;
        form = std::make_unique<Form1>(state, dialogs, shell);
    }

    QAction* item(const char* name)
    {
        return form->studyMenu()->findChild<QAction*>(QLatin1String(name));
    }
};

} // namespace

TEST_F(StudyMenuTest, TheMenuStandsBeforeHelpWithItsItems)
{
    QStringList titles;
    for (QAction* a : form->menuBar()->actions())
        titles << a->text();
    const qsizetype study = titles.indexOf(QStringLiteral("&Study"));
    ASSERT_GE(study, 0) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(titles.value(study + 1), QStringLiteral("&Help"));
    QStringList items;
    for (QAction* a : form->studyMenu()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("&Import Cards..."),
                                  QStringLiteral("E&xport Cards..."), QString(),
                                  QStringLiteral("Review &Due Questions"),
                                  QStringLiteral("Review &Settings...")}));
}

TEST_F(StudyMenuTest, ImportChoosesAFileThenAsksAndImportsAsADropDoes)
{
    const QString cards = out + QStringLiteral("/more.csv");
    test::writeBytes(cards, "Psalm 23:1,The Lord is my shepherd\nPsalm 46:1,God is our refuge\n");

    // Cancelled in the chooser: nothing is asked.
    dialogs.answerFile(std::nullopt);
    item("ImportCards")->trigger();
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    const FileRequest& request = dialogs.fileRequests[0];
    EXPECT_EQ(request.kind, FileRequest::Kind::Open);
    EXPECT_EQ(request.title, QStringLiteral("Import Cards"));
    EXPECT_EQ(request.start, out);
    ASSERT_FALSE(request.filters.isEmpty());
    for (const char* pattern : {"*.txt", "*.csv", "*.kvtml"})
        EXPECT_TRUE(request.filters[0].contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(dialogs.shown().size(), 1);

    dialogs.answerFile(FileChoice{cards, 0});
    dialogs.answer(MsgAnswer::Yes);
    item("ImportCards")->trigger();
    ASSERT_EQ(dialogs.shown().size(), 4);
    EXPECT_EQ(dialogs.shown()[2].box.title, QStringLiteral("TRX Import"));
    EXPECT_TRUE(dialogs.shown()[2].box.text.startsWith(QStringLiteral("more.csv holds 2 Q/As")))
        << dialogs.shown()[2].box.text.toStdString();
    EXPECT_EQ(dialogs.shown()[3].box.text,
              QStringLiteral("2 Q/As were added to the database BIBLE."));
    const std::vector<QaRecord> qas = test::readQas(datafile);
    ASSERT_EQ(qas.size(), 4u);
    EXPECT_EQ(qas[3].questionText(), QStringLiteral("Psalm 46:1"));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(StudyMenuTest, ExportWritesTheChosenTypeAndSaysWhere)
{
    const struct {
        int filter;
        const char* name;    // as typed in the chooser
        const char* written; // the file that results
        QByteArray starts;
        QByteArray holds;
    } cases[] = {
        {0, "cards", "cards.csv", "question,answer,topic,weak,print,testmaker\r\n",
         "\"Jesus wept, \"\"briefly\"\"\",John 11:35,21,F,F,F\r\n"},
        {1, "words.kvtml", "words.kvtml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
         "<text>In the beginning</text>"},
        {2, "all", "all.txt", "1\tIn the beginning\tGenesis 1:1\tT\tF\tF\n",
         "21\tJesus wept, \"briefly\"\tJohn 11:35\tF\tF\tF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        dialogs.clear();
        dialogs.fileRequests.clear();
        dialogs.answerFile(FileChoice{out + QLatin1Char('/') + QLatin1String(c.name), c.filter});
        item("ExportCards")->trigger();
        ASSERT_EQ(dialogs.fileRequests.size(), 1);
        const FileRequest& request = dialogs.fileRequests[0];
        EXPECT_EQ(request.kind, FileRequest::Kind::Save);
        EXPECT_EQ(request.start, out + QStringLiteral("/BIBLE.csv"));
        ASSERT_EQ(request.filters.size(), 3);
        EXPECT_TRUE(request.filters[0].endsWith(QStringLiteral("(*.csv)")));
        EXPECT_TRUE(request.filters[1].endsWith(QStringLiteral("(*.kvtml)")));
        EXPECT_TRUE(request.filters[2].endsWith(QStringLiteral("(*.txt)")));

        const QString path = out + QLatin1Char('/') + QLatin1String(c.written);
        const QByteArray bytes = test::readBytes(path);
        EXPECT_TRUE(bytes.startsWith(c.starts)) << bytes.left(120).toStdString();
        EXPECT_TRUE(bytes.contains(c.holds)) << bytes.toStdString();
        ASSERT_EQ(dialogs.shown().size(), 2);
        EXPECT_EQ(dialogs.shown()[1].box.title, QStringLiteral("TRX Export"));
        EXPECT_EQ(dialogs.shown()[1].box.text,
                  QStringLiteral("2 Q/As of the database BIBLE were exported to:\n\n") + path);
    }
    EXPECT_EQ(test::entries(out),
              (QStringList{QStringLiteral("all.txt"), QStringLiteral("cards.csv"),
                           QStringLiteral("words.kvtml")}));
}

TEST_F(StudyMenuTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    const QByteArray database = test::readBytes(datafile);
    // Into a folder that is not there.
    const QString missing = out + QStringLiteral("/gone/cards.csv");
    dialogs.answerFile(FileChoice{missing, 0});
    item("ExportCards")->trigger();
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[1].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown()[1].box.text.startsWith(
        QStringLiteral("The cards could not be exported: no file was written.\n\n")))
        << dialogs.shown()[1].box.text.toStdString();
    EXPECT_TRUE(dialogs.shown()[1].box.text.contains(missing));

    // Over the database's own question file: refused before anything is written.
    dialogs.answerFile(FileChoice{datafile, 2});
    item("ExportCards")->trigger();
    ASSERT_EQ(dialogs.shown().size(), 4);
    EXPECT_TRUE(dialogs.shown()[3].box.text.startsWith(
        QStringLiteral("The cards cannot be exported into the database's own question file")));
    EXPECT_EQ(test::readBytes(datafile), database);
    EXPECT_TRUE(test::entries(out).isEmpty());
}
