/*
 * Drives the Study menu of the main form: its place and items, importing and exporting cards, the
 * due counts with the quiz they open, and the review settings window. Tests trigger the menu's
 * actions by object name, with answers for choosers and message boxes queued beforehand in the
 * test dialogs. They then compare what was shown with what stands in the files. Choosers and
 * message boxes share one list of shown dialogs, so an index into it depends on all that came
 * before. The tests that need a date set a clock and move it forward by hand.
 */
#include "app/Form1.h"
#include "app/ReviewSettingsFrm.h"
#include "base/Clock.h"
#include "quiz/Form2.h"
#include "review/FsrsFit.h"
#include "review/ReviewSchedule.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaro;
using test::qa;

namespace {

class StudyMenuTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the form goes before the shell, dialogs and state
    // it was built with, and the folder goes last.
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Form1> form;
    // Path of the question file itself, for reading the Q/As back and for comparing its bytes.
    QString datafile;
    QString out; // the user's documents folder

    void SetUp() override
    {
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        state.selectedDatabaseName = QStringLiteral("BIBLE");
        out = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(out);
        state.documentsFolder = out;
        datafile = test::makeDatabase(state.selectedDatabasePath,
                                      {qa("1", "In the beginning", "Genesis 1:1", 'T'),
                                       qa("21", "Jesus wept, \"briefly\"", "John 11:35")});
        state.quickTutorHelp = false;
        // Built last, when paths, database and the help switch are already in the state.
        form = std::make_unique<Form1>(state, dialogs, shell);
    }

    // Gives null if the menu has no action of that object name, so renaming an action in the form
    // breaks the tests here.
    QAction* item(const char* name)
    {
        return form->studyMenu()->findChild<QAction*>(QLatin1String(name));
    }
};

} // namespace

TEST_F(StudyMenuTest, TheMenuStandsBeforeHelpWithItsItems)
{
    QStringList titles;
    for (QAction* a : form->menuBar()->actions())
        titles << a->text();
    const qsizetype study = titles.indexOf(QStringLiteral("&Study"));
    ASSERT_GE(study, 0) << titles.join(QLatin1Char('|')).toStdString();
    // value() gives an empty string when Study is the last menu, so the check fails cleanly where
    // indexing would run past the end.
    EXPECT_EQ(titles.value(study + 1), QStringLiteral("&Help"));
    QStringList items;
    for (QAction* a : form->studyMenu()->actions())
        items << a->text();
    // The two empty texts are the separators, which are actions of the menu as well. The
    // ampersands mark the shortcut letters.
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("&Import Cards..."), QStringLiteral("E&xport Cards..."),
                           QString(), QStringLiteral("Review &Due Questions"),
                           QStringLiteral("Review &Settings..."), QString(),
                           QStringLiteral("S&tatistics...")}));
}

TEST_F(StudyMenuTest, ImportChoosesAFileThenAsksAndImportsAsADropDoes)
{
    const QString cards = out + QStringLiteral("/more.csv");
    test::writeBytes(cards, "Psalm 23:1,The Lord is my shepherd\nPsalm 46:1,God is our refuge\n");

    // Cancelled in the chooser: nothing is asked.
    dialogs.answerFile(std::nullopt);
    item("ImportCards")->trigger();
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    // Used only until the next trigger: a further request may move the list's entries and leave
    // this reference dangling.
    const FileRequest& request = dialogs.fileRequests[0];
    EXPECT_EQ(request.kind, FileRequest::Kind::Open);
    EXPECT_EQ(request.title, QStringLiteral("Import Cards"));
    EXPECT_EQ(request.start, out);
    ASSERT_FALSE(request.filters.isEmpty());
    for (const char* pattern : {"*.txt", "*.csv", "*.kvtml"})
        EXPECT_TRUE(request.filters[0].contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(dialogs.shown().size(), 1);

    // Both answers are queued before the trigger, because the whole exchange runs inside it: the
    // chooser takes the file, then the question takes the Yes.
    dialogs.answerFile(FileChoice{cards, 0});
    dialogs.answer(MsgAnswer::Yes);
    item("ImportCards")->trigger();
    // Index 0 is the cancelled chooser, 1 the second chooser, 2 the question and 3 the report.
    ASSERT_EQ(dialogs.shown().size(), 4);
    EXPECT_EQ(dialogs.shown()[2].box.title, QStringLiteral("TRX Import"));
    EXPECT_TRUE(dialogs.shown()[2].box.text.startsWith(QStringLiteral("more.csv holds 2 Q/As")))
        << dialogs.shown()[2].box.text.toStdString();
    EXPECT_EQ(dialogs.shown()[3].box.text,
              QStringLiteral("2 Q/As were added to the database BIBLE."));
    const std::vector<QaRecord> qas = test::readQas(datafile);
    // Two from the fixture and two imported. The new ones are added at the end, so index 3 is the
    // second line of the file, with the text before the comma as its question.
    ASSERT_EQ(qas.size(), 4u);
    EXPECT_EQ(qas[3].questionText(), QStringLiteral("Psalm 46:1"));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(StudyMenuTest, ExportWritesTheChosenTypeAndSaysWhere)
{
    const struct {
        // Index into the chooser's filters: 0 is csv, 1 kvtml, 2 txt. It decides the ending when
        // the typed name has none, so "cards" becomes cards.csv, while words.kvtml is not given a
        // second ending.
        int filter;
        const char* name;    // as typed in the chooser
        const char* written; // the file that results
        QByteArray starts;
        // The second question contains a comma and quotes. The csv file therefore encloses it in
        // quotes and doubles the inner ones; the tab-separated file writes it as it is. The csv
        // lines end in \r\n, the text lines in \n.
        QByteArray holds;
    } cases[] = {
        {0, "cards", "cards.csv", "question,answer,topic,weak,print,testmaker\r\n",
         "\"Jesus wept, \"\"briefly\"\"\",John 11:35,21,F,F,F\r\n"},
        {1, "words.kvtml", "words.kvtml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
         "<text>In the beginning</text>"},
        {2, "all", "all.txt", "1\tIn the beginning\tGenesis 1:1\tT\tF\tF\n",
         "21\tJesus wept, \"briefly\"\tJohn 11:35\tF\tF\tF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Both lists are emptied in each round, so that index 0 is again the chooser and index 1
        // the report.
        dialogs.clear();
        dialogs.fileRequests.clear();
        dialogs.answerFile(FileChoice{out + QLatin1Char('/') + QLatin1String(c.name), c.filter});
        item("ExportCards")->trigger();
        ASSERT_EQ(dialogs.fileRequests.size(), 1);
        const FileRequest& request = dialogs.fileRequests[0];
        EXPECT_EQ(request.kind, FileRequest::Kind::Save);
        // The suggested name comes from the database and ends in .csv, whichever type is chosen
        // afterwards.
        EXPECT_EQ(request.start, out + QStringLiteral("/BIBLE.csv"));
        ASSERT_EQ(request.filters.size(), 3);
        EXPECT_TRUE(request.filters[0].endsWith(QStringLiteral("(*.csv)")));
        EXPECT_TRUE(request.filters[1].endsWith(QStringLiteral("(*.kvtml)")));
        EXPECT_TRUE(request.filters[2].endsWith(QStringLiteral("(*.txt)")));

        const QString path = out + QLatin1Char('/') + QLatin1String(c.written);
        const QByteArray bytes = test::readBytes(path);
        EXPECT_TRUE(bytes.startsWith(c.starts)) << bytes.left(120).toStdString();
        EXPECT_TRUE(bytes.contains(c.holds)) << bytes.toStdString();
        ASSERT_EQ(dialogs.shown().size(), 2);
        EXPECT_EQ(dialogs.shown()[1].box.title, QStringLiteral("TRX Export"));
        EXPECT_EQ(dialogs.shown()[1].box.text,
                  QStringLiteral("2 Q/As of the database BIBLE were exported to:\n\n") + path);
    }
    // The full listing of the folder: one file per export and no leftovers beside them.
    EXPECT_EQ(test::entries(out),
              (QStringList{QStringLiteral("all.txt"), QStringLiteral("cards.csv"),
                           QStringLiteral("words.kvtml")}));
}

TEST_F(StudyMenuTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    // Taken before the first attempt, to prove at the end that neither export changed a byte of
    // the question file.
    const QByteArray database = test::readBytes(datafile);
    // Into a folder that is not there.
    const QString missing = out + QStringLiteral("/gone/cards.csv");
    dialogs.answerFile(FileChoice{missing, 0});
    item("ExportCards")->trigger();
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[1].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown()[1].box.text.startsWith(
        QStringLiteral("The cards could not be exported: no file was written.\n\n")))
        << dialogs.shown()[1].box.text.toStdString();
    EXPECT_TRUE(dialogs.shown()[1].box.text.contains(missing));

    // Over the database's own question file: refused before anything is written.
    dialogs.answerFile(FileChoice{datafile, 2});
    item("ExportCards")->trigger();
    // The list is not cleared in between: chooser and warning of the first attempt, then chooser
    // and refusal of the second.
    ASSERT_EQ(dialogs.shown().size(), 4);
    EXPECT_TRUE(dialogs.shown()[3].box.text.startsWith(
        QStringLiteral("The cards cannot be exported into the database's own question file")));
    EXPECT_EQ(test::readBytes(datafile), database);
    EXPECT_TRUE(test::entries(out).isEmpty());
}

TEST_F(StudyMenuTest, TheDueItemShowsTodaysCountsAndOpensTheDueQuiz)
{
    SetClock clock{1798970400000, 0}; // 2027-01-04 10:00 UTC
    form->setClock(clock);
    QAction* due = item("ReviewDue");
    ASSERT_TRUE(due);
    // The caption is renewed when the menu is about to show. The menu is not opened here, so the
    // signal is sent by hand; reading the text without it would give the previous counts.
    const auto caption = [&] {
        emit form->studyMenu()->aboutToShow();
        return due->text();
    };
    EXPECT_EQ(caption(), QStringLiteral("Review &Due Questions (0 due, 2 new)"));

    due->trigger();
    Form2* quiz = form->quizWindow();
    ASSERT_TRUE(quiz);
    ASSERT_FALSE(quiz->isFinished());
    EXPECT_EQ(quiz->session().selection().kind, QuizSelection::Kind::Due);
    // One round for each of the two new Q/As. The answer has to be uncovered before Yes is
    // clicked.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(quiz->findChild<QPushButton*>(QStringLiteral("SeeAnswer")),
                          Qt::LeftButton);
        QTest::mouseClick(quiz->findChild<QPushButton*>(QStringLiteral("Yes")), Qt::LeftButton);
    }
    ASSERT_TRUE(quiz->isFinished());
    // Both are answered, so they are no longer new, and neither is due again on the same day.
    EXPECT_EQ(caption(), QStringLiteral("Review &Due Questions (0 due, 0 new)"));
    // Two days on, both first Goods are due.
    clock.advance(2 * 24 * 3600 * 1000);
    EXPECT_EQ(caption(), QStringLiteral("Review &Due Questions (2 due, 0 new)"));
    // A Q/A added by another program is counted: the changed file is read again.
    test::makeDatabase(state.selectedDatabasePath,
                       {qa("1", "In the beginning", "Genesis 1:1", 'F'),
                        qa("21", "Jesus wept, \"briefly\"", "John 11:35", 'F'),
                        qa("2", "added", "elsewhere")});
    // The first two keep their history although the file was written anew and the first one's flag
    // went from 'T' to 'F': they are still the 2 due. Only the added Q/A is new.
    EXPECT_EQ(caption(), QStringLiteral("Review &Due Questions (2 due, 1 new)"));
}

TEST_F(StudyMenuTest, TheSettingsWindowFitsTheWeightsAndStoresASettingsLine)
{
    SetClock clock{1798970400000, 0};
    std::vector<QaRecord> qas;
    for (int i = 1; i <= 12; ++i)
        qas.push_back(qa("1", QStringLiteral("q%1").arg(i), QStringLiteral("a%1").arg(i)));
    // A database apart from the form's, so the review log holds just the answers recorded below.
    const QString db = dir.filePath(QStringLiteral("Fit"));
    test::makeDatabase(db, qas);
    ReviewSchedule schedule(clock);
    ASSERT_TRUE(schedule.open(db).done());
    // Twelve Q/As answered on one day and again three days later: twelve training items.
    for (int round = 0; round < 2; ++round) {
        for (qint64 r = 41; r < 41 + 12; ++r) {
            Answer answer;
            // Records of Q/As count from 41 here, so record 41 belongs to qas[0] and record 52 to
            // qas[11].
            answer.record = r;
            answer.key = cardKeyOf(qas[std::size_t(r - 41)]);
            // The first round is all Good. In the second, records 42, 45, 48 and 51 are divisible
            // by 3 and get Again: four forgotten, eight remembered, which gives the fit both
            // outcomes to learn from.
            answer.grade = round == 1 && r % 3 == 0 ? fsrs::Grade::Again : fsrs::Grade::Good;
            ASSERT_TRUE(schedule.recordAnswer(answer).logged);
        }
        // Runs after each round, so the second answers come three days after the first and the
        // window opens three days after the second.
        clock.advance(3 * 24 * 3600 * 1000);
    }
    fsrs::Histories histories;
    ASSERT_TRUE(schedule.histories(histories).done());
    // The same fit the window is asked for, made here from the same histories. Nothing may be
    // recorded between this and the click, or the figures would differ.
    const fsrs::FitReport expected = fsrs::fitWeights(histories);
    // With twelve items only the first four weights are fitted. The report text expected below is
    // worded for that case alone.
    ASSERT_EQ(expected.scope, fsrs::FitScope::FirstFour);

    // A local object with the form as parent: it is destroyed at the end of the test, before the
    // fixture's form, and takes itself off the parent's list, so it is not deleted twice.
    ReviewSettingsFrm window(schedule, dialogs, form.get());
    auto* report = window.findChild<QLabel*>(QStringLiteral("FitReport"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text(), QStringLiteral("The weights are the defaults."));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("FitNow")), Qt::LeftButton);
    const auto figure = [](double v) { return QString::number(v, 'f', 4); };
    // Of the 24 answers 12 count as reviews, the second ones. The last sentence depends on whether
    // the fit was kept, which the test takes from its own report instead of assuming it.
    EXPECT_EQ(report->text(),
              QStringLiteral("The first four weights fitted to 12 reviews.\nLog loss: %1 before, "
                             "%2 after.\nRMSE(bins): %3 before, %4 after.\n")
                      .arg(figure(expected.before.logLoss), figure(expected.after.logLoss),
                           figure(expected.before.rmseBins), figure(expected.after.rmseBins)) +
                  (expected.kept ? QStringLiteral("The fitted weights are kept.")
                                 : QStringLiteral("The fitted weights predict your reviews no "
                                                  "better: the weights stay as they were.")));

    // A minute later: of two settings lines the later one counts.
    clock.advance(60 * 1000);
    window.findChild<QDoubleSpinBox*>(QStringLiteral("Retention"))->setValue(0.85);
    window.findChild<QSpinBox*>(QStringLiteral("NewPerDay"))->setValue(5);
    window.findChild<QSpinBox*>(QStringLiteral("DayStart"))->setValue(6);
    // Accepting the window is what writes the three values set above to the log.
    window.accept();
    const QList<QByteArray> lines = test::readBytes(reviewLogPath(db)).split('\n');
    ASSERT_GE(lines.size(), 2);
    // The log ends in a newline, so the last piece of the split is empty and the last real line is
    // the one before it. The size check above keeps that index valid.
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("S1 ")) << lines[lines.size() - 2].constData();
    // A second schedule opened from the files shows that the settings were stored, not just held
    // in memory by the first.
    ReviewSchedule reread(clock);
    ASSERT_TRUE(reread.open(db).done());
    EXPECT_DOUBLE_EQ(reread.settings().desiredRetention, 0.85);
    EXPECT_EQ(reread.settings().newPerDay, 5);
    EXPECT_EQ(reread.settings().dayStartHour, 6);
    // No weights stored means the defaults are in use, which must be so exactly when the fit was
    // not kept. It also shows that accepting the window did not drop weights that were kept.
    EXPECT_EQ(reread.settings().weights.empty(), !expected.kept);
}
