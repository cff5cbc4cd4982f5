#pragma once

#include "base/WorkResult.h"

#include <QString>

namespace tessaro {

class ProgressSink;

// Sends one message with one attached file over SMTP (through libcurl). No widgets: the caller
// runs send() off the user-interface thread (through LongWork) and asks for the password before.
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
        WorkResult::End end{WorkResult::End::Done};
        bool signedOn{false}; // the server accepted the login (or, without one, the session)
        QString reason;       // why it failed, naming the server and port
    };

    explicit MailTransport(Server server); // on the user-interface thread: sets up libcurl once

    // Parses "starttls", "tls" or "none" (any case); false for anything else.
    static bool parseSecurity(const QString& text, Security& security);
    // Is host this machine? A plain link is allowed only there.
    static bool isLocalHost(const QString& host);

    // Why the message cannot be sent as set up, before any connection; empty when it can.
    QString check(const Message& message) const;

    // Connects, logs on (when a user is set), and sends. The password is used for this call only.
    // sink is told the bytes of the message body handed to the server of its total, at
    // least five times a second; its false stops the transfer.
    Result send(const Message& message, const QString& password, ProgressSink* sink = nullptr);

    const Server& server() const { return m_server; }

private:
    Server m_server;
};

} // namespace tessaro
