/*
 * Checks the mail settings in a fixed order, server, then security, then sender, and returns at
 * the first that fails, with the title and text for a box. When all three pass, refusal stays None
 * and the plan carries a filled server and message. The caller shows the box or makes the
 * connection.
 */
#include "net/UploadPlan.h"

#include "base/Version.h"

namespace tessaro {

UploadPlan planUpload(const Settings& settings, const QString& ini, const QString& datafile)
{
    using Refusal = UploadPlan::Refusal;
    UploadPlan plan;
    const QString mail = QStringLiteral("Mail");
    if (settings.mailServer.isEmpty()) {
        // warning stays false here, so the caller shows a notice, while the two refusals below are
        // shown as warnings.
        plan.refusal = Refusal::NoServer;
        plan.title = mail;
        plan.text =
            QStringLiteral("No mail server is set up for sending the database.\n\nTo send it "
                           "from Tessaro, name your mail server in the file\n") +
            ini +
            QStringLiteral("\nwith lines like these:\n\n[mail]\nServer=smtp.example.org\n"
                           "Port=587\nSecurity=starttls\nUser=you@example.org\n"
                           "Sender=you@example.org\n\n") +
            QStringLiteral("If you are unsuccessful sending the database here, please contact "
                           "Parvane Software at ") +
            settings.makerMailAddress +
            QStringLiteral(" for alternate ways of getting your database to us. Thank You!");
        return plan;
    }
    plan.server.host = settings.mailServer;
    // Copied as it is; effectivePort() turns 0 into the usual port for the security, such as 465
    // for TLS.
    plan.server.port = settings.mailPort;
    plan.server.user = settings.mailUser;
    plan.server.caFile = settings.mailCaFile;
    plan.server.timeoutSeconds = settings.mailTimeout;
    // Case does not matter, so "TLS" passes, while a word such as "ssl" is refused and does not
    // fall back to a default.
    if (!MailTransport::parseSecurity(settings.mailSecurity, plan.server.security)) {
        plan.refusal = Refusal::BadSecurity;
        plan.title = mail;
        plan.warning = true;
        plan.text = QStringLiteral("The line Security= in the [mail] section of\n") + ini +
                    QStringLiteral("\nmust be starttls, tls or none.");
        return plan;
    }
    if (settings.mailSender.isEmpty()) {
        plan.refusal = Refusal::NoSender;
        plan.title = mail;
        plan.warning = true;
        plan.text = QStringLiteral("Name the sender of the mail (your e-mail address) with a "
                                   "line Sender= in the [mail] section of\n") +
                    ini;
        return plan;
    }
    plan.message.to = settings.makerMailAddress;
    plan.message.from = settings.mailSender;
    plan.message.subject = QStringLiteral("TRX") + kVersion + QStringLiteral(" Database");
    plan.message.attachmentPath = datafile;
    // The recipient sees this fixed name, whatever the file on disk is called.
    plan.message.attachmentName = QStringLiteral("datafile.dat");
    return plan;
}

} // namespace tessaro
