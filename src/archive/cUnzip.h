#pragma once

#include "base/FileIo.h"
#include "base/WorkResult.h"

#include <QString>
#include <QStringList>

namespace tessaro {

// Extracts every entry of a ZIP archive below a target folder.
//
// Entries are checked before anything is written: a path that would leave the target folder
// (.., absolute, drive letter), a symbolic link, or sizes beyond the bounds below are refused;
// backslashes in names count as folder separators; encrypted entries are skipped, as no
// password is ever given. Each file is written to a work file and renamed into place, so a
// damaged entry leaves no half-written file behind.
class cUnzip
{
public:
    static constexpr qint64 kMaxEntrySize = qint64(1) << 30;
    static constexpr qint64 kMaxTotalSize = qint64(4) << 30;

    QString ZipFile;
    QString UnzipFolder; // folders of the entries are made below it; existing files are replaced
    qint64 MaxEntrySize{kMaxEntrySize};
    qint64 MaxTotalSize{kMaxTotalSize};
    // The file layer every extracted file is written through.
    FileIo* Io{&FileIo::system()};

    // Done when every entry was extracted; failed when anything was refused, skipped, damaged
    // or not written (the error names the first such thing). An empty ZipFile is done at once
    // without touching the archive reader.
    WorkResult Unzip();

    // Messages of the last extraction (refused and skipped entries, errors); never shown.
    const QStringList& messages() const { return m_messages; }
    // Files written by the last extraction, relative to the target folder.
    const QStringList& extracted() const { return m_extracted; }

private:
    QStringList m_messages;
    QStringList m_extracted;
};

// The entry's name as a safe relative path ("a/b.txt"), or an empty string when the name
// could leave the folder it is extracted into. Backslashes count as separators.
QString safeEntryPath(const QString& storedName);

} // namespace tessaro
