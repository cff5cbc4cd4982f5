/*
 * Gives the tests of the database windows a temporary world to work in: a program folder with two
 * databases and an empty template, a folder that plays the removable drive, and the state,
 * scripted dialogs and drive list that the windows are built with. SetUp builds it anew for each
 * test, and derived fixtures call it before they create their window. Their own members are
 * destroyed before these, so a window goes before the objects it was given.
 */
#pragma once

#include "db/QuestionFile.h"
#include "manage/FolderLists.h"
#include "manage/ListWidgets.h"
#include "state/AppState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

namespace tessaro::test {

// Drives that are temporary folders.
class FixedVolumes : public VolumeSource
{
public:
    QList<Volume> list;
    QList<Volume> volumes() override { return list; }
};

// A program folder with the template and two databases: #1sample (selected) and Bible.
class ManageFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString program;
    QString sample;
    QString bible;
    QString stick;
    AppState state;
    TestDialogs dialogs;
    FixedVolumes volumes;

    void SetUp() override
    {
        program = dir.filePath(QStringLiteral("Quiz"));
        sample = program + QStringLiteral("/#1sample");
        bible = program + QStringLiteral("/Bible");
        stick = dir.filePath(QStringLiteral("media/STICK"));
        QDir().mkpath(stick);
        makeDatabase(sample, {qa("1", "q1"), qa("2", "q2"), qa("3", "q3")});
        makeDatabase(bible, {qa("1", "In the beginning")});
        {
            // The block ends the life of the file object before a test opens the same database.
            QuestionFile file;
            file.open(questionFile(bible), QuestionFile::Access::ReadWrite);
            file.writeTopicName(1, QStringLiteral("Genesis"));
        }
        makeDatabase(dir.filePath(QStringLiteral("template")), {});
        // The program folder gets the empty database under the name datafile.exp; the template
        // folder stays beside it and shows up in listings of dir.
        QFile::copy(dir.filePath(QStringLiteral("template/datafile.dat")),
                    program + QStringLiteral("/datafile.exp"));
        state.programFolder = program;
        state.selectedDatabasePath = sample;
        state.selectedDatabaseName = QStringLiteral("#1SAMPLE");
        state.quickTutorHelp = false;
        // The order matters: tests call choose(1) to pick the stick.
        volumes.list = {Volume{dir.path(), dir.path(), false}, Volume{stick, stick, true}};
    }

    static QString questionFile(const QString& folder)
    {
        return folder + QStringLiteral("/datafile.dat");
    }
    QStringList entries(const QString& folder) const { return test::entries(folder); }
    // Double-clicks the line of the list that shows folder.
    static void doubleClick(FolderList* list, const QString& folder)
    {
        // A folder that is not listed gives a negative row and stops here, before item() is asked
        // for it.
        const int row = list->rowOf(folder);
        ASSERT_GE(row, 0) << folder.toStdString();
        list->scrollToItem(list->item(row));
        // A plain click comes first, as it does when a user double-clicks.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(list->item(row)).center());
    }
};

} // namespace tessaro::test
