#include "net/SelectBBS.h"
#include "platform/Shell.h"
#include "state/ProgramFiles.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessaro;
using test::qa;

namespace {

// The test SMTP server (tests/net/smtp_server.py) on 127.0.0.1, stopped with the object.
class SmtpServer
{
public:
    // Waits up to ten seconds for the script's first output, a line with the port it listens on.
    // If nothing comes, or the line is not a number, port stays 0, which is why the tests assert
    // that it is greater than 0 before going on.
    SmtpServer(const QString& out, const QStringList& args)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(SMTP_SERVER_SCRIPT), QStringLiteral("--out"),
                                    out, QStringLiteral("--lifetime"), QStringLiteral("30")} +
                            args);
        if (m_process.waitForReadyRead(10000))
            port = m_process.readLine().trimmed().toInt();
    }
    ~SmtpServer()
    {
        // The wait lets the process end before the object is gone, so that the next server can use
        // the same output folder without an old one still writing there.
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    int port{0};

private:
    QProcess m_process;
};

// A port on which nothing listens.
int closedPort()
{
    // The zeroed address asks for port 0, which makes the kernel pick a free one, and getsockname
    // then reads the choice. As listen is not called and the socket is closed again, a connection
    // to that number is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    // The port is stored in network byte order and has to be turned before it goes into the
    // settings as text.
    return ntohs(a.sin_port);
}

// Distinctive enough that finding it in a file means the password was written there.
const QString kPassword = QStringLiteral("s3cret-Pa55word");
const QString kMaker = QStringLiteral("maker@tessaro.example.org");

class MailTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    RecordingShell shell;
    QString datafile;
    QString out;

    void SetUp() override
    {
        state.programFolder = dir.filePath(QStringLiteral("program"));
        QDir().mkpath(state.programFolder);
        const QString db = dir.filePath(QStringLiteral("data/Bible"));
        datafile = test::makeDatabase(db, {qa("1", "q1", "a1")});
        // A few MB holding every byte value, after the records.
        QByteArray bytes = test::readBytes(datafile);
        // The factor 7 is odd, so 256 steps in a row hit 256 different byte values. Adding i / 256
        // shifts each following row by one: i = 0 gives 0, i = 256 gives 1792 + 1, which is 1
        // after the mask. Lost or swapped blocks therefore show up in the comparison.
        for (int i = 0; i < 3 * 1024 * 1024; ++i)
            bytes.append(char((i * 7 + i / 256) & 0xFF));
        test::writeBytes(datafile, bytes);
        // Selects the database for the upload, in the format that writePathInf produces: the UTF-8
        // path and CR LF.
        test::writeBytes(state.programFile(QStringLiteral("path.inf")), db.toUtf8() + "\r\n");
        out = dir.filePath(QStringLiteral("received"));
    }

    void writeIni(int port, const QString& extra)
    {
        test::writeBytes(ProgramFiles(state.programFolder).settingsPath(),
                         ("[addresses]\nMakerMail=" + kMaker + "\n[mail]\nServer=127.0.0.1\n" +
                          "Port=" + QString::number(port) + "\nSender=me@example.net\n" + extra)
                             .toUtf8());
    }

    void upload()
    {
        SelectBBS window(state, dialogs, shell);
        window.upload();
    }

    // Reads one part of the first message, which the server stores as separate files in the folder
    // msg1.
    QString received(const QString& name) const
    {
        return QString::fromUtf8(test::readBytes(out + QStringLiteral("/msg1/") + name));
    }
    // The existence of the message folder is the sign of delivery, so an old output folder has to
    // be removed before out is used again.
    bool delivered() const { return QFile::exists(out + QStringLiteral("/msg1")); }

    QStringList messages() const { return dialogs.texts(); }
};

// Does any file under folder hold text?
bool anyFileHolds(const QString& folder, const QByteArray& text)
{
    // The Hidden flag matters: without it the search would pass over files and folders whose names
    // start with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

TEST_F(MailTest, TheDatabaseArrivesWholeWithTheTypedText)
{
    SmtpServer server(out,
                      {QStringLiteral("--mode"), QStringLiteral("auth"), QStringLiteral("--user"),
                       QStringLiteral("me"), QStringLiteral("--password"), kPassword});
    ASSERT_GT(server.port, 0);
    writeIni(server.port, QStringLiteral("Security=none\nUser=me\n"));
    // The dash is outside Latin-1 and the angle brackets look like a mail address, so the text
    // checks both the character encoding and that the input is sent as typed.
    const QString typed =
        QStringLiteral("Bible \u00FCber alles \u2013 Jos\u00E9 <jose@example.net>");
    // Answers are used in the order they are queued: first the information box, then the logon,
    // which appears because the settings name a user.
    dialogs.answerInput(typed);
    dialogs.answerInput(kPassword);
    upload();

    ASSERT_EQ(dialogs.titles(),
              (QStringList{QStringLiteral("Database Info:"), QStringLiteral("Mail Server Logon")}))
        << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.texts()[0],
              QStringLiteral("Please input the name of this database.  Also, if you don't mind, "
                             "please put your NAME and EMAIL address.\n\nFirewall Users: This "
                             "upload may trigger a firewall alert which can be ignored."));
    ASSERT_EQ(dialogs.logons.size(), 1);
    EXPECT_EQ(dialogs.logons[0].server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialogs.logons[0].port, server.port);
    EXPECT_EQ(dialogs.logons[0].user, QStringLiteral("me"));
    // Security=none must reach the logon box, so that it can tell the user that the link is not
    // encrypted.
    EXPECT_FALSE(dialogs.logons[0].encrypted);

    ASSERT_TRUE(delivered());
    // The envelope holds the sender from the settings on the first line and the recipient, taken
    // from MakerMail, on the second.
    EXPECT_EQ(received(QStringLiteral("envelope.txt")),
              QStringLiteral("me@example.net\n") + kMaker + QLatin1Char('\n'));
    EXPECT_EQ(received(QStringLiteral("subject.txt")), QStringLiteral("TRXv2020.1 Database"));
    // One blank is added after the typed text, which also explains the single blank that arrives
    // when the box is cancelled.
    EXPECT_EQ(received(QStringLiteral("text.txt")), typed + QLatin1Char(' '));
    EXPECT_EQ(received(QStringLiteral("attachment-name.txt")), QStringLiteral("datafile.dat"));
    EXPECT_EQ(test::readBytes(out + QStringLiteral("/msg1/attachment.bin")),
              test::readBytes(datafile));
    const QString raw = received(QStringLiteral("raw.eml"));
    EXPECT_TRUE(raw.contains(QStringLiteral("Message-ID: <")));
    EXPECT_TRUE(raw.contains(QStringLiteral("Date: ")));
    EXPECT_TRUE(raw.contains(QStringLiteral("To: ") + kMaker));
    EXPECT_TRUE(raw.contains(QStringLiteral("Content-Transfer-Encoding: quoted-printable")));
    EXPECT_TRUE(raw.contains(QStringLiteral("Content-Transfer-Encoding: base64")));

    // Covers the settings as well as all that the server stored, since both lie below dir.
    EXPECT_FALSE(anyFileHolds(dir.path(), kPassword.toUtf8()));
}

TEST_F(MailTest, ACancelledInputBoxSendsASpace)
{
    SmtpServer server(out, {QStringLiteral("--mode"), QStringLiteral("plain")});
    ASSERT_GT(server.port, 0);
    writeIni(server.port, QStringLiteral("Security=none\n"));
    // An empty optional stands for Cancel. It does not stop the upload, and without a User line no
    // logon box follows, so one title is expected.
    dialogs.answerInput(std::nullopt);
    upload();
    EXPECT_EQ(dialogs.titles(), QStringList{QStringLiteral("Database Info:")});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(received(QStringLiteral("text.txt")), QStringLiteral(" "));
}

TEST_F(MailTest, FailuresAreToldWithTheServerAndNothingIsDelivered)
{
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")}),
              0);

    const struct {
        const char* name;
        QStringList server; // empty: nothing listens
        QString ini;
        bool password;
        QString expected; // start of the message; empty: sent
        QString reason;
    } cases[] = {
        {"closed port",
         {},
         QStringLiteral("Security=none\n"),
         false,
         QStringLiteral("Logon Failure: "),
         QStringLiteral("refused the connection")},
        {"wrong password",
         {QStringLiteral("--mode"), QStringLiteral("auth"), QStringLiteral("--user"),
          QStringLiteral("me"), QStringLiteral("--password"), QStringLiteral("other")},
         QStringLiteral("Security=none\nUser=me\n"),
         true,
         QStringLiteral("Logon Failure: "),
         QStringLiteral("authentication failed")},
        {"self-signed certificate",
         {QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--cert"), cert,
          QStringLiteral("--key"), key},
         QStringLiteral("Security=starttls\n"),
         false,
         QStringLiteral("Logon Failure: "),
         QStringLiteral("(TLS)")},
        {"trusted with CaFile",
         {QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--cert"), cert,
          QStringLiteral("--key"), key},
         QStringLiteral("Security=starttls\nCaFile=") + cert + QLatin1Char('\n'),
         false,
         QString(),
         QString()},
        {"silent listener",
         {QStringLiteral("--mode"), QStringLiteral("silent")},
         QStringLiteral("Security=none\nTimeout=1\n"),
         false,
         QStringLiteral("Logon Failure: "),
         QStringLiteral("timeout")},
        {"recipient refused",
         {QStringLiteral("--mode"), QStringLiteral("reject-rcpt")},
         QStringLiteral("Security=none\n"),
         false,
         QStringLiteral("The database could not be sent: "),
         QStringLiteral("refused the recipient ") + kMaker},
        {"too large",
         {QStringLiteral("--mode"), QStringLiteral("plain"), QStringLiteral("--size-limit"),
          QStringLiteral("100000")},
         QStringLiteral("Security=none\n"),
         false,
         QStringLiteral("The database could not be sent: "),
         QStringLiteral("too large")},
        {"plain link to another machine",
         {},
         QStringLiteral("Security=none\n"),
         false,
         QStringLiteral("Logon Failure: "),
         QStringLiteral("only to a mail server on this")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out).removeRecursively();
        dialogs.clear();
        std::unique_ptr<SmtpServer> server;
        int port = closedPort();
        if (!c.server.isEmpty()) {
            server = std::make_unique<SmtpServer>(out, c.server);
            ASSERT_GT(server->port, 0);
            port = server->port;
        }
        writeIni(port, c.ini);
        if (QByteArray(c.name) == "plain link to another machine")
            test::writeBytes(ProgramFiles(state.programFolder).settingsPath(),
                             "[mail]\nServer=mail.example.net\nPort=25\nSecurity=none\n"
                             "Sender=me@example.net\n");
        dialogs.answerInput(QStringLiteral("text"));
        if (c.password)
            dialogs.answerInput(kPassword);
        upload();
        if (c.expected.isEmpty()) {
            EXPECT_EQ(dialogs.shown().size(), 1) << messages().join('|').toStdString();
            EXPECT_TRUE(delivered());
            continue;
        }
        ASSERT_EQ(dialogs.shown().size(), c.password ? 3 : 2);
        const QString message = messages().last();
        EXPECT_TRUE(message.startsWith(c.expected)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        const QString where = QByteArray(c.name) == "plain link to another machine"
                                  ? QStringLiteral("mail.example.net:25")
                                  : QStringLiteral("127.0.0.1:%1").arg(port);
        EXPECT_TRUE(message.contains(where)) << message.toStdString();
        EXPECT_EQ(dialogs.shown().last().box.title, QString()); // the program's title
        EXPECT_FALSE(delivered());
    }
}

TEST_F(MailTest, NothingConnectsWhenMailIsNotSetUpOrTheLogonIsCancelled)
{
    // No server named: which lines to add, where, and the contact sentence.
    upload();
    ASSERT_EQ(dialogs.shown().size(), 1);
    const QString text = messages()[0];
    EXPECT_TRUE(text.contains(ProgramFiles(state.programFolder).settingsPath()));
    EXPECT_TRUE(text.contains(QStringLiteral("[mail]\nServer=")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        "If you are unsuccessful sending the database here, please contact Parvane Software at "
        "databases@tessaro.example.org for alternate ways of getting your database to us. Thank "
        "You!")));

    SmtpServer server(out,
                      {QStringLiteral("--mode"), QStringLiteral("auth"), QStringLiteral("--user"),
                       QStringLiteral("me"), QStringLiteral("--password"), kPassword});
    ASSERT_GT(server.port, 0);
    writeIni(server.port, QStringLiteral("Security=none\nUser=me\n"));
    dialogs.clear();
    dialogs.answerInput(QStringLiteral("text"));
    dialogs.answerInput(std::nullopt); // Cancel at the logon
    upload();
    EXPECT_EQ(dialogs.shown().size(), 2);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/connections.log")));

    // A missing question file is told before anything is asked.
    QFile::remove(datafile);
    dialogs.clear();
    upload();
    EXPECT_EQ(dialogs.titles(), QStringList{QStringLiteral("No Selected Database")});
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/connections.log")));
}

TEST_F(MailTest, TheWindowKeepsWorkingWhileSendingAndCancelStopsQuietly)
{
    // This server accepts the link and then says nothing, so the send is still waiting when the
    // timer looks for the progress window.
    SmtpServer server(out, {QStringLiteral("--mode"), QStringLiteral("silent")});
    ASSERT_GT(server.port, 0);
    writeIni(server.port, QStringLiteral("Security=none\nTimeout=30\n"));
    dialogs.answerInput(QStringLiteral("text"));

    // Runs on the user-interface thread while the send waits on the server.
    bool cancelled = false;
    // The timer can fire just while events are processed, and upload() does not return until the
    // sending is over. A click arriving at all therefore shows that the window stays alive during
    // the wait.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            // The flag limits this to one click, as the timer keeps firing until the test ends.
            if (progress && progress->isVisible() && !cancelled) {
                cancelled = true;
                progress->findChild<QPushButton*>()->click(); // its Cancel button
            }
        }
    });
    // Has to be started before upload(), which blocks this function.
    poll.start(50);
    QElapsedTimer clock;
    clock.start();
    upload();
    EXPECT_TRUE(cancelled);
    // The limit is 10000 milliseconds: the upload has to end soon after the click instead of
    // sitting out the silent server.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(dialogs.shown().size(), 1); // the input box; nothing after a cancel
    EXPECT_FALSE(delivered());
}
