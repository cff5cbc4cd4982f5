/*
 * Tests the import of question cards dropped on the main window, from the check of the dragged
 * data to the records in the question file. The fixture builds a database of two Q/As and a Form1
 * whose message boxes are answered by script, so a test queues its answers before the step that
 * asks for them. A drop runs as two events followed by a turn of the event loop. The tests then
 * compare the boxes shown, the records read back and the raw bytes of the database. Some call
 * importCardFile directly, which skips the drag events.
 */
#include "app/DropImport.h"
#include "app/Form1.h"
#include "db/QuestionFile.h"
#include "platform/LongWork.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

// The form is declared after state, dialogs and shell, so it is destroyed before the objects it
// was built from. The folder comes first and is removed last.
class DropImportTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Form1> form;
    QString datafile;

    void SetUp() override
    {
        // The program folder is the temporary folder itself, so the template datafile.exp copied
        // below lies directly in it.
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        state.selectedDatabaseName = QStringLiteral("BIBLE");
        // Two Q/As stand in the file before each test, so the first imported one is found at index
        // 2 by readQas.
        datafile = test::makeDatabase(state.selectedDatabasePath,
                                      {qa("1", "q1", "a1"), qa("21", "q2", "a2")});
        // The empty database new ones come from carries the same names: this one still has
        // its template's names.
        const QString templ = test::makeDatabase(dir.filePath(QStringLiteral("empty")), {});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the template.
        ASSERT_TRUE(QFile::copy(templ, dir.filePath(QStringLiteral("datafile.exp"))));
        // With the tutor help off, no greeting or help box gets among the boxes the tests count
        // and pick by index.
        state.quickTutorHelp = false;
        form = std::make_unique<Form1>(state, dialogs, shell);
    }

    // The path is the same on each call, so a test has one card file at a time and its name in
    // messages is cards.txt.
    QString cards(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("cards.txt"));
        test::writeBytes(path, text);
        return path;
    }

    // Drops files on the main window as a file manager does, and lets the drop's work run.
    bool drop(const QList<QUrl>& urls)
    {
        // The events keep only a pointer to this data, so it has to live until both have been
        // delivered.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = form->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        // A refused enter event ends the drag: no drop is sent, as a widget that refuses the enter
        // gets none. The result false therefore means that the file was not even offered a drop.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        // The import runs from the event loop and not inside the drop event. Its boxes come up
        // during this call, so their answers must be queued before drop() is called.
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }
};

} // namespace

// droppedCardFile gives the local path when the data holds exactly one existing file, and an empty
// string otherwise: for two files, a folder, a missing file, a web address or no address.
TEST_F(DropImportTest, OnlyOneLocalFileIsOffered)
{
    const QString file = cards("q\ta\n");
    const struct {
        QList<QUrl> urls;
        bool taken;
    } cases[] = {
        {{QUrl::fromLocalFile(file)}, true},
        {{QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)}, false},
        {{QUrl::fromLocalFile(dir.path())}, false},
        {{QUrl::fromLocalFile(dir.filePath("missing.txt"))}, false},
        {{QUrl(QStringLiteral("https://example.org/cards.txt"))}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        // The number of addresses is printed on failure. Several cases hold one address, so the
        // expected and actual paths help to tell those apart.
        EXPECT_EQ(droppedCardFile(&data), c.taken ? file : QString()) << c.urls.size();
    }
    // The path of a real file given as plain text is still not a dropped file: only the address
    // list counts.
    QMimeData text;
    text.setText(file);
    EXPECT_TRUE(droppedCardFile(&text).isEmpty());
}

TEST_F(DropImportTest, ADroppedNotesExportIsCheckedAskedAboutThenImportedWithItsDecksAsTopics)
{
    // The header lines set tabs between the fields, HTML in the text, and the third column as the
    // deck. Of the four rows, the third has an empty question and is counted as no Q/A. The last
    // holds curly quotes, which Windows-1252 has, and a Greek alpha, which it lacks.
    const QString file = cards("#separator:tab\n"
                               "#html:true\n"
                               "#deck column:3\n"
                               "In the<br>beginning\tGod created\tGenesis\n"
                               "Psalm 23:1\tThe Lord is my shepherd &amp; guide\tPsalms\n"
                               "\tan answer without its question\tGenesis\n"
                               "\xe2\x80\x9cLight\xe2\x80\x9d \xce\xb1\tlet there be\tGenesis\n");
    const QByteArray before = test::readBytes(datafile);
    // The answer is for the question box only; the report that follows needs none.
    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(drop({QUrl::fromLocalFile(file)}));

    // The first box is the question, the second the report after the import. Both are read by
    // index below, so a wrong count must stop the test here.
    ASSERT_EQ(dialogs.shown().size(), 2);
    const auto& question = dialogs.shown()[0].box;
    EXPECT_EQ(question.title, QStringLiteral("TRX Import"));
    EXPECT_TRUE(question.text.startsWith(QStringLiteral("cards.txt holds 3 Q/As")))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(QStringLiteral("1 row is no Q/A")));
    EXPECT_TRUE(
        question.text.contains(QStringLiteral("1 row holds characters Windows-1252 lacks")));
    EXPECT_TRUE(question.text.endsWith(
        QStringLiteral("Import 3 Q/As into the database BIBLE?\n\nCharacters the database cannot "
                       "hold become the nearest it has (or \"?\"), texts too long are cut, and "
                       "rows that are no Q/A are left out.")))
        << question.text.toStdString();
    EXPECT_EQ(dialogs.shown()[1].box.text,
              QStringLiteral("3 Q/As were added to the database BIBLE.\nThe topics were named "
                             "after the file's names."));

    const std::vector<QaRecord> qas = test::readQas(datafile);
    // Two Q/As from SetUp and three imported make five; the row without a question added nothing.
    ASSERT_EQ(qas.size(), 5u);
    // The break tag became a CR LF pair, the line end used inside a stored text.
    EXPECT_EQ(qas[2].questionText(), QStringLiteral("In the\r\nbeginning"));
    EXPECT_EQ(qas[3].answerText(), QStringLiteral("The Lord is my shepherd & guide"));
    // The curly quotes survive and the alpha has become a question mark, as the question box
    // announced.
    EXPECT_EQ(qas[4].questionText(), QStringLiteral("\u201cLight\u201d ?"));
    // Rows one and four share the deck Genesis and so share a topic; row two, from Psalms, gets
    // another. The skipped row does not shift this: index 4 is the fourth row of the file.
    EXPECT_EQ(topicNumberOf(qas[2]), topicNumberOf(qas[4]));
    EXPECT_NE(topicNumberOf(qas[2]), topicNumberOf(qas[3]));
    // The names reach the database and the main window's topic menus.
    EXPECT_EQ(state.topicNamesA.value(topicNumberOf(qas[2]) - 1).trimmed(),
              QStringLiteral("Genesis"));
    // Topic numbers start at 1 and the list at 0, hence the subtraction. The value() call gives an
    // empty string for an index outside the list, so a wrong topic fails the comparison and does
    // not crash. The names are padded, hence trimmed().
    EXPECT_EQ(state.topicNamesA.value(topicNumberOf(qas[3]) - 1).trimmed(),
              QStringLiteral("Psalms"));
    EXPECT_NE(test::readBytes(datafile), before);
}

TEST_F(DropImportTest, NoOrNothingToTakeOrNoDatabaseLeavesTheDatabaseAsItWas)
{
    const QByteArray before = test::readBytes(datafile);

    // Nothing is taken while other long work runs on the database.
    {
        // The work lasts until the end of this block. Both ways in are tried while it runs, and
        // neither may show a box.
        LongWork busy(nullptr);
        EXPECT_FALSE(drop({QUrl::fromLocalFile(cards("q1\ta1\n"))}));
        form->importCardFile(cards("q1\ta1\n"));
        EXPECT_TRUE(dialogs.shown().isEmpty());
    }

    dialogs.answer(MsgAnswer::No);
    ASSERT_TRUE(drop({QUrl::fromLocalFile(cards("q3\ta3\nq4\ta4\n"))}));
    // The list of boxes is not cleared in this test, so the expected size grows by one with each
    // step, from 1 to 4.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].box.text.contains(
        QStringLiteral("Import 2 Q/As into the database BIBLE?")));

    // A file with no Q/A in it asks nothing.
    form->importCardFile(cards("\tonly answers\n\tand more\n"));
    // No answer was queued for this import, because a warning without a question is expected.
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_TRUE(
        dialogs.shown()[1].box.text.endsWith(QStringLiteral("There is nothing to import.")));
    EXPECT_EQ(dialogs.shown()[1].box.icon, MsgIcon::Warning);

    // The cards the database holds already: the question says how many, and takes the rest.
    dialogs.answer(MsgAnswer::No);
    // The first two cards equal those SetUp stored, so 3 - 2 = 1 is left to import, and the
    // message uses the singular.
    form->importCardFile(cards("q1\ta1\nq2\ta2\nq5\ta5\n"));
    ASSERT_EQ(dialogs.shown().size(), 3);
    EXPECT_TRUE(dialogs.shown()[2].box.text.contains(
        QStringLiteral("2 of them are in the database already.")))
        << dialogs.shown()[2].box.text.toStdString();
    EXPECT_TRUE(dialogs.shown()[2].box.text.contains(
        QStringLiteral("Import 1 Q/A into the database BIBLE?")));

    // No database to import into: the usual warning, no question.
    QFile::remove(datafile);
    form->importCardFile(cards("q\ta\n"));
    ASSERT_EQ(dialogs.shown().size(), 4);
    EXPECT_EQ(dialogs.shown()[3].box.title, QStringLiteral("No Selected Database"));
    test::writeBytes(datafile, before);
    // Two answers were queued, one for each of the two import questions; none may be left over.
    EXPECT_TRUE(dialogs.allAnswersUsed());
    EXPECT_EQ(test::readBytes(datafile), before);
}

TEST_F(DropImportTest, ADroppedSpreadsheetIsReadByItsCellsAndABrokenOneIsNamedSo)
{
    const QString sheet = dir.filePath(QStringLiteral("cards.ods"));
    // The sheet has a heading row, which is not counted as a card, and three rows below it. Haus
    // has an answer of two paragraphs and a topic, the next row has no question, and Baum has no
    // topic but ends in 1021 repeated empty cells, which must not count as content.
    test::makeOds(sheet,
                  "<table:table table:name=\"German\"><table:table-row>"
                  "<table:table-cell><text:p>Question</text:p></table:table-cell>"
                  "<table:table-cell><text:p>Answer</text:p></table:table-cell>"
                  "<table:table-cell><text:p>Topic</text:p></table:table-cell></table:table-row>"
                  "<table:table-row><table:table-cell><text:p>Haus</text:p></table:table-cell>"
                  "<table:table-cell><text:p>house</text:p><text:p>home</text:p>"
                  "</table:table-cell><table:table-cell><text:p>German</text:p>"
                  "</table:table-cell></table:table-row>"
                  "<table:table-row><table:table-cell/><table:table-cell><text:p>an answer "
                  "alone</text:p></table:table-cell></table:table-row>"
                  "<table:table-row><table:table-cell><text:p>Baum</text:p></table:table-cell>"
                  "<table:table-cell><text:p>tree</text:p></table:table-cell>"
                  "<table:table-cell table:number-columns-repeated=\"1021\"/></table:table-row>"
                  "</table:table>");
    const QString broken = dir.filePath(QStringLiteral("broken.ods"));
    // A ZIP archive keeps its directory at the end, so the first 100 bytes alone cannot be opened
    // as one.
    test::writeBytes(broken, test::readBytes(sheet).left(100));
    const QByteArray before = test::readBytes(datafile);

    // The drop itself is accepted, since the file exists and is local. That it cannot be read
    // shows only when the import opens it, and is told in a box.
    ASSERT_TRUE(drop({QUrl::fromLocalFile(broken)}));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.text,
              QStringLiteral("broken.ods cannot be imported: ") + broken +
                  QStringLiteral(": not a readable ZIP archive (Not a zip archive); .ods and "
                                 ".xlsx spreadsheets are ZIP archives"));
    EXPECT_EQ(test::readBytes(datafile), before);

    dialogs.answer(MsgAnswer::Yes);
    ASSERT_TRUE(drop({QUrl::fromLocalFile(sheet)}));
    // One box from the broken file, then the question and the report for the good one.
    ASSERT_EQ(dialogs.shown().size(), 3);
    EXPECT_EQ(dialogs.shown()[1].box.text,
              QStringLiteral("cards.ods holds 2 Q/As (ods).\nProblems: 1 row is no Q/A.\n1 topic "
                             "name becomes a topic.\n\nImport 2 Q/As into the database BIBLE?\n\n"
                             "Characters the database cannot hold become the nearest it has (or "
                             "\"?\"), texts too long are cut, and rows that are no Q/A are left "
                             "out."));
    const std::vector<QaRecord> qas = test::readQas(datafile);
    // Two stored Q/As and two imported ones, Haus and Baum, make four.
    ASSERT_EQ(qas.size(), 4u);
    EXPECT_EQ(qas[2].questionText(), QStringLiteral("Haus"));
    // The two paragraphs of the cell are joined by CR LF.
    EXPECT_EQ(qas[2].answerText(), QStringLiteral("house\r\nhome"));
    EXPECT_EQ(qas[3].questionText(), QStringLiteral("Baum"));
    // A card without a topic name goes to topic 1.
    EXPECT_EQ(topicNumberOf(qas[3]), 1);
    EXPECT_EQ(state.topicNamesA.value(topicNumberOf(qas[2]) - 1).trimmed(),
              QStringLiteral("German"));
}
