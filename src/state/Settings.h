#pragma once

#include <QString>

#include <functional>

namespace tessaro {

// Addresses of outside services and the mail server, in one place. Each has a default; the
// settings file of the program folder (ProgramFiles) may override them. A setting is one row of
// kTable in the source: its key in the file, its member and its default.
struct Settings {
    QString verseSearchAddress;
    QString makerSiteAddress; // scheme and host, no trailing slash
    QString makerMailAddress;

    // The mail server the database is sent through; no server named means mail is not set up.
    QString mailServer;
    int mailPort{0};      // 0: the usual port of the security mode
    QString mailSecurity; // "starttls", "tls" or "none"
    QString mailUser;     // empty: the server takes mail without a login
    QString mailSender;   // the From address
    QString mailCaFile;   // extra certificate authorities to trust, PEM
    int mailTimeout{0};   // seconds without progress before giving up

    // Is the maker's site, or mail address, still an address that cannot exist (the built-in
    // placeholder, or any other address on a domain reserved for examples)?
    bool makerSiteIsPlaceholder() const { return isPlaceholderAddress(makerSiteAddress); }
    bool makerMailIsPlaceholder() const { return isPlaceholderAddress(makerMailAddress); }
    // A web address or mail address (user@host) on a reserved example or invalid domain.
    static bool isPlaceholderAddress(const QString& address);

    static Settings defaults();
    // The defaults, each overridden by the value valueOf gives for its key ("mail/Server")
    // unless that is empty.
    static Settings read(const std::function<QString(const QString& key)>& valueOf);
};

} // namespace tessaro
