/*
 * Clicks the buttons of the internet services window, found by object name, and checks what the
 * recording shell, the test dialogs and the quit signal report afterwards. The window works on a
 * settings state and a temporary program folder that the fixture prepares, so a test steers it by
 * changing a setting or writing a file there. One test goes through the main window, where the
 * services window runs as a modal dialog and has to be driven from a timer. The rules for
 * placeholder addresses and for planning an upload are tested directly on Settings and planUpload,
 * with no window at all.
 */
#include "app/Form1.h"
#include "net/SelectBBS.h"
#include "net/UploadPlan.h"
#include "platform/Shell.h"
#include "state/Settings.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// GoogleTest builds a new fixture for each test, so files, settings and recorded calls do not
// carry over. The windows are locals of the test bodies and are gone before the members passed to
// them are destroyed.
class SelectBBSTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    // Its opened list collects the addresses handed over for opening. Setting result to false
    // plays a system where nothing can open them.
    RecordingShell shell;

    void SetUp() override
    {
        // The files that the tests write into dir, path.inf and tessaro.ini, are found because
        // this folder is the program folder.
        state.programFolder = dir.path();
        state.settings.makerSiteAddress = QStringLiteral("https://cards.tessaro.net");
        state.settings.makerMailAddress = QStringLiteral("maker@tessaro.net");
        // The line ends in CR LF, and the first test expects the path without either character.
        test::writeBytes(dir.filePath(QStringLiteral("path.inf")), "/data/bible\r\n");
    }

    void click(SelectBBS& window, const char* name)
    {
        // The object names are what the tests hold on to, so renaming a button in the window
        // breaks them here. A failed ASSERT leaves only this helper, and the calling test goes on
        // to its next check.
        auto* button = window.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
};

} // namespace

TEST_F(SelectBBSTest, LoadNamesTheDatabaseKeepingItsPathAsOnDisk)
{
    // The window is never shown in this test, so its title, path and captions must be ready when
    // the constructor returns.
    SelectBBS window(state, dialogs, shell);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Internet Services"));
    EXPECT_EQ(window.databasePath(), QStringLiteral("/data/bible"));
    // The label shows the last part of the path in capitals, BIBLE for /data/bible, while
    // databasePath() above keeps the lower case, which matters on a file system that tells the two
    // apart.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
              QStringLiteral("Upload the currently Selected Database\nwhich is: \"BIBLE\" to\n "
                             "Parvane Software LLC-Thank You!"));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("Quote"))->text(),
              QStringLiteral("Download the latest version of\nTessaro"));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("Command2"))->text(),
              QStringLiteral("Parvane Software LLC's Web Site"));

    click(window, "MoreInfo");
    // Stops the test unless exactly one dialog came up, so that index 0 exists in the next check.
    ASSERT_EQ(dialogs.titles(), QStringList{QStringLiteral("Please share your database!")});
    EXPECT_EQ(dialogs.texts()[0],
              QStringLiteral(
                  "Parvane Software does not sell databases.  However, making them available to "
                  "others for study is useful to all.  If you have an database that you don't "
                  "mind sharing, please click \"Upload Now\" to have Tessaro automatically upload "
                  "it to Parvane Software.  We will post the database on the web site.  Thank "
                  "You!\n\nThe currently selected database is BIBLE. If you would like to upload "
                  "a different database, then go back to the \"Select/Create/Download "
                  "Databases\" screen and select a different database."));

    // Without path.inf the window still opens, with no name.
    QFile::remove(dir.filePath(QStringLiteral("path.inf")));
    SelectBBS empty(state, dialogs, shell);
    EXPECT_TRUE(empty.databasePath().isEmpty());
    EXPECT_TRUE(empty.findChild<QLabel*>(QStringLiteral("Label2"))
                    ->text()
                    .contains(QStringLiteral("which is: \"\" to")));
}

TEST_F(SelectBBSTest, EachButtonOpensItsAddress)
{
    // The order of the rows matters, because the end of the test takes the address of EmailFriend
    // from cases[3]. Addresses are compared in encoded form: a space must arrive as %20 and a line
    // break as %0D%0A, or the mail program would get a broken body.
    const struct {
        const char* button;
        QByteArray address;
    } cases[] = {
        {"Command1", "https://cards.tessaro.net/download.htm"},
        {"Command2", "https://cards.tessaro.net"},
        {"EmailDS", "mailto:maker@tessaro.net"},
        {"EmailFriend",
         "mailto:?subject=Tessaro&body=I%20have%20come%20across%20a%20great%20program%20called%"
         "20Tessaro%20to%20memorize%20Bible%20verses!%0D%0A%0ACheck%20it%20out%20at%20https://"
         "cards.tessaro.net."},
    };
    SelectBBS window(state, dialogs, shell);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Emptied before each click, so a size of 1 means that this button opened exactly one
        // address.
        shell.opened.clear();
        click(window, c.button);
        ASSERT_EQ(shell.opened.size(), 1);
        EXPECT_EQ(shell.opened[0].toEncoded(), c.address);
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // Nothing could open it: the address is shown so it can be copied.
    shell.result = false;
    click(window, "EmailFriend");
    // The list was still empty after the loop, so this one dialog comes from the click just made.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QString::fromLatin1(cases[3].address)));
}

TEST_F(SelectBBSTest, WithThePlaceholderAddressesTheButtonsSayHowToSetUpASite)
{
    // Replaces the addresses from SetUp with the defaults, which count as placeholders. The
    // settings file named next does not exist yet, so nothing overrides them.
    state.settings = Settings::defaults();
    const QString ini = dir.filePath(QStringLiteral("tessaro.ini"));
    const QString siteText =
        QStringLiteral("No download site is set up for Tessaro, so there is no page to open.\n\n"
                       "To set one, write the site's address in the settings file\n\n") +
        ini +
        QStringLiteral("\n\nwith lines like these:\n\n[addresses]\nMakerSite=https://"
                       "your.site.address\n\nThe databases are then downloaded from its page "
                       "download.htm.");
    const QString mailText =
        QStringLiteral("No mail address is set up for the makers of Tessaro.\n\nTo set one, write "
                       "it in the settings file\n\n") +
        ini +
        QStringLiteral("\n\nwith lines like these:\n\n[addresses]\nMakerMail=someone@"
                       "your.site.address");
    SelectBBS window(state, dialogs, shell);
    window.show();
    bool quit = false;
    QObject::connect(&window, &SelectBBS::quitRequested, [&] { quit = true; });
    // EmailFriend belongs to the site group although it writes a mail: its message has no
    // recipient but does contain the site's address. Just EmailDS needs the makers' mail address.
    const struct {
        const char* button;
        bool mail;
    } cases[] = {{"Command1", false},
                 {"Command2", false},
                 {"EmailFriend", false},
                 {"Quote", false},
                 {"EmailDS", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        dialogs.clear();
        click(window, c.button);
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Internet Services"));
        EXPECT_EQ(dialogs.texts()[0], c.mail ? mailText : siteText);
    }
    // Checked after all five clicks. Quote is the one that matters for the next two lines, since
    // with a usable site it would hide the window and ask to quit.
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_FALSE(quit);
    EXPECT_TRUE(window.isVisible());

    // A site set in the settings file is used at once.
    test::writeBytes(ini, "[addresses]\nMakerSite=https://bible-cards.org\n");
    // The window was built before the file existed, so this click passes only if the settings file
    // is read again at the time of the click.
    dialogs.clear();
    click(window, "Command1");
    EXPECT_TRUE(dialogs.shown().isEmpty());
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0].toEncoded(), QByteArray("https://bible-cards.org/download.htm"));
}

TEST(SettingsTest, AddressesOnReservedExampleDomainsArePlaceholders)
{
    // The reserved name must match as whole parts of the host, in either case. A plain search for
    // example.org would also hit notexample.org and example.organic.net, which are ordinary
    // domains. An empty address counts as a placeholder too.
    const struct {
        const char* address;
        bool placeholder;
    } cases[] = {
        {"https://tessaro.example.org", true},
        {"databases@tessaro.example.org", true},
        {"https://EXAMPLE.com/x", true},
        {"https://cards.invalid", true},
        {"me@site.test", true},
        {"", true},
        {"https://bible-cards.org", false},
        {"maker@bible-cards.org", false},
        {"https://notexample.org", false},
        {"https://example.organic.net", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Settings::isPlaceholderAddress(QLatin1String(c.address)), c.placeholder)
            << c.address;
    // The test of the setup messages relies on this, as it starts from the defaults.
    EXPECT_TRUE(Settings::defaults().makerSiteIsPlaceholder());
    EXPECT_TRUE(Settings::defaults().makerMailIsPlaceholder());
}

TEST_F(SelectBBSTest, LatestVersionTellsOpensTheUpgradePageAndEndsTheProgram)
{
    SelectBBS window(state, dialogs, shell);
    // Shown first, because isVisible() is false for a window never shown and the last check would
    // then prove nothing.
    window.show();
    bool quit = false;
    QObject::connect(&window, &SelectBBS::quitRequested, [&] { quit = true; });
    click(window, "Quote");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.title, QString()); // the program's title
    EXPECT_EQ(dialogs.texts()[0],
              QStringLiteral("You currently have Tessaro v2020.1. After updating, Tessaro will "
                             "need to be restarted.\n\nClick on \"OK\" to continue."));
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0].toEncoded(), QByteArray("https://cards.tessaro.net/trxwupgr.htm"));
    // The window only announces the wish to quit. Passing it on is the main window's part, covered
    // by the next test.
    EXPECT_TRUE(quit);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(SelectBBSTest, TheMainWindowHidesWhileTheWindowIsOpenAndQuitsThroughIt)
{
    state.quickTutorHelp = false;
    Form1 form(state, dialogs, shell);
    form.tutorOption()->setChecked(false);
    form.show();

    // Both ways into the window must behave alike. The menu entry is taken by position, the third
    // action of Help, so an entry inserted above it shifts this test to another action.
    for (const char* route : {"Command3", "Help"}) {
        SCOPED_TRACE(route);
        bool seen = false;
        // Queued before the click, because the click does not return until the modal window
        // closes. The timer fires once that window's own event loop is running, when it can be
        // found as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<SelectBBS*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            EXPECT_FALSE(form.isVisible());
            seen = true;
            window->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
        });
        if (QByteArray(route) == "Command3")
            form.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        else
            form.findChild<QMenu*>(QStringLiteral("Help"))->actions().at(2)->trigger();
        // A failed ASSERT inside the lambda leaves just the lambda, and a timer might not fire at
        // all, so the flag proves that the checks in it were reached.
        EXPECT_TRUE(seen);
        EXPECT_TRUE(form.isVisible());
    }

    bool quitRequested = false;
    // Connected after the loop, so the flag covers just the last pass, where Quote is clicked
    // instead of Command4. The main window must then repeat the request as its own signal and stay
    // hidden.
    QObject::connect(&form, &Form1::quitRequested, [&] { quitRequested = true; });
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<SelectBBS*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        window->findChild<QPushButton*>(QStringLiteral("Quote"))->click();
    });
    form.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    EXPECT_TRUE(quitRequested);
    EXPECT_FALSE(form.isVisible());
}

// What "Upload Now" makes of the settings, before any window or connection.
TEST(UploadPlanTest, RefusesWhatIsMissingAndOtherwiseAddressesTheMessage)
{
    // One Settings object goes through the whole test. Each step mends what the step before was
    // refused for and meets the next refusal, from NoServer over BadSecurity and NoSender to None.
    const QString ini = QStringLiteral("/home/me/Tessaro/tessaro.ini");
    Settings s = Settings::defaults();
    s.makerMailAddress = QStringLiteral("databases@tessaro.example.org");

    s.mailServer.clear();
    UploadPlan plan = planUpload(s, ini, QStringLiteral("/db/datafile.dat"));
    EXPECT_EQ(plan.refusal, UploadPlan::Refusal::NoServer);
    // A server not yet named is no warning, whereas the wrong security word and the empty sender
    // below are.
    EXPECT_FALSE(plan.warning);
    EXPECT_TRUE(plan.text.startsWith(
        QStringLiteral("No mail server is set up for sending the database.\n\nTo send it from "
                       "Tessaro, name your mail server in the file\n/home/me/Tessaro/tessaro.ini"
                       "\nwith lines like these:")));
    EXPECT_TRUE(plan.text.endsWith(
        QStringLiteral("please contact Parvane Software at databases@tessaro.example.org for "
                       "alternate ways of getting your database to us. Thank You!")));

    s.mailServer = QStringLiteral("smtp.example.org");
    // Not one of the three accepted words, even though a server is now set.
    s.mailSecurity = QStringLiteral("ssl");
    plan = planUpload(s, ini, QStringLiteral("/db/datafile.dat"));
    EXPECT_EQ(plan.refusal, UploadPlan::Refusal::BadSecurity);
    EXPECT_TRUE(plan.warning);
    EXPECT_EQ(plan.text, QStringLiteral("The line Security= in the [mail] section of\n"
                                        "/home/me/Tessaro/tessaro.ini\nmust be starttls, tls or "
                                        "none."));

    s.mailSecurity = QStringLiteral("tls");
    s.mailSender.clear();
    plan = planUpload(s, ini, QStringLiteral("/db/datafile.dat"));
    EXPECT_EQ(plan.refusal, UploadPlan::Refusal::NoSender);
    EXPECT_TRUE(plan.warning);

    s.mailSender = QStringLiteral("me@example.org");
    s.mailPort = 465;
    plan = planUpload(s, ini, QStringLiteral("/db/datafile.dat"));
    EXPECT_EQ(plan.refusal, UploadPlan::Refusal::None);
    // Host, port and sender are carried over from the settings as they stand, and the attachment
    // name is the last part of the database path.
    EXPECT_EQ(plan.server.host, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(plan.server.port, 465);
    EXPECT_EQ(plan.message.to, QStringLiteral("databases@tessaro.example.org"));
    EXPECT_EQ(plan.message.from, QStringLiteral("me@example.org"));
    EXPECT_EQ(plan.message.subject, QStringLiteral("TRXv2020.1 Database"));
    EXPECT_EQ(plan.message.attachmentPath, QStringLiteral("/db/datafile.dat"));
    EXPECT_EQ(plan.message.attachmentName, QStringLiteral("datafile.dat"));
}
