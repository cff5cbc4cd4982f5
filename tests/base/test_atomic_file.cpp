/*
 * Checks that the program's file writers replace a file completely or not at all, even when a
 * system call fails midway. The table from writers() gives each of them the same shape, so one
 * test can drive them through a FaultyIo that fails a chosen call, and then compare the target and
 * the folder listing with what stood there before. The other tests cover what surrounds such a
 * write: a folder flush that fails after the rename, work files left by a crash, and sources that
 * are not regular files.
 */
#include "archive/cUnzip.h"
#include "base/AtomicFile.h"
#include "db/CopyFileBlocks.h"
#include "db/DatabaseFolder.h"
#include "db/DurableFile.h"
#include "platform/PdfWorkFile.h"
#include "state/Startup.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

using Call = test::FaultyIo::Call;

// Hidden entries are included because the work files' names begin with a dot; without them a
// leftover would go unnoticed.
QStringList entries(const QString& folder)
{
    return test::entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// One writer as the program uses it: it writes `target` in `folder`, whose old content (none
// when empty) is replaced by `fresh`. run returns true when it reports success.
struct Writer {
    const char* name;
    // A null array, not just an empty one, means there is no old file: the test asks isNull(). An
    // empty but non-null value would create an empty file first.
    QByteArray old;
    // What the target must hold, byte for byte, whenever run returns true.
    QByteArray fresh;
    QString target; // relative to the folder
    // The folder passed in already holds "source" and "archive", and the old target if there is
    // one. Its file calls must go through io, or the injected failure would not reach them.
    std::function<bool(const QString& folder, FileIo& io)> run;
};

const QByteArray kSource = QByteArray("0123456789abcdef").repeated(4096); // 64 KiB

std::vector<Writer> writers()
{
    return {
        {"whole file", "old", "new", "path.inf",
         [](const QString& folder, FileIo& io) {
             // A FileError is true when something failed. With replaced set, the new file was
             // already in place by then, so this counts as success and the test demands the new
             // content.
             const FileError e = writeFileDurably(folder + "/path.inf", "new", io);
             return !e || e.replaced;
         }},
        {"one line", "old", "True\r\n", "tutor.tgl",
         [](const QString& folder, FileIo& io) {
             return writeOneLine(folder + "/tutor.tgl", QStringLiteral("True"), io);
         }},
        {"rewrite from ranges", kSource, kSource.mid(16) + "tail", "datafile.dat",
         [](const QString& folder, FileIo& io) {
             // The range starts at byte 16 and runs for 65,520 bytes to the end of the old file,
             // so its first 16 bytes go and "tail" is added: 65,524 bytes in all.
             const FileError e = rewriteFromRanges(folder + "/datafile.dat",
                                                   {{16, kSource.size() - 16}}, io, "tail");
             return !e || e.replaced;
         }},
        {"new file from a source", "old", kSource + "end", "made.dat",
         [](const QString& folder, FileIo& io) {
             const FileError e =
                 writeNewFile(folder + "/made.dat", folder + "/source", "end", 0644, io);
             return !e || e.replaced;
         }},
        {"verified copy", "an older backup", kSource, "TRXBACKUP.dat",
         [](const QString& folder, FileIo& io) {
             // done() can be true while error.replaced is set, so no extra check is needed here as
             // in the entries above.
             return CopyFileBlocks(folder + "/source", folder + "/TRXBACKUP.dat", io).done();
         }},
        {"printout", QByteArray(), "%PDF-1.4 fake", "Test.pdf",
         [](const QString& folder, FileIo& io) {
             PdfWorkFile pdf(io);
             if (!pdf.create(folder))
                 return false;
             // The result is not looked at here, so a failed write has to show at commit, as an
             // empty path.
             pdf.write("%PDF-1.4 fake");
             return !pdf.commit(QStringLiteral("Test")).isEmpty();
         }},
        {"archive entry", "old", kSource, "datafile.dat",
         [](const QString& folder, FileIo& io) {
             cUnzip unzip;
             unzip.ZipFile = folder + "/archive";
             // The archive lies in the folder it is unpacked into, so it also appears in the
             // listings before and after.
             unzip.UnzipFolder = folder;
             unzip.Io = &io;
             return unzip.Unzip().done();
         }},
    };
}

// Every writer, with each of its file calls failing in turn: the old file stays whole or the
// new one is complete, a failure is reported, and no work file is left.
TEST(AtomicFileTest, EveryWriterKeepsTheOldFileOrPutsTheNewOneWholeWhateverCallFails)
{
    const Call calls[] = {Call::Open,   Call::Write,     Call::Copy,    Call::Read,
                          Call::Fsync,  Call::Close,     Call::Rename,  Call::Fstat,
                          Call::Fchmod, Call::SyncRange, Call::Fadvise, Call::Fdatasync};
    for (const Writer& w : writers()) {
        for (Call call : calls) {
            // Fails the first call of this kind, then the second, and so on, until the writer no
            // longer makes that many. With two flushes, for example, k = 1 and k = 2 each hit one,
            // and k = 3 is the clean run that ends the loop.
            for (int k = 1;; ++k) {
                // A new folder for each round, so that nothing an earlier failure did can affect
                // the next.
                QTemporaryDir dir;
                const QString folder = dir.path();
                test::writeBytes(folder + "/source", kSource);
                test::makeZip(folder + "/archive", {{"datafile.dat", kSource}});
                if (!w.old.isNull())
                    test::writeBytes(folder + "/" + w.target, w.old);
                const QStringList before = entries(folder);

                test::FaultyIo io(call, k, EIO);
                const bool ok = w.run(folder, io);
                const std::string where = std::string(w.name) + ", call " +
                                          std::to_string(int(call)) + " #" + std::to_string(k);
                // Fewer than k calls means the fault was never reached.
                if (io.calls[int(call)] < k) {
                    // The writer makes fewer calls of this kind: it ran clean.
                    ASSERT_TRUE(ok) << where;
                    EXPECT_EQ(test::readBytes(folder + "/" + w.target), w.fresh) << where;
                    break;
                }
                const QString target = folder + "/" + w.target;
                // Success is allowed although a call failed, since a writer may do without that
                // call or have replaced the file already. The new content must then be complete.
                if (ok) {
                    EXPECT_EQ(test::readBytes(target), w.fresh) << where;
                } else if (w.old.isNull()) {
                    EXPECT_FALSE(QFile::exists(target)) << where;
                } else {
                    EXPECT_EQ(test::readBytes(target), w.old) << where;
                }
                QStringList after = entries(folder);
                // The printout has no old file, so its target is new after a successful run and
                // would upset the comparison. Where the target existed before, its name stays in
                // both lists.
                if (!before.contains(w.target))
                    after.removeAll(w.target);
                EXPECT_EQ(after, before) << where << ": " << after.join(' ').toStdString();
                // Ends the test if the loop would not stop by itself, as with a writer that
                // repeats a failing call.
                ASSERT_LT(k, 200) << where;
            }
        }
    }
}

// A failed folder flush after the rename: the file is in place, and the result says so.
TEST(AtomicFileTest, AFolderFlushThatFailsReportsTheFileAsMadeButNotConfirmed)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/path.inf";
    test::writeBytes(path, "old");
    test::FaultyIo io(Call::Fsync, 2, EIO); // the work file's flush, then the folder's
    const FileError e = writeFileDurably(path, "new", io);
    EXPECT_TRUE(e);
    // Tells this error apart from one that left the old file standing: a caller that looked only
    // at the error would take the new content for lost.
    EXPECT_TRUE(e.replaced);
    EXPECT_EQ(e.what, path);
    EXPECT_EQ(test::readBytes(path), QByteArray("new"));

    test::writeBytes(dir.path() + "/source", kSource);
    test::FaultyIo copyIo(Call::Fsync, 2, EIO); // the copy's flush, then the folder's
    const CopyResult copy = CopyFileBlocks(dir.path() + "/source", dir.path() + "/copy", copyIo);
    // For a copy the same case counts as done, with the doubt kept in error.
    EXPECT_TRUE(copy.done());
    EXPECT_TRUE(copy.error.replaced);
    EXPECT_EQ(test::readBytes(dir.path() + "/copy"), kSource);
}

TEST(AtomicFileTest, StaleWorkFilesGoWhenTheFolderIsOpenedAgainButALiveOneStays)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // As a crash leaves them: this version's, and the names older versions used.
    const QStringList stale{".datafile.dat.0badc0de.part", "tempfile.Ab12Cd",
                            ".tessaro-print-x1Y2z3", ".unzip.QwErTy"};
    for (const QString& name : stale)
        test::writeBytes(folder + "/" + name, "half a file");
    // Files of the user's that only look alike are kept.
    const QStringList users{"datafile.dat", ".datafile.dat.part", "tempfile.txt",
                            ".notes.12345678.part.bak"};
    // The older rewrites' name counts as ours only beside a question file.
    QTemporaryDir notes;
    // "backup" has six letters, so the name has the same shape as "tempfile.Ab12Cd". Only the lack
    // of a question file in this folder saves it.
    test::writeBytes(notes.path() + "/tempfile.backup", "a person's own file");
    EXPECT_EQ(removeStaleWorkFiles(notes.path()), 0);
    EXPECT_TRUE(QFile::exists(notes.path() + "/tempfile.backup"));
    for (const QString& name : users)
        test::writeBytes(folder + "/" + name, "mine");

    // A writer at work in the same folder holds its work file.
    AtomicFile live;
    // create and write return an error, so false is the good outcome. The object has to stay
    // uncommitted until the cleaning below has run.
    ASSERT_FALSE(live.create(folder + "/path.inf"));
    ASSERT_FALSE(live.write("in progress", 11));

    EXPECT_EQ(removeStaleWorkFiles(folder), stale.size());
    // Four user files and the live work file; path.inf does not exist before the commit.
    EXPECT_EQ(entries(folder).size(), users.size() + 1); // the live work file is still there
    for (const QString& name : users)
        EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name.toStdString();
    EXPECT_FALSE(live.commit());
    EXPECT_EQ(test::readBytes(folder + "/path.inf"), QByteArray("in progress"));
    // The number is unchanged because the commit turns the work file into path.inf.
    EXPECT_EQ(entries(folder).size(), users.size() + 1); // path.inf, and no work file
}

TEST(AtomicFileTest, AFolderACrashedCopyLeftHoldingOnlyItsWorkFileIsRemoved)
{
    QTemporaryDir dir;
    const QString crashed = dir.path() + "/Psalms";
    QDir().mkpath(crashed);
    test::writeBytes(crashed + "/.datafile.dat.12ab34cd.part", "half");
    const QString users = dir.path() + "/Mine";
    QDir().mkpath(users);
    test::writeBytes(users + "/.datafile.dat.12ab34cd.part", "half");
    test::writeBytes(users + "/notes.txt", "mine");
    const QString empty = dir.path() + "/Empty";
    QDir().mkpath(empty);

    EXPECT_TRUE(removeAbandonedFolder(crashed));
    EXPECT_FALSE(QFileInfo::exists(crashed));
    // One file besides the work file is enough to keep the folder.
    EXPECT_FALSE(removeAbandonedFolder(users));
    EXPECT_TRUE(QFile::exists(users + "/notes.txt"));
    // An empty folder shows no trace of a copy, so it is kept and the answer is false.
    EXPECT_FALSE(removeAbandonedFolder(empty));
    EXPECT_TRUE(QFileInfo::exists(empty));
}

TEST(AtomicFileTest, PipesAndDevicesAreRefusedWithoutBlocking)
{
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe to read normally waits for a writer, and none ever comes here; /dev/zero
    // opens at once but has no end. Copying either as a plain file would hang the test.
    for (const QString& source : {fifo, QStringLiteral("/dev/zero")}) {
        const CopyResult r = CopyFileBlocks(source, dir.path() + "/copy");
        EXPECT_EQ(r.status, CopyStatus::SourceFailed) << source.toStdString();
        EXPECT_EQ(r.error.kind, FileErrorKind::AccessError) << source.toStdString();
        EXPECT_FALSE(QFile::exists(dir.path() + "/copy"));
    }
    // Starts as true, so the false checked below must come from readFirstLine.
    bool ok = true;
    EXPECT_EQ(readFirstLine(fifo, &ok), QString());
    EXPECT_FALSE(ok);
}

} // namespace
} // namespace tessaro
