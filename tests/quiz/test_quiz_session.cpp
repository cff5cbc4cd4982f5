/*
 * Checks the rules behind the quiz window without a session, a question file or a widget: which
 * texts name a selection, which controls a phase shows, how a score is rounded and worded, and
 * where the controls go. The selection, phase, rounding and full layout cases are tables walked by
 * a loop, so a further case is a further row. Phases and layout know a control by its name alone.
 * The tests share no state and can run in any order.
 */
#include "quiz/QuizLayout.h"
#include "quiz/QuizPhases.h"
#include "quiz/QuizSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace tessaro;

// The selection the main window hands the quiz: named kinds and topics 1 to 40, nothing else.
TEST(QuizSelectionTest, TextsAndTopicsRoundTripAndAnythingElseIsNoSelection)
{
    using Kind = QuizSelection::Kind;
    const struct {
        const char* text;
        Kind kind;
        int topic;
    } valid[] = {
        {"All", Kind::All, 0},         {"Random", Kind::Random, 0},       {"Weak", Kind::Weak, 0},
        {"PrintQA", Kind::PrintQA, 0}, {"TestMaker", Kind::TestMaker, 0}, {"1", Kind::Topic, 1},
        {"40", Kind::Topic, 40}};
    for (const auto& c : valid) {
        const auto s = QuizSelection::fromText(QString::fromLatin1(c.text));
        // Stops the test here on failure, since the lines below dereference the optional.
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(s->kind, c.kind) << c.text;
        EXPECT_EQ(s->topic, c.topic) << c.text;
        EXPECT_EQ(s->text(), QString::fromLatin1(c.text));
    }
    // A topic must be written just as text() gives it back: a lenient number parser would take
    // "01", "+3" and " 3". The numbers 0 and 41 lie just outside the range.
    for (const char* text : {"", "all", "0", "41", "01", "+3", " 3", "Topic 3"})
        EXPECT_FALSE(QuizSelection::fromText(QString::fromLatin1(text))) << text;
}

// Which controls each phase shows and hides, for every kind of selection.
TEST(QuizPhasesTest, EachPhaseShowsItsControlsAndNamesEachControlOnce)
{
    using Kind = QuizSelection::Kind;
    const std::string none;
    const struct {
        QuizPhase phase;
        Kind kind;
        std::string shown;  // the controls shown, in the table's order
        std::string hidden; // a few that must be hidden
    } cases[] = {
        {QuizPhase::Question, Kind::All, "Exit1 SeeAnswer Question Label2", "Answer Yes No Exit2"},
        {QuizPhase::Answer, Kind::Topic,
         "Answer Weak PrintQA TestMaker AddQA AddQAtoEnd DeleteQA PreviousQA NextQA FirstQA "
         "LastQA Yes No",
         "Label2"},
        {QuizPhase::Answer, Kind::Random, "Answer Weak PrintQA TestMaker DeleteQA Yes No",
         "AddQA PreviousQA NextQA FirstQA LastQA Label2"},
        {QuizPhase::Answer, Kind::Weak,
         "Answer Weak PrintQA TestMaker DeleteQA PreviousQA NextQA FirstQA LastQA Yes No",
         "AddQA AddQAtoEnd"},
        {QuizPhase::Editing, Kind::Topic,
         "Question Answer Weak PrintQA TestMaker AddAnotherQA ResumeQuizzing Exit2",
         "AddAnotherQAtoEnd SeeAnswer Exit1 Search SearchQA GotoQA Yes No"},
        {QuizPhase::EditingAtEnd, Kind::Topic,
         "Question Answer Weak PrintQA TestMaker AddAnotherQAtoEnd ResumeQuizzing Exit2",
         "AddAnotherQA SeeAnswer Exit1"},
    };
    for (const auto& c : cases) {
        std::string shown;
        std::set<std::string> named;
        std::set<std::string> hidden;
        for (const auto& [name, show] : phaseControls(c.phase, c.kind)) {
            // insert() reports false for a name already seen. A second entry for a control could
            // contradict the first.
            EXPECT_TRUE(named.insert(name).second) << name << " named twice";
            if (show)
                shown += (shown.empty() ? "" : " ") + std::string(name);
            else
                hidden.insert(name);
        }
        // The whole list is compared, order included, so an extra control fails as surely as a
        // missing one.
        EXPECT_EQ(shown, c.shown) << int(c.phase) << "/" << int(c.kind);
        // Checks only the names listed in the case. A control that the phase table leaves out
        // altogether fails too, because it is not among the hidden ones.
        std::istringstream words(c.hidden);
        for (std::string w; words >> w;)
            EXPECT_TRUE(hidden.count(w)) << w << " in " << int(c.phase) << "/" << int(c.kind);
    }
}

TEST(ScoreTest, PercentRoundsTiesToEven)
{
    // The exact halves decide the rule: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38,
    // 1 of 40 is 2.5 and gives 2, 3 of 200 is 1.5 and gives 2. No answers at all must give 0,
    // where a plain division would divide by zero.
    struct {
        qint64 correct, incorrect, percent;
    } cases[] = {{1, 7, 12}, {3, 5, 38}, {0, 0, 0},   {1, 1, 50}, {2, 1, 67},
                 {1, 2, 33}, {0, 3, 0},  {4, 0, 100}, {1, 39, 2}, {3, 197, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(scorePercent(c.correct, c.incorrect), c.percent)
            << c.correct << "/" << c.incorrect;
}

TEST(ScoreTest, TextPutsTheSignBlankBeforeEachNumber)
{
    // 3 of 4 is 75. Two blanks stand before it: one belongs to the sentence, the other is the
    // place of the sign, which a negative number fills with its minus.
    EXPECT_EQ(scoreText(3, 1), QStringLiteral("You scored:  75\n\n 3 question(s) answered "
                                              "correctly.\n 1 question(s) answered incorrectly."));
    EXPECT_EQ(signedText(-4), QStringLiteral("-4"));
}

TEST(QuizLayoutTest, PlacesControlsByTheirFractions)
{
    // A maximised window of 15,360 x 11,520 twips.
    const QList<Placement> layout = quizLayout(15360, 11520);
    // A missing name is recorded as a failure and yields an empty rectangle, so the checks after
    // it still run.
    auto find = [&](const char* name) {
        for (const Placement& p : layout) {
            if (p.name == QLatin1String(name))
                return p.twips;
        }
        ADD_FAILURE() << name;
        return QRectF();
    };
    const QRectF question = find("Question");
    // This is (15360 - 9255) / 2. The box keeps its design width here, because the limit set by
    // the Q/A number label, 0.61 * 15360 - 60 = 9309.6, is larger.
    EXPECT_NEAR(question.left(), 3052.5, 0.01);
    EXPECT_EQ(question.width(), 9255);
    EXPECT_NEAR(question.height(), 3456, 0.01);
    EXPECT_NEAR(question.top(), 218.88, 0.01);
    const QRectF see = find("SeeAnswer");
    EXPECT_NEAR(see.width(), 8139, 0.5);
    EXPECT_NEAR(see.left(), 4055, 0.5);
    // Yes and No together cover See Answer.
    const QRectF yes = find("Yes"), no = find("No");
    EXPECT_NEAR(yes.left(), see.left(), 0.5);
    // A pixel is 15 twips at 96 dpi. No ends at 0.7937232 of the width, about 12191.6, and See
    // Answer at 0.7938742, about 12193.9.
    EXPECT_NEAR(no.right(), see.right(), 15); // within one pixel
    // No starts at about 8110 and Yes ends at about 8137, so they overlap slightly and leave no
    // gap.
    EXPECT_LE(no.left(), yes.right());
    EXPECT_EQ(find("Label1"), find("Label2"));
    EXPECT_EQ(find("Frame1").height(), 375);
    EXPECT_NEAR(find("Line1").right(), 0.979 * 15360, 0.01);
    EXPECT_EQ(layout.size(), 30);
}

TEST(QuizLayoutTest, EveryControlAsDesignedForOneWindowSize)
{
    // Outer window 12,000 x 9,000 twips. Fractions of W and H as designed; the frame keeps its
    // design height 375; the line is 0 high. The text boxes are centred; too narrow a window
    // for their design width 9255 gives them what leaves "Q/A #:" at 0.805 W clear by 60.
    const double W = 12000, H = 9000;
    // Twice the way from the centre to the label, less 60: 2 * (9660 - 6000) - 60 = 7260, below
    // the design width. Centred, the box runs from 2370 to 9630, and the label starts at 9660.
    const double box = 2 * (0.805 * W - W / 2) - 60;
    const struct {
        const char* name;
        double left, top, width, height;
    } expected[] = {
        {"SearchBible", 0.13 * W, 0.688 * H, 0.17 * W, 0.077 * H},
        {"Answer", (W - box) / 2, 0.372 * H, box, 0.3 * H},
        {"Search", 0.667 * W, 0.884 * H, 0.165 * W, 0.044 * H},
        {"SearchQA", 0.843 * W, 0.874 * H, 0.14 * W, 0.055 * H},
        {"GotoQA", 0.843 * W, 0.8 * H, 0.14 * W, 0.058 * H},
        {"AddAnotherQA", 0.013 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"AddAnotherQAtoEnd", 0.013 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"Exit2", 0.314 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"ResumeQuizzing", 0.163 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"TestMaker", 0.465 * W, 0.893 * H, 0.203 * W, 0.03 * H},
        {"PrintQA", 0.465 * W, 0.856 * H, 0.178 * W, 0.03 * H},
        {"Weak", 0.465 * W, 0.819 * H, 0.178 * W, 0.03 * H},
        {"AddQA", 0.013 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"LastQA", 0.352 * W, 0.781 * H, 0.102 * W, 0.058 * H},
        {"FirstQA", 0.013 * W, 0.781 * H, 0.102 * W, 0.058 * H},
        {"NextQA", 0.239 * W, 0.781 * H, 0.102 * W, 0.058 * H},
        {"PreviousQA", 0.126 * W, 0.781 * H, 0.102 * W, 0.058 * H},
        {"No", 0.528 * W, 0.688 * H, 0.2657232 * W, 0.077 * H},
        {"Yes", 0.264 * W, 0.688 * H, 0.2657232 * W, 0.077 * H},
        {"SeeAnswer", 0.264 * W, 0.688 * H, 0.5298742 * W, 0.077 * H},
        {"Exit1", 0.805 * W, 0.688 * H, 0.177 * W, 0.077 * H},
        {"DeleteQA", 0.314 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"AddQAtoEnd", 0.163 * W, 0.856 * H, 0.14 * W, 0.077 * H},
        {"Question", (W - box) / 2, 0.019 * H, box, 0.3 * H},
        {"Frame1", 0.352 * W, 0.391 * H, 0.287 * W, 375},
        {"Line1", 0.015 * W, 0.772 * H, 0.979 * W - 0.015 * W, 0},
        {"QANumber", 0.805 * W, 0.019 * H, 0.178 * W, 0.04 * H},
        {"Label3", 0.013 * W, 0.372 * H, 0.25 * W, 0.04 * H},
        {"Label2", 0.43 * W, 0.34 * H, 0.253 * W, 0.04 * H},
        {"Label1", 0.43 * W, 0.34 * H, 0.253 * W, 0.04 * H},
    };
    const QList<Placement> layout = quizLayout(W, H);
    // Equal counts, with a match for each of the distinct names below, leave no room for a control
    // that the table does not list.
    ASSERT_EQ(layout.size(), std::size(expected));
    for (const auto& e : expected) {
        // Looked up by name, so the order of the layout is not tested.
        const auto it = std::find_if(layout.begin(), layout.end(),
                                     [&](const Placement& p) { return p.name == e.name; });
        ASSERT_NE(it, layout.end()) << e.name;
        EXPECT_NEAR(it->twips.left(), e.left, 0.01) << e.name;
        EXPECT_NEAR(it->twips.top(), e.top, 0.01) << e.name;
        EXPECT_NEAR(it->twips.width(), e.width, 0.01) << e.name;
        EXPECT_NEAR(it->twips.height(), e.height, 0.01) << e.name;
    }
}
