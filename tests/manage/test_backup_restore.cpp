/*
 * Drives the backup and restore windows by clicks and keys, with scripted answers to the message
 * boxes and file calls that fail at a chosen point. A backup copies the selected database's
 * question file to a TRX file in the open folder; a restore makes a new database folder from such
 * a file and names it after the file or by asking. The tests compare file bytes, folder listings
 * and the boxes shown, in order. The counters in FaultyIo run on through a test, so a failure is
 * always set relative to the calls made so far.
 */
#include "manage/FileForm.h"
#include "manage/ManageFixture.h"
#include "manage/RestoreFromBU.h"
#include "manage/SelectBUMedia.h"
#include "platform/FocusRing.h"
#include "support/FaultyIo.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaro;
using test::FaultyIo;

namespace {

const QString kCompatibility = QStringLiteral(
    "Databases backed up by this v2020.1 of the program cannot be restored by Tessaro v4.0 and "
    "earlier.\n\nHowever, databases backed up by previous versions of Tessaro can be restored "
    "with this v2020.1 of Tessaro.");

class BackupTest : public test::ManageFixture
{
protected:
    // Declared before the window so that it outlives it: members are destroyed in reverse order,
    // and the window goes on using this object, which tests change after the window is built.
    FaultyIo io;
    std::unique_ptr<SelectBUMedia> window;
    QString backupFile;

    void SetUp() override
    {
        // The base fixture comes first, since the window is built on its state, dialogs and
        // volumes, and the path below on its stick folder.
        ManageFixture::SetUp();
        window = std::make_unique<SelectBUMedia>(state, dialogs, volumes, io, QSize(640, 480));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Runs what showing the window has queued, so that a test starts with the greeting already
        // among the boxes and nothing left to arrive in the middle of it.
        QCoreApplication::processEvents();
        backupFile = stick + QStringLiteral("/TRX#1SAMPLE.dat");
    }
    // Makes the next backup's own call of that kind fail. path.inf is written first (its work
    // file opened, written, flushed, renamed, its folder opened and flushed), and the source is
    // opened before the backup's work file.
    void failNext(FaultyIo::Call call, int err)
    {
        using Call = FaultyIo::Call;
        // The counters are not reset between backups, so the position is counted from where they
        // stand. After 5 writes, failAt becomes 7: the sixth write is path.inf's and the seventh
        // the backup's.
        io.failCall = call;
        io.failAt = io.calls[int(call)] + (call == Call::Open ? 4 : call == Call::Fsync ? 3 : 2);
        io.err = err;
    }
    void press()
    {
        // Forgets the boxes shown before, the greeting among them, so that index 0 is the first
        // box this click brings up.
        dialogs.clear();
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command2")),
                          Qt::LeftButton);
    }
    // Presses BACKUP FILE over an existing backup and answers Yes to replacing it, then the
    // answers given to the boxes that follow.
    void pressReplacing(std::initializer_list<MsgAnswer> then = {})
    {
        // The answers are queued before press clears the dialogs, so this relies on clear dropping
        // the boxes shown but not the answers waiting. They are used up in the order given, which
        // is why Yes to the replacing question goes in first.
        dialogs.answer(MsgAnswer::Yes);
        for (MsgAnswer a : then)
            dialogs.answer(a);
        press();
        // The test must have put a file at the target before, or no question comes and the Yes is
        // spent on some other box. A failed ASSERT returns from this helper alone; the calling
        // test runs on.
        ASSERT_GE(dialogs.shown().size(), 1);
        ASSERT_EQ(dialogs.shown()[0].box.buttons, MsgButtons::YesNo);
    }
    // The boxes shown after the question whether to replace.
    QList<ScriptedDialogs::Shown> afterQuestion() const { return dialogs.shown().mid(1); }
    QStringList textsAfterQuestion() const { return dialogs.texts().mid(1); }
    // The path at the end is the drive's root and not the open folder: a window that stands on a
    // subfolder of the stick still names the stick itself.
    QString message3() const
    {
        return QStringLiteral("3There is no disk in drive. Err71 or Err76 Disk not ready and/or "
                              "Path errors. Try backing up to a root drive (not to a folder) like "
                              "to ") +
               stick;
    }
};

} // namespace

TEST_F(BackupTest, GreetsWithTheCompatibilityNoteAndBacksUpIntoTheProgramFolderAtFirst)
{
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Back/Restore Compatibility"));
    EXPECT_EQ(dialogs.shown()[0].box.text, kCompatibility);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              QStringLiteral("The SELECTED database is: #1SAMPLE. If you want to select a "
                             "different database to back up then go back by clicking on CANCEL."));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form5"));

    // No folder has been opened by hand, so the program folder is the target, and Label2 still
    // shows its request to select one when the backup is done.
    press();
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/TRX#1SAMPLE.dat")),
              test::readBytes(questionFile(sample)));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Back/Restore"));
    EXPECT_EQ(dialogs.shown()[0].box.text, QStringLiteral("Backup complete!"));
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
              QStringLiteral("You must DOUBLE--CLICK to SELECT the location for BACKUP then click "
                             "on BACKUP"));
    // path.inf holds the full path of the database backed up, in UTF-8 and ended by CR LF.
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/path.inf")), sample.toUtf8() + "\r\n");
}

TEST_F(BackupTest, AChosenDriveIsNamedInTheLabelAndASecondBackupReplacesTheFirstOnYes)
{
    // Entry 1 of the drive list is the stick. Choosing it also moves the folder list there, and
    // the folder open in that list is where the backup goes.
    window->driveList()->choose(1);
    EXPECT_EQ(window->folderList()->openFolder(), stick);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
              QStringLiteral("File will be backed up to ") + stick +
                  QStringLiteral(".  May we suggest backing up to a root drive (not to a folder) "
                                 "like to \"") +
                  stick + QStringLiteral("\"  ?"));
    test::writeBytes(backupFile, "an older backup");
    pressReplacing();
    EXPECT_EQ(textsAfterQuestion(), QStringList{QStringLiteral("Backup complete!")});
    EXPECT_EQ(test::readBytes(backupFile), test::readBytes(questionFile(sample)));
    // A single entry shows that the work file the copy was written to is no longer there.
    EXPECT_EQ(entries(stick), QStringList{"TRX#1SAMPLE.dat"});
}

TEST_F(BackupTest, ABackupOfAnotherDatabaseWhoseNameEndsAlikeIsReplacedOnlyOnYes)
{
    // VeryLongDatabaseName and OtherDatabaseName both back up as TRXABASENAME.dat.
    const QString veryLong = program + QStringLiteral("/VeryLongDatabaseName");
    // The two databases differ in their number of cards, so the bytes at the target tell which of
    // them was backed up last.
    const QString other = program + QStringLiteral("/OtherDatabaseName");
    test::makeDatabase(veryLong, {test::qa("1", "very long")});
    test::makeDatabase(other, {test::qa("1", "other"), test::qa("2", "other 2")});
    const QString target = stick + QStringLiteral("/TRXABASENAME.dat");
    // Backs up one database onto the stick in a window of its own and returns the dialog's result.
    // The name set in the state is the last nine letters in capitals, the same for both databases,
    // so the path alone tells them apart. Without an answer, none is queued, for a run in which no
    // question is expected.
    auto backUp = [&](const QString& database, std::optional<MsgAnswer> answer) {
        state.selectedDatabasePath = database;
        state.selectedDatabaseName = QStringLiteral("ABASENAME");
        SelectBUMedia backup(state, dialogs, volumes, io, QSize(640, 480));
        backup.folderList()->open(stick);
        dialogs.clear();
        if (answer)
            dialogs.answer(*answer);
        QTest::mouseClick(backup.findChild<QPushButton*>(QStringLiteral("Command2")),
                          Qt::LeftButton);
        return backup.result();
    };
    backUp(veryLong, std::nullopt);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Backup complete!")});
    const QByteArray first = test::readBytes(target);
    ASSERT_EQ(first, test::readBytes(questionFile(veryLong)));
    const QDateTime saved(QDate(2024, 1, 2), QTime(3, 4));
    {
        // A file has to be open for its time to be set, and the block closes it again before the
        // next backup. The fixed time makes the question's text predictable and would show any
        // later write to the file.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(saved, QFileDevice::FileModificationTime));
    }
    // The first backup wrote path.inf. With it removed, its absence after the No proves that the
    // refused backup did not write it again.
    QFile::remove(program + QStringLiteral("/path.inf"));

    // No, the default, writes nothing: neither the backup nor path.inf, and says so.
    EXPECT_EQ(backUp(other, MsgAnswer::No), QDialog::Rejected);
    // Two boxes: the question, then the notice that the old file was kept. The result Rejected
    // alone would prove little, since a QDialog that has not been closed at all reports the same
    // value.
    ASSERT_EQ(dialogs.shown().size(), 2);
    const MessageBoxSpec question = dialogs.shown()[0].box;
    EXPECT_EQ(question.buttons, MsgButtons::YesNo);
    EXPECT_EQ(question.defaultButton, MsgAnswer::No);
    EXPECT_EQ(question.text,
              QStringLiteral("This folder already holds a backup file of that name:\n") + target +
                  QStringLiteral("\n\n") + QString::number(first.size()) +
                  QStringLiteral(" bytes, saved 2024-01-02 03:04.\n\nIt may be the backup of "
                                 "another database whose name ends the same way.\n\nReplace it "
                                 "with the backup of ABASENAME?"));
    const MessageBoxSpec told = dialogs.shown()[1].box;
    EXPECT_EQ(told.buttons, MsgButtons::Ok);
    EXPECT_EQ(told.text, QStringLiteral("Nothing was backed up. The backup file already in this "
                                        "folder was kept as it was:\n") +
                             target);
    EXPECT_EQ(test::readBytes(target), first);
    EXPECT_EQ(QFileInfo(target).lastModified(), saved);
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/path.inf")));
    EXPECT_EQ(entries(stick), QStringList{"TRXABASENAME.dat"});

    // Yes replaces it.
    EXPECT_EQ(backUp(other, MsgAnswer::Yes), QDialog::Accepted);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Backup complete!"));
    EXPECT_EQ(test::readBytes(target), test::readBytes(questionFile(other)));
}

TEST_F(BackupTest, NoBackupWithoutAFolderInTheList)
{
    // The program folder cannot be listed: the list stays empty, and nothing goes to "/".
    const QString moved = dir.filePath(QStringLiteral("Moved"));
    // The state still names the old path, so the new window below looks for a folder that is gone.
    // The fixture's own window cannot serve here, as it was built while the folder existed.
    ASSERT_TRUE(QDir().rename(program, moved));
    SelectBUMedia backup(state, dialogs, volumes, io, QSize(640, 480));
    EXPECT_TRUE(backup.folderList()->openFolder().isEmpty());
    EXPECT_EQ(backup.folderList()->count(), 0);
    dialogs.clear();
    QTest::mouseClick(backup.findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown()[0].box.text.startsWith(QStringLiteral("Nothing was backed up")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/TRX#1SAMPLE.dat")));
    // The program folder has not been made anew by the attempt: the listing holds what the rename
    // left.
    EXPECT_EQ(entries(dir.path()), (QStringList{"Moved", "media", "template"}));
    EXPECT_NE(backup.result(), QDialog::Accepted);

    // A drive picked opens a folder that is then the target.
    state.selectedDatabasePath = moved + QStringLiteral("/#1sample");
    // The database moved along with its folder, so the state has to name its new place before this
    // second try; otherwise there would be no source to copy.
    backup.driveList()->choose(1);
    dialogs.clear();
    QTest::mouseClick(backup.findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Backup complete!")});
    EXPECT_TRUE(QFileInfo::exists(backupFile));
}

TEST_F(BackupTest, LabelsShowTheirTextsWholeClearOfTheFocusRingsAndEnterBacksUp)
{
    const QString deep =
        stick + QStringLiteral("/a-folder-with-a-rather-long-name/and-another-long-one/backups");
    QDir().mkpath(deep);
    // The long path makes Label2 wrap over more lines, which is what could push it into the labels
    // below or cut its text.
    window->folderList()->open(deep);
    auto* label1 = window->findChild<QLabel*>(QStringLiteral("Label1"));
    auto* label2 = window->findChild<QLabel*>(QStringLiteral("Label2"));
    auto* drives = window->findChild<QLabel*>(QStringLiteral("Label6"));
    EXPECT_TRUE(label2->text().contains(deep));
    EXPECT_TRUE(label2->alignment() & Qt::AlignTop);
    // heightForWidth gives the height the wrapped text needs at the label's present width, so a
    // smaller height would hide the last line.
    EXPECT_GE(label2->height(), label2->heightForWidth(label2->width())) << "no line is cut";
    EXPECT_GE(label1->height(), label1->heightForWidth(label1->width())) << "no line is cut";
    EXPECT_GE(label2->y(), label1->geometry().bottom());
    EXPECT_GE(drives->y(), label2->geometry().bottom());
    // "Folders:" lies between the drive list's and the folder list's focus rings, not under one.
    auto* folders = window->findChild<QLabel*>(QStringLiteral("Label5"));
    EXPECT_GE(folders->height(), folders->sizeHint().height());
    // bottom() is the last row inside the list. With that row at 99 and a ring 3 wide, the ring
    // takes rows 100 to 102, so the label may start at 103 at the earliest. The next check keeps
    // the same distance to the ring above the folder list.
    EXPECT_GT(folders->y(), window->driveList()->geometry().bottom() + FocusRing::kWidth);
    EXPECT_LT(folders->geometry().bottom() + FocusRing::kWidth, window->folderList()->y());
    EXPECT_TRUE(window->rect().contains(
        window->findChild<QPushButton*>(QStringLiteral("Command2"))->geometry()));

    // Enter in the folder list backs up into the folder chosen.
    window->folderList()->setFocus();
    dialogs.clear();
    // The key goes to the list and not to the button, so the list itself has to pass Enter on as a
    // backup.
    QTest::keyClick(window->folderList(), Qt::Key_Return);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Backup complete!")});
    EXPECT_TRUE(QFileInfo::exists(deep + QStringLiteral("/TRX#1SAMPLE.dat")));
}

TEST_F(BackupTest, AFullStickOffersCancelAndKeepsTheOldBackup)
{
    window->folderList()->open(stick);
    test::writeBytes(backupFile, "an older backup");
    // The second write from here is the backup's, so path.inf is already written when the disk
    // turns out to be full.
    failNext(FaultyIo::Call::Write, ENOSPC);
    pressReplacing({MsgAnswer::Cancel});
    ASSERT_EQ(afterQuestion().size(), 1);
    EXPECT_EQ(afterQuestion()[0].box.text,
              QStringLiteral("2Back Up Media is full. Insert different media."));
    EXPECT_EQ(afterQuestion()[0].box.icon, MsgIcon::Warning);
    EXPECT_EQ(afterQuestion()[0].box.buttons, MsgButtons::OkCancel);
    // The copy goes to a work file that takes the backup's name by a rename at the end. A write
    // that fails before then leaves the old bytes untouched, and the listing shows that the work
    // file is gone too.
    EXPECT_EQ(test::readBytes(backupFile), QByteArray("an older backup"));
    EXPECT_EQ(entries(stick), QStringList{"TRX#1SAMPLE.dat"});
    EXPECT_TRUE(window->isVisible());

    // OK tries again once there is room.
    failNext(FaultyIo::Call::Write, ENOSPC);
    // The failure is set for one call by its number. The second try makes later calls, which
    // succeed, and so stands for a disk that has room again.
    pressReplacing({MsgAnswer::Ok});
    EXPECT_EQ(textsAfterQuestion(), (QStringList{QStringLiteral("2Back Up Media is full. Insert "
                                                                "different media."),
                                                 QStringLiteral("Backup complete!")}));
    EXPECT_EQ(test::readBytes(backupFile), test::readBytes(questionFile(sample)));
}

TEST_F(BackupTest, FailuresAreReportedOnceAndNeverFollowedBySuccess)
{
    using Call = FaultyIo::Call;
    struct {
        const char* what;
        Call call;
        int err;
        QString message; // empty: a report of the failure of our own
    } cases[] = {
        {"no rights", Call::Open, EACCES,
         QStringLiteral("4There is no disk in drive. Err75 (Path/file access error.  Try backing "
                        "up to a root drive (not to a folder) like to ") +
             stick},
        {"rename fails", Call::Rename, EXDEV, QString()},
        {"name refused", Call::Rename, EINVAL, QString()},
        {"file too large", Call::Write, EFBIG, QString()},
    };
    window->folderList()->open(stick);
    test::writeBytes(backupFile, "an older backup");
    // The same window serves all cases, as none of these failures closes it, and the old backup
    // has to outlast each of them. failNext counts anew in every pass.
    for (const auto& c : cases) {
        failNext(c.call, c.err);
        pressReplacing();
        ASSERT_GE(afterQuestion().size(), 1) << c.what;
        // Back/Restore is the title of the success box. The list is searched for the whole title,
        // so a box with a longer one, such as the compatibility note, would not match.
        EXPECT_FALSE(dialogs.titles().contains(QStringLiteral("Back/Restore"))) << c.what;
        if (!c.message.isEmpty())
            EXPECT_EQ(afterQuestion()[0].box.text, c.message) << c.what;
        else
            EXPECT_EQ(afterQuestion().size(), 1) << c.what;
        EXPECT_EQ(test::readBytes(backupFile), QByteArray("an older backup")) << c.what;
        EXPECT_EQ(entries(stick), QStringList{"TRX#1SAMPLE.dat"}) << c.what;
    }
    EXPECT_TRUE(window->isVisible());

    // A disk that was not ready is tried once more.
    failNext(Call::Fsync, EIO);
    // The failing call is the flush of the backup's work file, before the rename. The second try
    // follows the message by itself and does not ask again about replacing: just two boxes come
    // after the question.
    pressReplacing();
    EXPECT_EQ(textsAfterQuestion(), (QStringList{message3(), QStringLiteral("Backup complete!")}));
    EXPECT_EQ(test::readBytes(backupFile), test::readBytes(questionFile(sample)));
}

TEST_F(BackupTest, AVanishedTargetFolderIsTriedTwiceThenTheWindowCloses)
{
    const QString gone = stick + QStringLiteral("/gone");
    QDir().mkpath(gone);
    window->folderList()->open(gone);
    // The folder is removed after it was opened, so the list still names it as the target. No old
    // backup can lie there, hence press and not pressReplacing.
    QDir(gone).removeRecursively();
    press();
    // The second message stands for the second try. After that the window gives up and closes,
    // unlike after the failures that leave it open for another choice.
    EXPECT_EQ(dialogs.texts(), (QStringList{message3(), message3()}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_F(BackupTest, TheDatabaseItselfOrALinkIsNeverTheTarget)
{
    const QByteArray before = test::readBytes(questionFile(sample));
    window->folderList()->open(stick);
    // The link has the backup's name and leads to the question file, so writing through it would
    // overwrite the source with itself. One warning has to come, without the offer to replace, and
    // the link stays a link.
    ASSERT_TRUE(QFile::link(questionFile(sample), backupFile));
    press();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_EQ(test::readBytes(questionFile(sample)), before);
    EXPECT_TRUE(QFileInfo(backupFile).isSymLink());

    // The database's own folder is a fine place for a backup.
    window->folderList()->open(sample);
    // The backup's name differs from the question file's, so the copy lies beside the database and
    // does not touch it.
    press();
    EXPECT_EQ(dialogs.titles().last(), QStringLiteral("Back/Restore"));
    EXPECT_EQ(test::readBytes(sample + QStringLiteral("/TRX#1SAMPLE.dat")), before);
}

TEST_F(BackupTest, CancelDuringALargeCopyLeavesTheOldBackupAlone)
{
    // 64 << 20 is 67,108,864 bytes, enough for the copy to last until its cancel button can be
    // pressed.
    test::writeBytes(questionFile(sample), QByteArray(64 << 20, 'x'));
    window->folderList()->open(stick);
    test::writeBytes(backupFile, "an older backup");
    // Has to exist before the click, because pressReplacing returns only when the copy is over.
    // The check on clicked below makes sure that the copy was really cancelled and did not just
    // finish early.
    test::CancelWhenShown user;
    pressReplacing();
    EXPECT_TRUE(user.clicked());
    EXPECT_EQ(textsAfterQuestion(),
              QStringList{"The copy was cancelled: nothing was backed up, and a backup file "
                          "made before stays as it was."});
    EXPECT_EQ(test::readBytes(backupFile), QByteArray("an older backup"));
    EXPECT_EQ(entries(stick), QStringList{"TRX#1SAMPLE.dat"});
    EXPECT_TRUE(window->isVisible());
}

namespace {

const QString kRestored = QStringLiteral(
    "File Restored Successfully. You should see it on the \"Select/Create/Download\" screen.");
const QString kTaken = QStringLiteral(
    "There is already a DATABASE with that name. Since this software will not overwrite a "
    "database, please type in new name for the database you are restoring.");

// Holds a shown restore window whose question for a new name is answered from a list. A test puts
// TRX files on the stick, fills names if it expects the question, and then calls restore with a
// file name.
class RestoreTest : public test::ManageFixture
{
protected:
    FaultyIo io;
    std::unique_ptr<RestoreFromBU> window;
    QStringList names; // answers to the new-name question, in order
    int asked{0};

    void SetUp() override
    {
        ManageFixture::SetUp();
        window = std::make_unique<RestoreFromBU>(state, dialogs, volumes, io, QSize(640, 480));
        // Hands out the names one by one, then an empty string, which stands for cancelling. The
        // index moves only when a name is given out, so a list assigned after several cancelled
        // questions still starts at its first name.
        window->askName = [this] { return asked < names.size() ? names[asked++] : QString(); };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Opens the stick, selects the file by a real click on its row and presses the restore button.
    // The file has to be on the stick before the call, and its name has to match the listed one in
    // full.
    void restore(const QString& fileName)
    {
        window->folderList()->open(stick);
        FileList* files = window->fileList();
        const auto found = files->findItems(fileName, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << fileName.toStdString();
        // Item views take mouse events on their viewport, and visualItemRect is given in the
        // viewport's coordinates, so the click goes there and not to the list widget itself.
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                          files->visualItemRect(found[0]).center());
        dialogs.clear();
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("RestoreFile")),
                          Qt::LeftButton);
    }
};

} // namespace

TEST_F(RestoreTest, ABackupOfTheSampleNeedsANewNameAndIsRestoredByteForByte)
{
    const QByteArray bytes = test::readBytes(questionFile(sample));
    test::writeBytes(stick + QStringLiteral("/TRX#1SAMPLE.dat"), bytes);
    names = {QStringLiteral("NEWSAMP")};
    restore(QStringLiteral("TRX#1SAMPLE.dat"));
    EXPECT_EQ(dialogs.texts(), (QStringList{kTaken, kRestored}));
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/NEWSAMP/datafile.dat")), bytes);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    // A restore makes a new database but does not select it.
    EXPECT_EQ(state.selectedDatabasePath, sample);
}

TEST_F(RestoreTest, NamesComeFromTheFileNameWhateverItsCase)
{
    test::writeBytes(stick + QStringLiteral("/trxbible.DAT"), "bible backup");
    restore(QStringLiteral("trxbible.DAT"));
    // "bible" meets the existing Bible, ignoring case.
    EXPECT_EQ(dialogs.texts(), QStringList{kTaken});
    EXPECT_TRUE(window->isVisible());

    QDir(bible).removeRecursively();
    // With the existing folder gone the name is free. The new folder takes its letters as the file
    // name has them, here in lower case, and the prefix and ending are recognised in either case.
    restore(QStringLiteral("trxbible.DAT"));
    EXPECT_EQ(dialogs.texts(), QStringList{kRestored});
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/bible/datafile.dat")),
              QByteArray("bible backup"));
}

TEST_F(RestoreTest, NoNamesNeverReachTheProgramFolderOrItsParentOrAHiddenFolder)
{
    // TRX.old.dat would make ".old", which no folder list shows.
    const char* files[] = {"TRX.dat", "TRX..dat", "TRX...dat", "TRX.old.dat"};
    for (const char* file : files)
        test::writeBytes(stick + QLatin1Char('/') + QLatin1String(file), "x");
    const QStringList before = entries(program);
    const QStringList above = entries(dir.path());
    // Without TRX and .dat these names leave nothing, ".", ".." and ".old". Joined to the program
    // path, the first two are the program folder itself and the third its parent. All four are
    // answered like a name already taken, and as no new name is given, one box comes for each.
    for (const char* file : files) {
        restore(QLatin1String(file));
        EXPECT_EQ(dialogs.texts(), QStringList{kTaken}) << file;
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_EQ(entries(program), before);
    EXPECT_EQ(entries(dir.path()), above);
    // 43 records of 5670 bytes are 243,810 bytes; a one-byte backup written over the sample would
    // show here.
    EXPECT_EQ(test::readBytes(questionFile(sample)).size(), 5670 * 43);

    // A name given in its place restores it where the lists show it.
    names = {QStringLiteral("OLD")};
    // The four cancelled questions have used up no name, so OLD is the first one handed out.
    restore(QStringLiteral("TRX.old.dat"));
    EXPECT_EQ(dialogs.texts(), (QStringList{kTaken, kRestored}));
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/OLD/datafile.dat")), QByteArray("x"));
}

TEST_F(RestoreTest, EnterRestoresTheFileChosen)
{
    test::writeBytes(stick + QStringLiteral("/TRXNEW.dat"), "new");
    window->folderList()->open(stick);
    FileList* files = window->fileList();
    const auto found = files->findItems(QStringLiteral("TRXNEW.dat"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualItemRect(found[0]).center());
    dialogs.clear();
    // The click before has given the list its current row; Enter is sent to the list and has to do
    // what the button does.
    QTest::keyClick(files, Qt::Key_Return);
    EXPECT_EQ(dialogs.texts(), QStringList{kRestored});
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/NEW/datafile.dat")), QByteArray("new"));
    // Every caption whole: "Folders" is not cut to "Folder".
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    }
}

TEST_F(RestoreTest, NothingSelectedSaysSo)
{
    dialogs.clear();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("RestoreFile")),
                      Qt::LeftButton);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("No file has been selected.")});
}

TEST_F(RestoreTest, AFailedRestoreLeavesNoFolderBehind)
{
    test::writeBytes(stick + QStringLiteral("/TRXNEW.dat"), QByteArray(100000, 'n'));
    const QStringList before = entries(program);
    using Call = FaultyIo::Call;
    struct {
        const char* what;
        Call call;
        int err;
        QStringList texts; // empty: one report of our own
    } cases[] = {
        {"disk full", Call::Write, ENOSPC, {QStringLiteral("The target disk is full!")}},
        {"no rights", Call::Mkdir, EACCES, {}},
        {"read-only", Call::Mkdir, EROFS, {}},
        {"rename fails", Call::Rename, EXDEV, {}},
    };
    // These failures come before the try that succeeds further down. Once a folder NEW exists,
    // TRXNEW.dat would stop at the question for another name and never reach the failing call.
    for (const auto& c : cases) {
        io.failCall = c.call;
        // The very next call of the kind fails, as a restore does not write path.inf first. A
        // write or a rename can fail when the new folder is already made, and the listing below
        // shows whether it was taken away again.
        io.failAt = io.calls[int(c.call)] + 1;
        io.err = c.err;
        restore(QStringLiteral("TRXNEW.dat"));
        if (c.texts.isEmpty()) {
            ASSERT_EQ(dialogs.shown().size(), 1) << c.what;
            EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning) << c.what;
        } else {
            EXPECT_EQ(dialogs.texts(), c.texts) << c.what;
        }
        EXPECT_EQ(entries(program), before) << c.what;
        EXPECT_TRUE(window->isVisible()) << c.what;
    }

    // A disk that is not ready is tried once more.
    io.failCall = Call::Fsync;
    // The failure hits the first flush alone, so the second try goes through and the database NEW
    // is made after one message.
    io.failAt = io.calls[int(Call::Fsync)] + 1;
    io.err = EIO;
    restore(QStringLiteral("TRXNEW.dat"));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("There is no disk in drive."), kRestored}));

    // A backup file that vanished after listing.
    test::writeBytes(stick + QStringLiteral("/TRXGONE.dat"), "x");
    window->folderList()->refresh();
    // Lists the file while it still exists. The entry stays in the list after the removal below,
    // so the restore starts on a name with no file behind it.
    window->fileList()->setFolder(stick);
    QFile::remove(stick + QStringLiteral("/TRXGONE.dat"));
    const auto found =
        window->fileList()->findItems(QStringLiteral("TRXGONE.dat"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    found[0]->setSelected(true);
    dialogs.clear();
    // Called directly on the stale entry. One box reports the failure, and no database folder may
    // be left for a file that could not be read.
    window->restore();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/GONE")));
}

TEST_F(RestoreTest, CancellingTheNewNameLeavesEverythingAndTheWindowOpen)
{
    test::writeBytes(stick + QStringLiteral("/TRX#1SAMPLE.dat"), "x");
    const QStringList before = entries(program);
    // No names are set, so the question for a new one comes back empty, which counts as cancelling
    // and ends the restore without another box.
    restore(QStringLiteral("TRX#1SAMPLE.dat"));
    EXPECT_EQ(dialogs.texts(), QStringList{kTaken});
    EXPECT_EQ(entries(program), before);
    EXPECT_TRUE(window->isVisible());
}

// Goes through the database screen's own buttons, which open the two windows as its children. The
// fixture's window stays unused; findChild on the screen cannot pick it up by mistake.
TEST_F(BackupTest, RoundTripThroughTheDatabaseScreen)
{
    // Back up through the screen's button, then restore under a new name.
    FileForm screen(state, dialogs, volumes, io);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    // Queued before the click, because the click opens a modal window and returns only when that
    // closes. The event loop the window runs meanwhile calls this function, which finds the window
    // and works it from inside.
    QTimer::singleShot(0, [&] {
        auto* backup = screen.findChild<SelectBUMedia*>();
        ASSERT_TRUE(backup);
        backup->folderList()->open(stick);
        QTest::mouseClick(backup->findChild<QPushButton*>(QStringLiteral("Command2")),
                          Qt::LeftButton);
    });
    dialogs.clear();
    QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("BackupDataFile")),
                      Qt::LeftButton);
    EXPECT_EQ(test::readBytes(backupFile), test::readBytes(questionFile(sample)));

    // The sample is still in place, so its backup meets a taken name and the restore asks for
    // another. The answer is set on the screen, which has to pass it on to the window it opens.
    screen.askName = [] { return QStringLiteral("NEWSAMP"); };
    QTimer::singleShot(0, [&] {
        auto* restore = screen.findChild<RestoreFromBU*>();
        ASSERT_TRUE(restore);
        restore->folderList()->open(stick);
        // The backup made above is the one file on the stick, so it is the first item.
        restore->fileList()->item(0)->setSelected(true);
        restore->restore();
    });
    QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("RestoreDataFiles")),
                      Qt::LeftButton);
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/NEWSAMP/datafile.dat")),
              test::readBytes(questionFile(sample)));
    // rowOf gives a row from 0 up for a listed folder, so the screen has taken in the new database
    // without being opened again.
    EXPECT_GE(screen.folderList()->rowOf(program + QStringLiteral("/NEWSAMP")), 0);
    EXPECT_TRUE(dialogs.texts().contains(kRestored));
}

// The backup is in place but the disk did not confirm its folder entry: the user hears both.
TEST_F(BackupTest, ABackupTheDiskDidNotConfirmIsMadeAndSaysSo)
{
    window->folderList()->open(stick);
    // The fourth flush comes after the rename, so the new file is already in its place. Unlike a
    // failed third flush, this one leads to a note and not to a second try.
    io.failCall = FaultyIo::Call::Fsync;
    // path.inf's two flushes, the backup's own, then its folder's.
    io.failAt = io.calls[int(FaultyIo::Call::Fsync)] + 4;
    io.err = EIO;
    press();
    const QStringList texts = dialogs.texts();
    // The note comes first and the success box after it. The start of the note is compared up to
    // the backup's path, which leaves the wording after that open.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(
        QStringLiteral("The copy was made, but the disk did not confirm it.\n\n") + backupFile))
        << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("Backup complete!"));
    EXPECT_EQ(test::readBytes(backupFile), test::readBytes(questionFile(sample)));
}
