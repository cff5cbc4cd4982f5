#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace tessaro {

// Sends one message with one attached file over SMTP (through libcurl). No widgets: the caller
// runs send() off the user-interface thread and asks for the password before.
class MailTransport
{
public:
    enum class Security { StartTls, Tls, None };

    struct Server {
        QString host;
        int port{0}; // 0: 587 for STARTTLS, 465 for TLS, 25 for a plain link
        Security security{Security::StartTls};
        QString user; // empty: no login
        QString caFile;
        int timeoutSeconds{30};

        int effectivePort() const;
        bool encrypted() const { return security != Security::None; }
    };

    struct Message {
        QString to;
        QString from;
        QString subject;
        QString text; // sent as UTF-8, quoted-printable
        QString attachmentPath;
        QString attachmentName;
    };

    struct Result {
        bool sent{false};
        bool signedOn{false}; // the server accepted the login (or, without one, the session)
        bool cancelled{false};
        QString reason; // why it failed, naming the server and port
    };

    explicit MailTransport(Server server); // on the user-interface thread: sets up libcurl once

    // Parses "starttls", "tls" or "none" (any case); false for anything else.
    static bool parseSecurity(const QString& text, Security& security);
    // Is host this machine? A plain link is allowed only there.
    static bool isLocalHost(const QString& host);

    // Bytes of the message body handed to the server so far, and the total (for progress).
    std::function<void(qint64 sent, qint64 total)> onProgress;
    // Set from any thread: the transfer stops at its next progress report.
    std::atomic<bool> cancel{false};

    // Why the message cannot be sent as set up, before any connection; empty when it can.
    QString check(const Message& message) const;

    // Connects, logs on (when a user is set), and sends. The password is used for this call only.
    Result send(const Message& message, const QString& password);

    const Server& server() const { return m_server; }

private:
    Server m_server;
};

} // namespace tessaro
