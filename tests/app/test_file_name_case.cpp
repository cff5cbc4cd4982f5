// File names are not case-sensitive: the question file and the program's own files are found
// whatever the case of their names on disk, and the name found is the one used.
#include "app/Form1.h"
#include "base/FileNameCase.h"
#include "platform/Shell.h"
#include "quiz/Form2.h"
#include "state/ProgramFiles.h"
#include "state/Startup.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

// Gives each test a temporary folder in which question files can be made under chosen names.
class FileNameCaseTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    // A database whose question file carries the given name.
    QString database(const char* folder, const char* name, const std::vector<QaRecord>& qas)
    {
        const QString db = dir.filePath(QLatin1String(folder));
        const QString made = test::makeDatabase(db, qas);
        // makeDatabase writes datafile.dat, so a rename is needed only for another spelling.
        if (QLatin1String(name) != QLatin1String("datafile.dat")) {
            // EXPECT is used because ASSERT returns without a value and so cannot stand in a
            // function that returns a QString.
            EXPECT_TRUE(QFile::rename(made, db + QLatin1Char('/') + QLatin1String(name)));
        }
        return db;
    }
};

} // namespace

TEST_F(FileNameCaseTest, DatabasesNamedInOtherCasesOpenCountAndQuiz)
{
    // Each spelling serves as folder name and file name alike, so the three databases do not share
    // a folder and each pass starts with a fresh state and window.
    for (const char* name : {"DATAFILE.DAT", "Datafile.dat", "datafile.dat"}) {
        const QString db = database(name, name, {qa("1", "first question"), qa("1", "second")});
        AppState state;
        state.programFolder = dir.path();
        state.selectedDatabasePath = db;
        state.quickTutorHelp = false;
        // The path carries the name as it stands on disk, not the usual lower-case one; later
        // reads and writes go through it.
        EXPECT_EQ(state.datafilePath(), db + QLatin1Char('/') + QLatin1String(name));

        test::TestDialogs dialogs;
        RecordingShell shell;
        Form1 form(state, dialogs, shell);
        form.show();
        form.activateWindow();
        // The first activation checks the database and loads the topic names, so the two checks
        // below have to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        EXPECT_TRUE(dialogs.shown().isEmpty()) << name; // no "No Selected Database"
        // Topic names are kept padded with blanks to 31 characters.
        EXPECT_EQ(state.topicNamesA[0], test::topicName(1).leftJustified(31)) << name;

        QMenuBar* bar = form.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          bar->actionGeometry(form.testingMenu()->menuAction()).center());
        EXPECT_TRUE(form.testingMenu()->isVisible()) << name;
        // The count of 2 comes from the questions in the file, which shows that it was opened and
        // read under this name.
        EXPECT_EQ(form.tmItem(0)->text(), QStringLiteral("All Topics - &All 2 Questions"));
        // The menu is closed before the quiz starts, since an open popup would take the mouse
        // clicks meant for the quiz window.
        form.testingMenu()->hide();

        // Queued before the trigger, because starting the topic asks this at once.
        dialogs.answer(MsgAnswer::No); // all of the topic, not only the weak ones
        form.topicItem(0, 0)->trigger();
        Form2* quiz = form.quizWindow();
        ASSERT_TRUE(quiz) << name;
        ASSERT_FALSE(quiz->isFinished()) << name;
        EXPECT_EQ(quiz->findChild<QPlainTextEdit*>(QStringLiteral("Question"))->toPlainText(),
                  QStringLiteral("first question"));
        // The order is that of a user: the answer is shown, then judged with Yes, then the quiz is
        // left. The judged answer is what causes a write to the question file.
        QTest::mouseClick(quiz->findChild<QPushButton*>(QStringLiteral("SeeAnswer")),
                          Qt::LeftButton);
        QTest::mouseClick(quiz->findChild<QPushButton*>(QStringLiteral("Yes")), Qt::LeftButton);
        QTest::mouseClick(quiz->findChild<QPushButton*>(QStringLiteral("Exit1")), Qt::LeftButton);
        // The answer was stored in the file of that name, and no second file appeared (beside
        // the review log the answer started).
        QStringList files = QDir(db).entryList(QDir::Files);
        // The log must be there, and is taken off the list so that the next check can demand
        // exactly one other file.
        EXPECT_TRUE(files.removeOne(QStringLiteral("datafile.srs"))) << name;
        EXPECT_EQ(files, QStringList{QLatin1String(name)}) << name;
    }
}

TEST_F(FileNameCaseTest, TheExactNameWinsOverOtherCases)
{
    // The capital file is made first and the lower-case one is then written beside it in the same
    // folder. The two can only coexist on a file system that tells names apart by case.
    const QString db = database("Both", "DATAFILE.DAT", {qa("1", "capitals")});
    test::makeDatabase(db, {qa("1", "small letters")});
    EXPECT_EQ(questionFilePath(db), db + QStringLiteral("/datafile.dat"));
    // The content proves which of the two files was chosen, not just the spelling of the path.
    EXPECT_EQ(test::readQas(questionFilePath(db))[0].Question.trimmed(),
              QStringLiteral("small letters"));

    // Nothing that matches: the name asked for, so that messages name the usual file.
    EXPECT_EQ(questionFilePath(dir.filePath("Empty")), dir.filePath("Empty") + "/datafile.dat");
    // A folder whose name matches is not a question file, so the lookup passes over it and gives
    // the usual name.
    QDir().mkpath(dir.filePath("Folder/DATAFILE.DAT"));
    EXPECT_EQ(questionFilePath(dir.filePath("Folder")), dir.filePath("Folder") + "/datafile.dat");
}

// Runs a whole first start from files in mixed case: the archive is unpacked, the stored path
// leads into it, and options are read from and saved to the files as they are spelled.
TEST_F(FileNameCaseTest, StartupFindsItsFilesInAnyCaseAndAZippedCapitalDatabaseWorks)
{
    const QString program = dir.filePath(QStringLiteral("Quiz"));
    QDir().mkpath(program);
    // This database is only a source of valid bytes for the archive; it lies outside the program
    // folder and is never opened from here.
    const QString sample = database("stage", "datafile.dat", {qa("1", "psalm one")});
    test::makeZip(program + QStringLiteral("/TRXW10.CMP"),
                  {{"PSALMS/DATAFILE.DAT", test::readBytes(sample + "/datafile.dat")}});
    // This file marks a first run, and Startup removes it once that run's work is done.
    test::writeBytes(program + QStringLiteral("/FIRSTTIM.TGL"), "");
    test::writeBytes(program + QStringLiteral("/Tutor.tgl"), "False\r\n");
    // The stored path names a folder that does not exist yet. It becomes valid only when the
    // archive above is unpacked, so startup has to unpack before the database can be used.
    test::writeBytes(program + QStringLiteral("/PATH.INF"), program.toUtf8() + "/PSALMS\r\n");

    AppState state;
    state.programFolder = program;
    test::TestDialogs dialogs;
    // Startup asks one thing in this run, and No is ready for it.
    dialogs.answer(MsgAnswer::No);
    ASSERT_TRUE(Startup::run(state, dialogs, nullptr, {}));
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/FIRSTTIM.TGL"))); // first run done
    EXPECT_FALSE(state.quickTutorHelp);
    EXPECT_EQ(state.selectedDatabasePath, program + QStringLiteral("/PSALMS"));
    // The path joins the folder from PATH.INF with the file name found on disk, both in capitals.
    EXPECT_EQ(state.datafilePath(), program + QStringLiteral("/PSALMS/DATAFILE.DAT"));
    EXPECT_EQ(test::readQas(state.datafilePath()).size(), 1u);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/path.inf"))); // no second copy

    // The option is written back to the file that holds it.
    EXPECT_TRUE(ProgramFiles(program).saveTutorOption(true));
    // The whole content is replaced, so nothing of the longer word False is left behind.
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/Tutor.tgl")), QByteArray("True\r\n"));
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/tutor.tgl")));
}

// readFirstLine must stop at whichever line end comes first and leave it out of the result. The
// text after the comma belongs to the line and is kept, and a file with no line end gives all its
// text.
TEST(PathInfTest, TheFirstLineEndsAtCrLfCrOrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("path.inf"));
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"CR LF", "/data/Bible, 2\r\n"},
        {"lone CR", "/data/Bible, 2\r"},
        {"lone CR then more", "/data/Bible, 2\r/other\r"},
        {"lone LF", "/data/Bible, 2\n/other\n"},
        {"no line end", "/data/Bible, 2"},
    };
    for (const auto& c : cases) {
        // One path is reused, so each case replaces the content of the one before.
        test::writeBytes(path, c.content);
        EXPECT_EQ(readFirstLine(path), QStringLiteral("/data/Bible, 2")) << c.what;
    }
}
