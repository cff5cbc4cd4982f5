/*
 * Runs the trxdb command-line program as a child process and checks its exit codes, its two output
 * streams and the bytes it leaves on disk. A test starts in a temporary folder of its own, where
 * the fixture has already used the tool to make a template and an empty database from it, so a
 * broken template or create command fails every test here. The tests write input files, run one or
 * more commands, and then read the question file or review log directly, or send an export back
 * through import and compare.
 */
#include "review/CardKey.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro;

namespace {

struct ToolRun {
    int code;
    QString out, err;
};

// Arguments go to the program as a list without a shell, so names need no quoting. An empty env
// leaves the child with the environment of the test run; any other replaces it whole, which is why
// callers start from systemEnvironment(). A run over 20 seconds is recorded as a failure but does
// not stop the test, and the child is killed when p goes out of scope. Output is decoded as UTF-8,
// so comparing it byte for byte works only for valid UTF-8.
ToolRun trxdb(const QStringList& args, const QProcessEnvironment& env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(QStringLiteral(TRXDB_PATH), args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// GoogleTest makes a new fixture object for each test, so dir is a fresh folder every time and is
// deleted with the object. No test can see the files of another.
class TrxdbTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString f(const char* name) const { return dir.filePath(QLatin1String(name)); }

    void SetUp() override
    {
        QStringList names;
        for (int t = 1; t <= 40; ++t)
            names << QStringLiteral("Topic number %1").arg(t);
        test::writeBytes(f("names.txt"), names.join('\n').toUtf8() + '\n');
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on
        // names.txt, datafile.exp and db being there. The order matters: template reads the names,
        // and create reads the template.
        ASSERT_EQ(trxdb({"template", f("datafile.exp"), f("names.txt")}).code, 0);
        ASSERT_EQ(trxdb({"create", f("db"), f("datafile.exp")}).code, 0);
    }
};

} // namespace

TEST_F(TrxdbTest, TemplateAndCreateMakeAnEmptyDatabase)
{
    // 40 topic records of 5,670 bytes each: 40 * 5,670 = 226,800.
    EXPECT_EQ(test::readBytes(f("datafile.exp")).size(), 226800);
    EXPECT_EQ(test::readBytes(f("db/datafile.dat")), test::readBytes(f("datafile.exp")));
    EXPECT_EQ(trxdb({"count", f("db")}).out, QStringLiteral("0\n"));
    const QByteArray bytes = test::readBytes(f("datafile.exp"));
    EXPECT_EQ(bytes.mid(recordOffset(21), 14),
              QByteArray("Topic number 1")); // topic 1 in record 21
    // Record 20 closes the first half of the topic records, which holds topics 21 to 40; topics 1
    // to 20 follow in records 21 to 40.
    EXPECT_EQ(bytes.mid(recordOffset(20), 15), QByteArray("Topic number 40"));
    const ToolRun again = trxdb({"create", f("db"), f("datafile.exp")});
    EXPECT_NE(again.code, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already exists")));
}

// Create makes a database as the database screen does: a name taken in any case, or by a
// folder of the user's own, is refused; a folder a crashed copy left is taken over.
TEST_F(TrxdbTest, CreateMakesANewFolderAsTheDatabaseScreenDoes)
{
    // An empty folder without the sticky bit counts as the user's own. The same empty folder with
    // the bit set is taken over, as the test of the killed create shows.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    const struct {
        const char* name;
        QString err;
    } refused[] = {
        {"DB", f("db") + ": already exists\n"},
        {"empty", f("empty") + ": already exists\n"},
    };
    // Asking for "DB" must fail because of "db", and the message names the folder that exists, not
    // the name that was asked for.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ToolRun r = trxdb({"create", f(c.name), f("datafile.exp")});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(QDir(f("empty")).isEmpty());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("crashed")));
    // The hidden work file is what marks this folder as a leftover. It must be gone afterwards,
    // which the listing below checks with hidden files included.
    test::writeBytes(f("crashed/.datafile.dat.0123abcd.part"), "half a copy");
    const ToolRun made = trxdb({"create", f("crashed"), f("datafile.exp")});
    EXPECT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(QDir(f("crashed")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"datafile.dat"});
    EXPECT_EQ(test::readBytes(f("crashed/datafile.dat")), test::readBytes(f("datafile.exp")));
}

// A create or restore killed right after making its folder leaves it empty and marked (the
// sticky bit, set by mkdir): the name is taken over. A finished database keeps no mark.
TEST_F(TrxdbTest, CreateTakesOverTheEmptyFolderOfAKilledCreate)
{
    const QByteArray killed = QFile::encodeName(f("killed"));
    // The leading 1 in 01777 is the sticky bit. The umask can clear only the permission bits, so
    // the mark is set whatever umask the test runs under.
    ASSERT_EQ(::mkdir(killed.constData(), 01777), 0);
    const ToolRun made = trxdb({"create", f("killed"), f("datafile.exp")});
    EXPECT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(test::readBytes(f("killed/datafile.dat")), test::readBytes(f("datafile.exp")));
    // Both ways to a finished database are checked: "killed" was taken over, while "db" was made
    // from nothing in SetUp. Neither may still carry the bit, or a later create could mistake it
    // for a leftover.
    for (const char* folder : {"killed", "db"}) {
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(f(folder)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_ISVTX, 0u) << folder;
    }

    // The same mark on a folder that holds anything is no leftover.
    ASSERT_EQ(::mkdir(QFile::encodeName(f("kept")).constData(), 01777), 0);
    // One file of the user's is enough to turn the takeover into a refusal, and the file must
    // survive it.
    test::writeBytes(f("kept/notes.txt"), "mine");
    const ToolRun refused = trxdb({"create", f("kept"), f("datafile.exp")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, f("kept") + ": already exists\n");
    EXPECT_EQ(test::entries(f("kept")), QStringList{"notes.txt"});
}

// Every command on a database first removes the work files a killed run left in its folder;
// a work file a running writer holds (locked) stays, and so does every other file.
TEST_F(TrxdbTest, CommandsRemoveTheStaleWorkFilesOfTheirDatabase)
{
    // This name does not have the form of a work file, so the cleaning must pass it by.
    test::writeBytes(f("db/notes.txt"), "the user's own");
    const QByteArray held = QFile::encodeName(f("db/.datafile.dat.feedc0de.part"));
    const int fd = ::open(held.constData(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the name. The tool opens the file anew and so
    // finds the lock taken. fd has to stay open until the last command has run, since closing it
    // would make this file as stale as the other.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const QStringList& args :
         {QStringList{"count", f("db")}, QStringList{"check", f("db")},
          QStringList{"export", f("db")}, QStringList{"topics", f("db"), f("names.txt")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // Planted again in each round, because the command before has removed it. The listing is
        // sorted by name, so the held file with its leading dot comes first.
        test::writeBytes(f("db/.datafile.dat.0123abcd.part"), "a killed import's copy");
        EXPECT_EQ(trxdb(args).code, 0);
        EXPECT_EQ(test::entries(f("db")),
                  (QStringList{".datafile.dat.feedc0de.part", "datafile.dat", "notes.txt"}));
    }
    ::close(fd);
}

// A folder or a pipe where the question file belongs is there, but is no question file.
TEST_F(TrxdbTest, AFolderOrPipeInPlaceOfTheQuestionFileIsNotARegularFile)
{
    // mkpath makes datafile.dat itself a folder here, not only its parent.
    ASSERT_TRUE(QDir().mkpath(f("folder/datafile.dat")));
    ASSERT_TRUE(QDir().mkpath(f("pipe")));
    // An ordinary open of a pipe for reading waits until someone opens it for writing. Nobody does
    // here, so a command that opened it that way before looking at its type would hang and run
    // into the 20 second limit.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f("pipe/datafile.dat")).constData(), 0644), 0);
    for (const char* db : {"folder", "pipe"}) {
        const QString expected = f(db) + QStringLiteral("/datafile.dat: not a regular file\n");
        // names.txt is no review log either, yet the expected message speaks of the question file:
        // merge-reviews has to judge the database first.
        for (const QStringList& args :
             {QStringList{"count", f(db)}, QStringList{"check", f(db)},
              QStringList{"export", f(db)}, QStringList{"merge-reviews", f(db), f("names.txt")}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            const ToolRun r = trxdb(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, expected);
        }
    }
}

TEST_F(TrxdbTest, ExportAfterImportGivesBackTheInput)
{
    // The columns are topic, question, answer, and the weak, print and test maker marks. Inside a
    // field, backslash sequences stand for line breaks, tabs and the backslash itself; the doubled
    // backslashes in this source are single ones in the file.
    const QByteArray input =
        "1\tJohn 3:16\tFor God so loved the world,\\nthat he gave\tT\tF\tF\n"
        "40\tTabs\\tand \\\\ backslashes\t\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x82\xAC 5\tF\tT\tT\n";
    test::writeBytes(f("in.tsv"), input);
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    EXPECT_EQ(trxdb({"count", f("db")}).out, QStringLiteral("2\n"));
    EXPECT_EQ(trxdb({"export", f("db")}).out.toUtf8(), input);
    EXPECT_EQ(trxdb({"check", f("db")}).code, 0);
    const auto qas = test::readQas(f("db/datafile.dat"));
    // The escaped line break is stored as CR LF and still has to come out of the export as the one
    // escape it came in as.
    EXPECT_EQ(qas[0].answerText(), QStringLiteral("For God so loved the world,\r\nthat he gave"));
    // Record 42 is the second Q/A, after 40 topic records and one Q/A. Its answer starts with a
    // left double quotation mark, three bytes in UTF-8 but the single byte 0x93 in Windows-1252,
    // which shows that the file stores Windows-1252.
    EXPECT_EQ(
        test::readBytes(f("db/datafile.dat")).mid(recordOffset(42) + QaRecord::kAnswerOffset, 1),
        QByteArray("\x93"));

    // Enough Q/As for several blocks, each formatted on a thread of its own: the lines come out
    // in the file's order, the CSV header once.
    QByteArray many;
    // The topics run through 2 to 40 and then 1, so i = 1000 gets topic 1, as 1000 % 40 is 0. The
    // dash and the letter a are separate literals because a hexadecimal escape takes every hex
    // digit that follows, and a is one.
    for (int i = 1; i <= 1000; ++i)
        many += QByteArray::number(i % 40 + 1) + "\tq" + QByteArray::number(i) +
                "\t\xE2\x80\x93"
                "a" +
                QByteArray::number(i) + "\tF\tF\tF\n";
    test::writeBytes(f("many.tsv"), many);
    ASSERT_EQ(trxdb({"create", f("many"), f("datafile.exp")}).code, 0);
    ASSERT_EQ(trxdb({"import", f("many"), f("many.tsv")}).code, 0);
    EXPECT_EQ(trxdb({"export", f("many")}).out.toUtf8(), many);
    const QString csv = trxdb({"export", "--format", "csv", f("many")}).out;
    EXPECT_EQ(csv.count(QStringLiteral("question,answer,topic")), 1);
    // The last row proves the order at the end of the file: q1000 in topic 1, the en dash decoded,
    // and the three marks behind it.
    EXPECT_TRUE(csv.endsWith(QStringLiteral("q1000,\u2013a1000,1,F,F,F\r\n")));
    // 1,000 rows and one header line make 1,001 line ends. A header repeated for each block would
    // raise both this count and the one above.
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 1001);
}

TEST_F(TrxdbTest, AFailedImportNamesTheLineAndChangesNothing)
{
    const QByteArray before = test::readBytes(f("db/datafile.dat"));
    // The first line is good and the second is not, so an import that stored lines as it went
    // would already have changed the file. The whole input has to be checked before anything is
    // written.
    test::writeBytes(f("bad.tsv"), "1\tq\ta\tT\tF\tF\n2\tq\ta\tyes\tF\tF\n");
    const ToolRun r = trxdb({"import", f("db"), f("bad.tsv")});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(
        r.err.contains(f("bad.tsv") + QStringLiteral(":2: weak mark \"yes\" is neither T nor F")))
        << r.err.toStdString();
    EXPECT_EQ(test::readBytes(f("db/datafile.dat")), before);
    EXPECT_NE(trxdb({"import", f("nowhere"), f("bad.tsv")}).code, 0);
    // Unlike create, import must not make the database folder it is given.
    EXPECT_FALSE(QDir(f("nowhere")).exists());
}

TEST_F(TrxdbTest, ImportReadsPlainTextFiles)
{
    // Each case goes from raw bytes to the texts stored. A row without a third column lands in
    // topic 1. A quoted line break is stored as CR LF, and a comment line is passed over. The
    // UTF-16 case states its length of 10, since the zero bytes in it would otherwise end the
    // literal early. With just two columns, the backslash in C:\temp is kept as a character and
    // not read as an escape.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList args;
        std::vector<std::array<QString, 3>> qas; // topic, question, answer
    } cases[] = {
        {"csv.csv",
         "# from a spreadsheet\n\"Haus, das\",\"house\"\n\"two\nlines\",\"say \"\"hi\"\"\",12\n",
         {},
         {{"1", "Haus, das", "house"}, {"12", "two\r\nlines", "say \"hi\""}}},
        {"semi.txt",
         "\xEF\xBB\xBFStra\xC3\x9F"
         "e;street\r\n",
         {},
         {{"1", "Stra\u00DFe", "street"}}},
        {"cp1252.txt",
         "Stra\xDF"
         "e\t\x93street\x94\t2\n",
         {},
         {{"2", "Stra\u00DFe", "\u201Cstreet\u201D"}}},
        {"utf16.txt",
         QByteArray("\xFF\xFE"
                    "q\0\t\0\xAC\x20\n\0",
                    10),
         {},
         {{"1", "q", "\u20AC"}}},
        {"backslash.tsv", "C:\\temp\tpath\n", {}, {{"1", "C:\\temp", "path"}}},
        {"forced.txt", "a;b\tc\n", {"--format", "tab"}, {{"1", "a;b", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = f("db");
        // QFile::copy does not overwrite, so the old file has to go first. Every case then starts
        // from a database without Q/As, and the sizes compared below hold for that case alone.
        QFile::remove(f("db/datafile.dat"));
        ASSERT_TRUE(QFile::copy(f("datafile.exp"), f("db/datafile.dat")));
        test::writeBytes(f(c.name), c.bytes);
        const ToolRun r = trxdb(QStringList{"import"} + c.args + QStringList{db, f(c.name)});
        // The byte 0xDF before an ordinary letter is not valid UTF-8, so cp1252.txt is the one
        // file whose encoding has to be assumed. For the others stderr must stay empty.
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // A clean import says nothing but the encoding it had to assume.
        EXPECT_EQ(r.err, c.name == QLatin1String("cp1252.txt")
                             ? "read as Windows-1252: the file is not UTF-8\n1 Q/As imported\n"
                             : QString());
        const auto qas = test::readQas(f("db/datafile.dat"));
        ASSERT_EQ(qas.size(), c.qas.size());
        for (std::size_t i = 0; i < qas.size(); ++i) {
            EXPECT_EQ(qas[i].topicText(), c.qas[i][0]);
            EXPECT_EQ(qas[i].questionText(), c.qas[i][1]);
            EXPECT_EQ(qas[i].answerText(), c.qas[i][2]);
            // These files have no column for marks; a Q/A from them starts with the weak mark off.
            EXPECT_EQ(qas[i].WeakMark, 'F');
        }
    }
}

TEST_F(TrxdbTest, ImportNamesEveryProblemAndTakesOnlyWhatItIsAllowed)
{
    // Line 2: a phonetic symbol and a non-breaking hyphen; line 3: an answer too long;
    // line 4: one column; line 5: an empty question.
    const QByteArray input = QByteArray("Haus\thouse\n"
                                        "Haus\th\xC9\x99\xCA\x8As\xE2\x80\x91x\n") +
                             "lang\t" + QByteArray(3000, 'x') + "\n" +
                             "alone\n"
                             "\tno question\n";
    test::writeBytes(f("in.txt"), input);
    const QString name = f("in.txt");
    const QByteArray before = test::readBytes(f("db/datafile.dat"));
    const struct {
        QStringList flags;
        int code;
        int added;
        QStringList errParts;
    } cases[] = {
        {{},
         1,
         0,
         {name + ":3: answer is 3,000 bytes, longer than the 2,816 a field holds",
          name + ":4: 1 column, expected 2 or 3", name + ":5: the question is empty",
          "1 rows hold texts longer than 2,816 bytes (--cut-long", "2 rows are no Q/A (--skip-bad",
          "nothing imported"}},
        {{"--replace", "--cut-long"}, 1, 0, {"2 rows are no Q/A (--skip-bad", "nothing imported"}},
        {{"--skip-bad", "--cut-long"},
         0,
         3,
         {"3 characters Windows-1252 lacks stored as references (&#N;)", "3 Q/As imported"}},
        {{"--skip-bad", "--replace"}, 1, 0, {"(--cut-long", "nothing imported"}},
        {{"--skip-bad", "--replace", "--cut-long"},
         0,
         3,
         {"2 rows that are no Q/A skipped, lines 4, 5",
          "1 rows with texts longer than 2,816 bytes cut, lines 3",
          "\u0259 (U+0259) -> \"?\": 1 times", "\u2011 (U+2011) -> \"-\": 1 times",
          "3 Q/As imported"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.join(' ').toStdString());
        // Put back before each case, because the cases that succeed change the file.
        test::writeBytes(f("db/datafile.dat"), before);
        const ToolRun r = trxdb(QStringList{"import"} + c.flags + QStringList{f("db"), name});
        EXPECT_EQ(r.code, c.code);
        for (const QString& part : c.errParts)
            EXPECT_TRUE(r.err.contains(part)) << part.toStdString() << "\n" << r.err.toStdString();
        if (c.code != 0) {
            EXPECT_EQ(test::readBytes(f("db/datafile.dat")), before);
        }
        EXPECT_EQ(qint64(test::readQas(f("db/datafile.dat")).size()), c.added);
    }
    // Reads what the last case left behind, so the case with all three flags has to stay last in
    // the table.
    const auto qas = test::readQas(f("db/datafile.dat"));
    // The two phonetic symbols have no near equivalent and become question marks, while the
    // non-breaking hyphen becomes a plain one.
    EXPECT_EQ(qas[1].answerText(), QStringLiteral("h??s-x"));
    // Cut at the size of the field: of 3,000 letters, 2,816 stay.
    EXPECT_EQ(qas[2].answerText(), QString(2816, 'x'));

    // Beyond the first 20 rows with problems, a count.
    QByteArray many;
    // All 25 rows are faulty: rows 1 to 20 are named one by one, and the remaining 5 appear only
    // as a number.
    for (int i = 0; i < 25; ++i)
        many += "only one column\n";
    test::writeBytes(f("many.txt"), many);
    const ToolRun r = trxdb({"import", f("db"), f("many.txt")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(f("many.txt") + ":20: 1 column"));
    EXPECT_FALSE(r.err.contains(f("many.txt") + ":21: "));
    EXPECT_TRUE(r.err.contains("5 more rows with problems")) << r.err.toStdString();
}

TEST_F(TrxdbTest, CsvExportComesBackAsTheSameQas)
{
    // Separators of every kind, quotes, line breaks, a backslash, the highest topic.
    const QByteArray input = "1\tHaus, das\t\"house\"; a \\\\ home\\nline two\tF\tF\tF\n"
                             "40\tq\\tab\t\xE2\x80\x9C\xE2\x82\xAC\xE2\x80\x9D\tF\tF\tF\n"
                             "7\tquestion\tanswer\tT\tF\tT\n";
    test::writeBytes(f("in.tsv"), input);
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    const ToolRun csv = trxdb({"export", "--format", "csv", f("db")});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    // A field with a comma, quote or line break is put in quotes, and quotes within it are
    // doubled: the answer that starts with "house" therefore opens with three quotes. The
    // backslash needs no escape in CSV and appears once.
    EXPECT_TRUE(csv.out.startsWith("question,answer,topic,weak,print,testmaker\r\n\"Haus, das\","
                                   "\"\"\"house\"\"; a \\ home\r\nline two\",1,F,F,F\r\n"))
        << csv.out.toStdString();
    EXPECT_TRUE(csv.out.endsWith("question,answer,7,T,F,T\r\n"));
    test::writeBytes(f("out.csv"), csv.out.toUtf8());
    ASSERT_EQ(trxdb({"create", f("again"), f("datafile.exp")}).code, 0);
    const ToolRun back = trxdb({"import", f("again"), f("out.csv")});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    // The CSV carries topic and marks too, so the rebuilt question file has to equal the first
    // byte for byte, not only show the same texts.
    EXPECT_EQ(test::readBytes(f("again/datafile.dat")), test::readBytes(f("db/datafile.dat")));
    EXPECT_EQ(trxdb({"export", f("again")}).out.toUtf8(), input);
}

// Topics travel as lessons named after them; a database made from the same template takes the
// names back, so the whole file comes back.
TEST_F(TrxdbTest, KvtmlExportComesBackAsTheSameQasAndTopics)
{
    // The last row returns to topic 1 after rows of topics 40 and 7. Lessons group the Q/As by
    // topic, so the file order has to survive the trip by some other means than the order of the
    // lessons.
    const QByteArray input = "1\tHaus, das\t<house> & \\\\ home\\nline two\tF\tF\tF\n"
                             "40\tq\\tab\t\xE2\x80\x9C\xE2\x82\xAC\xE2\x80\x9D\tF\tF\tF\n"
                             "7\tquestion\tanswer\tF\tF\tF\n"
                             "1\tlast\t\tF\tF\tF\n";
    test::writeBytes(f("in.tsv"), input);
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    QStringList names;
    // Only topic 7 gets a name of its own, with an ampersand in it, so that the name must be
    // escaped in the XML and restored on the way back.
    for (int t = 1; t <= 40; ++t)
        names << (t == 7 ? QStringLiteral("Verbs & Nouns")
                         : QStringLiteral("Topic number %1").arg(t));
    test::writeBytes(f("names2.txt"), names.join('\n').toUtf8() + '\n');
    ASSERT_EQ(trxdb({"topics", f("db"), f("names2.txt")}).code, 0);

    const ToolRun kvtml = trxdb({"export", "--format", "kvtml", f("db")});
    ASSERT_EQ(kvtml.code, 0) << kvtml.err.toStdString();
    EXPECT_TRUE(kvtml.out.contains("<name>Verbs &amp; Nouns</name>"));
    test::writeBytes(f("out.kvtml"), kvtml.out.toUtf8());
    ASSERT_EQ(trxdb({"create", f("again"), f("datafile.exp")}).code, 0);
    // The new database still has the template's name for topic 7. The import has to find the right
    // topic for the lesson and also give it the lesson's name; the message checked below reports
    // both.
    const ToolRun back =
        trxdb({"import", "--template", f("datafile.exp"), f("again"), f("out.kvtml")});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    EXPECT_TRUE(back.err.contains("\"Verbs & Nouns\" -> topic 7, named \"Verbs & Nouns\""))
        << back.err.toStdString();
    EXPECT_EQ(trxdb({"export", f("again")}).out.toUtf8(), input);
    // This comparison covers the topic records as well, so it fails if the renamed topic or any
    // other name differs.
    EXPECT_EQ(test::readBytes(f("again/datafile.dat")), test::readBytes(f("db/datafile.dat")));
}

TEST_F(TrxdbTest, CheckReportsDamageWithANonZeroExit)
{
    QByteArray bytes = test::readBytes(f("db/datafile.dat"));
    // Two kinds of damage in one file: a Q/A whose topic is outside 1 to 40, and four stray bytes
    // at the end. Check must go on after the first one it finds and report both.
    bytes.append(test::qa("99", "q").toBytes());
    bytes.append("tail");
    test::writeBytes(f("db/datafile.dat"), bytes);
    const ToolRun r = trxdb({"check", f("db")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no multiple of 5670")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Q/A 1: topic \"99\"")));
}

// A question file without its 40 topic records takes no Q/A and no topic names, saying why with
// the file named, and check reports it as damaged; the file keeps every byte.
TEST_F(TrxdbTest, AFileWithoutItsTopicRecordsTakesNothing)
{
    const QString datafile = f("db/datafile.dat");
    const QByteArray whole = test::readBytes(datafile);
    test::writeBytes(f("in.txt"), "question\tanswer\n");
    const QString noDatabase =
        QStringLiteral(" bytes, fewer than the 40 topic records a question file starts with: it "
                       "is no database");
    // The two sizes are an empty file and one that breaks off inside the last topic record: 39 *
    // 5,670 + 2,835 = 223,965 bytes. The refusal is the shared message of import and topics, with
    // the size grouped by commas; the damage is what check prints, with plain digits. For the
    // empty file check reports no odd length, since 0 is a multiple of 5,670.
    const struct {
        QByteArray bytes;
        QString refusal;
        QString damage;
    } files[] = {
        {{},
         datafile + QStringLiteral(": 0") + noDatabase,
         datafile + QStringLiteral(": only 0 of the 40 topic records\n")},
        {whole.left(39 * 5670 + 2835), datafile + QStringLiteral(": 223,965") + noDatabase,
         datafile +
             QStringLiteral(": length 223965 is no multiple of 5670 (2835 bytes left "
                            "over)\n") +
             datafile + QStringLiteral(": only 39 of the 40 topic records\n")},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.bytes.size());
        test::writeBytes(datafile, file.bytes);
        const ToolRun imported = trxdb({"import", f("db"), f("in.txt")});
        EXPECT_EQ(imported.code, 1);
        EXPECT_EQ(imported.err, file.refusal + QStringLiteral("; nothing imported\n"));
        const ToolRun renamed = trxdb({"topics", f("db"), f("names.txt")});
        EXPECT_EQ(renamed.code, 1);
        EXPECT_EQ(renamed.err, file.refusal + QStringLiteral("\n"));
        const ToolRun checked = trxdb({"check", f("db")});
        EXPECT_EQ(checked.code, 1);
        // The two streams are joined so that an "ok" on standard output beside the damage would
        // fail the comparison too.
        EXPECT_EQ(checked.out + checked.err, file.damage);
        EXPECT_EQ(test::readBytes(datafile), file.bytes);
    }
}

TEST_F(TrxdbTest, OutputThatCannotBeWrittenIsAFailure)
{
    test::writeBytes(f("in.tsv"), "1\tq\ta\tF\tF\tF\n");
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    QProcess p;
    // Every write to /dev/full fails for lack of space. The output of count is only a few bytes
    // and may sit in a buffer until the program ends, so a failure that shows up at the final
    // flush has to reach the exit code as well. The helper trxdb() is of no use here because it
    // reads the output through a pipe.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    for (const char* cmd : {"export", "count"}) {
        p.start(QStringLiteral(TRXDB_PATH), {QLatin1String(cmd), f("db")});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_NE(p.exitCode(), 0) << cmd;
    }
}

TEST_F(TrxdbTest, TopicsRenamesAllForty)
{
    QStringList names;
    for (int t = 1; t <= 40; ++t)
        names << QStringLiteral("Renamed %1").arg(t);
    // This list ends without a line break, unlike the one in SetUp, and must still count as forty
    // names.
    test::writeBytes(f("new.txt"), names.join('\n').toUtf8());
    ASSERT_EQ(trxdb({"topics", f("db"), f("new.txt")}).code, 0);
    const QByteArray bytes = test::readBytes(f("db/datafile.dat"));
    // The space at the end is part of the check. The old name, "Topic number 1", is longer than
    // the new one, so the rest of the field has to be overwritten with blanks; it also tells topic
    // 1 from topics 10 to 19.
    EXPECT_EQ(bytes.mid(recordOffset(21), 10), QByteArray("Renamed 1 "));
    EXPECT_EQ(bytes.mid(recordOffset(1), 11), QByteArray("Renamed 21 "));
    test::writeBytes(f("short.txt"), "only one\n");
    EXPECT_NE(trxdb({"topics", f("db"), f("short.txt")}).code, 0);
    // An empty question file must be refused and left empty, not filled up with topic records.
    test::writeBytes(f("db/datafile.dat"), QByteArray());
    EXPECT_NE(trxdb({"topics", f("db"), f("new.txt")}).code, 0);
    EXPECT_EQ(test::readBytes(f("db/datafile.dat")).size(), 0);
}

TEST_F(TrxdbTest, ReadErrorsAreFailuresNotTheEndOfTheFile)
{
    // Reading the process's own memory at an address nothing is mapped at fails with EIO:
    // a real read error, with no fault injected.
    ASSERT_TRUE(QDir().mkpath(f("broken")));
    // /proc/self means the process that opens the path, so the tool reads its own memory and not
    // that of the test.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), f("broken/datafile.dat")));
    const ToolRun exported = trxdb({"export", f("broken")});
    EXPECT_NE(exported.code, 0);
    EXPECT_TRUE(
        exported.err.contains(f("broken/datafile.dat") + QStringLiteral(": Disk not ready")))
        << exported.err.toStdString();
    // Taking the failed read for the end of the file would make check report too few topic records
    // instead of the error.
    const ToolRun checked = trxdb({"check", f("broken")});
    EXPECT_NE(checked.code, 0);
    EXPECT_TRUE(checked.err.contains(QStringLiteral("cannot be read to the end: Disk not ready")))
        << checked.err.toStdString();
}

TEST_F(TrxdbTest, ImportLeavesAReadOnlyFileAlone)
{
    test::writeBytes(f("in.tsv"), "1\tq\ta\tT\tF\tF\n");
    const QString data = f("db/datafile.dat");
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = test::readBytes(data);
    const ToolRun r = trxdb({"import", f("db"), f("in.tsv")});
    EXPECT_NE(r.code, 0);
    // Either wording will do; what counts is that the import refuses and names the cause.
    EXPECT_TRUE(r.err.contains(QStringLiteral("read-only")) ||
                r.err.contains(QStringLiteral("access error")))
        << r.err.toStdString();
    EXPECT_EQ(test::readBytes(data), before);
    const int modeBits = 0x7077; // owner, group, others: not what this user may do
    EXPECT_EQ(QFile::permissions(data) & modeBits, QFile::ReadOwner | QFile::ReadGroup);

    // A writable one keeps its mode through the rewrite.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner));
    // The same import now succeeds, which shows that the refusal above came from the file's mode
    // and not from the input.
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    EXPECT_EQ(QFile::permissions(data) & modeBits, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(TrxdbTest, CommandLineConventions)
{
    QByteArray damaged = test::readBytes(f("db/datafile.dat"));
    damaged.append("tail");
    ASSERT_TRUE(QDir().mkpath(f("damaged")));
    test::writeBytes(f("damaged/datafile.dat"), damaged);
    // A marker that the tool does not print. Where a case expects it, the loop below checks the
    // start of the usage text and one line of it instead of the exact output.
    const QString usage = QStringLiteral("(the usage)");
    const QString damage =
        f("damaged/datafile.dat") + ": length 226804 is no multiple of 5670 (4 bytes left over)\n";
    const QString missing = f("missing/datafile.dat") + ": no such file\n";

    // Each stream is the exact text, or the usage; a message names its path once.
    const struct {
        QStringList args;
        int code;
        QString out, err;
    } cases[] = {
        {{"--help"}, 0, usage, {}},
        {{"-h"}, 0, usage, {}},
        {{"--version"}, 0, "trxdb " PROJECT_VERSION "\n", {}},
        {{}, 2, {}, usage},
        {{"--bogus"}, 2, {}, usage},
        {{"frobnicate", f("db")}, 2, {}, usage},
        {{"count"}, 2, {}, usage},
        {{"count", f("db"), "more"}, 2, {}, usage},
        {{"count", f("db")}, 0, "0\n", {}},
        {{"check", f("db")}, 0, "ok\n", {}},
        {{"create", f("nowhere/db"), f("datafile.exp")},
         1,
         {},
         f("nowhere") + ": no such folder to make the database in\n"},
        {{"count", f("damaged")}, 1, {}, damage},
        {{"check", f("damaged")}, 1, {}, damage},
        {{"check", f("missing")}, 1, {}, missing},
        {{"count", f("missing")}, 1, {}, missing},
        {{"export", f("missing")}, 1, {}, missing},
        {{"export", "--format", "xml", f("db")}, 2, {}, usage},
        {{"import", "--format", "xml", f("db"), f("names.txt")}, 2, {}, usage},
        {{"import", "--bogus", f("db"), f("names.txt")}, 2, {}, usage},
        {{"import", f("db")}, 2, {}, usage},
        // A template must hold its 40 topic records: a text file is none.
        {{"import", "--template", f("names.txt"), f("db"), f("names.txt")},
         1,
         {},
         f("names.txt") + ": not a question file template\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = trxdb(c.args);
        EXPECT_EQ(r.code, c.code);
        // Pairs each expected text with its stream, so that standard output and standard error
        // pass through the same checks.
        for (const auto& [expected, actual] : {std::pair{c.out, r.out}, std::pair{c.err, r.err}}) {
            if (expected == usage) {
                EXPECT_TRUE(actual.startsWith(QStringLiteral("usage:\n"))) << actual.toStdString();
                EXPECT_TRUE(actual.contains(QStringLiteral("\n  trxdb count DIR ")));
            } else {
                EXPECT_EQ(actual, expected);
            }
        }
    }
    // The refused create made nothing.
    EXPECT_FALSE(QFileInfo::exists(f("nowhere")));
}

// Options stand before, between or after the operands; after "--" every argument is an
// operand, even one that starts with "--".
TEST_F(TrxdbTest, OptionsStandAnywhereAndDoubleDashEndsThem)
{
    test::writeBytes(f("cards.tsv"), "Haus\thouse\n");
    test::writeBytes(f("--odd.tsv"), "Baum\ttree\n");
    // The card from cards.tsv comes in twice, the second time with --keep-duplicates, and the
    // odd-named file adds another.
    const QStringList imports[] = {
        {"import", f("db"), f("cards.tsv"), "--format", "tab"},
        {"import", f("db"), "--format=tab", f("cards.tsv"), "--keep-duplicates"},
        {"import", "--keep-duplicates", f("db"), "--", f("--odd.tsv")},
    };
    for (const QStringList& args : imports) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun r = trxdb(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
    }
    // 1 + 1 + 1 = 3: the repeated card has to be stored both times. The closing "--" with nothing
    // after it is allowed.
    EXPECT_EQ(trxdb({"count", f("db"), "--"}).out, QStringLiteral("3\n"));
    const ToolRun csv = trxdb({"export", f("db"), "--format", "csv"});
    EXPECT_EQ(csv.code, 0) << csv.err.toStdString();
    EXPECT_TRUE(
        csv.out.startsWith(QStringLiteral("question,answer,topic,weak,print,testmaker\r\n")))
        << csv.out.toStdString();
    // After "--" an option is an operand: one too many.
    EXPECT_EQ(trxdb({"export", f("db"), "--", "--format", "csv"}).code, 2);
    // Before "--" the same word would be an unknown option; here it is a second operand, and count
    // takes one. The exit code is 2 in both cases.
    EXPECT_EQ(trxdb({"count", "--", f("db"), "--bogus"}).code, 2);
}

TEST_F(TrxdbTest, ImportReadsTheFirstSheetOfAWorkbook)
{
    // Cells with t="s" hold an index into the shared strings: 0 is Haus and 1 is house, while C1
    // is the plain number 7, the topic. Row 2 is missing, and row 3 has a cell only in column B,
    // so it has an answer but no question.
    test::makeXlsx(f("cards.xlsx"),
                   {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\"><v>7</v></c></row><row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c>"
                    "</row>"},
                   "<si><t>Haus</t></si><si><t>house</t></si>");
    const QByteArray before = test::readBytes(f("db/datafile.dat"));
    // A format given on the command line is not overruled by what the file turns out to be: the
    // import stops and says what it found.
    const ToolRun told = trxdb({"import", "--format", "ods", f("db"), f("cards.xlsx")});
    EXPECT_NE(told.code, 0);
    EXPECT_TRUE(told.err.contains(f("cards.xlsx") +
                                  QStringLiteral(": an Office Open XML workbook (.xlsx), not an "
                                                 "OpenDocument spreadsheet (.ods)")))
        << told.err.toStdString();
    EXPECT_EQ(test::readBytes(f("db/datafile.dat")), before);

    // Without --format the workbook is recognised by itself. The message says 3, the number the
    // row has in the sheet, although it is only the second row in the XML.
    const ToolRun bad = trxdb({"import", f("db"), f("cards.xlsx")});
    EXPECT_NE(bad.code, 0);
    EXPECT_TRUE(bad.err.contains(f("cards.xlsx") + QStringLiteral(":3: the question is empty")))
        << bad.err.toStdString();

    // Naming the right format works as well, and --skip-bad now passes over row 3 and leaves the
    // one good Q/A.
    const ToolRun r = trxdb({"import", "--skip-bad", "--format", "xlsx", f("db"), f("cards.xlsx")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const auto qas = test::readQas(f("db/datafile.dat"));
    ASSERT_EQ(qas.size(), 1u);
    EXPECT_EQ(qas[0].topicText(), QStringLiteral("7"));
    EXPECT_EQ(qas[0].questionText(), QStringLiteral("Haus"));
    EXPECT_EQ(qas[0].answerText(), QStringLiteral("house"));
}

TEST_F(TrxdbTest, MergeReviewsAppendsTheLinesTheLogLacks)
{
    const QByteArray common =
        "R1 00000000000000a1 1798761600000 0123456789abcdef-fedcba9876543210 3 41 41 800 0 0 .\n";
    const QByteArray mine = "U1 00000000000000a2 1798761600100 00000000000000a1 .\n";
    const QByteArray theirs =
        "R1 00000000000000b1 1798761600200 0123456789abcdef-fedcba9876543210 1 41 41 950 1 0 .\n"
        "S1 00000000000000b2 1798761600300 0.85 20 4 - .\n";
    test::writeBytes(f("db/datafile.srs"), common + mine);
    // The other log shares its first line with ours, has two lines of its own, and ends in a line
    // cut off in the middle without a line break, as an unfinished copy would.
    test::writeBytes(f("conflict.srs"), common + theirs + "R1 00000000000000b3 179876");
    const QString log = f("db/datafile.srs");

    ToolRun r = trxdb({"merge-reviews", f("db"), f("conflict.srs")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The counts follow from that input: the R1 and S1 lines are added, the common line is already
    // there, and the broken line is only counted. Being passed over is no error, so the exit code
    // is 0.
    EXPECT_EQ(r.out, "2 lines added to " + log + ", 1 already there\n1 line of " +
                         f("conflict.srs") + " passed over (cut off or damaged)\n");
    EXPECT_EQ(r.err, QString());
    // The new lines go to the end in the order of the other file; what the log held before keeps
    // its place and its bytes.
    EXPECT_EQ(test::readBytes(log), common + mine + theirs);

    // Merging the same file again must change nothing: the common line and the two lines added
    // before are now all found, which makes 3.
    r = trxdb({"merge-reviews", f("db"), f("conflict.srs")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith("0 lines added to " + log + ", 3 already there\n"));
    EXPECT_EQ(test::readBytes(log), common + mine + theirs);

    // A database without a log yet takes the other whole.
    ASSERT_EQ(trxdb({"create", f("second"), f("datafile.exp")}).code, 0);
    r = trxdb({"merge-reviews", f("second"), log});
    // The merged log has 1 common line, 1 of ours and 2 of theirs, 4 in all.
    EXPECT_EQ(r.out, "4 lines added to " + f("second/datafile.srs") + ", 0 already there\n");
    EXPECT_EQ(test::readBytes(f("second/datafile.srs")), common + mine + theirs);
    // The question file is left as it was.
    EXPECT_EQ(test::readBytes(f("second/datafile.dat")), test::readBytes(f("datafile.exp")));

    const struct {
        QStringList args;
        int code;
        QString err;
    } refused[] = {
        {{"merge-reviews", f("db"), f("missing.srs")}, 1, f("missing.srs") + ": File not found\n"},
        {{"merge-reviews", f("nowhere"), log}, 1, f("nowhere/datafile.dat") + ": no such file\n"},
        {{"merge-reviews", f("db")}, 2, {}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        r = trxdb(c.args);
        EXPECT_EQ(r.code, c.code);
        if (c.code == 2)
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage:\n")));
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, QString());
    }
    // None of the refused merges may have touched the log, including the one that failed because
    // the other log was missing.
    EXPECT_EQ(test::readBytes(log), common + mine + theirs);
    EXPECT_FALSE(QFileInfo::exists(f("nowhere")));
}

TEST_F(TrxdbTest, DueAndReviewsReadTheScheduleAtTheTimeTheyAreGiven)
{
    test::writeBytes(f("in.tsv"), "What, here?\tYes\tTopic number 2\nTwo\tB\tTopic number 2\n"
                                  "Three\tC\tTopic number 2\nFour\tD\tTopic number 3\n");
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    constexpr qint64 kStart = 1803978000000; // 2027-03-02 09:00 UTC
    constexpr qint64 kMinute = 60000, kDays2 = 2 * 86400000;
    // The cards in the log are named by a key computed from question and answer, so the texts
    // given here must match those in in.tsv exactly.
    auto key = [](const char* q, const char* a) {
        return keyText(cardKeyOf(QString::fromLatin1(q), QString::fromLatin1(a)));
    };
    auto review = [](const char* id, qint64 time, const QByteArray& k, int grade, int record,
                     int count) {
        return "R1 " + QByteArray(id) + ' ' + QByteArray::number(time) + ' ' + k + ' ' +
               QByteArray::number(grade) + ' ' + QByteArray::number(record) + ' ' +
               QByteArray::number(count) + " 900 0 0 .\n";
    };
    QByteArray log;
    // What the log says by the end: "What, here?" was answered with grade 3 and two days later
    // with 1, Two with 1 and Four with 3. The review of Three is taken back by the U1 line, which
    // names the id of that review, so Three counts as never seen. Gone was reviewed but is in no
    // record of the question file.
    log += review("00000000000000a1", kStart, key("What, here?", "Yes"), 3, 41, 44);
    log += review("00000000000000a2", kStart + kMinute, key("Two", "B"), 1, 42, 44);
    log += review("00000000000000a3", kStart + 2 * kMinute, key("Three", "C"), 3, 43, 44);
    log +=
        "U1 00000000000000b1 " + QByteArray::number(kStart + 3 * kMinute) + " 00000000000000a3 .\n";
    log += review("00000000000000a4", kStart + kDays2, key("What, here?", "Yes"), 1, 41, 44);
    // A Q/A no longer in the file.
    log += review("00000000000000a5", kStart + kDays2 + kMinute, key("Gone", "x"), 3, 45, 45);
    log += review("00000000000000a6", kStart + kDays2 + 2 * kMinute, key("Four", "D"), 3, 44, 44);
    test::writeBytes(f("db/datafile.srs"), log);

    // The dates printed depend on the time zone, and what is due depends on the present time, so
    // both are fixed: UTC, and 2027-03-05 09:00, three days after the first review.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    env.insert("TESSARO_NOW", QString::number(kStart + 3 * 86400000LL));
    ToolRun r = trxdb({"due", f("db")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Two had an interval of 1 day from 03-02 and is overdue; "What, here?" got 1 day on 03-04 and
    // is due today: 2 in all. Three is the new one. Four got 2 days on 03-04 and fills the line
    // for 03-06. Gone is not counted anywhere.
    EXPECT_EQ(r.out, "2\n"
                     "new today 1\n"
                     "2027-03-06 1\n"
                     "2027-03-07 0\n"
                     "2027-03-08 0\n"
                     "2027-03-09 0\n"
                     "2027-03-10 0\n"
                     "2027-03-11 0\n"
                     "2027-03-12 0\n");

    r = trxdb({"reviews", f("db")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The undone review of Three is left out, while the one of Gone is listed with question and
    // topic blank. Retrievability appears only where the card had an earlier review to predict
    // from, which is the second review of "What, here?". Its later grade 1 also shortens the
    // interval from 2 days to 1.
    EXPECT_EQ(r.out.toStdString(),
              "time,question,topic,grade,interval,stability,difficulty,retrievability\n"
              "2027-03-02T09:00:00,\"What, here?\",Topic number 2,3,2,2.3065,2.1181,\n"
              "2027-03-02T09:01:00,Two,Topic number 2,1,1,0.2120,6.4133,\n"
              "2027-03-04T09:00:00,\"What, here?\",Topic number 2,1,1,0.6076,7.3945,0.9095\n"
              "2027-03-04T09:01:00,,,3,2,2.3065,2.1181,\n"
              "2027-03-04T09:02:00,Four,Topic number 3,3,2,2.3065,2.1181,\n");

    // A bad value has to end the command with a message; falling back to the real clock would give
    // a plausible but wrong answer.
    env.insert("TESSARO_NOW", "soon");
    r = trxdb({"due", f("db")}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "TESSARO_NOW is no time in milliseconds: soon\n");
}

TEST_F(TrxdbTest, StatsPrintTheFiguresAsTabSeparatedTables)
{
    test::writeBytes(f("in.tsv"), "What, here?\tYes\tTopic number 2\nTwo\tB\tTopic number 2\n"
                                  "Three\tC\tTopic number 2\nFour\tD\tTopic number 3\n");
    ASSERT_EQ(trxdb({"import", f("db"), f("in.tsv")}).code, 0);
    constexpr qint64 kStart = 1803978000000; // 2027-03-02 09:00 UTC, a Tuesday
    constexpr qint64 kMinute = 60000, kDays2 = 2 * 86400000;
    auto review = [](const char* id, qint64 time, const char* q, const char* a, int grade,
                     int record) {
        return "R1 " + QByteArray(id) + ' ' + QByteArray::number(time) + ' ' +
               keyText(cardKeyOf(QString::fromLatin1(q), QString::fromLatin1(a))) + ' ' +
               QByteArray::number(grade) + ' ' + QByteArray::number(record) + " 44 900 0 0 .\n";
    };
    // Four reviews on two days: a first look at each of three cards, and one repeat, of "What,
    // here?" after two days. Three stays unreviewed.
    test::writeBytes(f("db/datafile.srs"),
                     review("00000000000000a1", kStart, "What, here?", "Yes", 3, 41) +
                         review("00000000000000a2", kStart + kMinute, "Two", "B", 1, 42) +
                         review("00000000000000a3", kStart + kDays2, "What, here?", "Yes", 1, 41) +
                         review("00000000000000a4", kStart + kDays2 + kMinute, "Four", "D", 3, 44));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    env.insert("TESSARO_NOW", QString::number(kStart + 3 * 86400000LL));
    const ToolRun r = trxdb({"stats", f("db"), "--goal", "15"}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A blank line separates the tables: forecast, practice, retention, calibration and topics.
    // The split removes the line break at the end of the first four, so their last lines have
    // none.
    const QStringList sections = r.out.split("\n\n");
    ASSERT_EQ(sections.size(), 5) << r.out.toStdString();
    // Two is overdue since 03-03, "What, here?" due today after its NO, Four tomorrow.
    EXPECT_TRUE(sections[0].startsWith("forecast\ndate\tdue\n2027-03-05\t2\n2027-03-06\t1\n"
                                       "2027-03-07\t0\n"));
    // A title, a header and 30 days are 32 lines, and with the last line break gone 31 remain.
    EXPECT_EQ(sections[0].count('\n'), 31);
    EXPECT_TRUE(sections[1].startsWith("practice\ndate\treviews\n"));
    // The average covers the days without reviews too: 4 reviews in 7 days are 0.57, printed as
    // 0.6. The goal is the number given with --goal.
    EXPECT_TRUE(sections[1].contains("\n2027-03-02\t2\n2027-03-03\t0\n2027-03-04\t2\n"
                                     "2027-03-05\t0\n7-day average\t0.6\ndaily goal\t15"));
    // The one due review: the NO of 03-04, predicted at 0.91.
    EXPECT_EQ(sections[2], "retention (all)\n"
                           "span\tfrom\tdue reviews\tYES\tshare YES\tdesired retention\n"
                           "week\t2027-03-01\t1\t0\t0.000\t0.900\n"
                           "month\t2027-03-01\t1\t0\t0.000\t0.900");
    EXPECT_TRUE(sections[3].startsWith("calibration (all)\n"
                                       "predicted\treviews\tYES\tshare YES\tmean predicted\n"
                                       "0.0-0.1\t0\t0\t0.000\t0.000\n"));
    // The prediction of about 0.91 for that one review puts it in the last band, where the answer
    // was NO, so the share of YES is 0.
    EXPECT_TRUE(sections[3].contains("\n0.9-1.0\t1\t0\t0.000\t0.9"));
    // Topic 2 has three Q/As: one without a review, Three, and two with one. Topic 3 has only
    // Four, which has been reviewed.
    EXPECT_TRUE(sections[4].contains("\n2\tTopic number 2\t3\t1\t2\t0\t0\t"));
    EXPECT_TRUE(sections[4].contains("\n3\tTopic number 3\t1\t0\t1\t0\t0\t"));

    const ToolRun month = trxdb({"stats", "--period=month", f("db")}, env);
    EXPECT_EQ(month.code, 0);
    EXPECT_TRUE(month.out.contains("\nretention (month)\n"));
    // Week is a span in the retention table but no value for --period. The error names the
    // accepted values instead of printing the whole usage, with the exit code of a wrong command
    // line.
    const ToolRun bad = trxdb({"stats", "--period", "week", f("db")}, env);
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err, "--period takes month, year or all, not week\n");
    EXPECT_EQ(trxdb({"stats", f("nowhere")}, env).err,
              f("nowhere/datafile.dat") + ": no such file\n");
}
