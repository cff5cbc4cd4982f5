// The quiz window driven by the keyboard through a real X server and window manager.

#include "base/Clock.h"
#include "platform/QtDialogs.h"
#include "quiz/Form2.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"
#include "x11/X11Support.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <memory>

using namespace tessaro;

namespace {

class QuizX11 : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QtDialogs dialogs;
    RecordingShell shell;
    test::BoxClicker boxes;
    std::unique_ptr<Form2> quiz;
    QString datafile;

    void SetUp() override
    {
        datafile = test::makeDatabase(
            dir.filePath(QStringLiteral("DB")),
            {test::qa("1", "q1", "a1", 'T'), test::qa("1", "q2", "a2"), test::qa("1", "q3", "a3")});
    }

    void TearDown() override
    {
        if (quiz && !quiz->isFinished()) {
            const qsizetype before = boxes.seen.size();
            QMetaObject::invokeMethod(control<QPushButton>("Exit1"), "click");
            EXPECT_TRUE(boxes.waitFor(before + 1)); // the score
        }
        quiz.reset();
    }

    SetClock clock{1798970400000, 0}; // the answers' times, never the system clock

    // A quiz on topic 1, all of its Q/As (the box that offers only the weak ones says No).
    void openTopic()
    {
        boxes.button = QMessageBox::No;
        quiz = std::make_unique<Form2>(
            QuizSetup{datafile, QuizSelection::fromText(QStringLiteral("1")).value(), QString(),
                      nullptr, &clock},
            dialogs, shell);
        quiz->start();
        ASSERT_TRUE(boxes.waitFor(1));
        boxes.button = QMessageBox::Ok;
        ASSERT_TRUE(test::waitForFocus(quiz.get()));
    }

    template <typename T = QWidget> T* control(const char* name) const
    {
        T* w = quiz->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    QString focused() const
    {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
};

TEST_F(QuizX11, TabGoesThroughThePhasesControlsInTheirPlacesOnTheScreen)
{
    openTopic();
    const struct {
        const char* phase;
        const char* enter; // the button that enters the phase from the one before
        QStringList order; // from the question box on, back to it
    } phases[] = {
        {"question",
         nullptr,
         {"Question", "SearchBible", "SeeAnswer", "Exit1", "GotoQA", "Search", "SearchQA",
          "FirstLetters", "Recite"}},
        {"answer",
         "SeeAnswer",
         {"Question", "Answer", "Weak", "PrintQA", "TestMaker", "SearchBible", "Yes", "No", "Exit1",
          "FirstQA", "PreviousQA", "NextQA", "LastQA", "GotoQA", "AddQA", "AddQAtoEnd", "DeleteQA",
          "Search", "SearchQA"}},
        {"editing",
         "AddQA",
         {"Question", "Answer", "Weak", "PrintQA", "TestMaker", "SearchBible", "AddAnotherQA",
          "ResumeQuizzing", "Exit2"}},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        if (p.enter) {
            ASSERT_TRUE(test::realClick(control<QPushButton>(p.enter)));
        }
        ASSERT_TRUE(test::realClick(control("Question"), QPoint(10, 10)));
        ASSERT_EQ(focused(), QStringLiteral("Question"));
        QStringList seen{focused()};
        for (qsizetype i = 0; i < p.order.size(); ++i) {
            ASSERT_TRUE(test::realKey(XK_Tab));
            seen << focused();
        }
        EXPECT_EQ(seen, p.order + QStringList{QStringLiteral("Question")});
        // Shift+Tab goes the same way back.
        QStringList back{focused()};
        for (qsizetype i = 0; i < p.order.size(); ++i) {
            ASSERT_TRUE(test::realKey(XK_Tab, {XK_Shift_L}));
            back.prepend(focused());
        }
        EXPECT_EQ(back, seen);
    }
}

TEST_F(QuizX11, TheHKeyShowsTheFirstLettersThenOneWordMoreButTypesInTheQuestionBox)
{
    datafile = test::makeDatabase(dir.filePath(QStringLiteral("Verse")),
                                  {test::qa("1", "John 3:16", "For God so loved", 'T')});
    openTopic();
    auto* aid = control<QTextEdit>("RecallAid");
    for (const QString& text :
         {QStringLiteral("F__ G__ s_ l____"), QStringLiteral("For G__ s_ l____"),
          QStringLiteral("For God s_ l____")}) {
        // The window's shortcut takes the press, so that no control receives it.
        test::realKey(XK_h);
        ASSERT_TRUE(QTest::qWaitFor([&] { return aid->toPlainText() == text; }, 3000))
            << aid->toPlainText().toStdString();
        EXPECT_TRUE(aid->isVisible());
    }

    // In the question box the key is a letter typed.
    ASSERT_TRUE(test::realClick(control("Question"), QPoint(10, 10)));
    ASSERT_EQ(focused(), QStringLiteral("Question"));
    ASSERT_TRUE(test::realKey(XK_h));
    EXPECT_TRUE(control<QPlainTextEdit>("Question")->toPlainText().contains(QLatin1Char('h')));
    EXPECT_EQ(aid->toPlainText(), QStringLiteral("For God s_ l____"));
}

TEST_F(QuizX11, CtrlZByKeyTakesBackAnAnswerAndADelete)
{
    const QByteArray original = test::readBytes(datafile);
    openTopic();
    // A button's access key clicks it after its press has shown.
    ASSERT_TRUE(test::realKey(XK_s, {XK_Alt_L})); // See Answer
    ASSERT_TRUE(QTest::qWaitFor([&] { return control("Yes")->isVisible(); }, 3000));
    ASSERT_TRUE(test::realKey(XK_y, {XK_Alt_L})); // YES: Q/A 1 is no longer weak
    ASSERT_TRUE(QTest::qWaitFor([&] { return quiz->session().currentRecord() == 42; }, 3000));
    ASSERT_NE(test::readBytes(datafile), original);
    ASSERT_TRUE(test::realKey(XK_z, {XK_Control_L}));
    EXPECT_EQ(test::readBytes(datafile), original);
    EXPECT_EQ(quiz->session().currentRecord(), 41);
    EXPECT_EQ(quiz->session().correctCount(), 0);
    EXPECT_TRUE(control("Yes")->isVisible());
    EXPECT_TRUE(control("No")->hasFocus()); // a weak Q/A offers NO first, as its answer phase does

    ASSERT_TRUE(test::realClick(control<QPushButton>("DeleteQA")));
    ASSERT_EQ(test::readQas(datafile).size(), 2u);
    ASSERT_TRUE(test::realKey(XK_z, {XK_Control_L}));
    EXPECT_EQ(test::readBytes(datafile), original);
    EXPECT_EQ(quiz->session().currentRecord(), 41);
    EXPECT_TRUE(control("SeeAnswer")->isVisible());
}

} // namespace
