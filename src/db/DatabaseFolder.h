#pragma once

#include "base/AtomicFile.h"
#include "base/FileError.h"
#include "base/FileIo.h"

#include <QString>

namespace tessaro {

// The question file of a database folder. Every window asks here.
QString questionFileOf(const QString& folder);

// Names typed for a new database: 1 to 8 characters out of the letters A-Z and a-z, the
// digits, the hyphen and [ ] ^ _ `; the same on every system, so names stay portable.
constexpr int kMaxNewNameLength = 8;
bool isNameCharAllowed(QChar c);
enum class NameCheck { Ok, Empty, TooLong, RefusedCharacter };
NameCheck checkNewName(const QString& name);

// The entry of folder whose name equals name ignoring case; empty when there is none.
QString findEntryIgnoringCase(const QString& folder, const QString& name);

// "TRX" + name + ".dat", and back: the file name without its first three and last four
// characters.
QString backupFileName(const QString& databaseName);
QString databaseNameFromBackup(const QString& fileName);

// The question count of a file of that length: "(" + count + " questions )", the count
// with a leading space or minus sign, a "." whatever the locale, at most 15 significant
// digits, no exponent and no trailing zeros.
QString questionCountText(qint64 fileLength);

} // namespace tessaro
