/*
 * Drives the database screen with key presses, clicks and window activations, and checks what the
 * person would see, the shared state and the files on disk. The fixture builds a FileForm over an
 * AppState, recorded dialogs, a volume list and a FaultyIo, so a test can remove a folder or arm a
 * fault between two actions and watch the next one deal with it. A selection travels from a
 * double-click to the state and on to path.inf. Later tests try the name entry window by itself,
 * then the main window and a restart together.
 */
#include "app/Form1.h"
#include "manage/FileForm.h"
#include "manage/ManageFixture.h"
#include "manage/inputname.h"
#include "platform/ElidingLabel.h"
#include "platform/Shell.h"
#include "state/Startup.h"
#include "support/FaultyIo.h"
#include "support/RecordingShell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

const QString kGoodDoubleClick = QStringLiteral(
    "Good DOUBLE-Click!  The Selected Database is indicated in the upper-left corner of the "
    "screen in blue text.\n\nIf after clicking on OK to close this message, the other databases "
    "are no longer visible, then merely DOUBLE-Click on the folder (most likely called: TRXW10) "
    "just above the highlighted database.");

class FileFormTest : public test::ManageFixture
{
protected:
    // The form works through this io, so a test can arm a fault after the form is built. It is
    // declared before form because members are destroyed in reverse order and the form must go
    // first.
    test::FaultyIo io;
    std::unique_ptr<FileForm> form;

    void SetUp() override
    {
        ManageFixture::SetUp();
        form = std::make_unique<FileForm>(state, dialogs, volumes, io);
    }
    void open()
    {
        form->show();
        // Waits until the window is active, because activation is what fills the labels, the list
        // and the buttons.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QString label(const char* name) const
    {
        // The name must belong to a QLabel of the form, since the pointer is used unchecked. A
        // label of a derived class such as ElidingLabel is found too, and gives its whole text,
        // not the shortened one it paints.
        return form->findChild<QLabel*>(QLatin1String(name))->text();
    }
    QPushButton* button(const char* name) const
    {
        return form->findChild<QPushButton*>(QLatin1String(name));
    }
    // Enabled state of NewAircraftType, BackupDataFile, RestoreDataFiles.
    QList<bool> buttons() const
    {
        return {button("NewAircraftType")->isEnabled(), button("BackupDataFile")->isEnabled(),
                button("RestoreDataFiles")->isEnabled()};
    }
};

} // namespace

TEST_F(FileFormTest, ActivationShowsTheSelectedDatabaseAmongItsSiblingsWithItsCount)
{
    open();
    EXPECT_EQ(label("LAB_CurrentDir"), sample.toUpper());
    EXPECT_EQ(label("nbrqsts"), QStringLiteral("( 3 questions )"));
    EXPECT_EQ(form->folderList()->openFolder(), program);
    EXPECT_GE(form->folderList()->rowOf(bible), 0);
    EXPECT_EQ(form->folderList()->currentRow(), form->folderList()->rowOf(sample));
    EXPECT_EQ(buttons(), (QList<bool>{true, true, true}));
    EXPECT_TRUE(label("Label4").startsWith(
        QStringLiteral("QUICK HELP!          On this screen you can do the following tasks:")));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(FileFormTest, DoubleClickSelectsRecordsAndNamesTheDatabase)
{
    open();
    test::ManageFixture::doubleClick(form->folderList(), bible);
    EXPECT_EQ(state.selectedDatabasePath, bible);
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("BIBLE"));
    EXPECT_EQ(label("LAB_CurrentDir"), bible.toUpper());
    EXPECT_EQ(label("nbrqsts"), QStringLiteral("( 1 questions )"));
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/path.inf")), bible.toUtf8() + "\r\n");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Quick Tutor Help"));
    EXPECT_EQ(dialogs.shown()[0].box.text, kGoodDoubleClick);
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::None);
    EXPECT_EQ(buttons(), (QList<bool>{true, true, true}));

    // The folder above shows every database again and changes nothing of the selection.
    test::ManageFixture::doubleClick(form->folderList(), program);
    EXPECT_EQ(state.selectedDatabasePath, bible);
    EXPECT_EQ(dialogs.shown().size(), 1);
    // The double-click on the program folder turns NewAircraftType off, although the same folder
    // was open with it on after activation in the test above. Backup stays on because bible is
    // still selected.
    EXPECT_EQ(buttons(), (QList<bool>{false, true, true}));
}

TEST_F(FileFormTest, CountsAndNamesFollowTheFileAndTheFolderName)
{
    const QString empty = program + QStringLiteral("/VeryLongDatabase");
    QDir().mkpath(empty);
    test::writeBytes(questionFile(empty), {});
    const QString half = program + QStringLiteral("/half");
    QDir().mkpath(half);
    // The expected counts fit size / 5670 - 40. The empty file gives 0 - 40 = -40; this one has
    // 5670 * 52 + 2835 = 297675 bytes, so 52.5 - 40 = 12.5. The half record shows that the count
    // is not rounded.
    test::writeBytes(questionFile(half), QByteArray(5670 * 52 + 2835, ' '));
    open();
    form->folderList()->refresh();

    test::ManageFixture::doubleClick(form->folderList(), empty);
    // A count that is not negative has a space where the minus sign would stand: (-40 here, ( 12.5
    // below.
    EXPECT_EQ(label("nbrqsts"), QStringLiteral("(-40 questions )"));
    // The name is the last nine characters of the folder name in capitals: VeryLongDatabase ends
    // in gDatabase.
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("GDATABASE"));
    test::ManageFixture::doubleClick(form->folderList(), program);
    // French writes 12,5, so this shows that the count keeps its decimal point under another
    // locale. The default locale belongs to the whole process and has to be put back before later
    // tests run.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    test::ManageFixture::doubleClick(form->folderList(), half);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(label("nbrqsts"), QStringLiteral("( 12.5 questions )"));
}

TEST_F(FileFormTest, ALongPathGivesWayInTheMiddleAndTheDatabaseNameShows)
{
    const QString deep = program + QStringLiteral("/a-rather-long-folder-name/and-another-one/"
                                                  "still-deeper/Tessaro/Tessaro/#1Sam");
    test::makeDatabase(deep, {test::qa("1", "q")});
    open();
    form->folderList()->open(QFileInfo(deep).path());
    test::ManageFixture::doubleClick(form->folderList(), deep);
    auto* current = form->findChild<ElidingLabel*>(QStringLiteral("LAB_CurrentDir"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(), deep.toUpper());
    EXPECT_EQ(current->toolTip(), deep.toUpper());
    // text() and the tooltip keep the whole path; the dots appear in shownText() alone. The
    // shortening has to keep the first slash and the last folder, which names the database, and
    // the result must fit the label's inner width in its own font.
    const QString shown = current->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/#1SAM"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/"))) << shown.toStdString();
    EXPECT_LE(current->fontMetrics().horizontalAdvance(shown), current->contentsRect().width());
}

TEST_F(FileFormTest, EnterSelectsTheOpenFolderNotTheHighlightedLine)
{
    open();
    test::ManageFixture::doubleClick(form->folderList(), bible);
    dialogs.clear();
    FolderList* list = form->folderList();
    // The highlight is moved off the open folder on purpose: the list is inside bible with program
    // highlighted. Return must select bible, while Space below acts on the highlighted line and
    // opens program.
    list->setCurrentRow(list->rowOf(program));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(list->openFolder(), bible);
    EXPECT_EQ(state.selectedDatabasePath, bible);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.text, kGoodDoubleClick);

    // Space does what a double-click does.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->openFolder(), program);
    list->setCurrentRow(list->rowOf(sample));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(state.selectedDatabasePath, sample);
}

TEST_F(FileFormTest, AnUnwritablePathInfStillNamesTheDatabaseAndSaysSo)
{
    test::writeBytes(program + QStringLiteral("/path.inf"), sample.toUtf8() + "\r\n");
    open();
    // The rename is the step that puts a new path.inf in place. When it is refused, the old file
    // must still hold sample's line and the .part work file must be gone. The selection in memory
    // moves to bible all the same, but with the choice not recorded the three buttons go off.
    io.failCall = test::FaultyIo::Call::Rename;
    io.err = EACCES;
    test::ManageFixture::doubleClick(form->folderList(), bible);
    EXPECT_EQ(state.selectedDatabasePath, bible);
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("BIBLE"));
    EXPECT_EQ(test::readBytes(program + QStringLiteral("/path.inf")), sample.toUtf8() + "\r\n");
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[1].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown()[1].box.text.contains(QStringLiteral("not be kept")));
    EXPECT_EQ(buttons(), (QList<bool>{false, false, false}));
    EXPECT_EQ(entries(program).filter(QStringLiteral(".part")), QStringList());
}

TEST_F(FileFormTest, VanishedFoldersChangeNothingButTheList)
{
    open();
    // Removed behind the list's back: the row is still there to be double-clicked, and the failed
    // opening is what makes the list drop it.
    QDir(bible).removeRecursively();
    test::ManageFixture::doubleClick(form->folderList(), bible);
    EXPECT_EQ(state.selectedDatabasePath, sample);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown()[0].box.text.contains(bible));
    EXPECT_EQ(form->folderList()->rowOf(bible), -1);

    // The selected database gone at activation: no count, nothing to back up; creating and
    // restoring need no selected database.
    QDir(sample).removeRecursively();
    form->runActivation();
    EXPECT_TRUE(label("nbrqsts").isEmpty());
    EXPECT_EQ(buttons(), (QList<bool>{true, false, true}));
    EXPECT_EQ(form->folderList()->openFolder(), program);

    // Its question file alone gone: the same.
    test::makeDatabase(sample, {});
    QTest::keyClick(form.get(), Qt::Key_Escape);
    open();
    EXPECT_EQ(buttons(), (QList<bool>{true, true, true}));
    QFile::remove(questionFile(sample));
    form->runActivation();
    EXPECT_EQ(buttons(), (QList<bool>{true, false, true}));

    // A whole branch gone: a new database goes into the program folder.
    QDir(sample).removeRecursively();
    // Several levels are missing here, so the list has to climb from db past deeper and gone to
    // program, the first folder that exists. Fresh must then be made there and not under the
    // vanished path.
    state.selectedDatabasePath = program + QStringLiteral("/gone/deeper/db");
    form->runActivation();
    EXPECT_EQ(buttons(), (QList<bool>{true, false, true}));
    dialogs.clear();
    form->askName = [] { return QStringLiteral("Fresh"); };
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    EXPECT_EQ(dialogs.titles(), QStringList{QStringLiteral("Select New Database")});
    EXPECT_TRUE(QFileInfo(questionFile(program + QStringLiteral("/Fresh"))).isFile());
}

TEST_F(FileFormTest, AFolderThatVanishesNeverChoosesADatabase)
{
    // The selected database lies in Set, a folder inside the database Old.
    const QString old = program + QStringLiteral("/Old");
    const QString set = old + QStringLiteral("/Set");
    const QString db1 = set + QStringLiteral("/DB1");
    // Old gets a question file of its own, so the list lands on a real database when it climbs.
    // With a plain folder there, the test could not show that climbing to a database differs from
    // choosing it.
    test::makeDatabase(old, {test::qa("1", "old")});
    test::makeDatabase(db1, {test::qa("1", "one")});
    state.selectedDatabasePath = db1;
    state.selectedDatabaseName = QStringLiteral("DB1");
    open();
    ASSERT_EQ(form->folderList()->openFolder(), set);

    // Set goes away; the list climbs to Old, which is no choice of the person's.
    QDir(set).removeRecursively();
    form->runActivation();
    EXPECT_EQ(form->folderList()->openFolder(), old);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(state.selectedDatabasePath, db1);
    EXPECT_EQ(state.selectedDatabaseName, QStringLiteral("DB1"));
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/path.inf")));
    EXPECT_EQ(label("LAB_CurrentDir"), db1.toUpper());

    // The person's own double-click selects it.
    test::ManageFixture::doubleClick(form->folderList(), old);
    EXPECT_EQ(state.selectedDatabasePath, old);
    EXPECT_EQ(dialogs.texts(), QStringList{kGoodDoubleClick});
}

TEST_F(FileFormTest, AFolderWhoseNameBreaksTheLineIsNotSelected)
{
    // path.inf holds a path on one line ended by CR LF, so a path with a line break inside would
    // not fit its form. The folder is refused before the file is written.
    const QString odd = program + QStringLiteral("/two\nlines");
    test::makeDatabase(odd, {});
    open();
    test::ManageFixture::doubleClick(form->folderList(), odd);
    EXPECT_EQ(state.selectedDatabasePath, sample);
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/path.inf")));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
}

TEST_F(FileFormTest, ADriveThatIsNotThereIsTriedTwiceAndTheListStays)
{
    const QString gone = dir.filePath(QStringLiteral("media/GONE"));
    // Becomes entry 2, after the two volumes of the fixture, once reload() has taken it in. Its
    // folder is not created, so both tries to open it fail.
    volumes.list << Volume{gone, gone, true};
    open();
    form->driveList()->reload();
    form->driveList()->choose(2);
    EXPECT_EQ(dialogs.texts(), (QStringList{"Drive is not ready.", "Drive is not ready."}));
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_EQ(form->folderList()->openFolder(), program);
    EXPECT_EQ(state.selectedDatabasePath, sample);

    // A drive that is there opens on the folder last opened on it.
    dialogs.clear();
    form->driveList()->choose(1);
    EXPECT_EQ(form->folderList()->openFolder(), stick);
    form->driveList()->choose(0);
    EXPECT_EQ(form->folderList()->openFolder(), program);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(FileFormTest, EscHidesAndEnablesTheButtonsACloseRequestOnlyHides)
{
    open();
    test::ManageFixture::doubleClick(form->folderList(), program); // NewAircraftType off
    // close() hides the form and leaves it alive, so its buttons can still be read.
    // NewAircraftType was turned off first to tell the two ways out apart: it stays off here and
    // comes back on with Escape.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(buttons(), (QList<bool>{false, true, true}));
    open();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(buttons(), (QList<bool>{true, true, true}));
}

TEST_F(FileFormTest, QuickHelpFollowsTheMouse)
{
    open();
    // The event is sent straight to the label, so the test does not depend on where the pointer
    // is. sendEvent returns after delivery and does not take the event over, so one on the stack
    // can serve twice.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form->findChild<QLabel*>(QStringLiteral("nbrqsts")), &enter);
    EXPECT_EQ(label("Label4"), QStringLiteral("QUICK HELP!\n\nThis shows how many questions are "
                                              "in the database of the currently Selected "
                                              "Database."));
    QApplication::sendEvent(form->findChild<QLabel*>(QStringLiteral("Label5")), &enter);
    EXPECT_EQ(label("Label4"),
              QStringLiteral("QUICK HELP!          The five gray Click-Buttons on this screen do "
                             "the following, respectively:\n\n   -Return to Main Screen (The one "
                             "with the picture on it.)\n   -Automatically download and install "
                             "databases. View Parvane Software Website.\n   -Create New "
                             "Databases to which you may add your own questions and answers for "
                             "study.\n   -Backup the selected database.\n   -Restore previously "
                             "backed up database.\n\nMOVE THE MOUSE AROUND THE SCREEN FOR MORE "
                             "HELP!"));
    EXPECT_FALSE(button("BTN_Cancel")->icon().isNull());
    QTest::mouseClick(form->findChild<QLabel*>(QStringLiteral("Label1")), Qt::LeftButton);
    EXPECT_EQ(label("Label4"), QStringLiteral("DOUBLE-Click on a database below to select!"));
}

TEST_F(FileFormTest, CreateMakesACopyOfTheTemplateAndLeavesTheSelectionAlone)
{
    open();
    form->askName = [] { return QStringLiteral("Bible_1"); };
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    const QString created = program + QStringLiteral("/Bible_1");
    EXPECT_EQ(test::readBytes(questionFile(created)),
              test::readBytes(program + QStringLiteral("/datafile.exp")));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Select New Database"));
    EXPECT_EQ(dialogs.shown()[0].box.text,
              QStringLiteral("DOUBLE-Click on newly created\nDatabase at left to select.\n\n"
                             "<-<-<-<-<-<-<-"));
    EXPECT_GE(form->folderList()->rowOf(created), 0);
    // Creating is not selecting: the message asks for a double-click, and until then the state and
    // the count still belong to sample.
    EXPECT_EQ(state.selectedDatabasePath, sample);
    EXPECT_EQ(label("nbrqsts"), QStringLiteral("( 3 questions )"));

    dialogs.clear();
    // The names psalms and Psalms differ in case alone. A case-sensitive file system would hold
    // both folders, but the form refuses the second.
    QDir().mkpath(program + QStringLiteral("/psalms"));
    form->askName = [] { return QStringLiteral("Psalms"); };
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.text,
              QStringLiteral("There is already a DATABASE with that name.  Use another name."));
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown()[0].box.title.isEmpty());

    dialogs.clear();
    // An empty name is what the name window gives after Escape or a refused character, so it ends
    // the creation without a message.
    form->askName = [] { return QString(); };
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(FileFormTest, CreateReportsAMissingTemplateOrAFailedCopyAndLeavesNoFolder)
{
    open();
    // Taken before the first try, so that a new folder left behind by the failed write would show
    // up as a difference.
    const QStringList before = entries(program);
    form->askName = [] { return QStringLiteral("Psalms"); };
    io.failCall = test::FaultyIo::Call::Write;
    io.err = ENOSPC;
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    EXPECT_NE(dialogs.shown()[0].box.title, QStringLiteral("Select New Database"));
    EXPECT_EQ(entries(program), before);

    dialogs.clear();
    io.failCall = test::FaultyIo::Call::Mkdir;
    // failAt is matched against a running count over the life of io, so the next mkdir is the
    // number so far plus one: after one earlier mkdir it is set to 2.
    io.failAt = io.calls[int(test::FaultyIo::Call::Mkdir)] + 1;
    io.err = EACCES;
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].box.text.contains(QStringLiteral("could not be created")));
    EXPECT_FALSE(dialogs.shown()[0].box.text.contains(QStringLiteral("already")));

    dialogs.clear();
    QFile::remove(program + QStringLiteral("/datafile.exp"));
    QTest::mouseClick(button("NewAircraftType"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].box.text.contains(QStringLiteral("datafile.exp")));
    // The template is missing because the test removed it, so it is taken out of the expected list
    // too. Anything else that differs would be left over from the failed creation.
    QStringList withoutTemplate = before;
    withoutTemplate.removeAll(QStringLiteral("datafile.exp"));
    EXPECT_EQ(entries(program), withoutTemplate);
}

TEST(NameEntry, RefusedCharactersEndTheEntryWhateverWayTheyCome)
{
    test::TestDialogs dialogs;
    // Makes a new window for each act and returns whether it is still visible and the name it
    // gives. The window is shown, not run as a modal dialog, so the act can be carried out from
    // here.
    auto typed = [&](const std::function<void(QLineEdit*)>& act) {
        inputname window(dialogs);
        window.show();
        auto* box = window.findChild<QLineEdit*>(QStringLiteral("acname"));
        act(box);
        return std::make_pair(window.isVisible(), window.name());
    };
    const struct {
        const char* what;
        std::function<void(QLineEdit*)> act;
    } refused[] = {
        {"space", [](QLineEdit* b) { QTest::keyClicks(b, QStringLiteral("ab c")); }},
        {"full stop", [](QLineEdit* b) { QTest::keyClicks(b, QStringLiteral(".")); }},
        {"number sign", [](QLineEdit* b) { QTest::keyClicks(b, QStringLiteral("#")); }},
        {"backslash", [](QLineEdit* b) { QTest::keyClicks(b, QStringLiteral("\\")); }},
        {"slash", [](QLineEdit* b) { QTest::keyClicks(b, QStringLiteral("/")); }},
        {"accent",
         [](QLineEdit* b) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                           QStringLiteral("\u00e9"));
             QApplication::sendEvent(b, &key);
         }},
        {"composed",
         [](QLineEdit* b) {
             // Committed text, like the pasted text below, reaches the box without a key press for
             // each character, so a check of key presses alone would let the space through.
             QInputMethodEvent compose;
             compose.setCommitString(QStringLiteral("a b"));
             QApplication::sendEvent(b, &compose);
         }},
        {"pasted",
         [](QLineEdit* b) {
             QGuiApplication::clipboard()->setText(QStringLiteral("a b"));
             QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
         }},
    };
    for (const auto& c : refused) {
        dialogs.clear();
        const auto [visible, name] = typed(c.act);
        // In the first case ab was accepted before the space, yet the name must come back empty: a
        // refused character throws away the whole entry. The c typed after it must not bring a
        // second message.
        EXPECT_FALSE(visible) << c.what;
        EXPECT_TRUE(name.isEmpty()) << c.what;
        ASSERT_EQ(dialogs.shown().size(), 1) << c.what;
        EXPECT_EQ(dialogs.shown()[0].box.title, QStringLiteral("Character Not Allowed"));
        EXPECT_EQ(dialogs.shown()[0].box.text,
                  QStringLiteral("That character is not allowed!  Please re-enter a name that "
                                 "does not require that character!"));
        EXPECT_EQ(dialogs.shown()[0].box.icon, MsgIcon::Warning);
    }

    dialogs.clear();
    // Backspace takes the x away and z is added; Left puts the cursor before z and Delete removes
    // it, which leaves Bible_1. The editing keys and Tab must not count as refused characters, and
    // Return still accepts after Tab.
    EXPECT_EQ(typed([](QLineEdit* b) {
                  QTest::keyClicks(b, QStringLiteral("Bible_1x"));
                  QTest::keyClick(b, Qt::Key_Backspace);
                  QTest::keyClicks(b, QStringLiteral("z"));
                  QTest::keyClick(b, Qt::Key_Left);
                  QTest::keyClick(b, Qt::Key_Delete);
                  QTest::keyClick(b, Qt::Key_Tab);
                  QTest::keyClick(b, Qt::Key_Return);
              }).second,
              QStringLiteral("Bible_1"));
    // Eight characters is the limit, so the ninth letter, i, is dropped without a message.
    EXPECT_EQ(typed([](QLineEdit* b) {
                  QTest::keyClicks(b, QStringLiteral("abcdefghi"));
                  QTest::keyClick(b, Qt::Key_Return);
              }).second,
              QStringLiteral("abcdefgh"));
    EXPECT_EQ(typed([](QLineEdit* b) {
                  QTest::keyClicks(b, QStringLiteral("abc"));
                  QTest::keyClick(b, Qt::Key_Escape);
              }),
              std::make_pair(false, QString()));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

namespace {

class EndToEndTest : public test::ManageFixture
{
protected:
    RecordingShell shell;
};

} // namespace

TEST_F(EndToEndTest, SelectingAnotherDatabaseShowsItInTheMainWindowAndSurvivesARestart)
{
    Form1 main(state, dialogs, shell);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    EXPECT_EQ(state.topicNamesA[0], test::topicName(1).leftJustified(31));

    bool ran = false;
    // Queued before openDatabaseScreen(), which does not return until the screen is closed, so the
    // timer fires while that call is running. Escape at the end lets it return, and ran shows that
    // the steps were gone through.
    QTimer::singleShot(0, [&] {
        FileForm* screen = main.databaseScreen();
        ASSERT_TRUE(screen && screen->isVisible());
        EXPECT_FALSE(main.isVisible());
        test::ManageFixture::doubleClick(screen->folderList(), bible);
        QTest::keyClick(screen, Qt::Key_Escape);
        ran = true;
    });
    main.openDatabaseScreen();
    ASSERT_TRUE(ran);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QCoreApplication::processEvents(); // the activation event follows the window's
    EXPECT_EQ(main.findChild<QPushButton*>(QStringLiteral("SelectAircraft"))->text(),
              QStringLiteral("Select / Create / Download Databases - {SELECTED DATABASE = BIBLE}"));
    EXPECT_EQ(state.topicNamesA[0], QStringLiteral("Genesis").leftJustified(31));
    main.menuBar()->setActiveAction(main.topicMenu(0)->menuAction());
    QCoreApplication::processEvents();
    // Genesis has 7 letters and is padded with 24 spaces to 31; the & makes 1 the item's access
    // key.
    EXPECT_EQ(main.topicItem(0, 0)->text(),
              QStringLiteral("&1-") + QStringLiteral("Genesis").leftJustified(31));
    main.topicMenu(0)->hide();
    main.menuBar()->setActiveAction(main.testingMenu()->menuAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(main.tmItem(0)->text(), QStringLiteral("All Topics - &All 1 Questions"));
    main.testingMenu()->hide();

    // A fresh state that is given nothing but the program folder plays the next start. It shares
    // no memory with the first one, so bible has to come from what the double-click left on disk,
    // the path in path.inf.
    AppState restarted;
    restarted.programFolder = program;
    Startup::run(restarted, dialogs, nullptr, {});
    EXPECT_EQ(restarted.selectedDatabasePath, bible);
    EXPECT_EQ(restarted.selectedDatabaseName, QStringLiteral("BIBLE"));
}
