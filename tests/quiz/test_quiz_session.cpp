#include "quiz/QuizLayout.h"
#include "quiz/QuizSession.h"

#include <gtest/gtest.h>

using namespace tessaro;

TEST(ScoreTest, PercentRoundsTiesToEven)
{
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
    EXPECT_EQ(scoreText(3, 1), QStringLiteral("You scored:  75\n\n 3 question(s) answered "
                                              "correctly.\n 1 question(s) answered incorrectly."));
    EXPECT_EQ(signedText(-4), QStringLiteral("-4"));
}

TEST(QuizLayoutTest, PlacesControlsByTheirFractions)
{
    // A maximised window of 15,360 x 11,520 twips.
    const QList<Placement> layout = quizLayout(15360, 11520);
    auto find = [&](const char* name) {
        for (const Placement& p : layout) {
            if (p.name == QLatin1String(name))
                return p.twips;
        }
        ADD_FAILURE() << name;
        return QRectF();
    };
    const QRectF question = find("Question");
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
    EXPECT_NEAR(no.right(), see.right(), 15); // within one pixel
    EXPECT_LE(no.left(), yes.right());
    EXPECT_EQ(find("Label1"), find("Label2"));
    EXPECT_EQ(find("Frame1").height(), 375);
    EXPECT_NEAR(find("Line1").right(), 0.979 * 15360, 0.01);
    EXPECT_EQ(layout.size(), 30);
}
