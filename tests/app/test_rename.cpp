/*
 * Checks the renaming of the 40 topics, both by calling writeTopicNames on a data file and by
 * filling the boxes of the two rename windows and clicking Done. Topics 1 to 20 live in records 21
 * to 40 and topics 21 to 40 in records 1 to 20, each in a field of 31 bytes padded with spaces.
 * AppState holds the same names as topicNamesA and topicNamesB, and the tests compare these arrays
 * with a new reading of the file. Failures come from substitute file layers, given to
 * writeTopicNames as its last argument or to a window through setFileIo, and whole files are then
 * compared byte for byte.
 */
#include "app/Form1.h"
#include "app/Redefin1Frm.h"
#include "app/RedefineFrm.h"
#include "base/FileIo.h"
#include "db/TopicNames.h"
#include "platform/Shell.h"
#include "quiz/Form2.h"
#include "support/FaultyIo.h"
#include "support/RecordingShell.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

using namespace tessaro;
using test::qa;

namespace {

// Pads with spaces to the width of the Topic field. leftJustified does not cut, so a value of more
// than 31 bytes would make the file in putField longer and shift what follows.
QByteArray field(const QByteArray& bytes)
{
    return bytes.leftJustified(31, ' ');
}

// Bytes of the whole file with the Topic field of record `record` replaced.
void putField(QByteArray& file, qint64 record, const QByteArray& value)
{
    // Records count from 1 here. Since 31 bytes replace 31 bytes, the later offsets stay valid.
    file.replace(recordOffset(record), 31, field(value));
}

// Fails call k (0-based) of the positioned writes and the fsync with EIO.
class FailingIo : public FileIo
{
public:
    explicit FailingIo(int failAt) : m_failAt{failAt} {}
    ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override
    {
        // The count before the increment is compared, so 0 fails the first call. Just one call
        // fails: with m_failAt 2 the third returns EIO and the fourth goes through, which leaves
        // the writer able to put old names back.
        if (m_calls++ == m_failAt) {
            errno = EIO;
            return -1;
        }
        return FileIo::pwrite(fd, data, size, offset);
    }
    int fsync(int fd) override
    {
        // The flush shares the counter with the writes: after 20 name writes, numbered 0 to 19, it
        // is call 20.
        if (m_calls++ == m_failAt) {
            errno = EIO;
            return -1;
        }
        return FileIo::fsync(fd);
    }
    int calls() const { return m_calls; }

private:
    int m_failAt;
    int m_calls{0};
};

// Gives each test a fresh database with one question in a temporary folder. Both name arrays are
// read from that file, so memory and disk agree before anything is renamed.
class RenameTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    AppState state;
    test::TestDialogs dialogs;
    QString datafile;

    void SetUp() override
    {
        state.programFolder = dir.path();
        state.selectedDatabasePath = dir.filePath(QStringLiteral("Bible"));
        datafile = test::makeDatabase(state.selectedDatabasePath, {qa("1", "q1", "a1")});
        ASSERT_TRUE(readTopicNames(datafile, 1, state.topicNamesA));
        ASSERT_TRUE(readTopicNames(datafile, 21, state.topicNamesB));
    }

    // Reads a page of 20 names anew from disk; first is 1 or 21. The names come back padded to 31
    // characters, which is why the tests pad what they expect.
    QStringList fileNames(int first)
    {
        QStringList names;
        EXPECT_TRUE(readTopicNames(datafile, first, names));
        return names;
    }
};

} // namespace

TEST_F(RenameTest, NamesAreStoredAsTheirBytesInTheirOwnRecordsOnly)
{
    // A name of 31 characters is longer than the 27 that can be typed, yet an old one has to
    // survive a renaming unharmed.
    const QString untouched = QStringLiteral("A name of exactly 31 characters");
    ASSERT_EQ(untouched.size(), 31);
    QByteArray file = test::readBytes(datafile);
    // Row 2 of the first page is topic 3, stored in record 21 + 2 = 23.
    putField(file, 23, untouched.toLatin1());
    test::writeBytes(datafile, file);
    const QByteArray before = test::readBytes(datafile);

    // Characters of Windows-1252 take one byte, as the euro sign does with 0x80. Others become
    // decimal references: omega, U+03A9, is stored as &#937;. The accent U+0301 is not joined to
    // its letter but stored as &#769;. A typed "&#65;" gets its ampersand written as &#38;, so
    // that it does not read back as the letter A, while a plain ampersand stays as it is.
    const struct {
        int row;
        QString typed;
        QByteArray stored;
    } cases[] = {
        {0, QString(), QByteArray()},
        {1, QStringLiteral("abcdefghijklmnopqrstuvwxyz0"), "abcdefghijklmnopqrstuvwxyz0"},
        {2, untouched, untouched.toLatin1()},
        {3, QStringLiteral("   leading"), "   leading"},
        {4, QStringLiteral("\u20AC\u2019"), "\x80\x92"},
        {5, QStringLiteral("\u03A9mega"), "&#937;mega"},
        {6, QStringLiteral("Caf") + QStringLiteral("e\u0301"), "Cafe&#769;"},
        {8, QStringLiteral("&#65; typed"), "&#38;#65; typed"},
        {7, QStringLiteral("Salt & Light"), "Salt & Light"},
    };
    // The list starts from the names on disk, so rows that the table does not mention are written
    // back as they were and must not change a byte.
    QStringList names = fileNames(1);
    QByteArray expected = before;
    for (const auto& c : cases) {
        names[c.row] = c.typed;
        putField(expected, c.row + 21, c.stored);
    }
    ASSERT_EQ(writeTopicNames(datafile, 1, names), QString());
    EXPECT_EQ(test::readBytes(datafile), expected);

    // Topic 1 lives in record 21 and topic 21 in record 1; nothing else moves.
    for (int first : {1, 21}) {
        // The bytes are taken anew in each pass, because the pass for topic 1 has already changed
        // the file when topic 21 is tried.
        const QByteArray now = test::readBytes(datafile);
        QStringList half = fileNames(first);
        half[0] = QStringLiteral("First");
        ASSERT_EQ(writeTopicNames(datafile, first, half), QString());
        QByteArray want = now;
        putField(want, first == 1 ? 21 : 1, "First");
        EXPECT_EQ(test::readBytes(datafile), want) << first;
    }
}

// Writes cut short by the disk are continued, as every other writer does, so no name is torn.
TEST_F(RenameTest, ShortWritesAreContinuedAndOnlyTheTwoPagesOfTopicsAreNamed)
{
    test::FaultyIo io;
    io.shortWrites = 7;
    QStringList names = fileNames(21);
    // Row 6 of the second page is topic 21 + 6 = 27.
    names[6] = QStringLiteral("Renamed topic 27");
    ASSERT_EQ(writeTopicNames(datafile, 21, names, io), QString());
    EXPECT_EQ(fileNames(21)[6], QStringLiteral("Renamed topic 27").leftJustified(31));
    // Twenty names written whole would need 20 calls, so a higher count shows that some writes
    // were continued.
    EXPECT_GT(io.calls[int(test::FaultyIo::Call::Pwrite)], 20);

    const QByteArray before = test::readBytes(datafile);
    // Only 1 and 21 start a page. The neighbours of both and a far larger number must be refused
    // with a message before a byte is written.
    for (int first : {0, 2, 20, 22, 100000000}) {
        EXPECT_FALSE(writeTopicNames(datafile, first, names).isEmpty()) << first;
        EXPECT_EQ(test::readBytes(datafile), before) << first;
    }
}

// A failure on any of the 20 names' writes, or on their flush, puts back the names written
// before it: the file stays as it was, byte for byte.
TEST_F(RenameTest, AFailedRenamingPutsEveryOldNameBack)
{
    const QByteArray before = test::readBytes(datafile);
    QStringList names;
    for (int row = 0; row < 20; ++row)
        names << QStringLiteral("Renamed %1").arg(row);
    // Values 0 to 19 hit the write of one name each, and 20 hits the flush, when all the new names
    // have already been written.
    for (int k = 0; k <= 20; ++k) {
        FailingIo io(k);
        EXPECT_TRUE(writeTopicNames(datafile, 21, names, io).contains("Disk not ready")) << k;
        EXPECT_EQ(test::readBytes(datafile), before) << k;
    }

    // From the sixth name on the disk takes no write at all: the message says what may be
    // damaged.
    struct StoppedDisk : FileIo {
        int writes{0};
        ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override
        {
            // Calls 1 to 5 pass and each later one fails. The writes that should put the five
            // changed names back fail as well, unlike with FailingIo, so this path must end in the
            // stronger message.
            if (++writes > 5) {
                errno = EIO;
                return -1;
            }
            return FileIo::pwrite(fd, data, size, offset);
        }
    } stopped;
    EXPECT_EQ(writeTopicNames(datafile, 21, names, stopped),
              datafile + QStringLiteral(": Disk not ready\n\nThe names of topics 21 to 40 may be "
                                        "damaged: the write stopped partway, and what was there "
                                        "before could not be put back. If it reads wrong, restore "
                                        "the database from a backup with Restore Database on the "
                                        "database screen."));
}

TEST_F(RenameTest, EveryFailedWriteOrSyncLeavesTheWindowOpenAndTheArraysAsTheFile)
{
    for (int k = 0; k <= 20; ++k) {
        SCOPED_TRACE(k);
        // Messages of the last pass are dropped, so the count of one below belongs to this value
        // of k.
        dialogs.clear();
        RedefineFrm window(state, dialogs);
        FailingIo io(k);
        window.setFileIo(&io);
        window.show();
        for (int row = 0; row < 20; ++row)
            window.textBox(row)->setText(QStringLiteral("New %1 %2").arg(k).arg(row));
        // The click runs its handler before it returns, so the outcome can be checked at once.
        window.findChild<QPushButton*>(QStringLiteral("Done"))->click();

        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(datafile));
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("Disk not ready")));
        EXPECT_TRUE(window.isVisible());
        EXPECT_NE(window.result(), QDialog::Accepted);
        EXPECT_EQ(window.textBox(19)->text(), QStringLiteral("New %1 19").arg(k));
        // The array is compared with a new reading of the file, not with a saved copy: whatever
        // the failure left on disk, memory must say the same.
        EXPECT_EQ(state.topicNamesA, fileNames(1));
    }

    // Ok again, with the file layer working, completes the names.
    RedefineFrm window(state, dialogs);
    window.show();
    window.textBox(0)->setText(QStringLiteral("Done at last"));
    window.findChild<QPushButton*>(QStringLiteral("Done"))->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(fileNames(1)[0], QStringLiteral("Done at last").leftJustified(31));
    EXPECT_EQ(state.topicNamesA, fileNames(1));
}

TEST_F(RenameTest, AFileThatCannotTakeTheNamesIsReportedAndLeftAlone)
{
    // Each row damages the file in its own way before the window opens. In the second, 30 records
    // still contain records 1 to 20, where the names edited here live, but the file is refused
    // because it must hold 40 whole records.
    const struct {
        const char* what;
        std::function<void()> prepare;
        const char* reason;
    } cases[] = {
        {"missing", [&] { QFile::remove(datafile); }, "File not found"},
        {"30 records",
         [&] { test::writeBytes(datafile, test::readBytes(datafile).left(30 * QaRecord::kSize)); },
         "fewer than 40 whole records"},
        {"read-only", [&] { QFile::setPermissions(datafile, QFile::ReadOwner | QFile::ReadGroup); },
         "access error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (QByteArray(c.what) == "read-only" && ::geteuid() == 0)
            continue; // permissions do not stop root
        dialogs.clear();
        c.prepare();
        const QByteArray before = QFile::exists(datafile) ? test::readBytes(datafile) : "";
        // A missing file can't be read back for comparison, so the array as it was before serves
        // for that case.
        const QStringList arrays = state.topicNamesB;
        Redefin1Frm window(state, dialogs);
        window.show();
        window.textBox(0)->setText(QStringLiteral("Kept in the window"));
        window.findChild<QPushButton*>(QStringLiteral("Done"))->click();
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(datafile));
        EXPECT_TRUE(dialogs.texts()[0].contains(QLatin1String(c.reason)))
            << dialogs.texts()[0].toStdString();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.textBox(0)->text(), QStringLiteral("Kept in the window"));
        if (QFile::exists(datafile)) {
            EXPECT_EQ(test::readBytes(datafile), before);
            EXPECT_EQ(state.topicNamesB, fileNames(21));
        } else {
            EXPECT_EQ(state.topicNamesB, arrays);
        }
        // The right to write has to return before makeDatabase builds the file again; otherwise
        // the damage would carry over into the next row.
        QFile::setPermissions(datafile, QFile::ReadOwner | QFile::WriteOwner);
        test::makeDatabase(state.selectedDatabasePath, {qa("1", "q1", "a1")});
    }
}

TEST_F(RenameTest, OpeningShowsTheNamesTrimmedAndWholeAndCancelChangesNothing)
{
    // Two leading spaces and 29 further characters fill the field exactly. The box must show both
    // the spaces and the end of the name.
    state.topicNamesB[0] = QStringLiteral("  Thirty-one characters long ok");
    // Five letters and 26 spaces make 31; the box must show only the letters.
    state.topicNamesB[1] = QStringLiteral("Short") + QString(26, QLatin1Char(' '));
    const QStringList arrays = state.topicNamesB;
    const QByteArray before = test::readBytes(datafile);

    Redefin1Frm window(state, dialogs);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Rename these Topics"));
    // Reading the text as a Qt property works without knowing the class of the label.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("Label1"))->property("text").toString(),
              QStringLiteral("21-"));
    EXPECT_EQ(window.textBox(0)->text(), QStringLiteral("  Thirty-one characters long ok"));
    EXPECT_EQ(window.textBox(1)->text(), QStringLiteral("Short"));

    // The boxes are drawn light gray with black text, and blue text while one has the focus.
    window.show();
    window.activateWindow();
    // Keyboard focus takes effect only in an active window, so the focus colours can't be tested
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Draws the box into an image and looks at its middle row of pixels. A pixel near the right
    // edge, beyond a short text, gives the background; the set of colours in the row also catches
    // the strokes of the letters.
    auto painted = [](QLineEdit* box) {
        const QImage image = box->grab().toImage();
        QSet<QRgb> colours;
        for (int x = 0; x < image.width(); ++x)
            colours << image.pixel(x, image.height() / 2);
        return std::make_pair(QColor(image.pixel(image.width() - 4, image.height() / 2)), colours);
    };
    const auto [back, unfocused] = painted(window.textBox(1));
    EXPECT_EQ(back, QColor(192, 192, 192));
    EXPECT_FALSE(unfocused.contains(qRgb(255, 255, 255)));
    window.textBox(1)->setFocus();
    const auto [focusedBack, focused] = painted(window.textBox(1));
    EXPECT_EQ(focusedBack, QColor(192, 192, 192));
    // Smoothed letter edges blend with the gray, so a clearly blue pixel is looked for instead of
    // an exact colour.
    EXPECT_TRUE(std::any_of(focused.begin(), focused.end(), [](QRgb c) {
        return qBlue(c) > 200 && qRed(c) < 100 && qGreen(c) < 100;
    }));

    // Typing stops at 27 characters.
    window.textBox(2)->clear();
    // The keys go through the box's own input handling. A maxLength of 27 on every box would also
    // have cut the 31 characters shown in box 0, so the limit has to leave existing long names
    // whole.
    QTest::keyClicks(window.textBox(2), QString(40, QLatin1Char('x')));
    EXPECT_EQ(window.textBox(2)->text().size(), 27);

    window.findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_EQ(state.topicNamesB, arrays);
    EXPECT_EQ(test::readBytes(datafile), before);
    EXPECT_TRUE(dialogs.shown().isEmpty());

    RedefineFrm labels(state, dialogs);
    EXPECT_EQ(labels.findChild<QWidget*>(QStringLiteral("Label1"))->property("text").toString(),
              QStringLiteral(" 1-"));
    EXPECT_EQ(labels.findChild<QWidget*>(QStringLiteral("Label20"))->property("text").toString(),
              QStringLiteral("20-"));
}

TEST_F(RenameTest, EnterMovesThroughTheBoxesToOkAndNeitherEnterNorEscapeClosesTheWindow)
{
    RedefineFrm window(state, dialogs);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.textBox(0)->setFocus();
    // Each pass checks that the previous Return brought the focus here, then presses Return again.
    // After row 19 the focus is on Done, and that last Return must not have pressed it.
    for (int row = 0; row < 20; ++row) {
        ASSERT_EQ(QApplication::focusWidget(), window.textBox(row)) << row;
        // The palette follows the focus: blue while the box has it, black again as soon as Return
        // has moved it on.
        EXPECT_EQ(window.textBox(row)->palette().color(QPalette::Text), QColor(0, 0, 255));
        QTest::keyClick(window.textBox(row), Qt::Key_Return);
        EXPECT_TRUE(window.isVisible()) << row;
        EXPECT_EQ(window.textBox(row)->palette().color(QPalette::Text), QColor(Qt::black));
    }
    EXPECT_EQ(QApplication::focusWidget(), window.findChild<QPushButton*>(QStringLiteral("Done")));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // Escape is no Cancel: the window and what was typed stay.
    window.textBox(3)->setFocus();
    window.textBox(3)->setText(QStringLiteral("typed"));
    // A QDialog closes on Escape by default, whether the key reaches it directly or is passed up
    // by a box, so both ways are tried.
    for (QWidget* at : {static_cast<QWidget*>(window.textBox(3)), static_cast<QWidget*>(&window)})
        QTest::keyClick(at, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.textBox(3)->text(), QStringLiteral("typed"));
}

TEST_F(RenameTest, LeavingABoxKeepsTheTypedTextAndOkKeepsEveryCharacter)
{
    RedefineFrm window(state, dialogs);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.textBox(0)->setFocus();
    // The text mixes a letter with a separate accent, a ready-made accented letter, an omega
    // outside Windows-1252 and a euro sign inside it, so each way of storing a character is used.
    window.textBox(0)->setText(QStringLiteral("e\u0301t\u00E9 \u03A9 \u20AC"));
    // Moving the focus makes box 0 run whatever it does on being left; its text must come through
    // unaltered.
    window.textBox(1)->setFocus();
    EXPECT_EQ(window.textBox(0)->text(), QStringLiteral("e\u0301t\u00E9 \u03A9 \u20AC"));

    window.findChild<QPushButton*>(QStringLiteral("Done"))->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    // The text has 8 UTF-16 units, so 23 spaces follow it. The padding counts characters, not the
    // longer references in the file.
    EXPECT_EQ(state.topicNamesA[0],
              QStringLiteral("e\u0301t\u00E9 \u03A9 \u20AC").leftJustified(31));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(state.topicNamesA, fileNames(1));
}

TEST_F(RenameTest, RenamedTopicShowsOnTheMenuAndInTheQuizTitle)
{
    RecordingShell shell;
    state.quickTutorHelp = false;
    Form1 form(state, dialogs, shell);
    form.tutorOption()->setChecked(false);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    bool renamed = false;
    // The menu action opens a modal window that holds up the code below, so the timer is set first
    // and fires inside that window's event loop. An ASSERT in the lambda leaves only the lambda,
    // so the flag tells the test whether the renaming was reached.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<RedefineFrm*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        window->textBox(0)->setText(QStringLiteral("Salt & Light"));
        window->findChild<QPushButton*>(QStringLiteral("Done"))->click();
        renamed = true;
    });
    form.topicMenu(0)->actions().last()->trigger();
    ASSERT_TRUE(renamed);
    EXPECT_EQ(fileNames(1)[0], QStringLiteral("Salt & Light").leftJustified(31));

    // The menu is opened before the item is read, as a user would do, and is hidden again so that
    // it does not stay open over the quiz.
    form.menuBar()->setActiveAction(form.topicMenu(0)->menuAction());
    QCoreApplication::processEvents();
    form.topicMenu(0)->hide();
    // In a menu text a single ampersand marks the shortcut key, so the one in the name is doubled
    // to be shown. The name has 12 characters, and 19 spaces fill it to 31.
    EXPECT_EQ(form.topicItem(0, 0)->text(),
              QStringLiteral("&1-Salt && Light") + QString(19, QLatin1Char(' ')));

    dialogs.answer(MsgAnswer::No); // all questions of the topic
    form.topicItem(0, 0)->trigger();
    ASSERT_NE(form.quizWindow(), nullptr);
    // A window title knows no shortcut marks, so the ampersand stays single here, and the padding
    // is gone.
    EXPECT_EQ(form.quizWindow()->windowTitle(),
              QStringLiteral("1-This Q/A is located in: Topic 1-Salt & Light"));
}
