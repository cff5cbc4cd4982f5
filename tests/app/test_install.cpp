// An installed copy: what `cmake --install` lays out, and a first start from it.
#include "db/QuestionFile.h"
#include "db/TextExchange.h"
#include "platform/Paths.h"
#include "state/Startup.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // The member initialisers run before the body, so the old value is read before qputenv
    // replaces it. Whether the variable existed is kept apart from its value, because qgetenv
    // returns an empty array both for an unset variable and for one set to nothing.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name{name}, m_had{qEnvironmentVariableIsSet(name)}, m_old{qgetenv(name)}
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was absent before is removed again, not left behind empty, so a later
        // test sees the environment it would have had.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Starts the installed TRXW1-0 for a user whose home is home; true once its first start has
// unpacked a sound sample database into the per-user folder, and nothing beside the program.
void expectFirstStartUnpacksTheSample(const QString& prefix, const QString& home)
{
    // The changes go into a copy handed to the child process, so the environment of the test
    // process itself is not altered.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // With XDG_DATA_HOME gone, Qt's data folder falls back to .local/share under HOME, which the
    // sample path below relies on. A value inherited from the session would send the files to the
    // real user's folder.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("TESSARO_HOME"));
    // The offscreen platform lets the window open on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(prefix + QStringLiteral("/bin/TRXW1-0"), {});
    ASSERT_TRUE(program.waitForStarted());
    // The first run unpacks the sample database, then asks about the further ones and waits.
    const QString sample =
        home + QStringLiteral("/.local/share/Tessaro/Tessaro/#1sample/datafile.dat");
    // The result is kept instead of asserted at once: an ASSERT would return here and skip the
    // orderly kill and wait below.
    const bool unpacked = QTest::qWaitFor([&] { return QFileInfo::exists(sample); }, 15000);
    // Nobody answers the question the program is waiting at, so it would not end by itself.
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(checkQuestionFile(sample).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/#1sample")));
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/path.inf")));
}

// Runs a real install into a new temporary prefix before each test, so no test sees files that
// another one left in the installed tree. The home folder is a second temporary directory, which
// keeps per-user files apart from the installed ones.
class InstallTest : public ::testing::Test
{
protected:
    QTemporaryDir prefix;
    QTemporaryDir home;

    void SetUp() override
    {
        QProcess install;
        // The --prefix option overrides the prefix the build was configured with, so nothing
        // reaches the system folders.
        install.start(QStringLiteral(TESSARO_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(TESSARO_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix.path()});
        // A false result means that cmake did not start or ran past 60 seconds; the exit code
        // below has a meaning only after this has passed.
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    QString installed(const char* path) const { return prefix.filePath(QLatin1String(path)); }
};

} // namespace

TEST_F(InstallTest, LaysOutProgramDataDesktopEntryIconAndMetadata)
{
    // isFile also rejects a folder that happens to carry the expected name.
    for (const char* path :
         {"bin/TRXW1-0", "bin/trxdb", "share/tessaro/Trxw10.cmp", "share/tessaro/datafil.cmp",
          "share/tessaro/datafile.exp", "share/tessaro/trxw10a.rle",
          "share/tessaro/help/index.html", "share/applications/org.tessaro.Tessaro.desktop",
          "share/metainfo/org.tessaro.Tessaro.metainfo.xml",
          "share/icons/hicolor/scalable/apps/org.tessaro.Tessaro.svg",
          "share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png"})
        EXPECT_TRUE(QFileInfo(installed(path)).isFile()) << path;
    // QImage reports a size of 0 by 0 for a file it can't load, so the size check also proves that
    // the icon decodes.
    const QImage icon(installed("share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png"));
    EXPECT_EQ(icon.size(), QSize(48, 48));
    // The line breaks on both sides pin the whole line: a longer icon name or a path in front of
    // it would not match.
    EXPECT_TRUE(test::readBytes(installed("share/applications/org.tessaro.Tessaro.desktop"))
                    .contains("\nIcon=org.tessaro.Tessaro\n"));

    const struct {
        const char* tool;
        QStringList args;
    } validators[] = {
        {"desktop-file-validate", {installed("share/applications/org.tessaro.Tessaro.desktop")}},
        {"appstreamcli",
         {"validate", "--no-net", installed("share/metainfo/org.tessaro.Tessaro.metainfo.xml")}},
    };
    for (const auto& v : validators) {
        const QString tool = QStandardPaths::findExecutable(QLatin1String(v.tool));
        // A tool that this machine lacks is reported and passed over, so the test does not depend
        // on it being installed.
        if (tool.isEmpty()) {
            std::printf("%s is not installed: not validated\n", v.tool);
            continue;
        }
        QProcess p;
        p.start(tool, v.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << v.tool;
        EXPECT_EQ(p.exitCode(), 0) << v.tool << ": " << p.readAllStandardOutput().toStdString()
                                   << p.readAllStandardError().toStdString();
    }
}

TEST_F(InstallTest, AWritableBinWithoutDeliveredFilesUsesTheSeededPerUserFolder)
{
    // HOME has to be changed before the folder is resolved, since the per-user folder is expected
    // beneath it.
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    ScopedEnv noHome("TESSARO_HOME", QByteArray());
    const QString bin = installed("bin");
    const QString folder = resolveProgramFolder(bin);
    EXPECT_NE(QDir(folder), QDir(bin));
    EXPECT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    // These files are checked before any start has run, so resolving the folder must itself have
    // put them there, including the marker that makes the next start a first run.
    for (const char* name : {"Trxw10.cmp", "datafil.cmp", "datafile.exp", "firsttim.tgl"})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name))) << name;

    // Its first start installs the sample database there, which then opens.
    AppState state;
    state.programFolder = folder;
    test::TestDialogs dialogs;
    // The answer is queued beforehand because the question is asked and answered inside
    // Startup::run.
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(Startup::run(state, dialogs, nullptr, {}));
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("#1SAMPLE"));
    QuestionFile file;
    ASSERT_TRUE(file.open(state.datafilePath(), QuestionFile::Access::ReadOnly));
    // The first 40 records hold the topic names, so a count above 40 means that at least one
    // question follows them.
    EXPECT_GT(file.wholeRecords(), 40);
    EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/path.inf")));
    // The packages were copies: unpacked, they are gone; the delivered ones stay.
    for (const char* name : {"Trxw10.cmp", "datafil.cmp"}) {
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name))) << name;
        EXPECT_TRUE(QFileInfo::exists(installed("share/tessaro/") + QLatin1String(name))) << name;
    }

    // A folder that holds the delivered files, as the build folder does, stays portable.
    EXPECT_EQ(resolveProgramFolder(QStringLiteral(TESSARO_BUILD_DIR)),
              QDir::cleanPath(QStringLiteral(TESSARO_BUILD_DIR)));
}

TEST_F(InstallTest, TheInstalledProgramStartsItsFirstRunInThePerUserFolder)
{
    expectFirstStartUnpacksTheSample(prefix.path(), home.path());
}

// This test does without the fixture, whose install would come from the real build folder instead
// of from the used copy.
TEST(InstallAfterARun, ABuildFolderWhoseProgramHasRunItsFirstStartStillInstallsWhole)
{
    // The build folder's install script and every file it names, in a copy of the build
    // folder, so the first start below changes only the copy.
    const QString build = QDir::cleanPath(QStringLiteral(TESSARO_BUILD_DIR));
    QTemporaryDir copy;
    QTemporaryDir prefix;
    QTemporaryDir home;
    QString script =
        QString::fromUtf8(test::readBytes(build + QStringLiteral("/cmake_install.cmake")));
    ASSERT_FALSE(script.isEmpty());
    // The build path is escaped because characters such as a dot have a meaning in a pattern. The
    // rest accepts no dollar sign, so quoted paths with a CMake variable in them are left out.
    const QRegularExpression named(QStringLiteral("\"(") + QRegularExpression::escape(build) +
                                   QStringLiteral("/[^\"$]+)\""));
    for (const QRegularExpressionMatch& m : named.globalMatch(script)) {
        const QString from = m.captured(1);
        // The script may also name folders, or files that do not exist; only regular files are
        // copied.
        if (!QFileInfo(from).isFile())
            continue;
        // The part cut off keeps its leading slash: with build "/b", the file "/b/help/index.html"
        // becomes "/help/index.html" below the copy.
        const QString to = copy.path() + from.mid(build.size());
        QDir().mkpath(QFileInfo(to).path());
        // QFile::copy refuses to overwrite, and the script can name the same file more than once.
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
    // The start below needs these in the top folder, whether or not the script names them there.
    // The result is ignored because the copy is refused where the loop has already placed the
    // file.
    for (const char* name : {"Trxw10.cmp", "datafil.cmp", "datafile.exp", "trxw10a.rle"})
        QFile::copy(build + QLatin1Char('/') + QLatin1String(name),
                    copy.filePath(QLatin1String(name)));
    // This comes after the copying, since the pattern above searches for the original build path.
    // From here on the script reads from the copy.
    script.replace(build, copy.path());
    test::writeBytes(copy.filePath(QStringLiteral("cmake_install.cmake")), script.toUtf8());

    // Its program's first start, answered Yes: the packages are unpacked and deleted.
    test::writeBytes(copy.filePath(QStringLiteral("firsttim.tgl")), {});
    AppState state;
    state.programFolder = copy.path();
    test::TestDialogs dialogs;
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(Startup::run(state, dialogs, nullptr, {}));
    // These two checks prove the premise: the start really used up the package in the top folder.
    // Without that, the install below would show nothing new.
    ASSERT_FALSE(QFileInfo::exists(copy.filePath(QStringLiteral("datafil.cmp"))));
    ASSERT_TRUE(QFileInfo::exists(copy.filePath(QStringLiteral("Psalms/datafile.dat"))));

    QProcess install;
    // CMake needs the -D settings before -P to apply them to the script. CMAKE_INSTALL_LOCAL_ONLY
    // keeps it from including the install scripts of subfolders, which were not copied.
    install.start(QStringLiteral(TESSARO_CMAKE),
                  {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix.path(),
                   QStringLiteral("-DCMAKE_INSTALL_LOCAL_ONLY=ON"), QStringLiteral("-P"),
                   copy.filePath(QStringLiteral("cmake_install.cmake"))});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    for (const char* path :
         {"share/tessaro/datafil.cmp", "share/tessaro/Trxw10.cmp", "share/tessaro/help/index.html",
          "share/applications/org.tessaro.Tessaro.desktop",
          "share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png"})
        EXPECT_TRUE(QFileInfo(prefix.filePath(QLatin1String(path))).isFile()) << path;

    // Finding the packages in place is not enough; a start from this install must also unpack a
    // sound database from them.
    expectFirstStartUnpacksTheSample(prefix.path(), home.path());
}
