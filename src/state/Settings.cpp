/*
 * Fills a Settings from one table whose rows tie a key to a member and a default text. Defaults
 * and overriding values both go through assign, which converts the text to the member's type.
 * Since read starts from the defaults, an empty or unusable value leaves the default in place. A
 * separate check recognises addresses on reserved domains.
 */
#include "state/Settings.h"

#include <QUrl>

#include <variant>

namespace tessaro {

namespace {

// key in the settings file, member, default
const struct {
    const char* key;
    std::variant<QString Settings::*, int Settings::*> member;
    const char* value;
} kTable[] = {
    {"addresses/VerseSearch", &Settings::verseSearchAddress,
     "https://www.biblegateway.com/passage/?search=John+3%3A16&version=KJV"},
    // Placeholders on a reserved example domain: the upload mails the database to MakerMail.
    {"addresses/MakerSite", &Settings::makerSiteAddress, "https://tessaro.example.org"},
    {"addresses/MakerMail", &Settings::makerMailAddress, "databases@tessaro.example.org"},
    {"mail/Server", &Settings::mailServer, ""},
    {"mail/Port", &Settings::mailPort, "0"},
    {"mail/Security", &Settings::mailSecurity, "starttls"},
    {"mail/User", &Settings::mailUser, ""},
    {"mail/Sender", &Settings::mailSender, ""},
    {"mail/CaFile", &Settings::mailCaFile, ""},
    {"mail/Timeout", &Settings::mailTimeout, "30"},
};

void assign(Settings& s, const std::variant<QString Settings::*, int Settings::*>& member,
            const QString& value)
{
    if (const auto* text = std::get_if<QString Settings::*>(&member)) {
        s.** text = value;
        return;
    }
    // Text that is no number, or a negative one, leaves the member as it was: with "abc" for
    // mail/Timeout, read keeps 30.
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (ok && number >= 0)
        s.*std::get<int Settings::*>(member) = number;
}

} // namespace

bool Settings::isPlaceholderAddress(const QString& address)
{
    const QString text = address.trimmed();
    QString host;
    if (text.contains(QLatin1String("://")))
        host = QUrl(text).host();
    else
        host = text.section(QLatin1Char('@'), -1); // a mail address, or a bare host
    host = host.toLower();
    // A host name may be written with a closing dot; "example.org." is compared as "example.org".
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // An address without a host, such as an empty one or "name@", counts as a placeholder.
    if (host.isEmpty())
        return true;
    // The names reserved so that they can never be anyone's address.
    for (const char* domain : {"example.com", "example.net", "example.org"}) {
        const QLatin1String d(domain);
        if (host == d || host.endsWith(QLatin1Char('.') + d))
            return true;
    }
    for (const char* tld : {".example", ".invalid", ".test"}) {
        // tld + 1 skips the dot, so the bare host "test" matches as well as "shop.test".
        if (host.endsWith(QLatin1String(tld)) || host == QLatin1String(tld + 1))
            return true;
    }
    return false;
}

Settings Settings::defaults()
{
    Settings s;
    for (const auto& entry : kTable)
        assign(s, entry.member, QString::fromLatin1(entry.value));
    return s;
}

Settings Settings::read(const std::function<QString(const QString& key)>& valueOf)
{
    Settings s = defaults();
    for (const auto& entry : kTable) {
        const QString value = valueOf(QLatin1String(entry.key)).trimmed();
        if (!value.isEmpty())
            assign(s, entry.member, value);
    }
    return s;
}

} // namespace tessaro
