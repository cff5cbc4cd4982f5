/*
 * Runs the program's start, directly or through Form1::load, on a program folder built in a
 * temporary directory, then checks the files it leaves and the database it selects. The fixture
 * sets up a first run, marked by firsttim.tgl; tests of an ordinary start delete that marker
 * first. Answers to message boxes are queued in TestDialogs before the start, because the
 * questions are asked inside the call. Further tests let a second copy meet the lock of the first,
 * put pipes in the place of files and leave work files behind.
 */
#include "app/Form1.h"
#include "db/QuestionFile.h"
#include "db/TextExchange.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceGuard.h"
#include "platform/Shell.h"
#include "state/ProgramFiles.h"
#include "state/Startup.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaro;

namespace {

// A program folder as the installer leaves it: packages, the first-run marker, obsolete files.
class StartupTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString program;
    AppState state;
    test::TestDialogs dialogs;

    void SetUp() override
    {
        // The program folder is set first because file(), used throughout the rest of the setup,
        // builds its paths from it.
        program = dir.filePath(QStringLiteral("Quiz"));
        QDir().mkpath(program);
        QDir().mkpath(dir.filePath(QStringLiteral("Documents")));
        state.programFolder = program;
        state.documentsFolder = dir.filePath(QStringLiteral("Documents"));

        // The databases are built in a scratch folder that disappears at the end of the setup.
        // Only their bytes go into the packages, so a later Psalms folder can have come only from
        // unpacking.
        QTemporaryDir stage;
        const QString sample =
            test::makeDatabase(stage.filePath(QStringLiteral("s")), {test::qa("1", "new sample")});
        const QString psalms =
            test::makeDatabase(stage.filePath(QStringLiteral("p")), {test::qa("1", "psalm")});
        test::makeZip(file("Trxw10.cmp"), {{"#1sample/datafile.dat", test::readBytes(sample)}});
        test::makeZip(file("datafil.cmp"), {{"Psalms/datafile.dat", test::readBytes(psalms)}});
        for (const char* name : {"firsttim.tgl", "setup.exx", "datafil.exp", "zoawmflp.inf"})
            test::writeBytes(file(name), "x");
        // An older sample database that the package replaces.
        test::makeDatabase(file("#1sample"), {test::qa("1", "old sample")});
    }

    QString file(const char* name) const
    {
        return program + QLatin1Char('/') + QLatin1String(name);
    }
    // Without a guard there is no lock to take, so only a test that passes one can be refused as a
    // second copy.
    bool run(InstanceGuard* guard = nullptr) { return Startup::run(state, dialogs, guard, {}); }
};

} // namespace

TEST_F(StartupTest, FirstRunWithoutPathInfInstallsEverythingOnYes)
{
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(run());

    ASSERT_EQ(dialogs.shown().size(), 1);
    const MessageBoxSpec& box = dialogs.shown()[0].box;
    EXPECT_EQ(box.title, QStringLiteral("Install Additional Databases?"));
    EXPECT_EQ(box.icon, MsgIcon::Question);
    EXPECT_EQ(box.defaultButton, MsgAnswer::Yes);
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("do you want to install them?\n\n(In any case the "
                                                 "#1SAMPLE database will be overwritten.)")));

    // The question text tells the two samples apart: the fixture's folder held "old sample", so
    // "new sample" proves that the package replaced it.
    EXPECT_EQ(test::readQas(file("#1sample/datafile.dat"))[0].questionText(),
              QStringLiteral("new sample"));
    EXPECT_EQ(test::readQas(file("Psalms/datafile.dat"))[0].questionText(),
              QStringLiteral("psalm"));
    for (const char* gone :
         {"datafil.cmp", "firsttim.tgl", "setup.exx", "datafil.exp", "zoawmflp.inf"})
        EXPECT_FALSE(QFile::exists(file(gone))) << gone;
    // The sample package stays in an ordinary program folder, although the one with the further
    // databases is deleted after unpacking.
    EXPECT_TRUE(QFile::exists(file("Trxw10.cmp")));

    // With no earlier selection on record, the sample becomes the selected database, and path.inf
    // remembers it for the next start.
    const QString expected = program + QStringLiteral("/#1sample");
    EXPECT_EQ(test::readBytes(file("path.inf")), expected.toUtf8() + "\r\n");
    EXPECT_EQ(state.selectedDatabasePath, expected);
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("#1SAMPLE"));
    EXPECT_EQ(test::readBytes(state.documentsFolder + QStringLiteral("/DontDelete-Tessaro.ini")),
              program.toUtf8() + "\r\n");
    // The working folder belongs to the whole process, so this change outlasts the test.
    EXPECT_EQ(QDir::currentPath(), program);
    EXPECT_TRUE(state.versionText.startsWith(QStringLiteral("v2020.1")));
}

TEST_F(StartupTest, FirstRunAnsweredNoKeepsTheSelectedDatabaseAndAsksAgainNextTime)
{
    // The comma and the space belong to the folder name; they must not end the path.
    test::writeBytes(file("path.inf"), "/data/Bible, 2\r\n");
    dialogs.answer(MsgAnswer::No);
    ASSERT_TRUE(run());
    // The answer No concerns only the further databases; the sample is replaced all the same.
    EXPECT_EQ(test::readQas(file("#1sample/datafile.dat"))[0].questionText(),
              QStringLiteral("new sample"));
    EXPECT_TRUE(QFile::exists(file("datafil.cmp")));
    EXPECT_FALSE(QDir(file("Psalms")).exists());
    EXPECT_EQ(test::readBytes(file("path.inf")), QByteArray("/data/Bible, 2\r\n"));
    EXPECT_EQ(state.selectedDatabasePath, QStringLiteral("/data/Bible, 2"));
    // The name is put in upper case and has 8 characters, within the limit of 9, so nothing is
    // cut.
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("BIBLE, 2"));

    // The installer's marker again: the question comes again and may now install.
    test::writeBytes(file("firsttim.tgl"), "");
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(run());
    // The dialogs were not cleared, so the count includes the question of the first start.
    EXPECT_EQ(dialogs.shown().size(), 2);
    EXPECT_TRUE(QDir(file("Psalms")).exists());
}

TEST_F(StartupTest, OrdinaryStartAsksNothingAndTouchesNothing)
{
    // Without the marker this is an ordinary start, even though both packages and the obsolete
    // files are still there.
    QFile::remove(file("firsttim.tgl"));
    test::writeBytes(file("path.inf"), "/somewhere/BIBLE\r\n");
    ASSERT_TRUE(run());
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // The old question proves that the sample package was not unpacked over the user's copy.
    EXPECT_EQ(test::readQas(file("#1sample/datafile.dat"))[0].questionText(),
              QStringLiteral("old sample"));
    EXPECT_TRUE(QFile::exists(file("datafil.cmp")));
    EXPECT_TRUE(QFile::exists(file("setup.exx")));
    EXPECT_FALSE(QFile::exists(state.documentsFolder + QStringLiteral("/DontDelete-Tessaro.ini")));
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("BIBLE"));
}

TEST_F(StartupTest, QuickTutorHelpOptionFromTutorTgl)
{
    QFile::remove(file("firsttim.tgl"));
    // Only the exact word False, with or without a line end, switches the help off. Other
    // capitals, a space after the word, an empty file and a missing file leave it on.
    struct {
        const char* content; // nullptr: no file
        bool on;
    } cases[] = {{"True\r\n", true},  {"False\r\n", false}, {"False", false}, {"true\r\n", true},
                 {"FALSE\r\n", true}, {"", true},           {nullptr, true},  {"False \r\n", true}};
    for (const auto& c : cases) {
        QFile::remove(file("tutor.tgl"));
        if (c.content)
            test::writeBytes(file("tutor.tgl"), c.content);
        // Set back in each pass, so that the result of a False row does not carry over into the
        // next.
        state.quickTutorHelp = true;
        ASSERT_TRUE(run());
        EXPECT_EQ(state.quickTutorHelp, c.on) << (c.content ? c.content : "(missing)");
    }
    // The saved form is one of the two that the table reads as off, so the choice survives the
    // next start.
    EXPECT_TRUE(ProgramFiles(program).saveTutorOption(false));
    EXPECT_EQ(test::readBytes(file("tutor.tgl")), QByteArray("False\r\n"));
}

TEST_F(StartupTest, EmptyOrMissingPathInfLeavesNoSelectedDatabase)
{
    QFile::remove(file("firsttim.tgl"));
    // The list type is written out because the compiler can't deduce one from string literals
    // mixed with nullptr, which stands for a missing file here.
    for (const char* content : std::initializer_list<const char*>{"", "\r\n", nullptr}) {
        QFile::remove(file("path.inf"));
        if (content)
            test::writeBytes(file("path.inf"), content);
        ASSERT_TRUE(run());
        EXPECT_TRUE(state.selectedDatabasePath.isEmpty());
        EXPECT_TRUE(state.selectedDatabaseName.isEmpty());
    }
}

TEST(DatabaseNameTest, LastComponentCutToNineCharacters)
{
    // The last path component is put in upper case and its last 9 characters are kept:
    // OLDTESTAMENT has 12, so the first 3 go and TESTAMENT remains. An emoji is one character but
    // two UTF-16 units. With 8 letters after it the name has 9 characters and stays whole, while a
    // cut to 9 units would leave half of the emoji.
    struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/BIBLE", "BIBLE"},
        {"/data/OLDTESTAMENT", "TESTAMENT"},
        {"/data/", ""},
        {"", ""},
        {"/quiz/#1sample", "#1SAMPLE"},
        {"/data/ABCDEFGHI", "ABCDEFGHI"},
        {"/data/ABCDEFGHIJ", "BCDEFGHIJ"},
        {"relative", "RELATIVE"},
        {"/a/psalms", "PSALMS"},
        // Characters, not UTF-16 units: a character outside the BMP is never cut in half.
        {"/data/Psalms😀ABC", "SALMS😀ABC"},
        {"/data/😀ABCDEFGH", "😀ABCDEFGH"},
        {"/data/😀ABCDEFGHI", "ABCDEFGHI"},
        {"/data/😀😁ABCDEFGH", "😁ABCDEFGH"},
        {"/😀x/ABCDEFGHI", "ABCDEFGHI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(databaseNameFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.name))
            << c.path;
}

TEST_F(StartupTest, ASecondCopyIsRefusedBeforeAnyFileIsTouched)
{
    const QString lock = dir.filePath(QStringLiteral("tessaro.lock"));
    InstanceGuard first(lock);
    ASSERT_TRUE(first.tryAcquire());
    ASSERT_TRUE(first.tryAcquire()); // asking again keeps the lock

    // A second guard object on the same lock file plays the other copy, although both live in one
    // process.
    InstanceGuard second(lock);
    EXPECT_FALSE(run(&second));
    ASSERT_EQ(dialogs.shown().size(), 1);
    const MessageBoxSpec& box = dialogs.shown()[0].box;
    EXPECT_EQ(box.title, QStringLiteral("Program Already Running"));
    EXPECT_EQ(box.icon, MsgIcon::Warning);
    EXPECT_EQ(box.text,
              QStringLiteral("Tessaro is already running!\n\nTo instantly switch to Tessaro:\n\n"
                             "After clicking on OK, press and HOLD down the ALT key, then begin "
                             "hitting the TAB key until you see Tessaro' icon, then let up on the "
                             "ALT key."));
    // The marker is still there and path.inf was not written, so the refusal came before the
    // first-run work.
    EXPECT_TRUE(QFile::exists(file("firsttim.tgl")));
    EXPECT_FALSE(QFile::exists(file("path.inf")));

    // A lock file that cannot be opened at all (here: a folder in its place) is no other copy.
    const QString blocked = dir.filePath(QStringLiteral("blocked.lock"));
    ASSERT_TRUE(QDir().mkdir(blocked));
    InstanceGuard unguarded(blocked);
    // The guard lets the program start when it can't tell; otherwise a bad lock path would shut
    // the user out for good.
    EXPECT_TRUE(unguarded.tryAcquire());
}

TEST_F(StartupTest, ASecondStartBringsTheRunningCopysWindowToTheFront)
{
    const QString lock = dir.filePath(QStringLiteral("tessaro.lock"));
    InstanceGuard firstGuard(lock);
    dialogs.answer(MsgAnswer::No); // the first run's question
    RecordingShell shell;
    Form1 first(state, dialogs, shell);
    ASSERT_TRUE(first.load(&firstGuard));
    // The first window is minimised and another one made active, so it must be both restored and
    // brought forward to pass.
    first.showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    // The second copy gets its own state and dialogs, as a separate process would have, so its
    // message is not mixed with those of the first.
    AppState secondState;
    test::TestDialogs secondDialogs;
    InstanceGuard secondGuard(lock);
    Form1 second(secondState, secondDialogs, shell);
    EXPECT_FALSE(second.load(&secondGuard));
    EXPECT_EQ(secondDialogs.titles(), QStringList{QStringLiteral("Program Already Running")});
    // The request is handled in the event loop of the first copy, so the test has to keep events
    // running until it takes effect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &first; }));
    EXPECT_FALSE(first.isMinimized());

    // Without a running copy to hear it, the request is simply not answered.
    EXPECT_FALSE(InstanceChannel::requestActivation(
        InstanceChannel::nameFor(dir.filePath(QStringLiteral("other.lock"))), 100));
}

TEST_F(StartupTest, TheDeliveredPackagesInstallSoundDatabases)
{
    for (const char* name : {"Trxw10.cmp", "datafil.cmp"}) {
        // QFile::copy does not overwrite, so the fixture's small package has to go before the one
        // from the build takes its place.
        QFile::remove(file(name));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(TESSARO_BUILD_DIR "/packages/") + QLatin1String(name), file(name)));
    }
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(run());
    for (const char* db : {"#1sample", "Psalms", "Proverbs"}) {
        const QString path = file(db) + QStringLiteral("/datafile.dat");
        EXPECT_TRUE(checkQuestionFile(path).isEmpty()) << db;
        EXPECT_GE(test::readQas(path).size(), 30u) << db;
    }
    // The sample teaches the program in topic 20.
    QuestionFile sample;
    ASSERT_TRUE(sample.open(file("#1sample") + QStringLiteral("/datafile.dat"),
                            QuestionFile::Access::ReadOnly));
    // The stored name fills its field with spaces, so they are trimmed before the comparison.
    EXPECT_EQ(trimTrailingSpaces(sample.readTopicName(20)), QStringLiteral("Program Tutor"));
}

TEST_F(StartupTest, MainWindowLoadRunsStartupAndShowsItsPicture)
{
    // The delivered picture, when the build has made it.
    const QString picture = QStringLiteral(TESSARO_BUILD_DIR "/trxw10a.rle");
    ASSERT_TRUE(QFile::copy(picture, file("trxw10a.rle")));
    // The fixture leaves the first-run marker in place, so loading the window asks the install
    // question too.
    dialogs.answer(MsgAnswer::No);
    RecordingShell shell;
    Form1 form(state, dialogs, shell);
    ASSERT_TRUE(form.load(nullptr));
    const auto* image = form.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_TRUE(form.findChild<QLabel*>(QStringLiteral("Copyright"))
                    ->text()
                    .startsWith(QStringLiteral("v2020.1")));
    // There is no tutor.tgl in the folder, so the option must show its default, which is on.
    EXPECT_TRUE(form.tutorOption()->isChecked());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tessaro"));
    QStringList menus;
    for (QAction* a : form.menuBar()->actions())
        menus << a->text();
    // The ampersands mark the shortcut keys and are part of the action texts; the order is that of
    // the menu bar.
    EXPECT_EQ(menus, (QStringList{"Name Your Topics &1", "&Name Your Topics &2",
                                  "&Testing/Printing", "&Options", "&Study", "&Help", "&Quit"}));
}

// A pipe in the place of a file read at start must not hold the start before any window.
TEST_F(StartupTest, APipeInTheirPlaceDoesNotBlockTheStart)
{
    QFile::remove(file("firsttim.tgl"));
    test::makeDatabase(file("Bible"), {test::qa("1", "q")});
    for (const char* name : {"path.inf", "tutor.tgl", "firsttim.tgl", "tessaro.ini"}) {
        // Written again in each pass, because the pass for path.inf itself replaces the file with
        // a pipe and removes it afterwards.
        test::writeBytes(file("path.inf"), (file("Bible") + QStringLiteral("\r\n")).toUtf8());
        QFile::remove(file(name));
        // Nothing opens the other end of the pipe, so an ordinary opening for reading would wait
        // without end.
        ASSERT_EQ(::mkfifo(QFile::encodeName(file(name)).constData(), 0600), 0) << name;
        if (QLatin1String(name) == QLatin1String("firsttim.tgl"))
            dialogs.answer(MsgAnswer::No); // anything by that name is a first run
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(run()) << name;
        // A start that waited for a writer would hang here without reaching this check; the limit
        // catches one that gives up only after a long wait.
        EXPECT_LT(timer.elapsed(), 1000) << name;
        QFile::remove(file(name));
    }
}

TEST_F(StartupTest, WorkFilesACrashLeftAreRemovedAtTheNextStart)
{
    QFile::remove(file("firsttim.tgl"));
    const QString bible = test::makeDatabase(file("Bible"), {test::qa("1", "q")});
    // The selection has to name Bible, since one of the leftovers lies in the folder of the
    // selected database, not beside the program.
    test::writeBytes(file("path.inf"), (file("Bible") + QStringLiteral("\r\n")).toUtf8());
    test::writeBytes(file(".path.inf.0badc0de.part"), "half");
    test::writeBytes(file("Bible") + QStringLiteral("/tempfile.Ab12Cd"), "half a database");
    ASSERT_TRUE(run());
    EXPECT_FALSE(QFile::exists(file(".path.inf.0badc0de.part")));
    EXPECT_FALSE(QFile::exists(file("Bible") + QStringLiteral("/tempfile.Ab12Cd")));
    // The clean-up may take only the work files; the database next to them must stay.
    EXPECT_TRUE(QFile::exists(bible));
}
