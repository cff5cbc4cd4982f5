/*
 * Runs the internet services window, whose buttons open web pages and mail links or mail the
 * selected database to the maker. The constructor looks up the selected database and build() lays
 * out and connects the buttons. The link buttons first pass siteIsSetUp() or mailIsSetUp(), which
 * read the settings file again, and then hand the address to openAddress(). upload() goes through
 * plan, prompt, check, password and transfer in that order, and sets m_sending during the transfer
 * so that the window cannot be closed under it.
 */
#include "net/SelectBBS.h"

#include "net/UploadPlan.h"

#include "base/FileNameCase.h"
#include "base/Version.h"
#include "net/InternetAddresses.h"
#include "net/MailTransport.h"
#include "platform/BusyCursor.h"
#include "platform/CaptionButton.h"
#include "platform/Dialogs.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Placement.h"
#include "platform/Shell.h"
#include "state/Messages.h"
#include "state/ProgramFiles.h"
#include "state/Settings.h"
#include "state/Startup.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>

namespace tessaro {

namespace {

const QString kUploadPrompt = QStringLiteral(
    "Please input the name of this database.  Also, if you don't mind, please put your NAME and "
    "EMAIL address.\n\nFirewall Users: This upload may trigger a firewall alert which can be "
    "ignored.");

} // namespace

SelectBBS::SelectBBS(AppState& state, Dialogs& dialogs, Shell& shell, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_state{state}, m_dialogs{dialogs}, m_shell{shell}
{
    setObjectName(QStringLiteral("SelectBBS"));
    setWindowTitle(QStringLiteral("Internet Services"));
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    setModal(true);
    setFont(designFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    // Sizes are in twips. The left column runs from 120 to 4560 and the right one from 4800 to
    // 9240, inside the width of 9435; the group box and the close button both end at 4320, inside
    // the height of 4485.
    setFixedSize(twipsToPixels(9435), twipsToPixels(4485));

    // The path stays as it is on disk: the attachment is read from it.
    m_databasePath = ProgramFiles(m_state.programFolder).selectedDatabase();
    // With no database selected the name stays empty, and the label made in build() shows a pair
    // of empty quotes.
    m_databaseName = m_databasePath.isEmpty() ? QString() : databaseNameFromPath(m_databasePath);
    build();
}

void SelectBBS::build()
{
    auto* download = makeButton(
        this, "Command1",
        QStringLiteral("Automatically Retrieve Databases from Parvane Software LLC's Web Site"),
        twipsRect(120, 120, 4440, 735));
    auto* home = makeButton(this, "Command2", QStringLiteral("Parvane Software LLC's Web Site"),
                            twipsRect(120, 960, 4440, 615));

    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("FrameInfo"));
    frame->setGeometry(twipsRect(120, 1680, 4440, 2640));
    m_label2 = new QLabel(frame);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setAlignment(Qt::AlignCenter);
    m_label2->setWordWrap(true);
    m_label2->setGeometry(twipsRect(60, 120, 4320, 1560));
    m_label2->setText(QStringLiteral("Upload the currently Selected Database\nwhich is: \"") +
                      m_databaseName + QStringLiteral("\" to\n Parvane Software LLC-Thank You!"));
    auto* more = makeButton(frame, "MoreInfo", QStringLiteral("More Information"),
                            twipsRect(120, 1800, 2040, 615));
    auto* upload = makeButton(frame, "FileUpld", QStringLiteral("Upload Now"),
                              twipsRect(2280, 1800, 2040, 615));

    auto* friendMail =
        makeButton(this, "EmailFriend", QStringLiteral("Email a Friend about Tessaro"),
                   twipsRect(4800, 120, 4440, 615));
    auto* makerMail = makeButton(this, "EmailDS", QStringLiteral("Email Parvane Software LLC"),
                                 twipsRect(4800, 840, 4440, 615));
    auto* quote =
        makeButton(this, "Quote", QStringLiteral("Download the latest version of\nTessaro"),
                   twipsRect(4800, 1560, 4440, 735));
    auto* close = makeButton(this, "Command4", QStringLiteral("Close Window"),
                             twipsRect(4800, 3705, 4440, 615));

    // A reference to the settings inside m_state, not a copy. rereadSettings() assigns to that
    // same object, so the address each handler reads after its set-up test is the fresh one. The
    // state must outlive this window.
    const Settings& s = m_state.settings;
    connect(download, &QPushButton::clicked, this, [this, &s] {
        if (siteIsSetUp())
            openAddress(addresses::downloadPage(s.makerSiteAddress));
    });
    connect(home, &QPushButton::clicked, this, [this, &s] {
        if (siteIsSetUp())
            openAddress(addresses::homePage(s.makerSiteAddress));
    });
    connect(friendMail, &QPushButton::clicked, this, [this, &s] {
        if (siteIsSetUp())
            openAddress(addresses::mailToFriend(s.makerSiteAddress));
    });
    connect(makerMail, &QPushButton::clicked, this, [this, &s] {
        if (mailIsSetUp())
            openAddress(addresses::mailToMaker(s.makerMailAddress));
    });
    connect(quote, &QPushButton::clicked, this, &SelectBBS::latestVersion);
    connect(more, &QPushButton::clicked, this, &SelectBBS::moreInformation);
    connect(upload, &QPushButton::clicked, this, &SelectBBS::upload);
    // Connected to reject(), so the button obeys m_sending as the Escape key does.
    connect(close, &QPushButton::clicked, this, &SelectBBS::reject);
    // The buttons carry a smaller caption than the labels, and none is a default button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // Has to run after all the buttons are made; findChildren() also reaches the two inside
        // the group box.
        b->setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
        // one of them.
        b->setAutoDefault(false);
    }
}

void SelectBBS::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeOnScreen(this);
}

// Handles the title bar's close button. An ignored event leaves the window open, which is needed
// while upload() is still running on this object.
void SelectBBS::closeEvent(QCloseEvent* e)
{
    if (m_sending)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

// The Escape key and the Close Window button arrive here without a close event, so the same guard
// is needed a second time.
void SelectBBS::reject()
{
    if (!m_sending)
        QDialog::reject();
}

void SelectBBS::openAddress(const QString& address)
{
    // Declared outside the inner block, whose end destroys the busy cursor object before a warning
    // can come up. The message repeats the address as given, not as QUrl may have tidied it.
    bool opened = false;
    {
        BusyCursor busy;
        opened = m_shell.open(QUrl(address, QUrl::TolerantMode));
    }
    // Nothing could be started to open it: say so, with the address to copy.
    if (!opened)
        m_dialogs.warning(QStringLiteral("Internet Services"),
                          QStringLiteral("No program could be started to open this address:\n\n") +
                              address +
                              QStringLiteral("\n\nYou may copy it from this message and open it "
                                             "yourself."));
}

void SelectBBS::rereadSettings()
{
    // Read again, so an address set up while the program runs is used at once.
    const ProgramFiles files(m_state.programFolder);
    // If there is no settings file, the settings already in memory are kept and not replaced.
    if (QFileInfo(files.settingsPath()).isFile())
        m_state.settings = files.settings();
}

// A false return means the user has already been told what to do, so callers just stop. The notice
// names the settings file by its full path, since that is where the address has to be written.
bool SelectBBS::siteIsSetUp()
{
    rereadSettings();
    if (!m_state.settings.makerSiteIsPlaceholder())
        return true;
    m_dialogs.notice(
        QStringLiteral("Internet Services"),
        QStringLiteral("No download site is set up for Tessaro, so there is no page to open.\n\n"
                       "To set one, write the site's address in the settings file\n\n") +
            ProgramFiles(m_state.programFolder).settingsPath() +
            QStringLiteral("\n\nwith lines like these:\n\n[addresses]\nMakerSite=https://"
                           "your.site.address\n\nThe databases are then downloaded from its page "
                           "download.htm."));
    return false;
}

// The counterpart of siteIsSetUp() for the mail address. The two are tested apart, so the mail
// link works with no site set up, and the page links with no mail address.
bool SelectBBS::mailIsSetUp()
{
    rereadSettings();
    if (!m_state.settings.makerMailIsPlaceholder())
        return true;
    m_dialogs.notice(
        QStringLiteral("Internet Services"),
        QStringLiteral("No mail address is set up for the makers of Tessaro.\n\nTo set one, "
                       "write it in the settings file\n\n") +
            ProgramFiles(m_state.programFolder).settingsPath() +
            QStringLiteral("\n\nwith lines like these:\n\n[addresses]\nMakerMail=someone@"
                           "your.site.address"));
    return false;
}

void SelectBBS::moreInformation()
{
    m_dialogs.notice(
        QStringLiteral("Please share your database!"),
        QStringLiteral("Parvane Software does not sell databases.  However, making them available "
                       "to others for study is useful to all.  If you have an database that you "
                       "don't mind sharing, please click \"Upload Now\" to have Tessaro "
                       "automatically upload it to Parvane Software.  We will post the database "
                       "on the web site.  Thank You!\n\nThe currently selected database is ") +
            m_databaseName +
            QStringLiteral(". If you would like to upload a different database, then go back to "
                           "the \"Select/Create/Download Databases\" screen and select a different "
                           "database."));
}

// The order counts: the notice comes before the page opens, and the window is closed before
// quitRequested() tells the main window to quit.
void SelectBBS::latestVersion()
{
    // With no site to update from, the program goes on running.
    if (!siteIsSetUp())
        return;
    m_dialogs.notice(QString(),
                     QStringLiteral("You currently have Tessaro ") + kVersion +
                         QStringLiteral(". After updating, Tessaro will need to be restarted.\n\n"
                                        "Click on \"OK\" to continue."));
    // siteIsSetUp() has just read the settings again, so this is the address now in the file.
    openAddress(addresses::upgradePage(m_state.settings.makerSiteAddress));
    done(QDialog::Rejected);
    emit quitRequested();
}

void SelectBBS::upload()
{
    // Keeps a second upload from starting while one is under way.
    if (m_sending)
        return;
    // The file that is tested here and attached is the one questionFilePath() derives from the
    // selected path, not the selected path itself. An empty selection is tested separately and
    // gets the same warning.
    const QString datafile = questionFilePath(m_databasePath);
    if (m_databasePath.isEmpty() || !QFileInfo(datafile).isFile()) {
        m_dialogs.warning(messages::kNoDatabaseTitle, messages::kNoDatabaseText);
        return;
    }

    // Read again, so a server set up while the program runs is used.
    const ProgramFiles files(m_state.programFolder);
    // The settings read here go straight into the plan; m_state.settings is left as it was.
    UploadPlan plan = planUpload(files.settings(), files.settingsPath(), datafile);
    // The plan brings its own title and text, and its warning flag chooses between the two kinds
    // of message box.
    if (plan.refusal != UploadPlan::Refusal::None) {
        if (plan.warning)
            m_dialogs.warning(plan.title, plan.text);
        else
            m_dialogs.notice(plan.title, plan.text);
        return;
    }
    // Both are references into plan, which therefore has to last until the transfer is over.
    const MailTransport::Server& server = plan.server;
    MailTransport::Message& message = plan.message;
    // No answer from the prompt counts as an empty one and the upload goes on, unlike at the
    // password question below.
    const QString text =
        m_dialogs.input(QStringLiteral("Database Info:"), kUploadPrompt).value_or(QString());
    // The added blank means the body has at least one character: "Ann" is sent as "Ann ", and an
    // empty answer as a single space.
    message.text = text + QLatin1Char(' ');

    // What can be refused without a connection is refused before a password is asked.
    MailTransport transport(server);
    // send() runs the same check again, so this call is there for its timing.
    const QString refusal = transport.check(message);
    if (!refusal.isEmpty()) {
        m_dialogs.notice(QString(), QStringLiteral("Logon Failure: ") + refusal);
        return;
    }

    QString password;
    // Without a user name no password is asked for; it stays empty, and send() then sets no login.
    if (!server.user.isEmpty()) {
        const std::optional<QString> answer =
            m_dialogs.logon({server.host, server.effectivePort(), server.user, server.encrypted()});
        // No answer here calls the upload off, before anything has been sent.
        if (!answer)
            return;
        password = *answer;
    }

    MailTransport::Result result;
    {
        // Set before the progress object exists and cleared after runWith() has returned, so a
        // close request in between is refused. An early return added inside this block would leave
        // the window impossible to close.
        m_sending = true;
        LongWork work(this, QStringLiteral("Sending the database to %1 ...").arg(server.host));
        // The lambda holds message and password by reference. They are locals of this function, so
        // the work has to be finished before upload() goes on, as the use of result below also
        // requires.
        result = runWith(
            &work, [&](ProgressSink* sink) { return transport.send(message, password, sink); });
        m_sending = false;
    }
    // Placed ahead of the return below, so the local password is overwritten after a success or a
    // cancel too.
    password.fill(QLatin1Char('\0'));

    // Success and a cancel by the user both end without a message.
    if (result.end != WorkResult::End::Failed)
        return;
    // signedOn tells how far the session got. A server that is not found gives "Logon Failure: ",
    // while a recipient refused after MAIL was sent gives "The database could not be sent: ".
    m_dialogs.notice(QString(),
                     (result.signedOn ? QStringLiteral("The database could not be sent: ")
                                      : QStringLiteral("Logon Failure: ")) +
                         result.reason);
}

} // namespace tessaro
