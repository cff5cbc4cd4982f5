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

    static Settings defaults();
    static Settings load(const QString& programFolder);
    static QString fileName(const QString& programFolder);
};

} // namespace tessaro
