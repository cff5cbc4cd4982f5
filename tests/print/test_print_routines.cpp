/*
 * Checks the printing routines without a real printer: text is split into print lines, Q/As are
 * picked by draws or by a scan for a topic or mark, and the lines a capturing printer received are
 * compared with the expected ones. The Builders fixture writes a database file into a temporary
 * folder; a print call reads it back and adds to printer.documents, which keeps growing until a
 * test clears it. Draws come from a fixed sequence, where exact lines are checked, or from the
 * clock, where only the rules of drawing are. Progress sinks play a user who cancels and a file
 * that shrinks while being read.
 */
#include "print/CapturingPrinter.h"
#include "print/PrintRoutines.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace tessaro;
using test::qa;
using Outcome = PrintReport::Outcome;

namespace {

// How a printout ended, in words a failed check shows.
std::string ending(const PrintReport& report)
{
    // These two must be asked first, because after them every outcome other than NothingToPrint
    // reads as printed.
    if (report.cancelled())
        return "cancelled";
    if (report.failed())
        return "failed";
    return report.outcome == Outcome::NothingToPrint ? "nothing to print" : "printed";
}

const QString CRLF = QStringLiteral("\r\n");

// Cycles through a to z, so a line cut one letter too early or too late differs from the expected
// one. Index 74 holds 'w', since 74 % 26 is 22.
QString letters(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s.append(QLatin1Char(char('a' + i % 26)));
    return s;
}

// A line holds 74 characters and a break ends it sooner: 160 letters give 74, 74 and 12, and 150
// give 74, 74 and 2. Lines that would be empty are dropped, so a text of spaces gives an empty
// list.
TEST(SplitPrintLines, Rule)
{
    const QString l74 = letters(74);
    // Trailing spaces go only from the end of the whole text: the two behind "ab" stay because CR
    // LF follows them, the three behind "cd" are cut. A break right after the 74th letter must not
    // leave an empty line, and a full line passes a following space on to the next, as " z" shows.
    const struct {
        const char* name;
        QString text;
        QStringList lines;
    } cases[] = {
        {"empty", QString(), {}},
        {"only spaces", QStringLiteral("    "), {}},
        {"blank lines dropped", QStringLiteral("abc\r\n\r\nde"), {"abc", "de"}},
        {"160 letters",
         letters(160),
         {letters(160).left(74), letters(160).mid(74, 74), letters(160).mid(148)}},
        {"150 letters",
         letters(150),
         {letters(150).left(74), letters(150).mid(74, 74), letters(150).mid(148)}},
        {"74 then CR LF", l74 + CRLF + QStringLiteral("x"), {l74, "x"}},
        {"ends in CR LF", QStringLiteral("abc") + CRLF, {"abc"}},
        {"leading spaces stay, trailing go", QStringLiteral("  ab  \r\n cd   "), {"  ab  ", " cd"}},
        {"lone CR breaks and keeps the next letter", QStringLiteral("ab\rcd"), {"ab", "cd"}},
        {"lone LF breaks", QStringLiteral("ab\ncd"), {"ab", "cd"}},
        {"LF CR is two breaks", QStringLiteral("ab\n\rcd"), {"ab", "cd"}},
        {"a line may begin with a space",
         QStringLiteral("x") + QString(73, 'y') + " z",
         {QStringLiteral("x") + QString(73, 'y'), " z"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitPrintLines(c.text), c.lines) << c.name;
}

// Width is counted in characters, not in UTF-16 units. A full line of the Hebrew letter with its
// two points is 74 characters but 222 units.
TEST(SplitPrintLines, CountsCharactersAsAReaderDoes)
{
    // Greek letters with their accents as combining marks, letters beyond the first plane
    // (two UTF-16 units each), Hebrew with points, Chinese.
    const QString pointed = QStringLiteral("\u03B1\u0301");   // ά, decomposed
    const QString gothic = QStringLiteral("\U00010348");      // 𐍈
    const QString bet = QStringLiteral("\u05D1\u05BC\u05B0"); // בְּ
    const QString zhong = QStringLiteral("\u4E2D");
    const struct {
        const char* name;
        QString unit;
    } cases[] = {{"letter and accent", pointed},
                 {"beyond the first plane", gothic},
                 {"letter and two points", bet},
                 {"Chinese", zhong}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 80 characters make one full line and 6 over. A cut by UTF-16 units would end the first
        // line after 37 gothic letters.
        const QStringList lines = splitPrintLines(c.unit.repeated(80));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], c.unit.repeated(74));
        EXPECT_EQ(lines[1], c.unit.repeated(6));
    }
    // A mark that stands first keeps its own place; one after the 74th letter stays with it.
    EXPECT_EQ(splitPrintLines(QStringLiteral("\u0301") + letters(74)),
              (QStringList{QStringLiteral("\u0301") + letters(73), letters(74).right(1)}));
    // The letters and the mark are 75 units but still 74 characters, so only x moves to the second
    // line.
    EXPECT_EQ(splitPrintLines(letters(74) + QStringLiteral("\u0301x")),
              (QStringList{letters(74) + QStringLiteral("\u0301"), QStringLiteral("x")}));
}

// Within one test every db call builds in the same folder, so a second database takes the place of
// the first.
class Builders : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    test::CapturingPrinter printer;

    QString db(const std::vector<QaRecord>& qas)
    {
        return test::makeDatabase(dir.filePath(QStringLiteral("Bible")), qas);
    }
    static std::vector<QaRecord> numbered(int n, const QString& topic = QStringLiteral("1"))
    {
        std::vector<QaRecord> qas;
        for (int i = 1; i <= n; ++i)
            qas.push_back(qa(topic, QStringLiteral("Q%1").arg(i), QStringLiteral("A%1").arg(i)));
        return qas;
    }
    // Hands out the values in order and starts over after the last. The counter sits behind a
    // shared pointer so that copies of the function go on in one sequence, and because a lambda
    // that is not mutable cannot change a captured number. The list must not be empty, since the
    // index is taken modulo its size.
    static UniformDraw sequence(std::vector<double> values)
    {
        auto i = std::make_shared<size_t>(0);
        return [values, i] { return values[(*i)++ % values.size()]; };
    }
};

const QString kNameLine = QStringLiteral("Name_________________________Class____________________"
                                         "Date_______________");

TEST_F(Builders, RandomTestNeedsEnoughWholeQas)
{
    const QString ten = db(numbered(10));
    auto report = printRandomTest(ten, "BIBLE", 10, printer, sequence({0.5}));
    EXPECT_EQ(ending(report), "printed");
    ASSERT_EQ(printer.documents.size(), 2);

    // Nine whole Q/As and a partial tenth: too few.
    printer.documents.clear();
    const QString nine = db(numbered(9));
    QFile f(nine);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(3000, 'x'));
    // Closed before printing, so that the extra bytes have left QFile's buffer and are in the file
    // when it is read.
    f.close();
    report = printRandomTest(nine, "BIBLE", 10, printer, sequence({0.5}));
    EXPECT_EQ(ending(report), "nothing to print");
    EXPECT_TRUE(printer.documents.isEmpty());
}

TEST_F(Builders, DrawsStayOnWholeQaRecords)
{
    // 12 whole Q/As and half a record behind them.
    const QString path = db(numbered(12));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(qa("1", "partial").toBytes().left(2835));
    f.close();
    // The largest value a draw below 1 can take. Over 12 Q/As it has to pick index 11, Q12; a
    // limit that counted the partial record would reach that record here.
    const double justUnder1 = std::nextafter(1.0, 0.0);
    const auto report =
        printRandomTest(path, "BIBLE", 10, printer, sequence({0.0, justUnder1, 0.5}));
    ASSERT_EQ(ending(report), "printed");
    const QStringList& key = printer.documents[0].lines;
    EXPECT_EQ(key.mid(3, 5), (QStringList{"", "QUESTION # 1 (This question is located in 1.)", "Q1",
                                          "ANSWER:", "A1"}));
    EXPECT_EQ(key.mid(8, 5), (QStringList{"", "QUESTION # 2 (This question is located in 1.)",
                                          "Q12", "ANSWER:", "A12"}));
    EXPECT_EQ(key.filter(QStringLiteral("partial")), QStringList());
    EXPECT_EQ(key.filter(QStringLiteral("QUESTION #")).size(), 10);
}

TEST_F(Builders, RandomKeyThenTestLayout)
{
    // The test sheet leaves one row to write on for each line of the answer: three for the first
    // Q/A, none for the empty answer, which shows only ANSWER: in the key.
    const QString path = db({qa("12", "What is\r\nlove?", "a\r\nb\r\nc"), qa("3", "Empty", "")});
    // 10 draws over two Q/As: the first, then the second, repeating.
    const auto report = printRandomTest(path, "BIBLE", 2, printer, sequence({0.0, 0.6}));
    ASSERT_EQ(ending(report), "printed");
    ASSERT_EQ(printer.documents.size(), 2);
    const auto& key = printer.documents[0];
    const auto& test = printer.documents[1];
    EXPECT_EQ(key.name, "BIBLE TEST KEY");
    EXPECT_EQ(test.name, "BIBLE TEST");
    EXPECT_EQ(key.font, "Courier New");
    EXPECT_EQ(key.pointSize, 12);
    EXPECT_TRUE(key.ended && test.ended);
    EXPECT_EQ(key.lines,
              (QStringList{"                      BIBLE TEST KEY ( 2 Random Questions)", "",
                           kNameLine, "", "QUESTION # 1 (This question is located in 12.)",
                           "What is", "love?", "ANSWER:", "a", "b", "c", "",
                           "QUESTION # 2 (This question is located in 3.)", "Empty", "ANSWER:"}));
    const QString row(74, '_');
    EXPECT_EQ(
        test.lines,
        (QStringList{"                      BIBLE TEST ( 2 Random Questions)", "", kNameLine, "",
                     "QUESTION # 1 (This question is located in 12.)", "What is", "love?", row, row,
                     row, "", "QUESTION # 2 (This question is located in 3.)", "Empty"}));
    EXPECT_EQ(kNameLine.size(), 73);
}

// A printed test asked the same question twice: the draws were independent.
TEST(DrawTestQas, NoQaTwiceUntilEveryQaWasDrawnThenANewRound)
{
    const double justUnder1 = std::nextafter(1.0, 0.0);
    // A source stuck on one value is the hardest case: 0.5 scaled to 20 Q/As is index 10 every
    // time, so the differences must come from drawTestQas itself and not from the source.
    const auto same = [](double u) { return [u] { return u; }; };
    const struct {
        const char* name;
        qint64 qas;
        int n;
        UniformDraw draw;
    } cases[] = {
        {"10 of 20, the same draw every time", 20, 10, same(0.5)},
        {"10 of 20, from the clock", 20, 10, clockSeededDraw()},
        {"10 of 10, always the top", 10, 10, same(justUnder1)},
        {"100 of 60, from the clock", 60, 100, clockSeededDraw()},
        {"100 of 60, always the first", 60, 100, same(0.0)},
        {"100 of 1,000,000, from the clock", 1000000, 100, clockSeededDraw()},
    };
    for (const auto& c : cases) {
        const QList<qint64> order = drawTestQas(c.qas, c.n, c.draw);
        ASSERT_EQ(order.size(), c.n) << c.name;
        // Rounds of qas draws: each holds no Q/A twice, and a whole round holds every Q/A.
        for (qsizetype start = 0; start < order.size(); start += c.qas) {
            // For 100 of 60 the rounds are 0 to 59 and 60 to 99. mid stops at the end of the list,
            // so the second round has 40 entries, which may repeat Q/As of the first.
            QList<qint64> round = order.mid(start, c.qas);
            // Sorting puts equal numbers side by side, which adjacent_find needs, and the smallest
            // and largest at the ends for the range checks.
            std::sort(round.begin(), round.end());
            EXPECT_EQ(std::adjacent_find(round.begin(), round.end()), round.end()) << c.name;
            EXPECT_GE(round.first(), 0) << c.name;
            EXPECT_LT(round.last(), c.qas) << c.name;
            // 60 different numbers from 0 to 59 are all of them, so a whole round must end in 59.
            // A short last round may leave Q/As out.
            if (round.size() == c.qas) {
                EXPECT_EQ(round.last(), c.qas - 1) << c.name;
            }
        }
    }
}

// Ten questions from exactly ten Q/As are one whole round, so the set of questions is known
// although the clock decides their order.
TEST_F(Builders, RandomTestAsksEveryQaOnceAndTheTestFollowsTheKey)
{
    printRandomTest(db(numbered(10)), "BIBLE", 10, printer, clockSeededDraw());
    ASSERT_EQ(printer.documents.size(), 2);
    // The question printed after each numbered line, in the key and in the test.
    const auto asked = [](const QStringList& lines) {
        QStringList out;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith(QStringLiteral("QUESTION #")))
                out << lines[i + 1];
        return out;
    };
    const QStringList key = asked(printer.documents[0].lines);
    // A copy is sorted, because key must keep the printed order for the comparison with the test.
    // The sort is by text, hence Q10 before Q2.
    QStringList sorted = key;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"Q1", "Q10", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8", "Q9"}));
    EXPECT_EQ(asked(printer.documents[1].lines), key);
}

TEST_F(Builders, TenQuestionHeaderHasTwoDigitCount)
{
    const auto report = printRandomTest(db(numbered(10)), "BIBLE", 10, printer, sequence({0.1}));
    ASSERT_EQ(ending(report), "printed");
    EXPECT_EQ(printer.documents[0].lines[0],
              QString(22, ' ') + "BIBLE TEST KEY ( 10 Random Questions)");
}

TEST_F(Builders, MarkedTestInRecordOrder)
{
    // Only a capital 'T' in the last mark counts, so the third Q/A with its 't' is left out. The
    // other two are numbered 1 and 2 in file order and show their own topics, 5 and 7.
    const QString path =
        db({qa("1", "first", "x", 'F', 'F', 'F'), qa("5", "second", "y1\r\ny2", 'F', 'F', 'T'),
            qa("2", "third", "", 'F', 'F', 't'), qa("7", "fourth", "z", 'F', 'F', 'T')});
    const auto report = printMarkedTest(path, "BIBLE", printer);
    ASSERT_EQ(ending(report), "printed");
    ASSERT_EQ(printer.documents.size(), 2);
    const QString row(74, '_');
    EXPECT_EQ(printer.documents[0].lines,
              (QStringList{
                  QString(32, ' ') + "BIBLE TEST KEY", "", kNameLine, "",
                  "QUESTION # 1 (This question is located in 5.)", "second", "ANSWER:", "y1", "y2",
                  "", "QUESTION # 2 (This question is located in 7.)", "fourth", "ANSWER:", "z"}));
    EXPECT_EQ(printer.documents[1].lines,
              (QStringList{QString(32, ' ') + "BIBLE TEST", "", kNameLine, "",
                           "QUESTION # 1 (This question is located in 5.)", "second", row, row, "",
                           "QUESTION # 2 (This question is located in 7.)", "fourth", row}));
}

TEST_F(Builders, NothingMarkedPrintsNothing)
{
    // The Q/As exist but carry no marks, so the scan reads them all and finds nothing. No document
    // may be begun before there is a match.
    const QString path = db(numbered(3));
    EXPECT_EQ(ending(printMarkedTest(path, "BIBLE", printer)), "nothing to print");
    EXPECT_EQ(ending(printMarked(path, "BIBLE", Mark::Weak, printer)), "nothing to print");
    EXPECT_EQ(ending(printMarked(path, "BIBLE", Mark::Print, printer)), "nothing to print");
    EXPECT_TRUE(printer.documents.isEmpty());
}

TEST_F(Builders, TopicsAsSeparateDocuments)
{
    // Spaces after the topic number do not matter, but one before it does: "7  " is topic 7 and "
    // 7" is not.
    const QString path =
        db({qa("12", "q12a", "a"), qa("3", "q3a", "b"), qa("7  ", "seven", "c"),
            qa(" 7", "not seven", "d"), qa("12", "q12b", ""), qa("3", "q3b", "e")});
    // Asked for as 12, 3, 20, the topics come out in rising order, 3 and then 12, each numbering
    // its questions from 1.
    auto report = printTopics(path, "BIBLE", {12, 3, 20}, printer);
    ASSERT_EQ(ending(report), "printed");
    ASSERT_EQ(printer.documents.size(), 2); // topic 20 has no Q/A: no document
    EXPECT_EQ(printer.documents[0].lines,
              (QStringList{"", "Database: BIBLE - 3", "", "", "QUESTION # 1", "q3a", "ANSWER:", "b",
                           "", "QUESTION # 2", "q3b", "ANSWER:", "e"}));
    EXPECT_EQ(printer.documents[1].lines,
              (QStringList{"", "Database: BIBLE - 12", "", "", "QUESTION # 1", "q12a",
                           "ANSWER:", "a", "", "QUESTION # 2", "q12b", "ANSWER:"}));

    printer.documents.clear();
    report = printTopics(path, "BIBLE", {7}, printer);
    ASSERT_EQ(printer.documents.size(), 1);
    // filter also finds its text inside longer lines, so "not seven" would show up here if it had
    // been printed.
    EXPECT_EQ(printer.documents[0].lines.filter("seven"), QStringList{"seven"});

    printer.documents.clear();
    printTopics(path, "BIBLE", {}, printer);
    EXPECT_TRUE(printer.documents.isEmpty());
}

TEST_F(Builders, MarkedPrintouts)
{
    // The third Q/A has both marks and is question 2 in both printouts, since each one numbers its
    // own matches.
    const QString path = db({qa("12", "weak one", "a", 'T', 'F'), qa("2", "printed", "b", 'F', 'T'),
                             qa("4", "both", "", 'T', 'T')});
    ASSERT_EQ(ending(printMarked(path, "BIBLE", Mark::Weak, printer)), "printed");
    ASSERT_EQ(ending(printMarked(path, "BIBLE", Mark::Print, printer)), "printed");
    ASSERT_EQ(printer.documents.size(), 2);
    EXPECT_EQ(
        printer.documents[0].lines,
        (QStringList{"Database: BIBLE - Questions \"Marked as Weak\"", "",
                     "QUESTION # 1 (This question is located in 12.)", "weak one", "ANSWER:", "a",
                     "", "QUESTION # 2 (This question is located in 4.)", "both", "ANSWER:"}));
    EXPECT_EQ(printer.documents[1].lines.first(),
              "Database: BIBLE - Questions \"Marked for Printing\"");
    EXPECT_EQ(printer.documents[1].lines.filter("QUESTION #"),
              (QStringList{"QUESTION # 1 (This question is located in 2.)",
                           "QUESTION # 2 (This question is located in 4.)"}));
}

TEST_F(Builders, FailureAtTheTestAfterTheKey)
{
    // Documents are counted from 0, so the key gets through and the test stops after 2 lines. The
    // report must then say that one is out and the other is not.
    printer.failDocument = 1;
    printer.failAfterLines = 2;
    const auto report = printRandomTest(db(numbered(10)), "BIBLE", 10, printer, sequence({0.3}));
    EXPECT_EQ(ending(report), "failed");
    ASSERT_EQ(printer.documents.size(), 2);
    EXPECT_TRUE(printer.documents[0].ended);
    EXPECT_TRUE(printer.documents[1].abandoned);
    EXPECT_EQ(report.failureText(), "The answer key was printed; the test was not: Disk full");

    // A failure at the end of the first topic document: nothing came out.
    test::CapturingPrinter second;
    second.failDocument = 0;
    // Far more lines than the document has, so the failure comes only when it is finished. Topic 4
    // is then not begun, hence the one document.
    second.failAfterLines = 1000;
    const auto topics = printTopics(db({qa("3", "q"), qa("4", "r")}), "BIBLE", {3, 4}, second);
    EXPECT_EQ(ending(topics), "failed");
    EXPECT_EQ(second.documents.size(), 1);
    EXPECT_EQ(topics.failureText(), "Topic 3 was not printed: Disk full");
}

// Shrinks the question file in the middle of a scan: the records the scan still expects fail.
class ShrinkingProgress : public ProgressSink
{
public:
    explicit ShrinkingProgress(QString path) : m_path{std::move(path)} {}
    bool step(qint64 done, qint64) override
    {
        // The 80 records left are the 40 that stand before the Q/As and the first 40 Q/As, so of
        // 150 expected ones 110 are gone. Later steps resize to the same length, which changes
        // nothing.
        if (done >= 64)
            QFile::resize(m_path, 80 * QaRecord::kSize);
        return true;
    }
    bool cancelled() const override { return false; }
    QString m_path;
};

TEST_F(Builders, ReadErrorMidScanIsAFailure)
{
    std::vector<QaRecord> qas = numbered(150);
    // The only mark is in the part that gets cut off. A scan that took the short file for a normal
    // end would report nothing to print instead of a failure.
    qas.back().PrintMark = 'T';
    const QString path = db(qas);
    ShrinkingProgress shrink(path);
    const auto report = printMarked(path, "BIBLE", Mark::Print, printer, &shrink);
    EXPECT_EQ(ending(report), "failed");
    EXPECT_TRUE(printer.documents.isEmpty());
    EXPECT_TRUE(
        report.failureText().startsWith("The questions marked for printing were not printed: "));
}

class CancelAt : public ProgressSink
{
public:
    // The flag latches: once done has reached 64 it stays set, even if a later stage counts from 0
    // again. The assignment inside the return makes step answer false in the same call that turns
    // cancelled true.
    bool step(qint64 done, qint64) override { return !(m_cancelled = m_cancelled || done >= 64); }
    bool cancelled() const override { return m_cancelled; }

private:
    bool m_cancelled{false};
};

TEST_F(Builders, CancelAbandonsTheCurrentDocument)
{
    std::vector<QaRecord> qas = numbered(200);
    for (auto& r : qas)
        r.TestMakerMark = 'T';
    CancelAt cancel;
    const auto report = printMarkedTest(db(qas), "BIBLE", printer, &cancel);
    EXPECT_EQ(ending(report), "cancelled");
    EXPECT_TRUE(printer.documents.isEmpty()); // cancelled while scanning
    EXPECT_EQ(report.failureText(), "Printing was cancelled. The answer key was not printed.");
}

TEST_F(Builders, ScansFindEveryMatchAcrossBlocksInRecordOrder)
{
    // Enough Q/As for several blocks of the scan, matches at the first and last Q/A and on both
    // sides of block edges, and a file that ends in part of a record.
    std::vector<QaRecord> qas = numbered(200, QStringLiteral("9"));
    // The pairs 7 and 8, 23 and 24, 55 and 56, 119 and 120 stand around edges at 8, 24, 56 and
    // 120, as blocks of 8, 16, 32 and 64 Q/As give. If the scan's block sizes change, these
    // numbers must follow or the edges go untested.
    const std::vector<int> hits{0, 7, 8, 23, 24, 55, 56, 119, 120, 199};
    QStringList expected;
    for (int i : hits) {
        QaRecord& r = qas[std::size_t(i)];
        r.Topic = QStringLiteral("5");
        r.WeakMark = r.PrintMark = r.TestMakerMark = 'T';
        expected << QStringLiteral("Q%1").arg(i + 1);
    }
    const QString path = db(qas);
    {
        // The inner block closes the file before the scans. The bytes are one short of a record
        // and all 'T', so a scan that took them for a Q/A would see its marks set.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(QaRecord::kSize - 1, 'T'));
    }
    // The anchors keep bare question lines such as Q8 and drop the "QUESTION #" headings, which
    // also begin with Q.
    auto questions = [](const QStringList& lines) {
        return lines.filter(QRegularExpression(QStringLiteral("^Q\\d+$")));
    };

    ASSERT_EQ(ending(printTopics(path, "BIBLE", {5, 20}, printer)), "printed");
    ASSERT_EQ(ending(printMarked(path, "BIBLE", Mark::Weak, printer)), "printed");
    ASSERT_EQ(ending(printMarked(path, "BIBLE", Mark::Print, printer)), "printed");
    ASSERT_EQ(ending(printMarkedTest(path, "BIBLE", printer)), "printed");
    // One document for topic 5, none for topic 20, one for each of the two marks, and a key and a
    // test for the marked test.
    ASSERT_EQ(printer.documents.size(), 5);
    for (const auto& document : printer.documents)
        EXPECT_EQ(questions(document.lines), expected) << document.name.toStdString();
    EXPECT_EQ(countTestMakerMarks(path), qint64(hits.size()));

    printer.documents.clear();
    ASSERT_EQ(ending(printTopics(path, "BIBLE", {9}, printer)), "printed");
    ASSERT_EQ(printer.documents.size(), 1);
    EXPECT_EQ(questions(printer.documents[0].lines).size(), qsizetype(qas.size() - hits.size()));
}

TEST_F(Builders, CountsTestMakerMarks)
{
    EXPECT_EQ(countTestMakerMarks(db({qa("1", "a", "", 'F', 'F', 'T'), qa("1", "b"),
                                      qa("1", "c", "", 'F', 'F', 'T')})),
              2);
    // A file that cannot be read gives -1, which a caller can tell from the 0 of a database
    // without marks.
    EXPECT_EQ(countTestMakerMarks(dir.filePath("missing/datafile.dat")), -1);
}

} // namespace
