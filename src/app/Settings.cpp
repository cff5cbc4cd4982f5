/*
 * Builds the settings from one table that ties an ini key to a member and its built-in value, so a
 * further address needs a member and a table row but no new code in the functions.
 */
#include "app/Settings.h"

#include <QFileInfo>
#include <QSettings>

namespace tessaro {

namespace {

// key in tessaro.ini, member, default
const struct {
    const char* key;
    QString Settings::*member;
    const char* value;
} kTable[] = {
    {"addresses/VerseSearch", &Settings::verseSearchAddress,
     "https://www.biblegateway.com/passage/?search=John+3%3A16&version=KJV"},
};

} // namespace

Settings Settings::defaults()
{
    Settings s;
    for (const auto& entry : kTable)
        s.*entry.member = QString::fromLatin1(entry.value);
    return s;
}

Settings Settings::load(const QString& programFolder)
{
    Settings s = defaults();
    const QString path = programFolder + QStringLiteral("/tessaro.ini");
    if (!QFileInfo::exists(path))
        return s;
    QSettings file(path, QSettings::IniFormat);
    for (const auto& entry : kTable) {
        // A missing or blank key reads as an empty string and leaves the default in place.
        const QString value = file.value(QLatin1String(entry.key)).toString();
        if (!value.isEmpty())
            s.*entry.member = value;
    }
    return s;
}

} // namespace tessaro
