#pragma once

#include <QString>

// The pages and mail links the internet services window opens, from the maker's two addresses.
namespace tessaro::addresses {

inline QString downloadPage(const QString& site)
{
    return site + QStringLiteral("/download.htm");
}

inline QString homePage(const QString& site)
{
    return site;
}

inline QString upgradePage(const QString& site)
{
    return site + QStringLiteral("/trxwupgr.htm");
}

inline QString mailToMaker(const QString& mail)
{
    return QStringLiteral("mailto:") + mail;
}

inline QString mailToFriend(const QString& site)
{
    return QStringLiteral("mailto:?subject=Tessaro&body=I%20have%20come%20across%20a%20great%"
                          "20program%20called%20Tessaro%20to%20memorize%20Bible%20verses!%0D%0A%"
                          "0ACheck%20it%20out%20at%20") +
           site + QLatin1Char('.');
}

} // namespace tessaro::addresses
