/*
 * Runs a real quiz window over a small database in a temporary folder and drives it with Qt mouse
 * and key events. A test calls makeDb first, because open hands the window the path set there,
 * then opens, clicks and types. The readers look at the widgets, at the session or at the file on
 * disk, so a test can tell what is shown from what is stored. After the test, TearDown checks the
 * scripted answers and the dialogs shown.
 */
#pragma once

#include "base/Clock.h"
#include "platform/Shell.h"
#include "quiz/Form2.h"
#include "state/AppState.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace tessaro::test {

// A quiz window offscreen over a small database, with scripted answers.
class QuizFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    TestDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Form2> form;
    QString datafile;
    // The answers' times and the schedule's days: 2027-01-04 10:00 UTC, never the system clock.
    SetClock fixtureClock{1798970400000, 0};
    int closedCount{0};
    bool warningsExpected{false}; // a test of a failure sets it

    void TearDown() override
    {
        EXPECT_TRUE(dialogs.allAnswersUsed()) << "scripted answers left over";
        if (!warningsExpected) {
            for (const auto& s : dialogs.shown())
                EXPECT_NE(s.box.icon, MsgIcon::Warning) << s.box.text.toStdString();
        }
    }

    void makeDb(const std::vector<QaRecord>& qas)
    {
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("DB"));
        datafile = makeDatabase(state.selectedDatabasePath, qas);
    }

    void open(const QString& selection, std::function<double()> random = {})
    {
        state.quizSelection = QuizSelection::fromText(selection).value();
        form = std::make_unique<Form2>(QuizSetup{state.datafilePath(), state.quizSelection,
                                                 state.settings.verseSearchAddress, nullptr,
                                                 &fixtureClock},
                                       dialogs, shell);
        QObject::connect(form.get(), &Form2::closed, [this] { ++closedCount; });
        // Set before start(), so that a draw made while starting already comes from the given
        // source.
        if (random)
            form->session().setRandomSource(std::move(random));
        form->start();
        // A quiz can end inside start(), and then there is no window to wait for.
        if (!form->isFinished()) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        }
    }

    template <typename T = QWidget> T* w(const char* name) const
    {
        T* widget = form->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // isHidden() asks about the widget's own state, while click() needs isVisible(), which also
    // requires the window to be on screen.
    bool shown(const char* name) const { return !w(name)->isHidden(); }
    void click(const char* name)
    {
        auto* b = w<QAbstractButton>(name);
        ASSERT_TRUE(b->isVisible()) << name << " is not showing";
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString question() const { return w<QPlainTextEdit>("Question")->toPlainText(); }
    QString answer() const { return w<QPlainTextEdit>("Answer")->toPlainText(); }
    QString number() const { return w<QLabel>("QANumber")->text(); }
    qint64 current() const { return form->session().currentRecord(); }
    // Index 0 is record 41, the first after the 40 topic records.
    std::vector<QaRecord> qas() const { return readQas(datafile); }
    QString lastText() const
    {
        return dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().box.text;
    }

    // Types into a text box and leaves it by clicking elsewhere, as a user does.
    void type(const char* box, const QString& text)
    {
        auto* edit = w<QPlainTextEdit>(box);
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        edit->setFocus(Qt::MouseFocusReason);
        // With everything selected, the first key replaces the old text. An empty text sends no
        // key, so the old text stays selected until the caller presses Delete. The focus stays in
        // the box, and the next mouse click elsewhere leaves it.
        edit->selectAll();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClicks(edit, lines[i]);
        }
    }
};

} // namespace tessaro::test
