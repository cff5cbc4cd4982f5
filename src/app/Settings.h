#pragma once

#include <QString>

namespace tessaro {

// Addresses of outside services, in one place. Each has a default; a settings file
// "tessaro.ini" in the program folder may override them ([addresses] VerseSearch=...).
struct Settings {
    QString verseSearchAddress;

    static Settings defaults();
    static Settings load(const QString& programFolder);
};

} // namespace tessaro
