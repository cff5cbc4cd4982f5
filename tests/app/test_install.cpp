// An installed copy: what `cmake --install` lays out, and a first start from it.
#include "state/Startup.h"
#include "db/QuestionFile.h"
#include "db/TextExchange.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name{name}, m_had{qEnvironmentVariableIsSet(name)}, m_old{qgetenv(name)}
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class InstallTest : public ::testing::Test
{
protected:
    QTemporaryDir prefix;
    QTemporaryDir home;

    void SetUp() override
    {
        QProcess install;
        install.start(QStringLiteral(TESSARO_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(TESSARO_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix.path()});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    QString installed(const char* path) const { return prefix.filePath(QLatin1String(path)); }
};

} // namespace

TEST_F(InstallTest, LaysOutProgramDataDesktopEntryIconAndMetadata)
{
    for (const char* path :
         {"bin/TRXW1-0", "bin/trxdb", "share/tessaro/Trxw10.cmp", "share/tessaro/datafil.cmp",
          "share/tessaro/datafile.exp", "share/tessaro/trxw10a.rle",
          "share/tessaro/help/index.html", "share/applications/org.tessaro.Tessaro.desktop",
          "share/metainfo/org.tessaro.Tessaro.metainfo.xml",
          "share/icons/hicolor/scalable/apps/org.tessaro.Tessaro.svg",
          "share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png"})
        EXPECT_TRUE(QFileInfo(installed(path)).isFile()) << path;
    const QImage icon(installed("share/icons/hicolor/48x48/apps/org.tessaro.Tessaro.png"));
    EXPECT_EQ(icon.size(), QSize(48, 48));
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
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    ScopedEnv noHome("TESSARO_HOME", QByteArray());
    const QString bin = installed("bin");
    const QString folder = resolveProgramFolder(bin);
    EXPECT_NE(QDir(folder), QDir(bin));
    EXPECT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    for (const char* name : {"Trxw10.cmp", "datafil.cmp", "datafile.exp", "firsttim.tgl"})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name))) << name;

    // Its first start installs the sample database there, which then opens.
    AppState state;
    state.programFolder = folder;
    test::TestDialogs dialogs;
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(Startup::run(state, dialogs, nullptr, {}));
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("#1SAMPLE"));
    QuestionFile file;
    ASSERT_TRUE(file.open(state.datafilePath(), QuestionFile::Access::ReadOnly));
    EXPECT_GT(file.wholeRecords(), 40);
    EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/path.inf")));

    // A folder that holds the delivered files, as the build folder does, stays portable.
    EXPECT_EQ(resolveProgramFolder(QStringLiteral(TESSARO_BUILD_DIR)),
              QDir::cleanPath(QStringLiteral(TESSARO_BUILD_DIR)));
}

TEST_F(InstallTest, TheInstalledProgramStartsItsFirstRunInThePerUserFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("TESSARO_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(installed("bin/TRXW1-0"), {});
    ASSERT_TRUE(program.waitForStarted());
    // The first run unpacks the sample database, then asks about the further ones and waits.
    const QString sample =
        home.filePath(QStringLiteral(".local/share/Tessaro/Tessaro/#1sample/datafile.dat"));
    const bool unpacked = QTest::qWaitFor([&] { return QFileInfo::exists(sample); }, 15000);
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(checkQuestionFile(sample).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(installed("bin/#1sample")));
    EXPECT_FALSE(QFileInfo::exists(installed("bin/path.inf")));
}
