// The recall aids in the quiz window: first letters, one word more, a click on a word, and the
// answer recited by typing, on a real window over a real question file.
#include "quiz/QuizFixture.h"
#include "quiz/RecallAidPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>

using namespace tessaro;
using test::qa;

namespace {

class RecallAidWindowTest : public test::QuizFixture
{
protected:
    void SetUp() override
    {
        makeDb({qa("1", "John 3:16", "For God so loved the world,"), qa("1", "second", "a2")});
        open(QStringLiteral("All"));
    }

    QTextEdit* view() const { return w<QTextEdit>("RecallAid"); }
    QString shownAid() const { return view()->toPlainText(); }
    const RecallAidsUsed& used() const { return form->findChild<RecallAidPanel*>()->used(); }

    // The character format of the first piece of the view's text that reads `word`.
    QTextCharFormat formatOf(const QString& word) const
    {
        for (QTextBlock b = view()->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().trimmed() == word)
                    return it.fragment().charFormat();
            }
        }
        ADD_FAILURE() << "no piece reads " << word.toStdString();
        return {};
    }
};

} // namespace

TEST_F(RecallAidWindowTest, HShowsTheFirstLettersThenOneWordMoreEachTime)
{
    EXPECT_TRUE(view()->isHidden());
    EXPECT_TRUE(shown("FirstLetters"));
    EXPECT_TRUE(shown("Recite"));
    const QStringList expected{
        QStringLiteral("F__ G__ s_ l____ t__ w____,"),
        QStringLiteral("For G__ s_ l____ t__ w____,"),
        QStringLiteral("For God s_ l____ t__ w____,"),
    };
    for (const QString& text : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_H);
        ASSERT_TRUE(shown("RecallAid"));
        EXPECT_EQ(shownAid(), text);
    }
    EXPECT_TRUE(view()->isReadOnly());
    // The view itself takes no typing: H there is one word more too.
    view()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view(), Qt::Key_H);
    EXPECT_EQ(shownAid(), QStringLiteral("For God so l____ t__ w____,"));
    // The view takes the answer box's place, where the hint under it no longer shows.
    EXPECT_EQ(view()->geometry(), w("Answer")->geometry());
    EXPECT_FALSE(shown("Label3"));
    EXPECT_TRUE(used().firstLetters);
    EXPECT_EQ(used().revealedWords, 3);

    // See Answer shows the whole answer at once and the aid goes; H does nothing any more.
    click("SeeAnswer");
    EXPECT_EQ(answer(), QStringLiteral("For God so loved the world,"));
    EXPECT_TRUE(view()->isHidden());
    EXPECT_FALSE(shown("FirstLetters"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H);
    EXPECT_TRUE(view()->isHidden());

    // The next question starts without aids.
    click("Yes");
    EXPECT_EQ(question(), QStringLiteral("second"));
    EXPECT_TRUE(view()->isHidden());
    EXPECT_FALSE(used().firstLetters);
    EXPECT_EQ(used().revealedWords, 0);
}

TEST_F(RecallAidWindowTest, TheKeysTypeIntoABoxThatTakesTyping)
{
    auto* search = w<QLineEdit>("Search");
    search->setFocus(Qt::TabFocusReason);
    search->clear();
    QTest::keyClick(search, Qt::Key_H);
    QTest::keyClick(search, Qt::Key_T);
    EXPECT_EQ(search->text(), QStringLiteral("ht"));
    EXPECT_TRUE(view()->isHidden());
    EXPECT_TRUE(w("Recital")->isHidden());
    EXPECT_FALSE(used().firstLetters);
}

TEST_F(RecallAidWindowTest, AClickOnAMaskedWordShowsTheAnswerUpToIt)
{
    click("FirstLetters");
    ASSERT_EQ(shownAid(), QStringLiteral("F__ G__ s_ l____ t__ w____,"));
    QTextCursor at(view()->document());
    at.setPosition(shownAid().indexOf(QLatin1String("l____")) + 2);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view()->cursorRect(at).center());
    EXPECT_EQ(shownAid(), QStringLiteral("For God so loved t__ w____,"));
    EXPECT_EQ(used().revealedWords, 4);
    // A click on a word already shown takes nothing back.
    at.setPosition(1);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view()->cursorRect(at).center());
    EXPECT_EQ(shownAid(), QStringLiteral("For God so loved t__ w____,"));
}

TEST_F(RecallAidWindowTest, ReciteByFirstLettersMarksAWrongLetter)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T);
    auto* recital = w<QLineEdit>("Recital");
    ASSERT_TRUE(recital->hasFocus());
    EXPECT_EQ(shownAid(), QString());
    QTest::keyClick(recital, Qt::Key_F);
    // A letter an input method commits is a key as well.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(recital, &committed);
    EXPECT_EQ(recital->text(), QString()); // one key per word, kept out of the box
    EXPECT_EQ(shownAid(), QStringLiteral("For x God"));
    EXPECT_EQ(used().recitalMisses, 1);
    const QTextCharFormat right = formatOf(QStringLiteral("For"));
    const QTextCharFormat wrong = formatOf(QStringLiteral("God"));
    EXPECT_NE(right.foreground().color(), wrong.foreground().color());
    EXPECT_FALSE(right.fontUnderline());
    EXPECT_TRUE(wrong.fontUnderline());
    EXPECT_TRUE(formatOf(QStringLiteral("x")).fontStrikeOut());

    // Enter ends: the words not recited are missing, and the share of words right shows.
    QTest::keyClick(recital, Qt::Key_Return);
    EXPECT_EQ(shownAid(),
              QStringLiteral("Words right: 1 of 6 (17%)\nFor x God so loved the world,"));
    EXPECT_TRUE(formatOf(QStringLiteral("world")).fontUnderline());
    EXPECT_EQ(used().recitalMisses, 5);
    EXPECT_TRUE(w("Recital")->isHidden());
    EXPECT_TRUE(w("SeeAnswer")->hasFocus());
    // The user still grades.
    click("SeeAnswer");
    EXPECT_TRUE(shown("Yes"));
    EXPECT_TRUE(view()->isHidden());
}

TEST_F(RecallAidWindowTest, AWholeTextRecitalShowsTheWordByWordComparison)
{
    click("Recite");
    w<QCheckBox>("WholeText")->setChecked(true);
    auto* recital = w<QLineEdit>("Recital");
    ASSERT_TRUE(recital->isVisible());
    recital->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(recital, QStringLiteral("for GOD loved a world"));
    EXPECT_EQ(recital->text(), QStringLiteral("for GOD loved a world"));
    QTest::keyClick(recital, Qt::Key_Return);
    EXPECT_EQ(shownAid(),
              QStringLiteral("Words right: 4 of 6 (67%)\nFor God so loved a the world,"));
    const QTextCharFormat missing = formatOf(QStringLiteral("so"));
    const QTextCharFormat typedInstead = formatOf(QStringLiteral("a"));
    const QTextCharFormat changed = formatOf(QStringLiteral("the"));
    const QTextCharFormat right = formatOf(QStringLiteral("loved"));
    EXPECT_TRUE(missing.fontUnderline());
    EXPECT_FALSE(missing.fontStrikeOut());
    EXPECT_TRUE(typedInstead.fontStrikeOut());
    EXPECT_TRUE(changed.fontUnderline());
    EXPECT_FALSE(right.fontUnderline() || right.fontStrikeOut());
    EXPECT_NE(missing.foreground().color(), right.foreground().color());
    EXPECT_EQ(used().recitalMisses, 2);
}

TEST_F(RecallAidWindowTest, TheAidsChangeNoByteOfTheQuestionFile)
{
    const QByteArray before = test::readBytes(datafile);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H);
    QTextCursor at(view()->document());
    at.setPosition(shownAid().size() - 2);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view()->cursorRect(at).center());
    EXPECT_EQ(shownAid(), QStringLiteral("For God so loved the world,"));
    click("Recite");
    QTest::keyClicks(w("Recital"), QStringLiteral("fgs"));
    QTest::keyClick(w("Recital"), Qt::Key_Return);
    w<QCheckBox>("WholeText")->setChecked(true);
    click("Recite");
    QTest::keyClicks(w("Recital"), QStringLiteral("For God"));
    QTest::keyClick(w("Recital"), Qt::Key_Return);
    click("SeeAnswer");
    EXPECT_EQ(test::readBytes(datafile), before);
}

// The grade an answer is recorded with: Good without an aid, Hard after first letters; the hint
// flag says whether an aid was used.
TEST_F(RecallAidWindowTest, AYesAfterAnAidIsRecordedAsHard)
{
    click("SeeAnswer");
    click("Yes");
    ASSERT_EQ(current(), 42);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H);
    click("SeeAnswer");
    click("Yes");

    const QStringList lines =
        QString::fromUtf8(test::readBytes(dir.filePath(QStringLiteral("DB/datafile.srs"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // R1 id time key grade record count answer-ms hint weak-before .
    const auto gradeAndHint = [&](int i) {
        return lines[i].section(QLatin1Char(' '), 4, 4) + QLatin1Char(' ') +
               lines[i].section(QLatin1Char(' '), 8, 8);
    };
    EXPECT_EQ(gradeAndHint(0), QStringLiteral("3 0")); // YES without an aid: Good
    EXPECT_EQ(gradeAndHint(1), QStringLiteral("2 1")); // first letters, then YES: Hard
}
