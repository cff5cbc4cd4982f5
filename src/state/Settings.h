#pragma once

#include <QString>

namespace tessaro {

// Addresses of outside services and the mail server, in one place. Each has a default; a
// settings file "tessaro.ini" in the program folder may override them (see kTable in the source).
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
    static Settings load(const QString& programFolder);
    static QString fileName(const QString& programFolder);
};

} // namespace tessaro
