// The quiz window from the keyboard and for a screen reader: Tab, the search placeholder,
// characters the file cannot hold, what each phase shows, close requests, small screens.
#include "platform/FocusRing.h"
#include "quiz/QuizFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace tessaro;
using test::qa;

namespace {

// Types any text, as a keyboard layout or input method delivers it: key events carrying the
// characters (QTest's own typing knows only ASCII).
void typeText(QWidget* box, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString c = text.mid(i, length);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
        i += length - 1;
    }
}

class KeyboardTest : public test::QuizFixture
{
protected:
    void SetUp() override
    {
        makeDb({qa("1", "first", "a1", 'T'), qa("1", "second", "a2"), qa("1", "third", "a3")});
    }
    // Lets the quiz window's flashing label run its course.
    void flashDone()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return form->flashCount() >= 5; }, 5000));
    }
    // The controls a person can see and Tab to; hidden parents count.
    bool seen(const char* name) const { return w(name)->isVisibleTo(form.get()); }
};

TEST_F(KeyboardTest, TabAndShiftTabLeaveTheTextBoxesAndPastedTabsStay)
{
    open(QStringLiteral("All"));
    click("SeeAnswer");
    for (const auto& [box, backwards] : {std::pair{"Answer", false}, std::pair{"Question", true}}) {
        auto* edit = w<QPlainTextEdit>(box);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Paris"));
        QTest::keyClick(edit, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(edit->hasFocus()) << box;
        EXPECT_EQ(edit->toPlainText(), QStringLiteral("Paris")) << box;
    }
    EXPECT_EQ(qas()[0].questionText(), QStringLiteral("Paris"));
    EXPECT_EQ(qas()[0].answerText(), QStringLiteral("Paris"));

    // A tab that comes in a paste is part of the text.
    auto* answer = w<QPlainTextEdit>("Answer");
    answer->setFocus(Qt::MouseFocusReason);
    answer->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("Name\tCapital"));
    QTest::keyClick(answer, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(answer, Qt::Key_Tab);
    EXPECT_FALSE(answer->hasFocus());
    EXPECT_EQ(qas()[0].answerText(), QStringLiteral("Name\tCapital"));
}

TEST_F(KeyboardTest, TheSearchPlaceholderIsReplacedByWhatIsTyped)
{
    open(QStringLiteral("All"));
    auto* search = w<QLineEdit>("Search");
    // By a click into the middle of the text, then by Tab from the button before it.
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTest::qWait(0);
    QTest::keyClicks(search, QStringLiteral("capital"));
    EXPECT_EQ(search->text(), QStringLiteral("capital"));

    // Text of the user's own is left as it is: the cursor goes where the click put it.
    w<QPushButton>("SeeAnswer")->setFocus();
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTest::qWait(0);
    EXPECT_FALSE(search->hasSelectedText());

    search->setText(QStringLiteral("Search your database"));
    w<QPushButton>("SeeAnswer")->setFocus();
    w<QPushButton>("GotoQA")->setFocus();
    QTest::keyClick(w<QPushButton>("GotoQA"), Qt::Key_Tab);
    ASSERT_TRUE(search->hasFocus());
    QTest::qWait(0);
    QTest::keyClicks(search, QStringLiteral("Paris"));
    EXPECT_EQ(search->text(), QStringLiteral("Paris"));
}

TEST_F(KeyboardTest, TypedCharactersOfEveryScriptAreKeptAsReferencesWithoutAWord)
{
    open(QStringLiteral("All"));
    click("SeeAnswer");
    auto* question = w<QPlainTextEdit>("Question");
    auto* answer = w<QPlainTextEdit>("Answer");
    question->setFocus(Qt::MouseFocusReason);
    question->selectAll();
    typeText(question, QStringLiteral("H\u2083O\u207A, caf\u00E9 \u20AC"));
    QTest::keyClick(question, Qt::Key_Tab);
    QTest::qWait(0);
    EXPECT_EQ(question->toPlainText(), QStringLiteral("H\u2083O\u207A, caf\u00E9 \u20AC"));
    const QByteArray stored("H&#8323;O&#8314;, caf\xE9 \x80 ");
    EXPECT_EQ(test::readBytes(datafile).mid(40 * 5670 + 31, stored.size()), stored);

    // Greek and Polish in the answer, left by a command.
    answer->setFocus(Qt::MouseFocusReason);
    answer->selectAll();
    typeText(answer, QStringLiteral("\u03A9\u03BC\u03AD\u03B3\u03B1 Zo\u0142\u0107"));
    click("NextQA");
    QTest::qWait(0);
    EXPECT_EQ(qas()[0].answerText(),
              QStringLiteral("\u03A9\u03BC\u03AD\u03B3\u03B1 Zo\u0142\u0107"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(KeyboardTest, ATextBoxTakesWhatItsFieldStoresAndNoMore)
{
    open(QStringLiteral("All"));
    click("SeeAnswer");
    auto* answer = w<QPlainTextEdit>("Answer");
    // 400 Greek letters take 2,400 bytes: all kept. 500 do not: 469 fit in 2,816.
    answer->setPlainText(QString(400, QChar(0x03B1)));
    EXPECT_EQ(answer->toPlainText(), QString(400, QChar(0x03B1)));
    answer->setPlainText(QString(500, QChar(0x03B1)));
    EXPECT_EQ(answer->toPlainText(), QString(469, QChar(0x03B1)));
    // A letter with its mark is kept whole or not at all.
    answer->setPlainText(QString(2814, 'x') + QStringLiteral("e\u0301"));
    EXPECT_EQ(answer->toPlainText(), QString(2814, 'x'));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(KeyboardTest, EachPhaseShowsOnlyWhatIsNotCovered)
{
    dialogs.answer(MsgAnswer::No); // all of the topic, not only its weak Q/As
    open(QStringLiteral("1"));     // the first Q/A is weak
    flashDone();
    const struct {
        const char* phase;
        std::function<void()> enter;
        QStringList shown;
        QStringList hidden;
    } phases[] = {
        {"question",
         [] {},
         {"SeeAnswer", "Label3", "Frame1", "Label2", "Question"},
         {"Yes", "No", "Label1", "Answer"}},
        {"answer",
         [this] { click("SeeAnswer"); },
         {"Yes", "No", "Label1", "Answer"},
         {"SeeAnswer", "Label3", "Frame1", "Label2"}},
        {"editing",
         [this] { click("AddQAtoEnd"); },
         {"Answer", "Exit2", "ResumeQuizzing"},
         {"SeeAnswer", "Label3", "Frame1", "DeleteQA", "AddQAtoEnd", "Exit1"}},
    };
    for (const auto& p : phases) {
        p.enter();
        for (const QString& name : p.shown)
            EXPECT_TRUE(seen(name.toLatin1().constData())) << p.phase << " " << name.toStdString();
        for (const QString& name : p.hidden)
            EXPECT_FALSE(seen(name.toLatin1().constData())) << p.phase << " " << name.toStdString();
    }
}

TEST_F(KeyboardTest, ScreenReadersMeetAWindowWithNamedBoxes)
{
    open(QStringLiteral("All"));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    const struct {
        const char* name;
        const char* heard;
    } boxes[] = {{"Question", "Question"}, {"Answer", "Answer"}, {"Search", "Search text"}};
    for (const auto& b : boxes) {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(w(b.name));
        ASSERT_TRUE(box) << b.name;
        EXPECT_EQ(box->text(QAccessible::Name), QLatin1String(b.heard)) << b.name;
    }
}

TEST_F(KeyboardTest, ACloseRequestLeavesAsTheWindowsOwnExitDoes)
{
    // In the quiz: as "Exit Quizzing", with the score.
    open(QStringLiteral("All"));
    form->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return closedCount == 1; }, 1000));
    EXPECT_EQ(dialogs.titles(), QStringList{QStringLiteral("Score")});

    // While a new Q/A is entered: as "Save and Exit", which keeps what was typed.
    dialogs.clear();
    form.reset();
    dialogs.answer(MsgAnswer::No);
    open(QStringLiteral("1"));
    click("SeeAnswer");
    click("AddQAtoEnd");
    auto* question = w<QPlainTextEdit>("Question");
    question->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(question, QStringLiteral("new one"));
    form->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return closedCount == 2; }, 1000));
    ASSERT_EQ(qas().size(), 4u);
    EXPECT_EQ(qas()[3].questionText(), QStringLiteral("new one"));
    EXPECT_EQ(dialogs.titles().last(), QStringLiteral("Score"));
}

// No label lies under another control, and none is too small for its text, at 1024 x 768 and at
// 960 x 540 (a 1920 x 1080 screen at twice the scale), in any phase.
TEST_F(KeyboardTest, NoLabelIsCoveredOrCutOnSmallScreens)
{
    const std::function<void()> phases[] = {[] {}, [this] { click("SeeAnswer"); },
                                            [this] { click("AddQA"); }};
    for (const QSize size : {QSize(1024, 768), QSize(960, 540)}) {
        form.reset();
        dialogs.answer(MsgAnswer::No);
        open(QStringLiteral("1"));
        flashDone();
        for (const auto& enter : phases) {
            enter();
            form->layoutControls(size);
            const QList<QWidget*> children =
                form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            for (qsizetype i = 0; i < children.size(); ++i) {
                QWidget* c = children[i];
                const bool isLabel = qobject_cast<QLabel*>(c) || qobject_cast<QCheckBox*>(c);
                if (!isLabel || c->isHidden())
                    continue;
                const QString what =
                    c->objectName() +
                    QStringLiteral(" at %1x%2").arg(size.width()).arg(size.height());
                const QSize need = c->sizeHint();
                const int height =
                    c->hasHeightForWidth() ? c->heightForWidth(c->width()) : need.height();
                EXPECT_GE(c->height(), height) << what.toStdString() << " cut";
                if (!c->hasHeightForWidth()) {
                    EXPECT_GE(c->width(), need.width()) << what.toStdString() << " cut";
                }
                EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(c->geometry()))
                    << what.toStdString();
                for (qsizetype j = i + 1; j < children.size(); ++j) { // those in front
                    QWidget* front = children[j];
                    if (!front->isHidden() && front->geometry().intersects(c->geometry()))
                        ADD_FAILURE() << what.toStdString() << " covered by "
                                      << front->objectName().toStdString();
                }
            }
        }
    }
}

} // namespace

// The focus shows on every control: on the black text boxes their frame takes the text's colour;
// the ring around See Answer stays behind "Search Internet to Copy-N-Paste Verses", which lies
// in front of See Answer's left end.
TEST_F(KeyboardTest, TheFocusShowsOnTheBlackBoxesAndNoRingCrossesTheVerseSearchCaption)
{
    FocusRing::install();
    open(QStringLiteral("All"));
    click("SeeAnswer");
    auto* answer = w<QPlainTextEdit>("Answer");
    const auto edgeColour = [&] {
        return answer->grab().toImage().pixelColor(0, answer->height() / 2);
    };
    w("Exit1")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edgeColour(), QColor(Qt::black));
    answer->setFocus(Qt::TabFocusReason);
    const QColor focused = edgeColour(); // the text's colour: cyan, or yellow on a weak Q/A
    EXPECT_TRUE(focused == QColor(0, 255, 255) || focused == QColor(255, 255, 0))
        << focused.name().toStdString();

    form->resize(1024, 768);
    QCoreApplication::processEvents();
    click("Yes"); // the question phase of the next Q/A: See Answer shows
    QWidget* bible = w("SearchBible");
    QWidget* see = w("SeeAnswer");
    ASSERT_TRUE(bible->geometry().intersects(see->geometry().adjusted(-3, -3, 3, 3)));
    const auto shot = [&] { return form->grab(bible->geometry()).toImage(); };
    w("Exit1")->setFocus(Qt::TabFocusReason);
    const QImage unfocused = shot();
    see->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(FocusRing::install()->target(), see);
    EXPECT_TRUE(FocusRing::install()->frame()->isVisible());
    EXPECT_EQ(shot(), unfocused);
}
