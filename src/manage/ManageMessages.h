/*
 * Holds the wording that the database windows show, and decides nothing about when a message
 * appears. Fixed texts are inline constants; those that carry a path, a suggested folder or an
 * error are built by functions from what the caller passes in. For a failed copy, copyFailure()
 * picks the sentence by status and, where the system gave a cause, adds it through reasonOf().
 * Only warnIfNotConfirmed() opens a message itself.
 */
#pragma once

#include "base/Version.h"
#include "db/CopyFileBlocks.h"
#include "platform/Dialogs.h"

#include <QString>

#include <cstring>

// Texts of the database windows' messages, character for character.
namespace tessaro::manage {

// What a cancelled copy left as it was.
inline const QString kCreateCancelled =
    QStringLiteral("The copy was cancelled: no new database was made.");
inline const QString kBackupCancelled = QStringLiteral(
    "The copy was cancelled: nothing was backed up, and a backup file made before stays as it "
    "was.");
inline const QString kRestoreCancelled =
    QStringLiteral("The copy was cancelled: nothing was restored.");
inline const QString kQuickHelpTitle = QStringLiteral("Quick Tutor Help");
// Describes the screen's layout, with the database name in blue at the upper left and the folder
// line above the highlighted one, so a change there must be matched here.
inline const QString kGoodSelection = QStringLiteral(
    "Good DOUBLE-Click!  The Selected Database is indicated in the upper-left corner of the "
    "screen in blue text.\n\nIf after clicking on OK to close this message, the other databases "
    "are no longer visible, then merely DOUBLE-Click on the folder (most likely called: TRXW10) "
    "just above the highlighted database.");
inline const QString kDriveNotReady = QStringLiteral("Drive is not ready.");
inline const QString kDownloadedTitle = QStringLiteral("Select Downloaded Database");
// The words and arrows point left, here and in kSelectNew, so both hold only while the folder list
// stands to the left of the message.
inline const QString kDownloaded = QStringLiteral(
    "If you downloaded any additional databases\nthey should appear in the the folder list box "
    "to the left.\n\nA quick DOUBLE-Click on a database will select it.\n\n<-<-<-<-<-<-<-");

inline const QString kNameTaken =
    QStringLiteral("There is already a DATABASE with that name.  Use another name.");
inline const QString kSelectNewTitle = QStringLiteral("Select New Database");
inline const QString kSelectNew =
    QStringLiteral("DOUBLE-Click on newly created\nDatabase at left to select.\n\n<-<-<-<-<-<-<-");

inline const QString kBackRestoreTitle = QStringLiteral("Back/Restore");
inline const QString kBackupComplete = QStringLiteral("Backup complete!");
inline const QString kCompatibilityTitle = QStringLiteral("Back/Restore Compatibility");
// The version text lands between "this" and "of", twice, so kVersion has to read as a noun there.
inline const QString kCompatibility =
    QStringLiteral("Databases backed up by this ") + kVersion +
    QStringLiteral(" of the program cannot be restored by Tessaro v4.0 and earlier.\n\nHowever, "
                   "databases backed up by previous versions of Tessaro can be restored with "
                   "this ") +
    kVersion + QStringLiteral(" of Tessaro.");
// A copy in place whose folder entry the disk did not confirm: made, and the user is told so.
inline void warnIfNotConfirmed(Dialogs& dialogs, const FileError& error)
{
    // Silent unless replaced is set, so errors without it have to be reported by the caller.
    if (error.replaced)
        dialogs.warning(QString(), QStringLiteral("The copy was made, but the disk did not "
                                                  "confirm it.\n\n") +
                                       error.message());
}

// No to replacing an existing backup file.
inline QString backupDeclined(const QString& target)
{
    // The path goes last on a line of its own, so a long one does not break up the sentence.
    return QStringLiteral("Nothing was backed up. The backup file already in this folder was "
                          "kept as it was:\n") +
           target;
}

inline const QString kNoDisk = QStringLiteral("There doesn't appear to be a DISK in the drive.");
// The leading 2, like the 3 and 4 that open the next two texts, belongs to the string; nothing in
// this header strips it.
inline const QString kMediaFull = QStringLiteral("2Back Up Media is full. Insert different media.");
// Both end with a top folder to back up to: on this system the first removable drive's.
inline QString noDiskPath(const QString& suggestion)
{
    // The suggestion ends the sentence with nothing after it, so an empty one would leave the text
    // hanging at "like to".
    return QStringLiteral("3There is no disk in drive. Err71 or Err76 Disk not ready and/or Path "
                          "errors. Try backing up to a root drive (not to a folder) like to ") +
           suggestion;
}
inline QString noDiskAccess(const QString& suggestion)
{
    return QStringLiteral("4There is no disk in drive. Err75 (Path/file access error.  Try "
                          "backing up to a root drive (not to a folder) like to ") +
           suggestion;
}
inline QString backupTarget(const QString& folder, const QString& suggestion)
{
    // With folder /home/ann and suggestion /media/usb this reads "File will be backed up to
    // /home/ann.", then the advice ending in "/media/usb" within quotes and a question mark.
    return QStringLiteral("File will be backed up to ") + folder +
           QStringLiteral(".  May we suggest backing up to a root drive (not to a folder) like to "
                          "\"") +
           suggestion + QStringLiteral("\"  ?");
}

inline const QString kNoFileSelected = QStringLiteral("No file has been selected.");
// Unlike kNameTaken, this text promises that a database is not overwritten, so it stays true only
// as long as the restore code keeps to that.
inline const QString kRestoreNameTaken = QStringLiteral(
    "There is already a DATABASE with that name. Since this software will not overwrite a "
    "database, please type in new name for the database you are restoring.");
inline const QString kTargetFull = QStringLiteral("The target disk is full!");
inline const QString kNoDiskInDrive = QStringLiteral("There is no disk in drive.");
// Refers to another screen by its quoted name, so renaming that screen means changing this text
// too.
inline const QString kRestored = QStringLiteral(
    "File Restored Successfully. You should see it on the \"Select/Create/Download\" screen.");

inline QString reasonOf(const FileError& error)
{
    // strerror() returns bytes in the system's local encoding, in a buffer a later call may
    // overwrite; the conversion copies them at once. On Linux, err 2 gives "No such file or
    // directory".
    return QString::fromLocal8Bit(std::strerror(error.err));
}

// What went wrong in a copy, for the person: which file, and why.
inline QString copyFailure(const CopyResult& copy)
{
    // There is no default branch, so a compiler that checks enum switches can point out a status
    // added later without a text.
    switch (copy.status) {
    case CopyStatus::SourceFailed:
        // For example, what "/mnt/TRX1.dat" with err 13 gives the sentence, the path on the next
        // line, a blank line and then "Permission denied" on Linux.
        return QStringLiteral("The file to copy could not be read:\n") + copy.error.what +
               QStringLiteral("\n\n") + reasonOf(copy.error);
    case CopyStatus::TargetFailed:
        return QStringLiteral("The copy could not be written:\n") + copy.error.what +
               QStringLiteral("\n\n") + reasonOf(copy.error);
    case CopyStatus::TargetRefused:
        // No reasonOf() here: the refusal is explained by the sentence itself, not by a system
        // error.
        return QStringLiteral("This file is a link or the database's own question file, so it "
                              "was not written:\n") +
               copy.error.what;
    case CopyStatus::Mismatch:
        // Neither file nor cause is added, since both sides could be read and only their contents
        // differed.
        return QStringLiteral("The copy did not read back the same as the original, so it was "
                              "not kept.");
    case CopyStatus::None:
        break;
    }
    // An empty string means there is no failure to describe, so a caller should check for it
    // before showing a message.
    return {};
}

} // namespace tessaro::manage
