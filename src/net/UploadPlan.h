#pragma once

#include "net/MailTransport.h"
#include "state/Settings.h"

#include <QString>

namespace tessaro {

// What "Upload Now" will do with the settings as they are, decided without a window: either a
// reason it cannot send (shown as a notice or a warning), or the server and the message to send
// (the text the user types is added later).
struct UploadPlan {
    enum class Refusal { None, NoServer, BadSecurity, NoSender };

    Refusal refusal{Refusal::None};
    QString title;       // of the refusal's box
    QString text;        // of the refusal's box
    bool warning{false}; // a warning, not a notice
    MailTransport::Server server;
    MailTransport::Message message;
};

// iniPath names the settings file in the texts that say how to set mail up.
UploadPlan planUpload(const Settings& settings, const QString& iniPath, const QString& datafile);

} // namespace tessaro
