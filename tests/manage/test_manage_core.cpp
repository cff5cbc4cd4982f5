#include "db/DatabaseFolder.h"
#include "manage/DatabaseJobs.h"
#include "manage/FolderLists.h"
#include "state/ProgramFiles.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

using namespace tessaro;
using test::entries;
using test::FaultyIo;

namespace {

} // namespace

TEST(NameRule, AcceptsOnlyShortPortableNames)
{
    // A default QString gives Empty, whereas a single blank is already a refused character, so
    // names are not trimmed first. Eight characters pass and nine are too long. The rule is for
    // new names: "#1" is refused here, although the tests below list folders and backups with a #
    // in their names.
    struct {
        QString name;
        NameCheck expected;
    } cases[] = {
        {QStringLiteral("Bible_1"), NameCheck::Ok},
        {QStringLiteral("a[b]^`-9"), NameCheck::Ok},
        {QStringLiteral("Psalms"), NameCheck::Ok},
        {QString(), NameCheck::Empty},
        {QStringLiteral("a b"), NameCheck::RefusedCharacter},
        {QStringLiteral(" "), NameCheck::RefusedCharacter},
        {QStringLiteral("."), NameCheck::RefusedCharacter},
        {QStringLiteral(".hidden"), NameCheck::RefusedCharacter},
        {QStringLiteral("#1"), NameCheck::RefusedCharacter},
        {QStringLiteral("a\\b"), NameCheck::RefusedCharacter},
        {QStringLiteral("a/b"), NameCheck::RefusedCharacter},
        {QStringLiteral("caf\u00e9"), NameCheck::RefusedCharacter},
        {QStringLiteral("a,b"), NameCheck::RefusedCharacter},
        {QStringLiteral("a:b"), NameCheck::RefusedCharacter},
        {QStringLiteral("a@b"), NameCheck::RefusedCharacter},
        {QStringLiteral("a{b"), NameCheck::RefusedCharacter},
        {QStringLiteral("a\tb"), NameCheck::RefusedCharacter},
        {QStringLiteral("abcdefgh"), NameCheck::Ok},
        {QStringLiteral("abcdefghi"), NameCheck::TooLong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkNewName(c.name), c.expected) << c.name.toStdString();
}

TEST(NameRule, AnEntryOfTheSameNameInAnyCaseIsAClash)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("psalms")));
    test::writeBytes(dir.filePath(QStringLiteral("Notes")), "x");
    // The result is the spelling found on disk, not the one asked for, and a plain file blocks a
    // name just as a folder does. An empty result means that the name is free.
    EXPECT_EQ(findEntryIgnoringCase(dir.path(), QStringLiteral("Psalms")),
              QStringLiteral("psalms"));
    EXPECT_EQ(findEntryIgnoringCase(dir.path(), QStringLiteral("NOTES")), QStringLiteral("Notes"));
    EXPECT_TRUE(findEntryIgnoringCase(dir.path(), QStringLiteral("Proverbs")).isEmpty());
}

TEST(QuestionCount, FollowsTheFormatWhateverTheLocale)
{
    // The number is length / 5670 - 40, not rounded to whole questions: 5670 * 52 + 2835 bytes
    // give 52.5 - 40 = 12.5. A minus sign takes the place of the blank after the bracket, and
    // large counts appear without grouping or exponent. The LL suffix is needed because 5670 *
    // 3000000 = 17010000000 does not fit a 32-bit int.
    struct {
        qint64 length;
        const char* text;
    } cases[] = {
        {0, "(-40 questions )"},
        {5670 * 40, "( 0 questions )"},
        {5670 * 52, "( 12 questions )"},
        {5670 * 52 + 2835, "( 12.5 questions )"},
        {5670 * 39, "(-1 questions )"},
        {1, "(-39.999823633157 questions )"},
        {5670LL * 40 + 5670LL * 3000000, "( 3000000 questions )"},
        {5670 * 40 + 2835, "( 0.5 questions )"},
    };
    // A default-constructed QLocale holds the current default, kept here for the end of the test.
    // German writes a decimal comma, so a text built with the default locale would show 12,5 and
    // fail.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto& c : cases)
        EXPECT_EQ(questionCountText(c.length), QString::fromLatin1(c.text)) << c.length;
    // The default locale belongs to the whole process, so it would leak into later tests.
    // EXPECT_EQ does not leave the function on a mismatch, so this line is reached even when a row
    // fails.
    QLocale::setDefault(before);
}

TEST(BackupNames, AreTrxNameDatAndBack)
{
    EXPECT_EQ(backupFileName(QStringLiteral("#1SAMPLE")), QStringLiteral("TRX#1SAMPLE.dat"));
    // The prefix and the ending match in any case, while the name between them keeps its spelling.
    // What remains can be empty, "." or "..", which the function returns unchanged;
    // restoreDatabase is the one that refuses such names.
    struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"TRXBIBLE.dat", "BIBLE"}, {"trxbible.DAT", "bible"}, {"TRX#1SAMPLE.dat", "#1SAMPLE"},
        {"TRX.dat", ""},           {"TRX..dat", "."},         {"TRX...dat", ".."}};
    for (const auto& c : cases)
        EXPECT_EQ(databaseNameFromBackup(QString::fromLatin1(c.file)), QString::fromLatin1(c.name));
}

TEST(PathInf, HoldsExactlyThePathAndCrLfAndSurvivesAFailedRewrite)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Bible Studies/#1sample"));
    ASSERT_FALSE(ProgramFiles(dir.path()).saveSelectedDatabase(folder));
    EXPECT_EQ(test::readBytes(dir.filePath(QStringLiteral("path.inf"))), folder.toUtf8() + "\r\n");

    using Call = FaultyIo::Call;
    for (Call call : {Call::Write, Call::Fsync, Call::Close, Call::Rename, Call::Open}) {
        FaultyIo io(call, 1, call == Call::Write ? ENOSPC : EIO);
        EXPECT_TRUE(ProgramFiles(dir.path(), io).saveSelectedDatabase(QStringLiteral("/elsewhere")))
            << int(call);
        EXPECT_EQ(test::readBytes(dir.filePath(QStringLiteral("path.inf"))),
                  folder.toUtf8() + "\r\n");
        EXPECT_EQ(entries(dir.path()), QStringList{"path.inf"}) << int(call);
    }
}

TEST(FolderLists, ChainSubfoldersAndBackupFiles)
{
    EXPECT_EQ(folderChain(QStringLiteral("/home/ann/Quiz")),
              (QStringList{"/", "/home", "/home/ann", "/home/ann/Quiz"}));
    EXPECT_EQ(folderChain(QStringLiteral("/")), QStringList{"/"});

    QTemporaryDir dir;
    for (const char* name :
         {"bible", "Psalms", "#1sample", "apple", ".cache", ".local", ".local/share/Tessaro"})
        QDir().mkpath(dir.filePath(QLatin1String(name)));
    const QString program = dir.filePath(QStringLiteral(".local/share/Tessaro"));
    // Sorting ignores case, so "bible" comes before "Psalms", and the names that start with a dot
    // are left out.
    EXPECT_EQ(subfolders(dir.path(), {}), (QStringList{"#1sample", "apple", "bible", "Psalms"}));
    // The second argument lists folders that must stay reachable: .local appears because the
    // program folder lies below it, while .cache stays hidden.
    EXPECT_EQ(subfolders(dir.path(), {program}),
              (QStringList{"#1sample", ".local", "apple", "bible", "Psalms"}));

    // TRXa.txt fails on its ending and xTRXa.dat on its start. TRXBIBLE.dat and trxbible.DAT must
    // be two files, so the test needs a file system that tells case apart.
    for (const char* name : {"TRXBIBLE.dat", "trxbible.DAT", "TRX.dat", "TRXa.txt", "xTRXa.dat"})
        test::writeBytes(dir.filePath(QLatin1String(name)), "x");
    // A folder with a fitting name is not a backup file.
    QDir().mkpath(dir.filePath(QStringLiteral("TRXdir.dat")));
    EXPECT_EQ(backupFiles(dir.path()), (QStringList{"TRX.dat", "TRXBIBLE.dat", "trxbible.DAT"}));

    QString reason;
    EXPECT_FALSE(canOpenFolder(dir.filePath(QStringLiteral("gone")), &reason));
    EXPECT_FALSE(reason.isEmpty());
    // Two missing levels are climbed here before an existing folder is found.
    EXPECT_EQ(nearestExistingFolder(dir.filePath(QStringLiteral("bible/gone/deeper"))),
              dir.filePath(QStringLiteral("bible")));
}

TEST(FolderLists, DrivesAreTheRootHomeAndRemovableMounts)
{
    const QList<MountedVolume> mounted{
        {"/home", "ext4", "/dev/sda3", "home"},
        {"/proc", "proc", "proc", ""},
        {"/snap/core/123", "squashfs", "/dev/loop3", ""},
        {"/media/ann/STICK", "vfat", "/dev/sdb1", "STICK"},
        {"/", "ext4", "/dev/sda1", ""},
        {"/run/user/1000", "tmpfs", "tmpfs", ""},
        {"/mnt/backup", "ext4", "/dev/sdc1", ""},
        {"/sys", "sysfs", "sysfs", ""},
        {"/run/media/ann/CARD", "exfat", "/dev/mmcblk0p1", "CARD"},
    };
    // The mounts go in unordered and come out sorted by path, so the indexes used below follow the
    // expected list: 0 is the root, 1 is /home and 2 is the stick. The proc, sysfs, squashfs and
    // tmpfs entries are dropped.
    const QList<Volume> volumes = pickVolumes(mounted);
    QStringList roots;
    for (const Volume& v : volumes)
        roots << v.rootPath;
    EXPECT_EQ(roots, (QStringList{"/", "/home", "/media/ann/STICK", "/mnt/backup",
                                  "/run/media/ann/CARD"}));
    EXPECT_FALSE(volumes[0].removable);
    EXPECT_TRUE(volumes[2].removable);
    // The root contains this path too, so the deepest matching volume has to win.
    EXPECT_EQ(volumeOf(volumes, QStringLiteral("/home/ann/Quiz")), 1);
    EXPECT_EQ(volumeOf(volumes, QStringLiteral("/media/ann/STICK/backups")), 2);
    EXPECT_EQ(volumeOf(volumes, QStringLiteral("/usr/share")), 0);
    // The match goes by whole path parts: "/homework" starts with the letters of "/home" but lies
    // on the root volume.
    EXPECT_EQ(volumeOf(volumes, QStringLiteral("/homework")), 0);
}

namespace {

// Gives each job test a fresh program folder holding just the template. The program folder is one
// level below the temporary one, so a backup stored in dir does not show up in entries(program).
class JobsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString program;
    QString templateFile;

    void SetUp() override
    {
        program = dir.filePath(QStringLiteral("Quiz"));
        QDir().mkpath(program);
        templateFile = program + QStringLiteral("/datafile.exp");
        QByteArray bytes;
        // 226800 is 5670 * 40, the length that questionCountText shows as 0 questions. The running
        // alphabet makes a shifted or shortened copy differ from the template.
        for (int i = 0; i < 226800; ++i)
            bytes.append(char('a' + i % 26));
        test::writeBytes(templateFile, bytes);
    }
};

} // namespace

TEST_F(JobsTest, CreateCopiesTheTemplateIntoANewFolder)
{
    const JobResult r = createDatabase(program, QStringLiteral("Bible_1"), templateFile);
    ASSERT_TRUE(r.done());
    EXPECT_EQ(r.folder, program + QStringLiteral("/Bible_1"));
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/Bible_1/datafile.dat")),
              test::readBytes(templateFile));
    EXPECT_EQ(entries(program + QStringLiteral("/Bible_1")), QStringList{"datafile.dat"});
}

TEST_F(JobsTest, CreateLeavesNothingBehindWhenItFails)
{
    using Call = FaultyIo::Call;
    QDir().mkpath(program + QStringLiteral("/psalms"));
    const QStringList before = entries(program);
    // The errno decides the kind: EACCES and EROFS give AccessError, ENOSPC gives DiskFull and EIO
    // gives DiskNotReady. EEXIST from mkdir is the exception, reported as NameTaken without an
    // error, just like a clash found beforehand.
    struct {
        const char* what;
        Call call;
        int err;
        bool dropTemplate;
        JobOutcome outcome;
        FileErrorKind kind;
        // Which occurrence of the call fails. Rows that leave it out get 1; the failing flush of
        // the copy needs 2.
        int k{1};
    } cases[] = {
        {"clash", Call::None, 0, false, JobOutcome::NameTaken, FileErrorKind::None},
        {"folder appeared meanwhile", Call::Mkdir, EEXIST, false, JobOutcome::NameTaken,
         FileErrorKind::None},
        {"no rights", Call::Mkdir, EACCES, false, JobOutcome::FolderRefused,
         FileErrorKind::AccessError},
        {"read-only", Call::Mkdir, EROFS, false, JobOutcome::FolderRefused,
         FileErrorKind::AccessError},
        {"disk full", Call::Write, ENOSPC, false, JobOutcome::CopyFailed, FileErrorKind::DiskFull},
        // The first flush is the new folder's entry in its parent, the second the copy's.
        {"new folder not confirmed", Call::Fsync, EIO, false, JobOutcome::FolderRefused,
         FileErrorKind::DiskNotReady},
        {"flush fails", Call::Fsync, EIO, false, JobOutcome::CopyFailed,
         FileErrorKind::DiskNotReady, 2},
        {"rename fails", Call::Rename, EIO, false, JobOutcome::CopyFailed,
         FileErrorKind::DiskNotReady},
        {"no template", Call::None, 0, true, JobOutcome::TemplateMissing, FileErrorKind::None},
    };
    const QByteArray templateBytes = test::readBytes(templateFile);
    for (const auto& c : cases) {
        if (c.dropTemplate)
            QFile::remove(templateFile);
        // Made anew for each row, so that its count of calls starts again.
        FaultyIo io(c.call, c.k, c.err);
        // "Psalms" differs from the existing "psalms" just in case, which is enough for a clash.
        const QString name = QLatin1String(c.what) == QLatin1String("clash")
                                 ? QStringLiteral("Psalms")
                                 : QStringLiteral("NewOne");
        const JobResult r = createDatabase(program, name, templateFile, io);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        // A failed copy carries its error inside r.copy, the other outcomes in r.error, so the
        // kind has to be read from the matching place.
        const FileErrorKind kind =
            r.outcome == JobOutcome::CopyFailed ? r.copy.error.kind : r.error.kind;
        EXPECT_EQ(kind, c.kind) << c.what;
        // The NewOne folder must be gone even in the rows that fail after it was made. The
        // template is missing from the list just where the row removed it, and it is written back
        // below so that rows do not depend on their order.
        QStringList expected = before;
        if (c.dropTemplate)
            expected.removeAll(QStringLiteral("datafile.exp"));
        EXPECT_EQ(entries(program), expected) << c.what;
        if (c.dropTemplate)
            test::writeBytes(templateFile, templateBytes);
    }
}

TEST_F(JobsTest, RestoreRefusesNoNamesAndTakenNamesAndCleansUpAFailedCopy)
{
    QDir().mkpath(program + QStringLiteral("/#1sample"));
    const QString backup = dir.filePath(QStringLiteral("TRX#1SAMPLE.dat"));
    test::writeBytes(backup, QByteArray(12345, 'q'));
    const QStringList before = entries(program);
    // The first three names are what the backups TRX.dat, TRX..dat and TRX...dat yield. The last
    // two clash in another case, one with a folder and one with the template, which is a plain
    // file.
    for (const QString& name :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".old"),
          QStringLiteral("#1SAMPLE"), QStringLiteral("DATAFILE.EXP")}) {
        EXPECT_EQ(restoreDatabase(program, backup, name).outcome, JobOutcome::NameTaken)
            << name.toStdString();
    }
    FaultyIo full(FaultyIo::Call::Write, 1, ENOSPC);
    const JobResult failed = restoreDatabase(program, backup, QStringLiteral("NEWSAMP"), full);
    EXPECT_EQ(failed.outcome, JobOutcome::CopyFailed);
    EXPECT_EQ(targetErrorKind(failed.copy.error), FileErrorKind::DiskFull);
    EXPECT_EQ(entries(program), before);

    // With the backup gone the job fails on the reading side, and the new folder must not stay
    // behind either.
    QFile::remove(backup);
    const JobResult vanished = restoreDatabase(program, backup, QStringLiteral("NEWSAMP"));
    EXPECT_EQ(vanished.copy.status, CopyStatus::SourceFailed);
    EXPECT_EQ(entries(program), before);
}

// A restore that a crash stopped left its folder holding only the copy's work file: the name
// is free again for the next restore.
TEST_F(JobsTest, AFolderACrashedRestoreLeftDoesNotTakeTheName)
{
    const QString backup = dir.filePath(QStringLiteral("TRXPSALMS.dat"));
    test::writeBytes(backup, QByteArray(12345, 'q'));
    const QString crashed = program + QStringLiteral("/Psalms");
    QDir().mkpath(crashed);
    test::writeBytes(crashed + QStringLiteral("/.datafile.dat.0badc0de.part"), "half");
    const JobResult r = restoreDatabase(program, backup, QStringLiteral("Psalms"));
    ASSERT_TRUE(r.done());
    EXPECT_EQ(entries(crashed), QStringList{"datafile.dat"});
    EXPECT_EQ(test::readBytes(crashed + QStringLiteral("/datafile.dat")), QByteArray(12345, 'q'));
}

TEST_F(JobsTest, BackupAndRestoreCarryTheReviewLogByteForByte)
{
    const QString db = program + QStringLiteral("/Verses");
    QDir().mkpath(db);
    const QByteArray questions(5670 * 42, 'v');
    // A log whose last line was cut off: copied as it is, never tidied.
    const QByteArray log = "R1 00000000000000a1 1803978000000 "
                           "0123456789abcdef-fedcba9876543210 3 41 42 800 0 0 .\nR1 000";
    test::writeBytes(db + QStringLiteral("/datafile.dat"), questions);
    test::writeBytes(db + QStringLiteral("/datafile.srs"), log);
    const QString stick = dir.filePath(QStringLiteral("stick"));
    QDir().mkpath(stick);

    ASSERT_TRUE(
        backupDatabase(db + QStringLiteral("/datafile.dat"), stick, QStringLiteral("VERSES"))
            .done());
    EXPECT_EQ(entries(stick), (QStringList{"TRXVERSES.dat", "TRXVERSES.srs"}));
    EXPECT_EQ(test::readBytes(stick + QStringLiteral("/TRXVERSES.srs")), log);

    const JobResult restored =
        restoreDatabase(program, stick + QStringLiteral("/TRXVERSES.dat"), QStringLiteral("Back"));
    ASSERT_TRUE(restored.done());
    EXPECT_EQ(entries(restored.folder), (QStringList{"datafile.dat", "datafile.srs"}));
    EXPECT_EQ(test::readBytes(restored.folder + QStringLiteral("/datafile.dat")), questions);
    EXPECT_EQ(test::readBytes(restored.folder + QStringLiteral("/datafile.srs")), log);

    // The log's copy failing (the second copy's first write) leaves no database behind.
    const QStringList before = entries(program);
    FaultyIo failing(FaultyIo::Call::Write, 0, ENOSPC);
    {
        FaultyIo counting;
        ASSERT_TRUE(restoreDatabase(program, stick + QStringLiteral("/TRXVERSES.dat"),
                                    QStringLiteral("Count"), counting)
                        .done());
        QDir(program + QStringLiteral("/Count")).removeRecursively();
        failing.failAt = counting.calls[int(FaultyIo::Call::Write)];
    }
    const JobResult failed = restoreDatabase(program, stick + QStringLiteral("/TRXVERSES.dat"),
                                             QStringLiteral("Again"), failing);
    EXPECT_EQ(failed.outcome, JobOutcome::CopyFailed);
    EXPECT_EQ(entries(program), before);

    // No log: no error, and nothing but the question file.
    QFile::remove(db + QStringLiteral("/datafile.srs"));
    const QString other = dir.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    ASSERT_TRUE(
        backupDatabase(db + QStringLiteral("/datafile.dat"), other, QStringLiteral("VERSES"))
            .done());
    EXPECT_EQ(entries(other), QStringList{"TRXVERSES.dat"});
    const JobResult plain =
        restoreDatabase(program, other + QStringLiteral("/TRXVERSES.dat"), QStringLiteral("Plain"));
    ASSERT_TRUE(plain.done());
    EXPECT_EQ(entries(plain.folder), QStringList{"datafile.dat"});
}
