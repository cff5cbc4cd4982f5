/*
 * Tests how card files in several formats become rows, checked records and numbered topics in a
 * database. Many cases write bytes into a temporary folder, let an ImportReader recognise and
 * split them, and compare the rows, while others pass single rows straight to checkRow. The import
 * cases run importCards or checkCards on a freshly made database, then compare the report and the
 * stored topics with what the input should give. Failing IO calls and a cancelling progress sink
 * show that an import that does not finish leaves the database bytes as they were.
 */
#include "base/ProgressSink.h"
#include "db/CardImport.h"
#include "db/ImportReader.h"
#include "db/KvtmlFile.h"
#include "db/QuestionFile.h"
#include "support/FaultyIo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Holds the parts of an ImportRow that these tests compare. With the equality here and the stream
// output below, EXPECT_EQ can compare whole vectors of rows and print them readably when they
// differ.
struct Row {
    qint64 line;
    QStringList fields;
    QString topicName;
    bool operator==(const Row& o) const
    {
        return line == o.line && fields == o.fields && topicName == o.topicName;
    }
};

// This has to stay in the same namespace as Row, because GoogleTest finds it by argument-dependent
// lookup. Without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.line << ": " << r.fields.join('|').toStdString() << " ["
              << r.topicName.toStdString() << "]";
}

// Reads a file to its end in one call. A file refused on opening gives an empty vector, yet the
// format and error are still handed back through the optional pointers, so a refusal and a fault
// among the rows can be tested the same way.
std::vector<Row> readRows(const QString& path, ImportFormat format, ImportFormat* seen = nullptr,
                          QString* error = nullptr)
{
    ImportReader reader;
    const bool opened = reader.open(path, format);
    if (seen)
        *seen = reader.format();
    std::vector<Row> rows;
    ImportRow row;
    // The same ImportRow is filled again on each turn, so its parts are copied out before the next
    // call.
    while (opened && reader.next(row))
        rows.push_back({row.line, row.fields, row.topicName});
    // Asked for after the loop, since next() returns false at a fault as well as at the end of the
    // file; the error text is what tells the two apart.
    if (error)
        *error = reader.error();
    return rows;
}

// The 40 topic names of a database, topic 1 first.
QStringList topicNames(const QString& datafile)
{
    QuestionFile file;
    EXPECT_TRUE(file.open(datafile, QuestionFile::Access::ReadOnly));
    QStringList names;
    // Topics count from 1 but the list from 0, so topic t ends up at index t - 1. The tests below
    // rely on that shift: names[1] is topic 2.
    for (int t = 1; t <= 40; ++t)
        names << file.readTopicName(t).trimmed();
    return names;
}

// The topic number of each Q/A of the database, in order.
std::vector<int> topicsOf(const QString& datafile)
{
    std::vector<int> topics;
    for (const QaRecord& r : test::readQas(datafile))
        topics.push_back(topicNumberOf(r));
    return topics;
}

// These are the names a database from test::makeDatabase starts with. Given as templateTopicNames,
// they let an import treat such a database as a template and rename its topics.
QStringList fixtureNames()
{
    QStringList names;
    for (int t = 1; t <= 40; ++t)
        names << test::topicName(t);
    return names;
}

using test::CancelAt;

const char* const kKvtml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE kvtml PUBLIC "kvtml2.dtd" "http://edu.kde.org/kvtml/kvtml2.dtd">
<kvtml version="2.0">
 <information><title>t</title></information>
 <identifiers><identifier id="0"><name>de</name></identifier></identifiers>
 <entries>
  <entry id="0">
   <translation id="0"><text>Haus</text></translation>
   <translation id="1"><text>house &amp; home</text><comment>c</comment></translation>
   <translation id="2"><text>maison</text></translation>
  </entry>
  <entry id="7"><translation id="0"><text>two
lines</text></translation><translation id="1"><text><![CDATA[<b>]]></text></translation></entry>
  <entry id="x1"><translation id="0"><text>only one</text></translation></entry>
  <entry id="9"><translation id="1"><text>Baum</text></translation><translation id="0"><text>tree</text></translation></entry>
 </entries>
 <lessons>
  <container><name>Unit 1</name>
   <container><name>Nouns</name><entry id="0"/><entry id="x1"/></container>
   <container><name>Empty</name></container>
  </container>
  <container><name>Verbs</name><entry id="7"/><entry id="0"/></container>
 </lessons>
</kvtml>
)";

} // namespace

TEST(ImportFormatsTest, NotesExportsAreReadByTheirHeaders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    using R = std::vector<Row>;
    const struct {
        const char* name;
        QByteArray bytes;
        ImportFormat asked;
        ImportFormat seen;
        R rows;
    } cases[] = {
        {"tab, html, deck and tags columns",
         "#separator:tab\n#html:true\n#deck column:3\n#tags column:4\n"
         "Haus<br>das\thouse &amp; home\tGerman::Nouns\ttag1\n"
         "\"a\tb\"\t<div>x</div><div>y</div>\tGerman::Verbs\t\n",
         ImportFormat::Auto, ImportFormat::Notes,
         R{{5, {"Haus\ndas", "house & home"}, "German::Nouns"},
           {6, {"a\tb", "x\ny"}, "German::Verbs"}}},
        {"comma, quoted line break, html off keeps tags, BOM",
         "\xEF\xBB\xBF#separator:Comma\n#html:false\n\"<b>1,2</b>\",\"two\nlines\"\n",
         ImportFormat::Auto, ImportFormat::Notes, R{{3, {"<b>1,2</b>", "two\nlines"}, ""}}},
        {"pipe; note type and GUID columns go; one deck for all",
         "#separator:Pipe\n#notetype column:1\n#guid column:2\n#deck:Spanish\n"
         "Basic|abc123|hola|hello|extra\n",
         ImportFormat::Auto, ImportFormat::Notes, R{{5, {"hola", "hello", "extra"}, "Spanish"}}},
        {"a literal separator; space by name", "#separator:@\na@b\n", ImportFormat::Auto,
         ImportFormat::Notes, R{{2, {"a", "b"}, ""}}},
        {"space", "#separator:space\n\"a b\" c\n", ImportFormat::Auto, ImportFormat::Notes,
         R{{2, {"a b", "c"}, ""}}},
        {"chosen without headers: tab, a third column is no topic", "q\ta\t5\n",
         ImportFormat::Notes, ImportFormat::Notes, R{{1, {"q", "a", "5"}, ""}}},
        {"a comment that is no header keeps plain text", "#note: verbs\nq\ta\t5\n",
         ImportFormat::Auto, ImportFormat::Tab, R{{2, {"q", "a", "5"}, ""}}},
    };
    // Each case overwrites the same file, and the rows are compared together with the format
    // reported. That shows whether Auto recognised the headers or fell back to Tab, as for the
    // comment that is no header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(path, c.bytes);
        ImportFormat seen = ImportFormat::Auto;
        EXPECT_EQ(readRows(path, c.asked, &seen), c.rows);
        EXPECT_EQ(seen, c.seen);
    }
    // A separator name that is not known refuses the file on opening, rather than falling back to
    // a tab, even though the row below would split well at one.
    test::writeBytes(path, "#separator:double\nq\ta\n");
    ImportReader reader;
    EXPECT_FALSE(reader.open(path, ImportFormat::Auto));
    EXPECT_TRUE(reader.error().contains(QLatin1String("names no separator")));

    // A notes row: the first two remaining columns, the deck as its topic name.
    const RowCheck check =
        checkRow({1, {"q", "a", "more"}, {}, QStringLiteral("Deck"), false}, ImportFormat::Notes);
    EXPECT_TRUE(check.bad.isEmpty());
    EXPECT_EQ(check.record.Question, QStringLiteral("q"));
    EXPECT_EQ(check.record.Answer, QStringLiteral("a"));
    EXPECT_EQ(check.topicName, QStringLiteral("Deck"));
    // With one column left there is no answer, which counts as a single fault.
    EXPECT_EQ(checkRow({1, {"q"}, {}, {}, false}, ImportFormat::Notes).bad.size(), 1);
}

TEST(ImportFormatsTest, HtmlBecomesText)
{
    // A block element gives a break between texts but none at the start or end, so two divs become
    // "one\ntwo". Numeric references work in decimal and in hex with either case of x. What cannot
    // be resolved stays as written: an unknown name, a bare ampersand, and &#xD800;, which is half
    // of a surrogate pair and no character.
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"a<br>b<br/>c<BR />d", "a\nb\nc\nd"},
        {"<div>one</div><div>two</div>", "one\ntwo"},
        {"x<div>y</div>", "x\ny"},
        {"<p>p1</p><p>p2</p>", "p1\np2"},
        {"<b>bold</b> <span style=\"color:red\">red</span>", "bold red"},
        {"&amp;&lt;&gt;&quot;&apos;a&nbsp;b", "&<>\"'a b"},
        {"&#233;&#xE9;&#X20AC;&#128512;", "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"AT&T; 1 < 2 &bogus; &#xD800;", "AT&T; 1 < 2 &bogus; &#xD800;"},
        {"no markup", "no markup"},
    };
    // Both sides are decoded from UTF-8, so the expected bytes \xC3\xA9 compare as the one
    // character that &#233; stands for.
    for (const auto& c : cases)
        EXPECT_EQ(htmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

TEST(ImportFormatsTest, KvtmlEntriesAndLessons)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words.xml"));
    test::writeBytes(path, kKvtml);
    ImportFormat seen = ImportFormat::Auto;
    QString error;
    const std::vector<Row> rows = readRows(path, ImportFormat::Auto, &seen, &error);
    EXPECT_EQ(seen, ImportFormat::Kvtml) << "recognised from the root element";
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Each line is that of the entry's opening tag, so the text broken over two lines still counts
    // as 12. Entry 0 is listed under Nouns and under Verbs and keeps the first, and its third
    // translation is dropped.
    const std::vector<Row> expected{
        {7, {"Haus", "house & home"}, "Unit 1 / Nouns"},
        {12, {"two\nlines", "<b>"}, "Verbs"},
        {14, {"only one"}, "Unit 1 / Nouns"},
        {15, {"Baum", "tree"}, ""}, // in no lesson; translations in the order of the file
    };
    EXPECT_EQ(rows, expected);
    // The declared names are there as soon as the file is open, before any row is read. "Unit 1"
    // holds only other containers, so it serves as a prefix and is no name itself, while "Empty"
    // is declared although no entry uses it.
    ImportReader reader;
    ASSERT_TRUE(reader.open(path, ImportFormat::Auto));
    EXPECT_EQ(reader.declaredTopicNames(),
              (QStringList{"Unit 1 / Nouns", "Unit 1 / Empty", "Verbs"}));
    // The lessons are looked for from the end back: a look-alike there, or text in UTF-16,
    // makes the whole document read for them.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // The trailing comment contains the text of an opening lessons tag after the real one. In the
    // second variant the XML declaration is changed along with the bytes, as it would otherwise
    // name an encoding the file does not have.
    const QByteArray variants[] = {
        QByteArray(kKvtml) + "<!-- <lessons gone -->\n",
        utf16(QString::fromUtf8(kKvtml).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"")),
    };
    // Neither variant moves an entry to another line, so the rows expected for the plain document
    // hold here unchanged.
    for (const QByteArray& variant : variants) {
        test::writeBytes(path, variant);
        ImportReader again;
        ASSERT_TRUE(again.open(path, ImportFormat::Kvtml)) << again.error().toStdString();
        EXPECT_EQ(again.declaredTopicNames(),
                  (QStringList{"Unit 1 / Nouns", "Unit 1 / Empty", "Verbs"}));
        EXPECT_EQ(readRows(path, ImportFormat::Kvtml), expected);
    }
    EXPECT_EQ(checkRow({14, {"only one"}, {}, {}, false}, ImportFormat::Kvtml).bad,
              QStringList{"the entry has 1 translation, expected 2"});

    // The first 400 bytes end inside the first entry, so that document is cut in the middle of its
    // markup. For it only the word "line" is looked for, which leaves the parser's own wording
    // free.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } broken[] = {
        {"version 1", "<?xml version=\"1.0\"?><kvtml version=\"1.0\"><e><o>a</o></e></kvtml>",
         "only version 2"},
        {"cut short", QByteArray(kKvtml).left(400), "line"},
        {"not vocabulary", "<?xml version=\"1.0\"?><html/>", "no kvtml document"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        const QString file = dir.filePath(QStringLiteral("broken.kvtml"));
        test::writeBytes(file, b.bytes);
        // Refused when opened, or when the rows run into the fault.
        QString fault;
        readRows(file, ImportFormat::Auto, nullptr, &fault);
        EXPECT_TRUE(fault.contains(QLatin1String(b.error))) << fault.toStdString();
    }
}

// Names become numbers in order of first appearance, after the numbers rows give; a template
// database takes them as topic names, a named one keeps its names and matches them.
TEST(ImportFormatsTest, TopicNamesBecomeTopics)
{
    // The rows mix names, plain numbers and a missing topic, so that taking free numbers, reusing
    // a name and cutting a long one are tested together.
    QTemporaryDir dir;
    const QString longName = QStringLiteral("A deck name far longer than thirty-one characters");
    QByteArray csv = "q1,a,Verbs\nq2,a,3\nq3,a,Nouns\nq4,a,Verbs\nq5,a\nq6,a," + longName.toUtf8() +
                     "\nq7,a,Name of topic 9\n";
    const QString input = dir.filePath(QStringLiteral("in.csv"));
    test::writeBytes(input, csv);

    ImportOptions options;
    options.templateTopicNames = fixtureNames();
    const QString templ = test::makeDatabase(dir.filePath(QStringLiteral("t")), {});
    const ImportReport report = importCards(templ, input, options);
    ASSERT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_TRUE(report.namesTopics);
    // 1 and 3 are numbered by rows (q5 has no topic: 1), so the names take 2, 4, 5, 6.
    EXPECT_EQ(topicsOf(templ), (std::vector<int>{2, 3, 4, 2, 1, 5, 6}));
    // Only the topics that names were given to are renamed; the rest keep their template names.
    // The long name is cut to 31 characters, "A deck name far longer than thi".
    QStringList names = fixtureNames();
    names[1] = "Verbs";
    names[3] = "Nouns";
    names[4] = longName.left(31).trimmed();
    names[5] = "Name of topic 9";
    EXPECT_EQ(topicNames(templ), names);
    // The report lists the names in order of first appearance, without the topics that rows gave
    // as numbers: index 0 is "Verbs" with the rows q1 and q4, and index 2 is the name that was
    // cut.
    ASSERT_EQ(report.topics.size(), 4u);
    EXPECT_TRUE(report.topics[2].cut);
    EXPECT_EQ(report.topics[0].rows, 2);

    // A database with its own names: "Name of topic 9" is its topic 9 (case aside), topic 2
    // holds a Q/A already, nothing is renamed.
    options.templateTopicNames.clear();
    const QString named =
        test::makeDatabase(dir.filePath(QStringLiteral("n")), {test::qa("2", "old")});
    test::writeBytes(input, csv.replace("q7,a,Name of topic 9", "q7,a,NAME OF TOPIC 9"));
    const ImportReport own = importCards(named, input, options);
    ASSERT_TRUE(own.imported);
    EXPECT_FALSE(own.namesTopics);
    // The first 2 is the Q/A that was there before. With 1 and 3 given by rows and 2 in use,
    // "Verbs" gets 4, "Nouns" 5 and the long name 6, while q7 finds topic 9 by its name.
    EXPECT_EQ(topicsOf(named), (std::vector<int>{2, 4, 3, 5, 4, 1, 6, 9}));
    EXPECT_EQ(topicNames(named), fixtureNames());

    // 45 decks: 39 get their own topic, the last 6 share topic 40, named "Others".
    QByteArray many = "#separator:semicolon\n#deck column:3\n";
    for (int d = 1; d <= 45; ++d)
        many += "q;a;Deck " + QByteArray::number(d) + "\n";
    test::writeBytes(input, many);
    options.templateTopicNames = fixtureNames();
    const QString big = test::makeDatabase(dir.filePath(QStringLiteral("b")), {});
    const ImportReport shared = importCards(big, input, options);
    ASSERT_TRUE(shared.imported);
    // The shared topic is not counted among the topics with a name of their own. "Deck 40" is the
    // first name that has to share, because one topic must be kept back for the names that no
    // longer fit.
    EXPECT_EQ(shared.topics.size(), 39u);
    EXPECT_EQ(shared.sharedTopic, 40);
    EXPECT_EQ(shared.sharedCount, 6);
    EXPECT_EQ(shared.sharedNames.first(), QStringLiteral("Deck 40"));
    // The Q/As count from 0, so index 38 is "Deck 39", the last with its own topic, and indexes 39
    // and 44 are the first and last of the six that share.
    const auto qas = test::readQas(big);
    EXPECT_EQ(topicNumberOf(qas[38]), 39);
    EXPECT_EQ(topicNumberOf(qas[39]), 40);
    EXPECT_EQ(topicNumberOf(qas[44]), 40);
    EXPECT_EQ(topicNames(big)[38], QStringLiteral("Deck 39"));
    EXPECT_EQ(topicNames(big)[39], QStringLiteral("Others"));
    const QStringList lines = describeImport(shared, options, input);
    EXPECT_TRUE(lines.contains(QStringLiteral("\"Deck 1\" -> topic 1, named \"Deck 1\"")));
    EXPECT_TRUE(
        lines.filter(QStringLiteral("6 names share topic 40, named \"Others\": \"Deck 40\""))
            .size() == 1)
        << lines.join('\n').toStdString();
}

// Topic names written with the records: a failure or a cancel leaves the whole file as it was.
TEST(ImportFormatsTest, ANamingImportThatFailsChangesNothing)
{
    QTemporaryDir dir;
    const QString data =
        test::makeDatabase(dir.filePath(QStringLiteral("db")), {test::qa("1", "old")});
    const QString input = dir.filePath(QStringLiteral("words.kvtml"));
    test::writeBytes(input, kKvtml);
    ImportOptions options;
    options.templateTopicNames = fixtureNames();
    // One entry of the vocabulary has a single translation. Unless bad rows are skipped the import
    // is refused for it, and the failing calls below would not be what stops it.
    options.skipBad = true;
    const QByteArray before = test::readBytes(data);
    // Pwrite: the topic names, written last.
    for (auto call : {test::FaultyIo::Call::Write, test::FaultyIo::Call::Pwrite,
                      test::FaultyIo::Call::Fsync, test::FaultyIo::Call::Rename}) {
        SCOPED_TRACE(int(call));
        // The first call of the chosen kind fails. The file is compared byte by byte, so a topic
        // name written on its own would show even if no Q/A was added.
        test::FaultyIo io(call, 1, EIO);
        EXPECT_FALSE(importCards(data, input, options, io).imported);
        EXPECT_EQ(test::readBytes(data), before);
    }
    CancelAt sink{1};
    EXPECT_FALSE(importCards(data, input, options, FileIo::system(), &sink).imported);
    EXPECT_EQ(test::readBytes(data), before);
    // Hidden files are counted too, so a work file left beside the database would be noticed under
    // a dotted name as well.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("db"))).entryList(QDir::Files | QDir::Hidden).size(),
              1);

    // A large file is heard to cancel while its lessons are read, before any entry.
    const QString large = dir.filePath(QStringLiteral("large.kvtml"));
    // There is no lessons element, so looking for one cannot end early at a match.
    QByteArray entries = "<kvtml version=\"2.0\"><entries>";
    for (int i = 0; i < 3000; ++i)
        entries += "<entry id=\"" + QByteArray::number(i) +
                   "\"><translation id=\"0\"><text>q</text></translation></entry>";
    test::writeBytes(large, entries + "</entries></kvtml>");
    CancelAt early{1};
    EXPECT_EQ(importCards(data, large, options, FileIo::system(), &early).failure,
              QStringLiteral("import cancelled; nothing changed"));
    EXPECT_EQ(early.steps, 1);
    EXPECT_EQ(test::readBytes(data), before);

    // The same database and input now succeed, which shows that the failures above came from the
    // faults and the cancel.
    const ImportReport report = importCards(data, input, options);
    ASSERT_TRUE(report.imported) << report.failure.toStdString();
    EXPECT_EQ(report.added, 3); // the entry with one translation is skipped
    const QStringList names = topicNames(data);
    // Entry 9 is in no lesson, so topic 1 holds it; the lessons take 2, 3, 4.
    EXPECT_EQ(names.mid(0, 4),
              (QStringList{test::topicName(1), "Unit 1 / Nouns", "Unit 1 / Empty", "Verbs"}));
}

TEST(ImportFormatsTest, ACheckReadsAllAndWritesNothing)
{
    QTemporaryDir dir;
    const QString data = test::makeDatabase(dir.filePath(QStringLiteral("db")), {});
    const QString input = dir.filePath(QStringLiteral("cards.csv"));
    // Five special rows come first: a good one, one without a question, one with a single column,
    // one with a character Windows-1252 lacks, and one with an answer of 3000 bytes. The 5000
    // plain rows that follow make 5005.
    QByteArray rows = "q,a\n,empty question\nlone\n\xC9\x99,a\nq," + QByteArray(3000, 'x') + "\n";
    for (int i = 0; i < 5000; ++i)
        rows += "q" + QByteArray::number(i) + ",a,Deck\n";
    test::writeBytes(input, rows);
    const QByteArray before = test::readBytes(data);
    ImportOptions options;
    options.templateTopicNames = fixtureNames();
    const ImportReport report = checkCards(input, options, nullptr, data);
    EXPECT_FALSE(report.imported);
    EXPECT_FALSE(report.acceptable);
    EXPECT_EQ(report.rows, 5005);
    EXPECT_EQ(report.badRows, 2);
    EXPECT_EQ(report.unstorableRows, 0);
    EXPECT_EQ(report.references, 1);
    EXPECT_EQ(report.longRows, 1);
    // "Deck" gets topic 2, because the good rows without a topic already use topic 1.
    ASSERT_EQ(report.topics.size(), 1u);
    EXPECT_EQ(report.topics[0].topic, 2);
    EXPECT_EQ(test::readBytes(data), before);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("db"))).entryList(QDir::Files | QDir::Hidden).size(),
              1);
    // 5005 rows less the 2 bad ones give the 5,003 in the text. The character kept as a reference
    // is counted in the report but is not named as a problem.
    EXPECT_EQ(checkSummary(report, QStringLiteral("cards.csv")),
              QStringLiteral("cards.csv holds 5,003 Q/As (csv).\n"
                             "Problems: 2 rows are no Q/A; 1 row holds texts longer than 2,816 "
                             "bytes.\n"
                             "1 topic name becomes a topic."));
    // With these set, the long row is cut and the bad rows are left out, so nothing stands in the
    // way of an import. No database is given here, so the file is judged on its own.
    options.replace = options.cutLong = options.skipBad = true;
    EXPECT_TRUE(checkCards(input, options).acceptable);

    CancelAt sink{1};
    const ImportReport cancelled = checkCards(input, options, &sink);
    EXPECT_EQ(cancelled.failure, QStringLiteral("check cancelled"));
    EXPECT_EQ(sink.steps, 1);
    EXPECT_TRUE(checkSummary(checkCards(dir.filePath(QStringLiteral("none.csv")), options),
                             QStringLiteral("none.csv"))
                    .startsWith(QLatin1String("none.csv cannot be imported: ")));
}

// A header row may name the marks too, in any order; each row then has that many columns.
TEST(ImportFormatsTest, CsvHeaderNamesTheMarks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.csv"));
    // The header leaves out the print mark, and the first row has an empty weak mark. Both come
    // out as F, while the T under testmaker is kept, which gives "FFT" below.
    test::writeBytes(path, "topic,answer,question,testmaker,weak\r\n7,a,q,T,\r\n1,a\r\n");
    ImportReader reader;
    ASSERT_TRUE(reader.open(path, ImportFormat::Auto));
    ImportRow row;
    ASSERT_TRUE(reader.next(row));
    EXPECT_TRUE(row.withMarks);
    const RowCheck check = checkRow(row, reader.format());
    EXPECT_TRUE(check.bad.isEmpty()) << check.bad.join(';').toStdString();
    EXPECT_EQ(check.record.Question, QStringLiteral("q"));
    EXPECT_EQ(check.record.Topic, QStringLiteral("7"));
    // The braces build the string from three characters, and the outer brackets keep the commas
    // between them from splitting the macro's arguments.
    EXPECT_EQ(
        (std::string{check.record.WeakMark, check.record.PrintMark, check.record.TestMakerMark}),
        "FFT");
    // A row with too few columns is still handed out, with its problem set, so that reading can go
    // on and the row can be named.
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(row.problem, QStringLiteral("2 columns, the header row names 5"));
    // The empty topic and the two empty marks raise no complaint; the one fault is the "x" in the
    // fourth column.
    EXPECT_EQ(checkRow({1, {"q", "a", "", "x", "", ""}, {}, {}, true}, ImportFormat::Comma).bad,
              QStringList{"weak mark \"x\" is neither T nor F"});
}
