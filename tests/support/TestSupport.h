#pragma once

#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "review/CardKey.h"
#include "support/ScriptedDialogs.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tessaro::test {

// The time the program's clock stands at in every test run (2026-06-14 10:00 UTC): the test
// mains set it, so nothing a test runs reads the system clock.
inline constexpr std::int64_t kTestNowUtcMs = 1781431200000;
// Sets the program's clock to kTestNowUtcMs for the whole run.
void standTheProgramClock();

// A review line (R1) of a review log as the program writes it.
QByteArray reviewLine(std::uint64_t id, std::int64_t timeUtcMs, const CardKey& key, int grade,
                      qint64 record, qint64 records, int answerMs = 1200);

// A small tmpfs of the test's own, mounted at a folder and unmounted when this goes: a disk
// that fills up, or, made read-only, a folder that even root cannot write. Needs root.
class SmallTmpfs
{
public:
    SmallTmpfs() = default;
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs();
    // Makes folder and mounts a tmpfs of kib KiB there; false where that cannot be done.
    bool mount(const QString& folder, int kib);
    // Mounts it again read-only; false where that cannot be done.
    bool makeReadOnly();

private:
    QByteArray m_path;
};

// A Q/A for fixtures: topic text, texts, and the marks as bytes.
QaRecord qa(const QString& topic, const QString& question, const QString& answer = {},
            char weak = 'F', char print = 'F', char testMaker = 'F');

// Name of topic t in fixture databases.
QString topicName(int t);

// Writes folder/datafile.dat: 40 topic records named topicName(t), then the Q/As.
QString makeDatabase(const QString& folder, const std::vector<QaRecord>& qas);

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
std::vector<QaRecord> readQas(const QString& datafile);
// The names in a folder, sorted; by default every entry but "." and "..", hidden ones too.
QStringList entries(const QString& folder,
                    QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

// A sink that asks to stop at its stopAt-th step (counted from 1) and at every step after it.
struct CancelAt : ProgressSink {
    explicit CancelAt(int at) : stopAt{at} {}
    int stopAt;
    int steps{0};
    bool step(qint64, qint64) override { return ++steps < stopAt; }
    bool cancelled() const override { return steps >= stopAt; }
};

// While it lives, clicks the Cancel button of the first progress window that shows, once, as a
// user would (polled every 5 ms from the window thread's event loop); then calls afterClick.
class CancelWhenShown
{
public:
    explicit CancelWhenShown(std::function<void()> afterClick = {});
    bool clicked() const { return m_clicked; }

private:
    QTimer m_poll;
    bool m_clicked{false};
    std::function<void()> m_afterClick;
};

// Scripted dialogs whose unexpected boxes fail the running test.
class TestDialogs : public ScriptedDialogs
{
public:
    TestDialogs()
    {
        onUnexpected([](const QString& what) { ADD_FAILURE() << what.toStdString(); });
    }
    // Texts of the boxes shown, in order.
    QStringList texts() const;
};

// ZIP archives made at test time.
struct ZipEntry {
    QByteArray name; // stored as given, raw
    QByteArray data;
    bool deflate{true};
    bool symlink{false};
    bool folder{false};
};
void makeZip(const QString& path, const std::vector<ZipEntry>& entries);

// Workbooks as spreadsheet programs save them, made at test time from the XML of their sheets.
// An OpenDocument spreadsheet from the elements inside office:spreadsheet (table:table, ...).
void makeOds(const QString& path, const QByteArray& tables);
// An Office Open XML workbook from the rows of each sheet (what sheetData holds), listed in the
// workbook in the order given; sharedStrings holds the workbook's si elements.
void makeXlsx(const QString& path, const QList<QByteArray>& sheets,
              const QByteArray& sharedStrings = {});

} // namespace tessaro::test
