#pragma once

#include <QString>

namespace tessaro {

// Names of the files a database folder or the program folder holds are not case-sensitive:
// DATAFILE.DAT serves where datafile.dat is asked for. Paths keep the name found on disk.

// The path of the file `name` in `folder`: the exact name when it is there, otherwise a file whose
// name differs only in letter case (the first in name order), otherwise folder/name as asked.
QString findFileNoCase(const QString& folder, const QString& name);

// The question file of a database folder.
QString questionFilePath(const QString& databaseFolder);

} // namespace tessaro
