/*
 * Runs six selections through real databases and checks what a quiz tells and where it stands when
 * it opens, steps, loses its marks and loses its only Q/A. One table row holds the expected
 * results of a selection, and a single test body gives each row four sessions, each over a new
 * database. Messages are collected by one shared dialogs object, so it is cleared before each step
 * whose boxes are compared. The random picks are filled in before a session opens, because a
 * Random selection draws its first Q/A while opening.
 */
#include "quiz/QuizSession.h"
#include "quiz/SelectionRules.h"
#include "support/TestSupport.h"

#include <deque>

using namespace tessaro;
using test::qa;

namespace {

// The tests judge a session by its return values, its current record and its boxes, so the drawing
// calls a session makes can do nothing.
class SilentView : public QuizView
{
public:
    void showCurrent() override {}
    void clearNumberCaption() override {}
    void clearTexts() override {}
};

using Opening = QuizSession::Opening;
using AfterDelete = QuizSession::AfterDelete;

// What one kind of selection must do, over real databases.
struct SelectionCase {
    const char* selection;
    bool navigation;
    bool inserting;
    // A database without Q/As: how the quiz opens and what it tells; then, where it stays open,
    // what Last tells and whether the quiz goes on.
    Opening emptyOpening;
    // Lists the whole sequence of boxes in the order shown. An empty list demands that no box
    // appears.
    QStringList emptyOpeningNotices;
    // Read only when emptyOpening is not Close, as is emptyLastGoesOn; the rows that close leave
    // them empty and false.
    QStringList emptyLastNotices;
    bool emptyLastGoesOn;
    // Q/As 41 and 43 of topic 3 with every mark, 42 of topic 1 with none: Previous on the first
    // Q/A of the selection, then Next.
    qint64 opensAt;
    QStringList previousNotices;
    // An ordered selection stays on 41 here, since Previous has nowhere to go. Random draws a new
    // Q/A instead, so its row expects 42 and no notice.
    qint64 afterPrevious;
    qint64 afterNext;
    // A database of one Q/A with every mark, the marks then taken off: what Last tells.
    QStringList unmarkedLastNotices;
    // The same Q/A deleted: what the quiz offers then.
    AfterDelete afterDeletingTheOnly;
};

// The boxes shown as "title: text", one a line, readable where a case fails.
std::string lines(const QStringList& boxes)
{
    // An empty list joins to an empty string, which is also what boxes() yields when nothing was
    // shown, so the two compare equal.
    return boxes.join(QLatin1Char('\n')).toStdString();
}

std::string boxes(const test::TestDialogs& dialogs)
{
    QStringList out;
    for (const auto& s : dialogs.shown())
        out << s.box.title + QStringLiteral(": ") + s.box.text;
    return lines(out);
}

// Each session's random source captures this fixture, so the fixture must outlive the sessions;
// they are locals of the test body and end before it does.
class SelectionRulesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    test::TestDialogs dialogs;
    SilentView view;
    std::deque<double> randoms; // the picks of a Random selection
    // Numbers the database directories from 1 up. The six rows make four each, so the test ends at
    // 24 and no session meets data left by another.
    int databases{0};

    std::unique_ptr<QuizSession> session(const char* selection, const std::vector<QaRecord>& qas)
    {
        const QString path = test::makeDatabase(dir.filePath(QString::number(++databases)), qas);
        auto s = std::make_unique<QuizSession>(
            path, QuizSelection::fromText(QLatin1String(selection)).value(), dialogs, view);
        // Each call uses up one pick from the front. The deque is read at call time, so picks
        // assigned after session() returns, but before open(), still count.
        s->setRandomSource([this] {
            // With no picks left the source returns 0.0, which selects the first Q/A. That keeps
            // the sessions that set no picks predictable.
            const double r = randoms.empty() ? 0.0 : randoms.front();
            if (!randoms.empty())
                randoms.pop_front();
            return r;
        });
        // A topic asks whether to review only its weak Q/As: yes.
        if (QuizSelection::fromText(QLatin1String(selection))->kind == QuizSelection::Kind::Topic)
            dialogs.answer(MsgAnswer::Yes);
        return s;
    }
};

} // namespace

TEST_F(SelectionRulesTest, EachSelectionTakesStepsAndTellsAsItsKindMust)
{
    // Shared by the All and Random rows: both tell the same on an empty database, but only All
    // lets the quiz go on.
    const QString none = QStringLiteral("TRX: There are no questions in this database.");
    const SelectionCase cases[] = {
        {"All",
         true,
         false,
         Opening::Show,
         {},
         {none},
         true,
         41,
         {QStringLiteral("TRX: This is the first question.")},
         41,
         42,
         {},
         AfterDelete::Ended},
        {"Random",
         false,
         false,
         Opening::Show,
         {},
         {none},
         false,
         41,
         {},
         42,
         43,
         {},
         AfterDelete::Ended},
        {"Weak",
         true,
         false,
         Opening::Close,
         {QStringLiteral("TRX Weak Q/As: There are no questions Marked as Weak.")},
         {},
         false,
         41,
         {QStringLiteral("TRX: This is the first question Marked as Weak.")},
         41,
         43,
         {QStringLiteral("TRX: There are no Weak questions marked.")},
         AfterDelete::Ended},
        {"PrintQA",
         true,
         false,
         Opening::Close,
         {QStringLiteral("TRX Print Q/As: There are no questions marked for printing.")},
         {},
         false,
         41,
         {QStringLiteral("TRX: This is the first question marked for printing.")},
         41,
         43,
         {QStringLiteral("TRX: There are no questions marked for printing.")},
         AfterDelete::Ended},
        {"TestMaker",
         true,
         false,
         Opening::Close,
         {QStringLiteral("TRX TestMaker Q/As: There are no questions marked for TestMaker.")},
         {},
         false,
         41,
         {QStringLiteral("TRX: This is the first question marked for TestMaker.")},
         41,
         43,
         {QStringLiteral("TRX: There are no questions marked for TestMaker.")},
         AfterDelete::Ended},
        {"3",
         true,
         true,
         Opening::EmptyTopic,
         {QStringLiteral("Review: Would you like to review only those questions Marked as Weak in "
                         "this topic?\n\n(Click \"No\" to review all questions in this topic.)"),
          QStringLiteral("TRX: There are no questions Marked as Weak in this topic: 3.\n\n"
                         "Starting with the first question in topic."),
          QStringLiteral("TRX: There are no questions in this topic: 3.")},
         {QStringLiteral("TRX: There are no questions in 3.")},
         true,
         41,
         {QStringLiteral("TRX: This is the first question.")},
         41,
         43,
         {},
         AfterDelete::EmptyTopic},
    };
    // These become records 41, 42 and 43. The unmarked Q/A of topic 1 in the middle makes a
    // filtering selection show itself: Weak, PrintQA, TestMaker and topic 3 must step from 41 to
    // 43, while All must stop at 42.
    const std::vector<QaRecord> three = {qa("3", "q41", "a41", 'T', 'T', 'T'),
                                         qa("1", "q42", "a42"),
                                         qa("3", "q43", "a43", 'T', 'T', 'T')};
    const std::vector<QaRecord> one = {qa("3", "q41", "a41", 'T', 'T', 'T')};

    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.selection);
        const auto kind = QuizSelection::fromText(QLatin1String(c.selection))->kind;
        // The rules found for a kind must name that same kind, which catches a lookup that lands
        // on another kind's entry.
        EXPECT_EQ(selectionRules(kind).kind, kind);
        EXPECT_EQ(selectionRules(kind).navigation, c.navigation);
        EXPECT_EQ(selectionRules(kind).inserting, c.inserting);

        dialogs.clear();
        auto empty = session(c.selection, {});
        EXPECT_EQ(empty->open(), c.emptyOpening);
        EXPECT_EQ(boxes(dialogs), lines(c.emptyOpeningNotices));
        // A quiz that closes on opening has nothing to step through, so Last is tried only where
        // it stays open.
        if (c.emptyOpening != Opening::Close) {
            dialogs.clear();
            EXPECT_EQ(empty->last(), c.emptyLastGoesOn);
            EXPECT_EQ(boxes(dialogs), lines(c.emptyLastNotices));
        }

        auto stepping = session(c.selection, three);
        // Assigning replaces whatever picks an earlier row left. For Random, open() takes 0.0,
        // previous() 0.5 and next() 0.99; over three Q/As these fall at 0, 1.5 and 2.97, so at
        // indexes 0, 1 and 2.
        randoms = {0.0, 0.5, 0.99}; // records 41, 42 and 43 of three
        ASSERT_EQ(stepping->open(), Opening::Show);
        EXPECT_EQ(stepping->currentRecord(), c.opensAt);
        // Drops the boxes of opening, such as the topic's question about weak Q/As, so only those
        // of Previous are compared.
        dialogs.clear();
        stepping->previous();
        EXPECT_EQ(boxes(dialogs), lines(c.previousNotices));
        EXPECT_EQ(stepping->currentRecord(), c.afterPrevious);
        stepping->next();
        EXPECT_EQ(stepping->currentRecord(), c.afterNext);

        auto unmarked = session(c.selection, one);
        ASSERT_EQ(unmarked->open(), Opening::Show);
        // The marks come off after opening, because Weak, PrintQA and TestMaker would not open at
        // all without a marked Q/A.
        for (Mark mark : {Mark::Weak, Mark::Print, Mark::TestMaker})
            unmarked->setMark(mark, false);
        ASSERT_TRUE(unmarked->writeCurrent());
        dialogs.clear();
        // Finding no marked Q/A is told but does not end the quiz, and the current Q/A stays at
        // record 41.
        EXPECT_TRUE(unmarked->last());
        EXPECT_EQ(boxes(dialogs), lines(c.unmarkedLastNotices));
        EXPECT_EQ(unmarked->currentRecord(), 41);

        auto deleting = session(c.selection, one);
        ASSERT_EQ(deleting->open(), Opening::Show);
        dialogs.clear();
        // Only a topic offers to go on after its sole Q/A is deleted; the other rows expect the
        // quiz to end. The box shown is the same for all six.
        EXPECT_EQ(deleting->deleteQa(), c.afterDeletingTheOnly);
        EXPECT_EQ(boxes(dialogs), "TRX: That was the last question.");
    }
}
