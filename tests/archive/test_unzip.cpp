/*
 * Unpacks small archives with cUnzip in a temporary folder, then checks both the reported result
 * and the files that really stand on disk. The archive and its target folder are siblings in one
 * QTemporaryDir, so an entry written beside the target shows up when the whole directory is
 * listed. Most tests go through the fixture's unzip(), while those that need size limits, another
 * Io or the result itself fill in a cUnzip of their own. Listing the files after a failure matters
 * as much as the result, since it shows that no half-written or work file stayed.
 */
#include "archive/cUnzip.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>

#include <gtest/gtest.h>
#include <zip.h>

using namespace tessaro;
using test::ZipEntry;

namespace {

// Every file below folder, relative, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    // Hidden is needed to see work files whose names begin with a dot, and System to see links
    // that point nowhere. Links to folders are not followed, and folders themselves are not
    // listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // A directory is read in no fixed order, so the lists can be compared only once sorted.
    out.sort();
    return out;
}

class UnzipTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Keeps its trailing slash: the tests append entry names to it with a plain +.
    QString target() const { return dir.filePath(QStringLiteral("target/")); }
    QString archive() const { return dir.filePath(QStringLiteral("package.cmp")); }

    // Returns true when the run was not done, so a test of a good archive expects false. The
    // target is made first if it is missing but never emptied, so files from an earlier call in
    // the same test are still there.
    bool unzip()
    {
        QDir().mkpath(target());
        cUnzip u;
        u.UnzipFolder = target();
        u.ZipFile = archive();
        const bool failed = !u.Unzip().done();
        messages = u.messages();
        return failed;
    }
    // Replaced by each unzip() call; holds the messages of the last run only.
    QStringList messages;
};

} // namespace

TEST_F(UnzipTest, ExtractsEveryEntryWithItsFoldersReplacingExistingFiles)
{
    const QByteArray big(200000, 'z');
    test::makeZip(archive(), {
                                 {"#1sample/datafile.dat", big, true},
                                 {"stored.txt", "kept as is", false},
                                 {"My Folder/with spaces.txt", "spaces", true},
                                 {"win\\style\\path.txt", "backslashes", true},
                                 {"empty/", {}, false, false, true},
                             });
    QDir().mkpath(target() + QStringLiteral("#1sample"));
    // The old file is 11 bytes and the entry 200,000, so the comparison below fails if the old
    // content is kept.
    test::writeBytes(target() + QStringLiteral("#1sample/datafile.dat"), "old content");

    EXPECT_FALSE(unzip()) << messages.join('\n').toStdString();
    EXPECT_EQ(test::readBytes(target() + QStringLiteral("#1sample/datafile.dat")), big);
    EXPECT_EQ(test::readBytes(target() + QStringLiteral("stored.txt")), QByteArray("kept as is"));
    EXPECT_EQ(test::readBytes(target() + QStringLiteral("My Folder/with spaces.txt")),
              QByteArray("spaces"));
    EXPECT_EQ(test::readBytes(target() + QStringLiteral("win/style/path.txt")),
              QByteArray("backslashes"));
    EXPECT_TRUE(QDir(target() + QStringLiteral("empty")).exists());
    // Four entries are files; "empty/" is a folder, which filesBelow leaves out.
    EXPECT_EQ(filesBelow(target()).size(), 4); // no work files left behind
}

TEST_F(UnzipTest, EmptyArchiveNameReturnsFalseAndTouchesNothing)
{
    cUnzip u;
    u.UnzipFolder = target();
    // With no archive named there is nothing to do, and that counts as done, not as a failure.
    EXPECT_TRUE(u.Unzip().done());
    // The fixture's unzip() would have made the target itself, so this test calls cUnzip directly
    // to show that it makes no folder either.
    EXPECT_FALSE(QDir(target()).exists());
}

TEST_F(UnzipTest, HostileEntriesWriteNothingOutsideTheTarget)
{
    // Each refused name leaves the target in its own way. "a/../../escaped2.txt" goes one level
    // down and two up, so it ends one above the target although it starts inside. The link entry
    // has a harmless name, but its content points outside. "fine.txt" comes last to show that a
    // refusal does not end the run.
    test::makeZip(archive(), {
                                 {"../escaped.txt", "x"},
                                 {"a/../../escaped2.txt", "x"},
                                 {"..\\escaped3.txt", "x"},
                                 {"/tmp/absolute.txt", "x"},
                                 {"C:\\Windows\\drive.txt", "x"},
                                 {"link", "../../outside", true, true},
                                 {"fine.txt", "fine"},
                             });
    EXPECT_TRUE(unzip()); // refusals are reported through the result
    // Lists the parent of the target, so that files written next to it are seen too.
    EXPECT_EQ(filesBelow(dir.path()),
              (QStringList{QStringLiteral("package.cmp"), QStringLiteral("target/fine.txt")}));
    // Seven entries less "fine.txt": one message for each refusal.
    EXPECT_EQ(messages.size(), 6);
}

// libzip gives names as C strings: a name holding a NUL byte would be written under another
// name than the one stored. Such an entry is refused; the others are extracted.
TEST_F(UnzipTest, AnEntryNameHoldingANulByteIsRefused)
{
    // The "#" holds the place of the NUL, so the archive can be built with an ordinary name and
    // patched afterwards.
    test::makeZip(archive(), {{"datafile.dat#.exe", "hidden"}, {"fine.txt", "fine"}});
    QByteArray bytes = test::readBytes(archive());
    // The name stands in the entry's header and in the central directory.
    ASSERT_EQ(bytes.count("datafile.dat#.exe"), 2);
    // Old and new name are both 17 bytes, so the lengths and offsets stored in the archive stay
    // right. The length must be given, as the literal would otherwise end at the NUL after 12
    // bytes.
    bytes.replace("datafile.dat#.exe", QByteArray("datafile.dat\0.exe", 17));
    test::writeBytes(archive(), bytes);
    EXPECT_TRUE(unzip());
    EXPECT_EQ(filesBelow(target()), QStringList{QStringLiteral("fine.txt")});
    ASSERT_EQ(messages.size(), 1);
    // How the rest of the name shows depends on the ZIP library (a space for the NUL here).
    EXPECT_TRUE(messages[0].startsWith("Refused (a NUL byte in its name): datafile.dat"))
        << messages[0].toStdString();
}

TEST_F(UnzipTest, AFolderLinkInTheTargetIsNotFollowedOut)
{
    QDir().mkpath(target());
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("elsewhere")), target() + QStringLiteral("db")));
    test::makeZip(archive(),
                  {{"db/datafile.dat", "x"}, {"db/sub/", {}, false, false, true}, {"ok.txt", "y"}});
    EXPECT_TRUE(unzip());
    // Catches the file "datafile.dat" as well as the folder "sub", either of which would appear
    // here if the link "db" were followed.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("elsewhere")))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    EXPECT_EQ(test::readBytes(target() + QStringLiteral("ok.txt")), QByteArray("y"));
}

TEST_F(UnzipTest, DamagedOrTruncatedArchivesFailWithoutHalfWrittenFiles)
{
    test::makeZip(archive(),
                  {{"a.txt", QByteArray(50000, 'a')}, {"b.txt", QByteArray(50000, 'b')}});
    const QByteArray whole = test::readBytes(archive());

    // Truncated: the central directory is gone.
    test::writeBytes(archive(), whole.left(whole.size() / 2));
    // A ZIP file is read from the directory at its end, so without it no entry can be found, not
    // even the first.
    EXPECT_TRUE(unzip());
    EXPECT_TRUE(filesBelow(target()).isEmpty());

    // Damaged data of the second entry: its CRC fails; the first entry is whole.
    QByteArray damaged = whole;
    // The first match is the name in the entry's own header, which stands before the central
    // directory; adding 5 steps over the name to what follows it.
    const qsizetype second = damaged.indexOf("b.txt") + 5;
    // Changes 30 bytes a little way into what follows the name. XOR with a value other than zero
    // alters each of them.
    for (qsizetype i = second + 10; i < second + 40; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    test::writeBytes(archive(), damaged);
    EXPECT_TRUE(unzip());
    EXPECT_EQ(filesBelow(target()), QStringList{QStringLiteral("a.txt")});
}

TEST_F(UnzipTest, OversizedEntriesOrArchivesAreRefusedBeforeAnythingIsWritten)
{
    test::makeZip(archive(),
                  {{"small.txt", QByteArray(100, 's')}, {"large.txt", QByteArray(5000, 'l')}});
    QDir().mkpath(target());
    cUnzip u;
    u.UnzipFolder = target();
    u.ZipFile = archive();
    u.MaxEntrySize = 1000;
    // "small.txt" is within the limit and comes first, yet it must not be written either: the
    // sizes are checked before the first extraction.
    EXPECT_TRUE(u.Unzip().failed());
    EXPECT_TRUE(filesBelow(target()).isEmpty());

    u.MaxEntrySize = 10000;
    // Each entry now passes by itself, but 100 + 5000 = 5100 bytes exceed the total of 4000.
    u.MaxTotalSize = 4000;
    EXPECT_TRUE(u.Unzip().failed());
    EXPECT_TRUE(filesBelow(target()).isEmpty());

    u.MaxTotalSize = 10000;
    // The same object succeeds once the limits allow it, so an earlier refusal leaves nothing
    // behind in it.
    EXPECT_TRUE(u.Unzip().done());
    EXPECT_EQ(filesBelow(target()).size(), 2);
}

TEST_F(UnzipTest, EncryptedEntriesAreSkipped)
{
    test::makeZip(archive(), {{"secret.txt", "hidden"}, {"open.txt", "plain"}});
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archive()).constData(), 0, &err);
    ASSERT_NE(z, nullptr);
    if (zip_file_set_encryption(z, 0, ZIP_EM_AES_256, "password") != 0) {
        zip_discard(z);
        GTEST_SKIP() << "libzip without encryption support";
    }
    // The encryption set above is only noted until the archive is closed; closing writes it and
    // can fail.
    ASSERT_EQ(zip_close(z), 0);
    // A skipped entry makes the whole run count as failed, even though the other one is extracted.
    EXPECT_TRUE(unzip());
    EXPECT_EQ(filesBelow(target()), QStringList{QStringLiteral("open.txt")});
}

// An empty result means the name is refused. Backslashes count as separators, and "." and empty
// parts are dropped, so "./a//b.txt" becomes "a/b.txt". Only a whole part ".." climbs, which is
// why "dots..ok.txt" passes unchanged. A drive letter is refused even without a slash after it, as
// in "c:x.txt".
TEST_F(UnzipTest, SafeEntryPathTable)
{
    struct {
        const char* stored;
        const char* safe;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a\\b.txt", "a/b.txt"},
        {"./a//b.txt", "a/b.txt"},
        {"../a", ""},
        {"a/../../b", ""},
        {"..\\a", ""},
        {"/etc/passwd", ""},
        {"\\abs", ""},
        {"C:\\x.txt", ""},
        {"c:x.txt", ""},
        {"dots..ok.txt", "dots..ok.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeEntryPath(QLatin1String(c.stored)), QLatin1String(c.safe)) << c.stored;
}

// A failed extraction reads as a failure, and its error says what failed: the archive's own
// problem by name, a write the disk refused by its kind.
TEST_F(UnzipTest, AFailedExtractionReadsAsAFailureAndTellsWhatFailed)
{
    cUnzip u;
    u.UnzipFolder = target();
    u.ZipFile = archive(); // not there
    WorkResult result = u.Unzip();
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.error.what.startsWith(archive())) << result.error.what.toStdString();

    test::makeZip(archive(), {{"a.txt", QByteArray(5000, 'a')}});
    // Fails the first write with "no space left". It must outlive the run, because u.Io merely
    // points to it.
    test::FaultyIo full(test::FaultyIo::Call::Write, 1, ENOSPC);
    u.Io = &full;
    result = u.Unzip();
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.error.kind, FileErrorKind::DiskFull);
    EXPECT_TRUE(filesBelow(target()).isEmpty());

    u.Io = &FileIo::system();
    result = u.Unzip();
    EXPECT_TRUE(result.done());
    // The result of a good run carries no error from the two failed runs before it.
    EXPECT_FALSE(result.error);
}
