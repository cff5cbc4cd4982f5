/*
 * Exercises a question file of 5670-byte records on real files in a temporary directory: 40 topic
 * records come first, so Q/A 1 is record 41. Tests build a database, open it through QuestionFile,
 * make one or more changes, then compare the raw bytes on disk with a copy taken beforehand.
 * Failures are injected by handing QuestionFile a FileIo whose overrides refuse or shorten chosen
 * system calls. That object is used through a pointer until the file closes, so it has to outlive
 * the open file.
 */
#include "base/Log.h"
#include "db/DurableFile.h"
#include "db/QuestionFile.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

// Texts carry the number i, so a record found in the wrong place can be recognised. Topics cycle
// 2, 3, 1 and the mark alternates, so Q/A 1 has topic 2 and 'T', Q/A 2 has topic 3 and 'F'.
std::vector<QaRecord> numberedQas(int count)
{
    std::vector<QaRecord> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(qa(QString::number(i % 3 + 1), QStringLiteral("Question %1").arg(i),
                         QStringLiteral("Answer %1").arg(i), i % 2 ? 'T' : 'F'));
    return out;
}

// Cuts record n, counted from 1, out of a whole file image. Past the end, mid() gives fewer bytes
// or none, so a missing record shows up as a mismatch and not as a crash.
QByteArray record(const QByteArray& file, qint64 n)
{
    return file.mid(recordOffset(n), QaRecord::kSize);
}

// Fails one chosen call of the rewrite with a chosen error. Where writes fail, the kernel copy
// is refused so that the copy goes through them.
class FailingIo : public FileIo
{
public:
    // Names the step that fails. Write also affects copyFileRange; the other three leave the
    // remaining calls working.
    enum class Call { Write, Copy, Fsync, Rename };
    FailingIo(Call call, int err, bool shortWrite = false, int failAt = 1)
        : m_call{call}, m_err{err}, m_short{shortWrite}, m_failAt{failAt}
    {
    }

    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // The counter moves only in Write mode, because && stops early otherwise. With m_failAt 2
        // the first write goes through and the second and all later ones fail, so a retry on the
        // same object fails too.
        if (m_call == Call::Write && ++m_writes >= m_failAt) {
            // A write that returns 0 reports no error and makes no progress; a caller looping
            // until all bytes are out would spin forever if it did not treat this as a failure.
            if (m_short)
                return 0;
            errno = m_err;
            return -1;
        }
        return FileIo::write(fd, data, size);
    }
    ssize_t copyFileRange(int from, off_t* fromOffset, int to, std::size_t size) override
    {
        if (m_call == Call::Write || m_call == Call::Copy) {
            // EXDEV is what the kernel gives when it cannot copy between two filesystems, a reason
            // to fall back to plain writes. In Copy mode the chosen error is returned instead, to
            // be reported as a real failure.
            errno = m_call == Call::Write ? EXDEV : m_err;
            return -1;
        }
        return FileIo::copyFileRange(from, fromOffset, to, size);
    }
    int fsync(int fd) override
    {
        if (m_call == Call::Fsync) {
            errno = m_err;
            return -1;
        }
        return FileIo::fsync(fd);
    }
    int rename(const char* from, const char* to) override
    {
        if (m_call == Call::Rename) {
            errno = m_err;
            return -1;
        }
        return FileIo::rename(from, to);
    }

private:
    Call m_call;
    int m_err;
    bool m_short;
    // Counts from 1 and matters only for Call::Write.
    int m_failAt;
    int m_writes{0};
};

// Googletest builds a new fixture for each test, so every test gets its own directory, which is
// removed with its contents when the test ends.
class QuestionFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Builds the database anew at each call, so loops call it to start every case from undamaged
    // bytes. The file holds 40 + qas records.
    QString path(int qas) { return test::makeDatabase(dir.path(), numberedQas(qas)); }
};

} // namespace

TEST_F(QuestionFileTest, CountsRecordsAsARealNumber)
{
    const QString p = path(0);
    QuestionFile f;
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadOnly));
    // 40 topic records of 5670 bytes, with no Q/A after them.
    EXPECT_EQ(f.length(), 226800);
    EXPECT_EQ(f.recordCount(), 40.0);
    f.close();

    QFile raw(p);
    ASSERT_TRUE(raw.open(QIODevice::Append));
    // Half of 5670 bytes, so the count becomes 40.5 while the whole records stay at 40.
    raw.write(QByteArray(2835, 'x'));
    raw.close();
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadOnly));
    EXPECT_DOUBLE_EQ(f.recordCount(), 40.5);
    EXPECT_EQ(f.wholeRecords(), 40);
    QaRecord r;
    EXPECT_FALSE(f.read(41, r)); // the incomplete record is never read
    EXPECT_TRUE(f.eof());
}

TEST_F(QuestionFileTest, ReadPastTheEndGivesABlankRecordAndEof)
{
    QuestionFile f;
    ASSERT_TRUE(f.open(path(2), QuestionFile::Access::ReadOnly));
    QaRecord r;
    ASSERT_TRUE(f.read(42, r));
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(r.questionText(), QStringLiteral("Question 2"));
    // The file has 42 records, so 43 is the first one past the end. The same r is passed again to
    // show that a failed read clears what the earlier one left in it.
    EXPECT_FALSE(f.read(43, r));
    EXPECT_TRUE(f.eof());
    EXPECT_TRUE(r.topicText().isEmpty());
    EXPECT_TRUE(r.questionText().isEmpty());
    EXPECT_FALSE(r.isSet(Mark::Weak));
    ASSERT_TRUE(f.read(41, r)); // eof is the state of the last read only
    EXPECT_FALSE(f.eof());
}

TEST_F(QuestionFileTest, TopicNamesAreReadFromTheirRecords)
{
    QuestionFile f;
    ASSERT_TRUE(f.open(path(0), QuestionFile::Access::ReadWrite));
    // Names come back padded with blanks to 31 characters, while topicText() below gives them
    // without the padding.
    EXPECT_EQ(f.readTopicName(1), test::topicName(1).leftJustified(31));
    EXPECT_EQ(f.readTopicName(40), test::topicName(40).leftJustified(31));
    // Topic numbers are not record numbers: topic 1 is kept in record 21 and topic 40 in record
    // 20. Reading those records directly proves the mapping for both reading and writing a name.
    QaRecord r21;
    f.read(21, r21);
    EXPECT_EQ(r21.topicText(), test::topicName(1));

    ASSERT_TRUE(f.writeTopicName(40, QStringLiteral("Psalms")));
    QaRecord r20;
    f.read(20, r20);
    EXPECT_EQ(r20.topicText(), QStringLiteral("Psalms"));
}

namespace {

// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry a
// test's local state. It outlives a test, so it is cleared before use.
QStringList g_logged;

void keepFileMessages(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // Messages of other categories are dropped, so the count checked later covers the file log
    // alone.
    if (QLatin1String(context.category) == QLatin1String("tessaro.files"))
        g_logged << text;
}

// Overrides pread alone, so opening and closing still work and only fetching bytes fails.
class FailingReads : public FileIo
{
public:
    ssize_t pread(int, void*, std::size_t, off_t) override
    {
        errno = EIO;
        return -1;
    }
};

} // namespace

// A topic name that cannot be read shows blank, as the windows expect, and is logged.
TEST_F(QuestionFileTest, ATopicNameReadErrorShowsBlankAndIsLogged)
{
    FailingReads failing; // declared first: the file closes through it
    QuestionFile f;
    ASSERT_TRUE(f.open(path(0), QuestionFile::Access::ReadOnly));
    f.setFileIo(&failing);
    g_logged.clear();
    // On whatever the logging rules of the run say.
    auto& category = const_cast<QLoggingCategory&>(lcFiles());
    // The category and the message handler belong to the whole process. Both are put back before
    // the first ASSERT after the read, since a failed ASSERT returns at once and would leave them
    // changed for later tests.
    const bool wasEnabled = category.isWarningEnabled();
    category.setEnabled(QtWarningMsg, true);
    const QtMessageHandler previous = qInstallMessageHandler(keepFileMessages);
    const QString name = f.readTopicName(7);
    qInstallMessageHandler(previous);
    category.setEnabled(QtWarningMsg, wasEnabled);
    // A name that was read would be padded to 31 characters; after an error the string is empty.
    // Qt treats null and empty strings as equal here, so the check does not tell them apart.
    EXPECT_EQ(name, QString());
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_TRUE(g_logged[0].contains(QStringLiteral("topic 7 name not read")));
    EXPECT_TRUE(g_logged[0].contains(QStringLiteral("Disk not ready")));
}

TEST_F(QuestionFileTest, WritesInPlaceAndAppendsButNeverLeavesAGap)
{
    QuestionFile f;
    ASSERT_TRUE(f.open(path(1), QuestionFile::Access::ReadWrite));
    ASSERT_TRUE(f.write(41, qa("2", "changed")));
    // Record 42 directly follows the last one, so the write extends the file by one record.
    ASSERT_TRUE(f.write(42, qa("3", "appended")));
    EXPECT_EQ(f.wholeRecords(), 42);
    // With 42 records, writing 44 would leave 43 undefined; it is refused and the count stays as
    // it was.
    EXPECT_FALSE(f.write(44, qa("3", "gap")));
    EXPECT_EQ(f.wholeRecords(), 42);
    QaRecord r;
    f.read(41, r);
    EXPECT_EQ(r.questionText(), QStringLiteral("changed"));
}

namespace {

// A disk that stops partway through a write: half the first write lands, every write after
// it fails, so nothing can be put back either.
class StoppingDisk : public FileIo
{
public:
    ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override
    {
        if (++m_writes > 1) {
            errno = EIO;
            return -1;
        }
        // Rounded up so that even a one-byte write makes progress: 5670 bytes become 2835, one
        // byte stays one. The short count returned tells the caller to go on, and its next write
        // fails.
        return FileIo::pwrite(fd, data, (size + 1) / 2, offset);
    }

private:
    int m_writes{0};
};

} // namespace

// A write in place that stops partway (a short write, then an error; a flush that fails) puts
// the old bytes back before it reports the failure.
TEST_F(QuestionFileTest, AFailedWriteInPlacePutsTheOldRecordBack)
{
    struct Case {
        const char* name;
        test::FaultyIo::Call call;
        // Which call of that kind fails, counted from 1. In pieces of 1000 bytes a record needs
        // six writes, so failing the second leaves 1000 new bytes to undo and failing the fourth
        // leaves 3000.
        int failAt;
        int err;
        std::size_t piece; // each write takes at most this many bytes
        // A record number above 40, but a topic number otherwise: 42 is Q/A 2, while 7 means the
        // name of topic 7. The choice between write and writeTopicName below depends on this.
        qint64 record;
        bool readFirst{false}; // the old bytes are those of the read, not read again
    };
    const Case cases[] = {
        {"short write, then an I/O error", test::FaultyIo::Call::Pwrite, 2, EIO, 1000, 42},
        {"short write, then a full disk", test::FaultyIo::Call::Pwrite, 4, ENOSPC, 1000, 42},
        {"the flush fails", test::FaultyIo::Call::Fdatasync, 1, EIO, 0, 42},
        {"a topic name", test::FaultyIo::Call::Pwrite, 2, EIO, 10, 7},
        {"a Q/A read before", test::FaultyIo::Call::Pwrite, 3, EIO, 1000, 43, true},
    };
    for (const Case& c : cases) {
        const QString p = path(3);
        // Taken before the file is opened, as the reference for the byte-for-byte comparison after
        // the failed write.
        const QByteArray before = test::readBytes(p);
        test::FaultyIo io(c.call, c.failAt, c.err);
        io.shortWrites = c.piece;
        QuestionFile f;
        f.setFileIo(&io);
        ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
        QaRecord read;
        if (c.readFirst) {
            ASSERT_TRUE(f.read(c.record, read));
        }
        EXPECT_FALSE(c.record > kTopicRecords ? f.write(c.record, qa("3", "new text"))
                                              : f.writeTopicName(int(c.record), "New name"))
            << c.name;
        EXPECT_EQ(test::readBytes(p), before) << c.name;
        // The warning about damage is meant for a failed undo only; here the old bytes are back,
        // so it would mislead the user.
        EXPECT_FALSE(f.error().message().contains(QStringLiteral("damaged"))) << c.name;
        f.close();
    }
}

TEST_F(QuestionFileTest, AWriteThatCannotBeUndoneNamesTheDamagedQa)
{
    const QString p = path(3);
    StoppingDisk disk;
    QuestionFile f;
    f.setFileIo(&disk);
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    // The first half of the new record lands, then both the rest of it and the attempt to restore
    // the old bytes are refused.
    EXPECT_FALSE(f.write(42, qa("3", "new text")));
    // The message counts Q/As and not records: record 42 less the 40 topic records is Q/A 2.
    EXPECT_EQ(f.error().message(),
              p + QStringLiteral(": Disk not ready\n\nQ/A # 2 may be damaged: the write stopped "
                                 "partway, and what was there before could not be put back. If "
                                 "it reads wrong, restore the database from a backup with "
                                 "Restore Database on the database screen."));
    f.close();

    // A disk that refuses every write changed nothing: nothing is said to be damaged.
    struct RefusingDisk : FileIo {
        ssize_t pwrite(int, const void*, std::size_t, off_t) override
        {
            errno = ENOSPC;
            return -1;
        }
    } refusing;
    // Swapped while the file is closed, so the old object is no longer needed for the close and
    // the next open starts with the new one.
    f.setFileIo(&refusing);
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    EXPECT_FALSE(f.write(43, qa("3", "new text")));
    EXPECT_EQ(f.error().message(), p + QStringLiteral(": Disk full"));
    f.close();

    // A new object is needed because the write count of the first is already past 1: it would
    // refuse every write, and then nothing would count as damaged.
    StoppingDisk again;
    f.setFileIo(&again);
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    EXPECT_FALSE(f.writeTopicName(12, QStringLiteral("Psalms")));
    EXPECT_TRUE(f.error().message().contains(
        QStringLiteral("\n\nThe name of topic 12 may be damaged: the write stopped partway")));
    f.close(); // before the disk it reads through goes
}

// An append that fails leaves no piece of the record at the end.
TEST_F(QuestionFileTest, AFailedAppendLeavesTheFileAtItsOldLength)
{
    const QString p = path(2);
    const QByteArray before = test::readBytes(p);
    test::FaultyIo io(test::FaultyIo::Call::Pwrite, 3, ENOSPC);
    // The record goes out as 2000, 2000 and 1670 bytes. The third write fails, so 4000 bytes are
    // already past the old end and have to be cut off again.
    io.shortWrites = 2000;
    QuestionFile f;
    f.setFileIo(&io);
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    EXPECT_FALSE(f.write(43, qa("3", "appended")));
    EXPECT_EQ(test::readBytes(p), before);
    EXPECT_EQ(f.error().message(), p + QStringLiteral(": Disk full"));
}

TEST_F(QuestionFileTest, InsertShiftsRecordsUpLeavingACopy)
{
    const QString p = path(5); // 45 records
    const QByteArray before = test::readBytes(p);
    QuestionFile f;
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    // Opens a slot without filling it: record 41 keeps its bytes and they also appear in 42, so a
    // caller is expected to write the new record over 41.
    ASSERT_TRUE(f.insertAt(41));
    EXPECT_EQ(f.wholeRecords(), 46);
    const QByteArray after = test::readBytes(p);
    EXPECT_EQ(after.left(recordOffset(41)), before.left(recordOffset(41)));
    EXPECT_EQ(record(after, 41), record(before, 41));
    // Old records 41 to 45 are now 42 to 46.
    for (int n = 41; n <= 45; ++n)
        EXPECT_EQ(record(after, n + 1), record(before, n)) << n;

    // The open file follows the replaced one.
    QaRecord r;
    // Record 46 exists only in the new file, so reading it shows that the handle has moved on from
    // the old one.
    ASSERT_TRUE(f.read(46, r));
    EXPECT_EQ(r.questionText(), QStringLiteral("Question 5"));
    // No work file is left beside the database.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("datafile.dat")});
}

// A file without its 40 topic records, or with a piece of a record at its end, takes no record
// more and loses none: every write that would add or move records is refused, naming the file.
TEST_F(QuestionFileTest, AFileOfTheWrongShapeTakesNoRecordsAndLosesNone)
{
    // 43 whole records, from which the three misshapen files are made: an empty one, one of 39.5
    // records (39 * 5670 + 2835 = 223965 bytes) and one with 13 extra bytes at the end.
    const QString p = path(3);
    const QByteArray whole = test::readBytes(p);
    const QString noDatabase =
        QStringLiteral(" bytes, fewer than the 40 topic records a question file starts with: it "
                       "is no database");
    const struct {
        QByteArray bytes;
        QString message;
    } files[] = {
        {{}, p + QStringLiteral(": 0") + noDatabase},
        {whole.left(39 * 5670 + 2835), p + QStringLiteral(": 223,965") + noDatabase},
        {whole + "half a record",
         p + QStringLiteral(": the last record is partial (13 bytes left over): the file is "
                            "damaged")},
    };
    const QByteArray bytes = qa("1", "new").toBytes();
    const struct {
        const char* name;
        // Each change returns false when it is refused. The append aims at the record after the
        // last whole one, which is 1, 40 or 44 depending on the file.
        std::function<bool(QuestionFile&)> change;
    } changes[] = {
        {"append", [&](QuestionFile& f) { return f.writeBytes(f.wholeRecords() + 1, bytes); }},
        {"insert", [](QuestionFile& f) { return f.insertAt(41); }},
        {"insert record", [&](QuestionFile& f) { return f.insertRecordAt(41, bytes); }},
        {"delete", [](QuestionFile& f) { return f.removeAt(41); }},
    };
    for (const auto& file : files) {
        for (const auto& change : changes) {
            SCOPED_TRACE(testing::Message() << file.bytes.size() << " bytes, " << change.name);
            // Written again for every change, so that one change cannot hide the effect of
            // another.
            test::writeBytes(p, file.bytes);
            QuestionFile f;
            ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
            EXPECT_FALSE(change.change(f));
            EXPECT_EQ(f.error().message(), file.message);
            EXPECT_EQ(test::readBytes(p), file.bytes);
        }
    }
    // Nor does a file without its topic records take a topic's name.
    QuestionFile f;
    // Only the two files that are too short. The third has its 40 topic records, and a name is
    // written in place, so its partial end is no obstacle.
    for (int i : {0, 1}) {
        test::writeBytes(p, files[i].bytes);
        ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
        // In the second file record 21 is whole, yet the name is still refused: the shape of the
        // file decides, not whether the record is present.
        EXPECT_FALSE(f.writeTopicName(1, QStringLiteral("Psalms"))) << i; // record 21
        EXPECT_EQ(f.error().message(), files[i].message);
        EXPECT_EQ(test::readBytes(p), files[i].bytes);
    }

    // A write in place changes no length: a damaged file's whole records still take it.
    test::writeBytes(p, files[2].bytes);
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    ASSERT_TRUE(f.write(42, qa("2", "changed")));
    const QByteArray after = test::readBytes(p);
    EXPECT_EQ(after.size(), files[2].bytes.size());
    EXPECT_EQ(record(after, 42), qa("2", "changed").toBytes());
    // Compares everything after the changed record: record 43 and the 13 leftover bytes.
    EXPECT_EQ(after.mid(recordOffset(43)), files[2].bytes.mid(recordOffset(43)));
}

TEST_F(QuestionFileTest, DeleteKeepsEveryOtherByte)
{
    const QString p = path(4);
    const QByteArray before = test::readBytes(p);
    QuestionFile f;
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    ASSERT_TRUE(f.removeAt(42));
    const QByteArray after = test::readBytes(p);
    EXPECT_EQ(after, before.left(recordOffset(42)) + before.mid(recordOffset(43)));
    // After the first delete 43 records remain, and old record 44 is now 43. Removing it leaves no
    // records to move down, only a shorter file.
    ASSERT_TRUE(f.removeAt(43)); // the last record
    EXPECT_EQ(test::readBytes(p), before.left(recordOffset(42)) + record(before, 43));
    // Only 42 records are left, so there is no record 44 to remove.
    EXPECT_FALSE(f.removeAt(44));
}

// Deleting and inserting write a new file and rename it over the old one, so a failure at any step
// before the rename succeeds must leave the old file as it was. The cases stop the rewrite at the
// writes, the kernel copy, the flush and the rename.
TEST_F(QuestionFileTest, AFailedRewriteLeavesTheOldFileWholeAndSaysSo)
{
    struct {
        const char* what;
        FailingIo::Call call;
        int err;
        bool shortWrite;
        FileErrorKind kind;
        // Only the second case sets this, so that one write succeeds and a partly filled work file
        // has to be cleaned up.
        int failAt = 1;
    } cases[] = {
        {"disk full", FailingIo::Call::Write, ENOSPC, false, FileErrorKind::DiskFull},
        {"disk full after the first part", FailingIo::Call::Write, ENOSPC, false,
         FileErrorKind::DiskFull, 2},
        {"write makes no progress", FailingIo::Call::Write, 0, true, FileErrorKind::DiskFull},
        {"kernel copy: disk full", FailingIo::Call::Copy, ENOSPC, false, FileErrorKind::DiskFull},
        {"flush fails", FailingIo::Call::Fsync, EIO, false, FileErrorKind::DiskNotReady},
        {"rename refused", FailingIo::Call::Rename, EACCES, false, FileErrorKind::AccessError},
    };
    for (const auto& c : cases) {
        const QString p = path(4);
        const QByteArray before = test::readBytes(p);
        FailingIo io(c.call, c.err, c.shortWrite, c.failAt);
        QuestionFile f;
        f.setFileIo(&io);
        ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
        EXPECT_FALSE(f.removeAt(42)) << c.what;
        EXPECT_EQ(f.error().kind, c.kind) << c.what;
        // The message names the question file, never the work file.
        EXPECT_TRUE(f.error().message().startsWith(p + QStringLiteral(": "))) << c.what;
        // Uses the same failing object, so the insert meets the same fault; a write count already
        // past failAt keeps failing.
        EXPECT_FALSE(f.insertAt(41)) << c.what;
        EXPECT_EQ(test::readBytes(p), before) << c.what;
        // Hidden files are listed too, so a leftover work file is noticed even if its name starts
        // with a dot.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("datafile.dat")})
            << c.what;
        QaRecord r;
        // Record 44 is the last of the old file; it would be out of reach if the handle had moved
        // to a shortened copy.
        EXPECT_TRUE(f.read(44, r)) << c.what; // still open on the old file
    }
}

TEST_F(QuestionFileTest, ARewriteKeepsPermissionsAndTheLinkedFile)
{
    const QString real = path(3);
    ASSERT_TRUE(
        QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The link is in a directory of its own, so a rewrite that replaced the link or left a file
    // beside it would show up there.
    QTemporaryDir other;
    const QString link = other.filePath(QStringLiteral("datafile.dat"));
    ASSERT_TRUE(QFile::link(real, link));

    QuestionFile f;
    ASSERT_TRUE(f.open(link, QuestionFile::Access::ReadWrite));
    ASSERT_TRUE(f.removeAt(41));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // 43 records less the one removed, read through the real path: the target was rewritten, not
    // the link.
    EXPECT_EQ(test::readBytes(real).size(), 42 * 5670);
    // The mask keeps the read, write and execute bits of owner, user, group and others. Qt reports
    // the current user's rights as separate User bits, so the owner's two rights appear twice
    // although only the Owner bits were set.
    EXPECT_EQ(QFile::permissions(real) & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadGroup | QFile::ReadUser |
                                                     QFile::WriteUser);
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::System),
              QStringList{QStringLiteral("datafile.dat")});
}

TEST_F(QuestionFileTest, AFileThatVanishedIsNotCreatedAgain)
{
    const QString p = path(2);
    QuestionFile f;
    ASSERT_TRUE(f.open(p, QuestionFile::Access::ReadWrite));
    // The file goes while it is still open. On Unix the open handle could still read the old
    // contents, so a rewrite could bring the deleted database back under its name.
    QFile::remove(p);
    EXPECT_FALSE(f.removeAt(41));
    EXPECT_FALSE(QFile::exists(p));
}

TEST_F(QuestionFileTest, UnmarkAllRewritesOnlyTMarks)
{
    // The last two arguments are the weak and the print mark. They include a lower-case 't', a
    // blank and a zero byte, values that clearing the print marks has to leave alone.
    const QString p =
        test::makeDatabase(dir.path(), {qa("1", "a", "", 'T', 'T'), qa("2", "b", "", 'F', ' '),
                                        qa("3", "c", "", ' ', 't'), qa("4", "d", "", '\0', 'T')});
    const QByteArray before = test::readBytes(p);
    ASSERT_TRUE(unmarkAll(p, Mark::Print).done());
    const QByteArray after = test::readBytes(p);
    ASSERT_EQ(after.size(), before.size());
    // Only an upper-case 'T' turns into 'F', so records 41 and 44 change while ' ' and 't' stay.
    const char expectedPrint[] = {'F', ' ', 't', 'F'};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after.at(recordOffset(41 + i) + QaRecord::kPrintOffset), expectedPrint[i]) << i;
        EXPECT_EQ(after.at(recordOffset(41 + i) + QaRecord::kWeakOffset),
                  before.at(recordOffset(41 + i) + QaRecord::kWeakOffset));
    }
    // Nothing but the changed marks differs.
    int differing = 0;
    for (qsizetype i = 0; i < after.size(); ++i)
        differing += after[i] != before[i];
    // One byte for each of the two cleared print marks; a rewrite that tidied up other bytes would
    // raise the count.
    EXPECT_EQ(differing, 2);

    // Clearing marks in a file that does not exist reports the error and must not create an empty
    // file there.
    EXPECT_EQ(unmarkAll(dir.filePath(QStringLiteral("missing.dat")), Mark::Weak).error.kind,
              FileErrorKind::FileNotFound);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.dat"))));
}
