#include "base/Clock.h"
#include "quiz/QuizFixture.h"
#include "review/CardKey.h"
#include "review/Fsrs.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "support/FaultyIo.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>

using namespace tessaro;
using test::qa;

namespace {

constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

class DueTest : public test::QuizFixture
{
protected:
    // 2027-01-04 10:00 UTC, an hour east of it.
    SetClock clock{1798970400000, 3600};

    void openWithClock(const QString& selection, ReviewSchedule* schedule = nullptr)
    {
        state.quizSelection = QuizSelection::fromText(selection).value();
        form =
            std::make_unique<Form2>(QuizSetup{state.datafilePath(), state.quizSelection,
                                              state.settings.verseSearchAddress, schedule, &clock},
                                    dialogs, shell);
        QObject::connect(form.get(), &Form2::closed, [this] { ++closedCount; });
        form->start();
        if (!form->isFinished()) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        }
    }
    void ctrlZ()
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : form.get(), Qt::Key_Z, Qt::ControlModifier);
    }
    QString folder() const { return state.selectedDatabasePath; }
    QString logText() const { return QString::fromUtf8(test::readBytes(reviewLogPath(folder()))); }
    // The log read afresh, as the next run of the program reads it.
    std::unique_ptr<ReviewSchedule> reread() const
    {
        auto schedule = std::make_unique<ReviewSchedule>(clock);
        EXPECT_TRUE(schedule->open(folder()).done());
        return schedule;
    }
};

// A learner's week: each day the Due quiz is opened and answered to its end, YES or NO by a
// fixed pattern; each day's Q/As must be what the scheduler itself gives, in its order.
TEST_F(DueTest, AWeekOfDueQuizzesServesWhatTheSchedulerSays)
{
    std::vector<QaRecord> qas;
    for (int i = 1; i <= 14; ++i)
        qas.push_back(
            qa("1", QStringLiteral("question %1").arg(i), QStringLiteral("answer %1").arg(i)));
    makeDb(qas);

    // The expectation, from the scheduler alone: every Q/A's schedule, the day's due ones by
    // lowest recall first (ties by number), then new ones in order up to 10 first answers a day.
    const fsrs::Scheduler scheduler;
    std::map<qint64, fsrs::CardSchedule> cards;
    const auto keyOf = [&](qint64 record) {
        const QaRecord& r = qas[std::size_t(record - 41)];
        return seedKeyOf(cardKeyOf(r.questionText(), r.answerText()));
    };
    const auto knows = [](qint64 record, int day) { return (record * 7 + day) % 4 != 0; };

    for (int day = 0; day < 7; ++day) {
        const std::int32_t today = std::int32_t(localDayNumber(clock, clock.nowUtcMs(), 4));
        std::vector<std::pair<double, qint64>> due;
        for (const auto& [record, card] : cards) {
            if (card.dueDay() <= today)
                due.emplace_back(
                    scheduler.retrievability(double(today - card.lastDay), card.memory.stability),
                    record);
        }
        std::sort(due.begin(), due.end());
        std::vector<qint64> expected;
        for (const auto& d : due)
            expected.push_back(d.second);
        for (qint64 record = 41, taken = 0; record < 41 + 14 && taken < 10; ++record) {
            if (!cards.count(record)) {
                expected.push_back(record);
                ++taken;
            }
        }

        dialogs.clear();
        openWithClock(QStringLiteral("Due"));
        std::vector<qint64> served;
        while (!form->isFinished()) {
            const qint64 record = current();
            served.push_back(record);
            ASSERT_LE(served.size(), 20u) << "day " << day;
            clock.advance(4000);
            click("SeeAnswer");
            click(knows(record, day) ? "Yes" : "No");
            fsrs::CardSchedule& card = cards[record];
            scheduler.apply(card, today,
                            knows(record, day) ? fsrs::Grade::Good : fsrs::Grade::Again,
                            fsrs::fuzzSeed(keyOf(record), card.reviews));
        }
        EXPECT_EQ(served, expected) << "day " << day;

        // The end: today's count and the day the next Q/A is due, then the score.
        std::int32_t next = INT32_MAX;
        for (const auto& [record, card] : cards)
            next = std::min(next, card.dueDay());
        ASSERT_GE(dialogs.shown().size(), 2);
        const auto& notice = dialogs.shown()[dialogs.shown().size() - 2].box;
        EXPECT_EQ(notice.title, QStringLiteral("TRX Due Q/As"));
        EXPECT_EQ(notice.text,
                  QStringLiteral("There are no more questions due today.\n\nQuestions reviewed "
                                 "today: %1.\nThe next question is due on %2.")
                      .arg(served.size())
                      .arg(dateOfDay(next).toString(Qt::ISODate)))
            << "day " << day;
        clock.advance(kDayMs);
    }
    // A NO marks as weak and a YES unmarks, in the Due quiz as in any other.
    const std::vector<QaRecord> after = this->qas();
    for (const auto& [record, card] : cards) {
        const int lastDay =
            card.lastDay - std::int32_t(localDayNumber(clock, clock.nowUtcMs(), 4)) + 7;
        EXPECT_EQ(after[std::size_t(record - 41)].WeakMark, knows(record, lastDay) ? 'F' : 'T')
            << record;
    }
}

TEST_F(DueTest, AYesTakenBackWithCtrlZLeavesTheScheduleAsWithoutIt)
{
    makeDb({qa("1", "first", "a1", 'T'), qa("1", "second", "a2"), qa("1", "third", "a3")});
    openWithClock(QStringLiteral("All"));
    clock.advance(7000); // seven seconds on the first question
    click("SeeAnswer");
    click("No");
    ASSERT_EQ(current(), 42);
    click("SeeAnswer");
    click("Yes");
    ctrlZ();
    EXPECT_EQ(current(), 42);
    click("Exit1");

    const QStringList lines = logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << logText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("R1 ")));
    // Grade Again, Q/A 1 of a file of 43 records, 7000 ms, no hint, weak before.
    EXPECT_EQ(lines[0].section(QLatin1Char(' '), 4), QStringLiteral("1 41 43 7000 0 1 ."));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("R1 ")));
    // The undo names the second review by its id.
    const QString secondId = lines[1].section(QLatin1Char(' '), 1, 1);
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("U1 ")));
    EXPECT_EQ(lines[2].section(QLatin1Char(' '), 3, 3), secondId);

    const auto schedule = reread();
    EXPECT_FALSE(schedule->scheduleOf(42)) << "the Yes taken back still counts";
    const auto first = schedule->scheduleOf(41);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reviews, 1u);
    EXPECT_EQ(first->interval, 1); // a first Again
}

TEST_F(DueTest, AnEditThroughTheQuizKeepsTheHistory)
{
    makeDb({qa("1", "old question", "old answer"), qa("1", "other", "x")});
    openWithClock(QStringLiteral("All"));
    click("SeeAnswer");
    click("Yes");
    click("SeeAnswer");
    click("PreviousQA");
    ASSERT_EQ(current(), 41);
    // Both texts change, and a delete changes the file's length: only the alias can tell.
    type("Question", QStringLiteral("new question"));
    type("Answer", QStringLiteral("new answer"));
    click("NextQA");
    ASSERT_EQ(current(), 42);
    click("DeleteQA");
    if (!form->isFinished())
        click("Exit1");
    ASSERT_EQ(qas().size(), 1u);
    ASSERT_EQ(qas()[0].questionText(), QStringLiteral("new question"));

    EXPECT_TRUE(logText().contains(QLatin1String("\nA1 "))) << logText().toStdString();
    const auto schedule = reread();
    const auto kept = schedule->scheduleOf(41);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->reviews, 1u);
    EXPECT_EQ(kept->interval, 2); // a first Good
}

TEST_F(DueTest, ALogThatCannotBeWrittenIsToldOnceAndAnswersStillCount)
{
    warningsExpected = true;
    makeDb({qa("1", "first", "a1"), qa("1", "second", "a2")});
    test::FaultyIo io;
    ReviewSchedule schedule(clock, io);
    ASSERT_TRUE(schedule.open(folder()).done());
    // From here on no file opens: the folder is read-only.
    io.failCall = test::FaultyIo::Call::Open;
    io.failAt = io.calls[int(test::FaultyIo::Call::Open)] + 1;
    io.failFrom = true;
    io.err = EROFS;

    for (int quiz = 0; quiz < 2; ++quiz) {
        openWithClock(QStringLiteral("All"), &schedule);
        click("SeeAnswer");
        click("No");
        click("SeeAnswer");
        click("Yes"); // the last Q/A: the quiz ends
        ASSERT_TRUE(form->isFinished());
    }
    QStringList warnings;
    for (const auto& s : dialogs.shown()) {
        if (s.box.icon == MsgIcon::Warning)
            warnings << s.box.text;
    }
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String("Reviews are not being recorded: ")))
        << warnings[0].toStdString();
    EXPECT_FALSE(QFile::exists(reviewLogPath(folder())));
    // The answers counted, as today's, and marked the Q/As.
    EXPECT_EQ(dialogs.texts().last(), scoreText(1, 1));
    EXPECT_EQ(qas()[0].WeakMark, 'T');
    EXPECT_EQ(qas()[1].WeakMark, 'F');
    EXPECT_EQ(schedule.scheduleOf(41)->reviews, 2u);
    EXPECT_EQ(schedule.scheduleOf(41)->lastDay, schedule.today());
}

} // namespace
