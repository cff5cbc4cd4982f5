#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"
#include "db/CopyFileBlocks.h"

#include <QString>

namespace tessaro {

// Creating, backing up and restoring a database, without windows: the windows ask the
// person and turn these results into messages.

// What made a database job fail.
enum class JobOutcome {
    None,            // the job did not fail
    NameTaken,       // an entry of that name exists, ignoring case (or the name is no name)
    TemplateMissing, // datafile.exp is not there to copy
    FolderRefused,   // the new database folder could not be made (error)
    CopyFailed,      // see copy
};

// How a database job ended and, when it failed, why.
struct JobResult : WorkResult {
    JobOutcome outcome{JobOutcome::None};
    CopyResult copy; // CopyFailed; when done, copy.error.replaced when not confirmed on disk
    QString folder;  // the database folder made (done)

    static JobResult failure(JobOutcome outcome, FileError error = {})
    {
        return {WorkResult::failure(std::move(error)), outcome, {}, {}};
    }
};

// A new database folder name in parent, holding a copy of the template. Nothing is left
// behind when it fails.
JobResult createDatabase(const QString& parent, const QString& name, const QString& templateFile,
                         FileIo& io = FileIo::system(), ProgressSink* progress = nullptr);

// A new database folder name in the program folder, holding a copy of the backup file and,
// when the backup's review log lies beside it (its name with ".srs" for ".dat"), a copy of
// that as the database's log. Nothing is left behind when either copy fails; an existing
// folder is never touched.
JobResult restoreDatabase(const QString& programFolder, const QString& backupFile,
                          const QString& name, FileIo& io = FileIo::system(),
                          ProgressSink* progress = nullptr);

// The backup of a database's question file in targetFolder, named after the database, and
// of its review log (when it has one) as backupLogFileName beside it, verified the same way.
// An old backup is replaced only by a verified new one.
CopyResult backupDatabase(const QString& questionFile, const QString& targetFolder,
                          const QString& databaseName, FileIo& io = FileIo::system(),
                          ProgressSink* progress = nullptr);

// The kind of a failure on the target side of a copy: a missing folder there is a path
// that is not found.
// "TRX" + name + ".srs": a backup's review log.
QString backupLogFileName(const QString& databaseName);

FileErrorKind targetErrorKind(const FileError& error);

} // namespace tessaro
