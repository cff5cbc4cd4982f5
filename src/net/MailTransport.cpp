/*
 * Mails one message with one attached file over SMTP by driving libcurl, and turns whatever goes
 * wrong into a sentence for the user. send() repeats the tests of check(), makes sure libcurl is
 * loaded, sets up one easy handle with its headers and MIME parts, and lets perform() run it. Two
 * callbacks feed locals of send() during the run: onDebug() notes in Trace which command was
 * refused, and reportProgress() carries the byte counts and the sink's wish to stop through
 * Progress. Afterwards the libcurl code is judged first and the Trace second to choose the reason.
 */
#include "net/MailTransport.h"

#include "base/ProgressSink.h"
#include "net/CurlLibrary.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <arpa/inet.h>

#include <algorithm>
#include <memory>

namespace tessaro {

namespace {

// libcurl's functions, once a send has found them.
const CurlLibrary& lc()
{
    // The pointer is not tested here, so send() has to call CurlLibrary::get() and return on null
    // before its first use of lc().
    return *CurlLibrary::get(nullptr);
}

// Commands whose replies tell which step failed. Anything else the client sends (the login
// exchange among it) is never looked at or kept.
const char* const kVerbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA"};

// The first refusal the server gave, and the command it answered.
struct Trace {
    // Lines that match no verb leave this alone, so a refusal in the middle of a login exchange
    // still counts against AUTH.
    QByteArray lastVerb;
    QByteArray refusedVerb;
    // 0 means no refusal so far; it also acts as the latch that keeps a later refusal from
    // replacing the first.
    int replyCode{0};
    QString replyText;
    // Set when MAIL goes out, which libcurl does after any login has succeeded; send() hands it on
    // as signedOn.
    bool mailFromSent{false};
};

// libcurl calls this for each piece of traffic, with send()'s Trace as user. An outgoing command
// sets lastVerb and the next reply is charged to it, which works because libcurl waits for the
// reply to one command before it sends another. Other kinds of traffic, such as the message data,
// are passed over.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* trace = static_cast<Trace*>(user);
    // The data is not null-terminated, so its size has to be given; trimming drops the line
    // ending.
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (type == CURLINFO_HEADER_OUT) {
        for (const char* verb : kVerbs) {
            const QByteArray v(verb);
            // The verb must be the whole line or be followed by a space: "DATA" and "MAIL
            // FROM:..." match, "DATABASE" does not.
            if (line.size() >= v.size() && line.left(v.size()).toUpper() == v &&
                (line.size() == v.size() || line.at(v.size()) == ' ')) {
                trace->lastVerb = v;
                if (v == "MAIL")
                    trace->mailFromSent = true;
                break;
            }
        }
    } else if (type == CURLINFO_HEADER_IN && line.size() >= 3) {
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        // Codes from 400 up are refusals. When "550 No such user" answers RCPT, refusedVerb
        // becomes RCPT, replyCode 550 and replyText "No such user", since mid(4) skips the three
        // digits and the separator.
        if (ok && code >= 400 && trace->replyCode == 0) {
            trace->refusedVerb = trace->lastVerb;
            trace->replyCode = code;
            trace->replyText = QString::fromUtf8(line.mid(4)).left(200);
        }
    }
    return 0;
}

// The transfer's latest counts, told to the sink from the progress callback and from the wait
// for the server (the callback is not called while waiting for the server's greeting).
struct Progress {
    ProgressSink* sink;
    qint64 sent{0};
    qint64 total{0};
    bool stopped{false};

    // False once the sink has asked to stop. That answer sticks, and the sink is not asked again
    // after it. Without a sink the transfer runs on.
    bool report()
    {
        stopped = stopped || (sink && !sink->step(sent, total));
        return !stopped;
    }
};

// The unnamed counts are those of the download. A nonzero return makes libcurl end the transfer
// with CURLE_ABORTED_BY_CALLBACK, the code perform() also gives for its own stop, so send() has
// one case for both.
int reportProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* progress = static_cast<Progress*>(user);
    progress->sent = qint64(ulnow);
    progress->total = qint64(ultotal);
    return progress->report() ? 0 : 1;
}

// One header line; text outside printable ASCII goes as an RFC 2047 encoded word.
QByteArray headerText(const QString& text)
{
    // Control characters count as not plain, so a line break in the text is encoded and cannot
    // begin a new header line. "é" becomes =?UTF-8?B?w6k=?=.
    bool plain = true;
    for (QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (plain)
        return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// An address that can stand in a header and an SMTP command as it is.
bool plainAddress(const QString& address)
{
    if (address.isEmpty() || !address.contains(QLatin1Char('@')))
        return false;
    // Limiting the address to ASCII keeps the toLatin1() calls in send() lossless. Angle brackets
    // would clash with those send() puts around it, and a comma would split it in two in the From
    // and To lines.
    for (QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char(','))
            return false;
    }
    return true;
}

// One deleter serves the three kinds of libcurl object; the pointer type picks the overload.
struct CurlDeleter {
    void operator()(CURL* c) const { lc().curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { lc().curl_mime_free(m); }
    void operator()(curl_slist* l) const { lc().curl_slist_free_all(l); }
};

// Runs the transfer, reporting progress at least five times a second.
CURLcode perform(CURL* c, Progress& progress)
{
    // With the multi interface this loop regains control between steps, so the sink is told, and
    // can stop the transfer, even while libcurl just waits.
    CURLM* multi = lc().curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    lc().curl_multi_add_handle(multi, c);
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (lc().curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_SEND_ERROR;
            break;
        }
        int queued = 0;
        // The transfer's own result arrives as a message here; the return value of
        // curl_multi_perform() speaks for the multi handle alone.
        while (CURLMsg* msg = lc().curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (!progress.report()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Wakes on socket activity or after 200 ms at the latest, which is where the five reports
        // a second come from.
        lc().curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    // The easy handle belongs to send() and is used again there, so it is detached before the
    // multi handle goes.
    lc().curl_multi_remove_handle(multi, c);
    lc().curl_multi_cleanup(multi);
    return code;
}

} // namespace

MailTransport::MailTransport(Server server) : m_server{std::move(server)} {}

int MailTransport::Server::effectivePort() const
{
    // Zero and negative ports both mean the default. Port 0 with Tls gives 465, while 2525 is kept
    // whatever the security.
    if (port > 0)
        return port;
    switch (security) {
    case Security::StartTls:
        return 587;
    case Security::Tls:
        return 465;
    case Security::None:
        return 25;
    }
    // Reached when security holds a value outside the enum.
    return 25;
}

// Blanks around the word are ignored, so " TLS " is read as "tls". On an unknown word security
// keeps the value it had.
bool MailTransport::parseSecurity(const QString& text, Security& security)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("starttls"))
        security = Security::StartTls;
    else if (t == QLatin1String("tls"))
        security = Security::Tls;
    else if (t == QLatin1String("none"))
        security = Security::None;
    else
        return false;
    return true;
}

// Judged from the text alone, without a name lookup: apart from "localhost", a host name counts as
// remote even if it leads back to this computer.
bool MailTransport::isLocalHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray h = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, h.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, h.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The tests run in a fixed order and the first that fails gives the reason. SelectBBS::upload()
// calls this before it asks for a password, and send() calls it again, so a file removed in
// between is still noticed.
QString MailTransport::check(const Message& message) const
{
    const QString where =
        m_server.host + QLatin1Char(':') + QString::number(m_server.effectivePort());
    if (m_server.security == Security::None && !isLocalHost(m_server.host))
        return QStringLiteral("A link without encryption is allowed only to a mail server on "
                              "this computer, not to %1.")
            .arg(where);
    if (!plainAddress(message.to))
        return QStringLiteral("The recipient address \"%1\" is not a valid e-mail address.")
            .arg(message.to);
    if (!plainAddress(message.from))
        return QStringLiteral("The sender address \"%1\" is not a valid e-mail address.")
            .arg(message.from);
    if (!QFile::exists(message.attachmentPath))
        return QStringLiteral("The file %1 was not found.").arg(message.attachmentPath);

    // Sets the host in strict mode just as send() does, so a name QUrl rejects is refused here and
    // does not leave the transfer's URL without a host.
    QUrl url;
    url.setHost(m_server.host, QUrl::StrictMode);
    if (m_server.host.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        m_server.host.contains(QLatin1Char('/')))
        return QStringLiteral("\"%1\" is not a valid mail server name.").arg(m_server.host);

    return {};
}

// Blocks until the transfer is done, has failed or was stopped by the sink. On success result goes
// back with its initial End::Done.
MailTransport::Result MailTransport::send(const Message& message, const QString& password,
                                          ProgressSink* sink)
{
    Result result;
    const QString where =
        m_server.host + QLatin1Char(':') + QString::number(m_server.effectivePort());
    // Works on the one shared result, so a signedOn set earlier is still in what is returned.
    auto fail = [&](const QString& reason) {
        result.end = WorkResult::End::Failed;
        result.reason = reason;
        return result;
    };

    const QString refusal = check(message);
    if (!refusal.isEmpty())
        return fail(refusal);
    QString missing;
    if (!CurlLibrary::get(&missing))
        return fail(missing);
    QUrl url;
    // With smtps the link is encrypted from the first byte; with smtp it starts plain and is
    // raised by STARTTLS if CURLOPT_USE_SSL asks for it.
    url.setScheme(m_server.security == Security::Tls ? QStringLiteral("smtps")
                                                     : QStringLiteral("smtp"));
    url.setHost(m_server.host, QUrl::StrictMode);
    url.setPort(m_server.effectivePort());

    std::unique_ptr<CURL, CurlDeleter> curl(lc().curl_easy_init());
    if (!curl)
        return fail(QStringLiteral("The mail library could not be started."));
    CURL* c = curl.get();
    // Zeroed, so that detail below is empty when libcurl writes no message. libcurl keeps the
    // pointer, so the buffer has to last through the transfer.
    char errors[CURL_ERROR_SIZE] = {};
    Trace trace;
    Progress progress{sink};

    const QByteArray urlBytes = url.toEncoded();
    lc().curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    lc().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    lc().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lc().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    // CURLUSESSL_ALL makes encryption a condition: if the server does not offer STARTTLS, the
    // transfer ends with CURLE_USE_SSL_FAILED and does not go on in plain text.
    lc().curl_easy_setopt(c, CURLOPT_USE_SSL,
                          m_server.security == Security::None ? long(CURLUSESSL_NONE)
                                                              : long(CURLUSESSL_ALL));
    lc().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host connected to, in addition to the
    // issuer check above.
    lc().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(m_server.caFile);
    // Left unset, libcurl keeps its default certificate store.
    if (!caFile.isEmpty())
        lc().curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());

    // No limit on the whole transfer (a large file on a slow line is fine), only on silence.
    const long timeout = std::max(1, m_server.timeoutSeconds);
    // The floor of 1 matters: libcurl reads 0 here as its own default, and a low-speed time of 0
    // would turn the silence check off.
    lc().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    lc().curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // With a timeout of 30, a transfer averaging under 1 byte a second for 30 seconds ends with
    // CURLE_OPERATION_TIMEDOUT.
    lc().curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lc().curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);

    const QByteArray user = m_server.user.toUtf8();
    QByteArray secret = password.toUtf8();
    // With neither option set libcurl attempts no login, and the password is left unused.
    if (!user.isEmpty()) {
        lc().curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        lc().curl_easy_setopt(c, CURLOPT_PASSWORD, secret.constData());
    }

    // Watch the conversation only to tell which step failed; nothing of it is written anywhere.
    lc().curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    lc().curl_easy_setopt(c, CURLOPT_DEBUGDATA, &trace);
    // onDebug() is called only while VERBOSE is on, and reportProgress() only while NOPROGRESS is
    // 0.
    lc().curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    lc().curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lc().curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, reportProgress);
    lc().curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);

    const QByteArray from = "<" + message.from.toLatin1() + ">";
    lc().curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    std::unique_ptr<curl_slist, CurlDeleter> recipients(
        lc().curl_slist_append(nullptr, ("<" + message.to.toLatin1() + ">").constData()));
    // libcurl does not copy lists, so recipients, and headers below, must stay alive until
    // perform() has returned.
    lc().curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

    // The part after the last '@' becomes the right-hand side of the Message-ID; the fresh UUID
    // makes the left side unique.
    const QString domain = message.from.section(QLatin1Char('@'), -1);
    const QByteArray headerLines[] = {
        "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1(),
        "From: " + message.from.toLatin1(),
        "To: " + message.to.toLatin1(),
        "Subject: " + headerText(message.subject),
        "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
            domain.toLatin1() + ">",
    };
    curl_slist* headerList = nullptr;
    for (const QByteArray& h : headerLines)
        headerList = lc().curl_slist_append(headerList, h.constData());
    // Ownership is taken after the loop, because each append returns the head of the list and the
    // first one, given null, creates it.
    std::unique_ptr<curl_slist, CurlDeleter> headers(headerList);
    lc().curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, CurlDeleter> mime(lc().curl_mime_init(c));
    curl_mimepart* text = lc().curl_mime_addpart(mime.get());
    const QByteArray body = message.text.toUtf8();
    // The bytes are copied into the part, with the length given explicitly.
    lc().curl_mime_data(text, body.constData(), size_t(body.size()));
    lc().curl_mime_type(text, "text/plain; charset=UTF-8");
    lc().curl_mime_encoder(text, "quoted-printable");
    curl_mimepart* file = lc().curl_mime_addpart(mime.get());
    const QByteArray filePath = QFile::encodeName(message.attachmentPath);
    lc().curl_mime_filedata(file, filePath.constData()); // read in pieces while sending
    // Has to follow curl_mime_filedata(), which sets the name from the path on disk; this replaces
    // it with the name the recipient sees.
    lc().curl_mime_filename(file, message.attachmentName.toUtf8().constData());
    lc().curl_mime_type(file, "application/octet-stream");
    lc().curl_mime_encoder(file, "base64");
    lc().curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode code = perform(c, progress);
    secret.fill('\0');
    // Set before any of the fail() calls below, because the caller picks its heading by this flag.
    result.signedOn = trace.mailFromSent;
    if (code == CURLE_OK)
        return result;

    const QString detail = QString::fromLocal8Bit(errors).trimmed();
    const QString reply =
        trace.replyCode
            ? QStringLiteral(" (the server said: %1 %2)").arg(trace.replyCode).arg(trace.replyText)
            : QString();
    // Codes that name their cause by themselves are answered here. The rest leave the switch and
    // are judged by what the server replied.
    switch (code) {
    // A stop asked for by the sink is no failure, so no reason is given.
    case CURLE_ABORTED_BY_CALLBACK:
        result.end = WorkResult::End::Cancelled;
        return result;
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(
            QStringLiteral("The mail server %1 was not found (host not found).").arg(where));
    case CURLE_COULDNT_CONNECT:
        return fail(QStringLiteral("The mail server %1 refused the connection or could not be "
                                   "reached.")
                        .arg(where));
    case CURLE_OPERATION_TIMEDOUT:
        return fail(QStringLiteral("The mail server %1 did not answer within %2 seconds (timeout).")
                        .arg(where)
                        .arg(timeout));
    case CURLE_USE_SSL_FAILED:
        return fail(QStringLiteral("The mail server %1 does not offer an encrypted (TLS) link.")
                        .arg(where));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        // This form of arg() fills both places in one pass, so a "%1" inside libcurl's own text is
        // left as it is.
        return fail(QStringLiteral("No secure (TLS) link could be made with the mail server %1: "
                                   "%2")
                        .arg(where, detail.isEmpty()
                                        ? QString::fromLatin1(lc().curl_easy_strerror(code))
                                        : detail));
    case CURLE_LOGIN_DENIED:
        return fail(QStringLiteral("The mail server %1 refused the user name or password "
                                   "(authentication failed)%2.")
                        .arg(where, reply));
    case CURLE_READ_ERROR:
        return fail(QStringLiteral("The file %1 could not be read while sending to %2.")
                        .arg(message.attachmentPath, where));
    default:
        break;
    }
    // The tests go from the particular to the general, since the last one takes any refusal. A 550
    // to RCPT is reported as a refused recipient, but a 552 to RCPT as a message too large,
    // because the size test comes first.
    if (trace.replyCode == 535 || trace.replyCode == 534 || trace.refusedVerb == "AUTH")
        return fail(QStringLiteral("The mail server %1 refused the user name or password "
                                   "(authentication failed)%2.")
                        .arg(where, reply));
    if (trace.replyCode == 552 || trace.replyCode == 523)
        return fail(QStringLiteral("The mail server %1 refused the message as too large%2.")
                        .arg(where, reply));
    if (trace.refusedVerb == "RCPT")
        return fail(QStringLiteral("The mail server %1 refused the recipient %2%3.")
                        .arg(where, message.to, reply));
    if (trace.replyCode >= 400)
        return fail(QStringLiteral("The mail server %1 refused the message%2.").arg(where, reply));
    // Tested after the server's replies: if the server says 421 and then hangs up, the user reads
    // that reply and not just that the connection was lost.
    if (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
        code == CURLE_PARTIAL_FILE || code == CURLE_WEIRD_SERVER_REPLY)
        return fail(QStringLiteral("The connection to the mail server %1 was lost.").arg(where));
    return fail(QStringLiteral("Sending through the mail server %1 failed: %2")
                    .arg(where, detail.isEmpty()
                                    ? QString::fromLatin1(lc().curl_easy_strerror(code))
                                    : detail));
}

} // namespace tessaro
