/*
 * Tests how the launcher decides what to start and then starts it. planLaunch turns an Environment
 * and a folder into a LaunchPlan, which the first plan tests compare field by field without
 * running anything. The later tests hand such plans to a Launcher and let it run small shell
 * scripts that write down their arguments, folder or environment. Those files are read back with
 * waitForFile, since a started process works at its own pace.
 */
#include "launcher/Form1.h"
#include "launcher/LaunchPlan.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace starttrx;

namespace {

// Writes an executable shell script, replacing one of the same name. A failed ASSERT here leaves
// only this helper, and the calling test goes on. The file is closed before it gets its
// permissions, so the whole body is on file when it can first be run.
void writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Polls up to 100 times at 50 ms, about five seconds, while events keep running. A file that never
// appears gives an empty array, so the caller's comparison fails instead of hanging.
QByteArray waitForFile(const QString& path)
{
    for (int i = 0; i < 100 && !QFile::exists(path); ++i)
        QTest::qWait(50);
    QTest::qWait(50); // let the writer finish its line
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(LauncherTest, ArgumentsGiveTheMessageOnePartALine)
{
    // The expected texts show that a space inside an argument also starts a new line: the two
    // spaces in "a  b" leave an empty line between a and b. No arguments give an empty message.
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("Insert logic here for: \r\na\r\nb")},
        {{QStringLiteral("a  b")}, QStringLiteral("Insert logic here for: \r\na\r\n\r\nb")},
        {{QStringLiteral("one")}, QStringLiteral("Insert logic here for: \r\none")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandLineMessage(c.arguments), c.message)
            << c.arguments.join('|').toStdString();
}

TEST(LauncherTest, ThePlanUsesPkexecOnlyForAUserWhoHasIt)
{
    const QString folder = QStringLiteral("/opt/tessaro");
    const QStringList words{QStringLiteral("ReplaceFile"), QStringLiteral("abc"),
                            QStringLiteral("123")};
    // Only the last row, a user who is not root and has pkexec, gets the elevated start. pkexec
    // does not hand on the caller's environment, so env sets DISPLAY and XAUTHORITY again in front
    // of the target and its words.
    const struct {
        bool root;
        QString pkexec;
        QString program;
        QStringList arguments;
        bool child;
    } cases[] = {
        {true, QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/opt/tessaro/TRXW1-0"), words,
         false},
        {true, QString(), QStringLiteral("/opt/tessaro/TRXW1-0"), words, false},
        {false, QString(), QStringLiteral("/opt/tessaro/TRXW1-0"), words, false},
        {false, QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/usr/bin/pkexec"),
         QStringList{QStringLiteral("/usr/bin/env"), QStringLiteral("DISPLAY=:7"),
                     QStringLiteral("XAUTHORITY=/run/user/1000/xauth"),
                     QStringLiteral("/opt/tessaro/TRXW1-0")} +
             words,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        SCOPED_TRACE(c.pkexec.toStdString());
        Environment e;
        e.root = c.root;
        e.pkexec = c.pkexec;
        e.display = QStringLiteral(":7");
        e.xauthority = QStringLiteral("/run/user/1000/xauth");
        const LaunchPlan plan = planLaunch(e, folder);
        EXPECT_EQ(plan.target, QStringLiteral("/opt/tessaro/TRXW1-0"));
        EXPECT_EQ(plan.program, c.program);
        EXPECT_EQ(plan.arguments, c.arguments);
        EXPECT_EQ(plan.keepAsChild, c.child);
        // In these rows the shield goes with the child process: both are set when pkexec is used
        // and both are clear otherwise.
        EXPECT_EQ(plan.shield, c.child);

        // The button shows an icon only for a plan with a shield, while its caption stays the
        // same.
        Form1 window(plan.shield);
        EXPECT_EQ(window.button()->text(), QStringLiteral("Click Here to Start Tessaro"));
        EXPECT_EQ(window.button()->icon().isNull(), !plan.shield);
    }

    // Without XAUTHORITY the user's own file is passed on when there is one.
    QTemporaryDir home;
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. Only its existence matters to the plan.
    QFile(home.filePath(QStringLiteral(".Xauthority"))).open(QIODevice::WriteOnly);
    // xauthority stays empty here, which is what makes the plan look in home.
    Environment e;
    e.pkexec = QStringLiteral("/usr/bin/pkexec");
    e.display = QStringLiteral(":0");
    e.home = home.path();
    EXPECT_TRUE(planLaunch(e, folder).arguments.contains(QStringLiteral("XAUTHORITY=") +
                                                         home.filePath(".Xauthority")));
}

TEST(LauncherTest, TheInstalledProgramGoesThroughItsPolkitActionByPath)
{
    const QStringList words{QStringLiteral("ReplaceFile"), QStringLiteral("abc"),
                            QStringLiteral("123")};
    const QString pkexec = QStringLiteral("/usr/bin/pkexec");
    const QStringList throughEnv{QStringLiteral("/usr/bin/env"), QStringLiteral("DISPLAY=:7"),
                                 QStringLiteral("XAUTHORITY=/run/user/1000/xauth")};
    // The folder decides between the two pkexec forms. "/usr/lib/../bin/" has to be cleaned to
    // "/usr/bin" first, or the installed program would be taken for one in another place and sent
    // through env.
    const struct {
        const char* folder;
        bool root;
        QString pkexec;
        QString program;
        QStringList arguments;
    } cases[] = {
        // pkexec starts the program itself: its action names the path and keeps the display.
        {"/usr/bin", false, pkexec, pkexec, QStringList{"/usr/bin/TRXW1-0"} + words},
        {"/usr/lib/../bin/", false, pkexec, pkexec, QStringList{"/usr/bin/TRXW1-0"} + words},
        // Root, or no pkexec: started directly, as anywhere else.
        {"/usr/bin", true, pkexec, "/usr/bin/TRXW1-0", words},
        {"/usr/bin", false, QString(), "/usr/bin/TRXW1-0", words},
        // Another prefix or a build folder has no action: through env as before.
        {"/usr/local/bin", false, pkexec, pkexec,
         throughEnv + QStringList{"/usr/local/bin/TRXW1-0"} + words},
        {"/home/me/tessaro/build", false, pkexec, pkexec,
         throughEnv + QStringList{"/home/me/tessaro/build/TRXW1-0"} + words},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        SCOPED_TRACE(c.root);
        Environment e;
        e.root = c.root;
        e.pkexec = c.pkexec;
        e.display = QStringLiteral(":7");
        e.xauthority = QStringLiteral("/run/user/1000/xauth");
        const LaunchPlan plan = planLaunch(e, QLatin1String(c.folder));
        EXPECT_EQ(plan.program, c.program);
        EXPECT_EQ(plan.arguments, c.arguments);
        // A start through pkexec is kept as a child in both of its forms; a direct start is not.
        EXPECT_EQ(plan.keepAsChild, plan.program == pkexec);
    }

    // With no XAUTHORITY, pkexec is given the user's own file to pass on.
    QTemporaryDir home;
    QFile(home.filePath(QStringLiteral(".Xauthority"))).open(QIODevice::WriteOnly);
    Environment e;
    e.pkexec = pkexec;
    e.display = QStringLiteral(":0");
    e.home = home.path();
    const LaunchPlan plan = planLaunch(e, QStringLiteral("/usr/bin"));
    EXPECT_EQ(plan.arguments, QStringList{"/usr/bin/TRXW1-0"} + words);
    // Without env in the arguments there is no place in them for XAUTHORITY, so the plan carries
    // it in its environment list instead.
    EXPECT_EQ(plan.environment,
              QStringList{QStringLiteral("XAUTHORITY=") + home.filePath(".Xauthority")});
}

TEST(LauncherTest, StartsTheProgramBesideItAndTellsWhenItIsMissing)
{
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("started.txt"));
    // Root makes the plan a direct start, so no pkexec is needed here.
    Environment root;
    root.root = true;
    // Both launchers below write to this one list, so its size at the end also shows that the
    // second start added no message.
    QStringList messages;

    // Missing: the message names the path; nothing runs.
    {
        Launcher launcher(planLaunch(root, folder.path()));
        launcher.showMessage = [&](const QString& m) { messages << m; };
        EXPECT_FALSE(launcher.launch());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(folder.filePath(QStringLiteral("TRXW1-0"))));
    }

    // Direct start, detached, with the three words, in the launcher's current folder.
    writeScript(folder.filePath(QStringLiteral("TRXW1-0")),
                "echo \"$*|$(pwd)\" > '" + record.toUtf8() + "'\n");
    // A folder apart from the program's, so the recorded path tells the working folder from the
    // folder of the script.
    QTemporaryDir cwd;
    {
        // This launcher is destroyed at the end of the block, perhaps before the script has
        // written its line. The detached process has to outlive it.
        Launcher launcher(planLaunch(root, folder.path()));
        launcher.workingFolder = cwd.path();
        launcher.showMessage = [&](const QString& m) { messages << m; };
        EXPECT_TRUE(launcher.launch());
    }
    // The words come from the plan, as none are passed in here. The canonical path is compared
    // because the temporary folder may be reached through a link.
    EXPECT_EQ(waitForFile(record).trimmed(),
              "ReplaceFile abc 123|" + QDir(cwd.path()).canonicalPath().toUtf8());
    EXPECT_EQ(messages.size(), 1);
}

TEST(LauncherTest, AnElevatedStartIsWaitedForAndADeclinedPromptEndsQuietly)
{
    // A stand-in for pkexec that records what it was asked to run and declines (126).
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("asked.txt"));
    // The target has to exist for the launch to go ahead, though the pkexec script below only
    // records its name and never runs it.
    writeScript(folder.filePath(QStringLiteral("TRXW1-0")), "exit 0\n");
    writeScript(folder.filePath(QStringLiteral("pkexec")),
                "echo \"$*\" > '" + record.toUtf8() + "'\nexit 126\n");
    Environment user;
    user.pkexec = folder.filePath(QStringLiteral("pkexec"));
    user.display = QStringLiteral(":5");
    user.xauthority = QStringLiteral("/tmp/xa");

    Launcher launcher(planLaunch(user, folder.path()));
    QStringList messages;
    launcher.showMessage = [&](const QString& m) { messages << m; };
    // The spy is connected before the launch, so the signal cannot come too early to be counted.
    QSignalSpy finished(&launcher, &Launcher::finished);
    ASSERT_TRUE(launcher.launch());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(messages.isEmpty());
    // A temporary folder is not the installed one, so the command takes the form with env. "$*"
    // joins the arguments with single spaces.
    EXPECT_EQ(waitForFile(record).trimmed(),
              "/usr/bin/env DISPLAY=:5 XAUTHORITY=/tmp/xa " +
                  folder.filePath(QStringLiteral("TRXW1-0")).toUtf8() + " ReplaceFile abc 123");

    // The environment a plan names reaches pkexec (for the installed program's allow_gui).
    const QString seen = folder.filePath(QStringLiteral("xauthority.txt"));
    // Replaces the script under the same path, so the user environment set up above still leads to
    // it.
    writeScript(folder.filePath(QStringLiteral("pkexec")),
                "echo \"$XAUTHORITY\" > '" + seen.toUtf8() + "'\nexit 126\n");
    LaunchPlan plan = planLaunch(user, folder.path());
    // The list is set by hand, because a plan for this folder puts XAUTHORITY into the arguments
    // and the script reads only its environment.
    plan.environment = QStringList{QStringLiteral("XAUTHORITY=/home/me/.Xauthority")};
    Launcher second(plan);
    second.showMessage = [&](const QString& m) { messages << m; };
    QSignalSpy secondFinished(&second, &Launcher::finished);
    ASSERT_TRUE(second.launch());
    ASSERT_TRUE(secondFinished.wait(5000));
    EXPECT_EQ(waitForFile(seen).trimmed(), "/home/me/.Xauthority");
}
