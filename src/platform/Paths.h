#pragma once

#include <QString>

namespace tessaro {

// The user's documents folder; empty when there is none.
QString documentsFolder();

// Where the program keeps its files: TESSARO_HOME when set; else the executable's folder when
// it is writable and holds the delivered files or the first-run marker (a portable install,
// the build folder); else a per-user data folder, seeded on its first use with the files
// delivered in ../share/tessaro or beside the executable.
QString resolveProgramFolder(const QString& executableFolder);

// The per-user data folder a program folder is seeded in; its first-run package is a copy of
// the delivered one.
QString perUserProgramFolder();

// A folder path with one trailing separator.
QString withSlash(const QString& folder);

} // namespace tessaro
