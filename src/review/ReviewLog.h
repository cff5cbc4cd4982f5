#pragma once

// The review log, datafile.srs beside the question file: every answer given in a quiz, and
// what takes one back, one line an event, only ever appended. The question file is not
// changed by it in any way.
//
// Format. UTF-8 text, one line an event, ended by "\n" (a "\r" before it is allowed). Fields
// are separated by one space; the first is a tag that names the kind of line and its version,
// the second the line's id (16 lower-case hex digits, 64 random bits), and the last is a lone
// ".", so that a line cut short by a crash is never taken for a whole one. Every version keeps
// this frame, so that two logs merge by their ids even where one holds lines of a newer
// version. Times are milliseconds since 1970-01-01 00:00 UTC; a key is a card's two hashes as
// "<question>-<answer>" (see CardKey.h); record numbers count from 1 with the 40 topic
// records, and a record count is the question file's whole records, topic records included.
//
//   R1 id time key grade record count answer-ms hint weak .    a review: grade 1-4 (1 Again,
//        2 Hard, 3 Good, 4 Easy), the record number the card had and the file's record count
//        then, the time the answer took, 1 when a hint was used, 1 when the card was marked
//        weak before the answer (else 0 for both)
//   U1 id time review-id .                                    takes back the review of that id
//   A1 id time old-key new-key record count .                 the card of old-key now has
//        new-key (the program edited its text at that record)
//   S1 id time retention new-per-day day-start-hour weights .  the review settings: desired
//        retention, new cards a day, the hour the day starts, the fitted weights separated by
//        commas or "-" for the defaults; the one with the latest time counts
//
// Lines stand in the order they were written; after a merge older lines may follow newer
// ones, so whatever depends on the order sorts by time (then id). Lines of an unknown tag,
// and lines that do not read as their tag says, are kept and passed over. A last line without
// its "\n" is a cut-off append: readers ignore it and the next append starts on a new line.
// The program never rewrites the log.

#include "base/Clock.h"
#include "base/FileError.h"
#include "base/FileIo.h"
#include "review/CardKey.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tessaro {

class ProgressSink;

// datafile.srs in the database folder.
QString reviewLogPath(const QString& databaseFolder);

struct ReviewEntry {
    std::uint64_t id{0};
    std::int64_t timeUtcMs{0};
    CardKey key;
    int grade{3};
    qint64 record{0};
    qint64 recordCount{0};
    std::int64_t answerMs{0};
    bool hintUsed{false};
    bool weakBefore{false};
};

struct UndoEntry {
    std::uint64_t id{0};
    std::int64_t timeUtcMs{0};
    std::uint64_t reviewId{0};
};

struct AliasEntry {
    std::uint64_t id{0};
    std::int64_t timeUtcMs{0};
    CardKey from;
    CardKey to;
    qint64 record{0};
    qint64 recordCount{0};
};

struct ReviewSettings {
    double desiredRetention{0.9};
    int newPerDay{10};
    int dayStartHour{4};
    std::vector<double> weights; // empty: the scheduler's defaults

    friend bool operator==(const ReviewSettings&, const ReviewSettings&) = default;
};

struct SettingsEntry {
    std::uint64_t id{0};
    std::int64_t timeUtcMs{0};
    ReviewSettings settings;
};

// Receives the log's events as they are read, one at a time.
class ReviewLogVisitor
{
public:
    virtual ~ReviewLogVisitor() = default;
    virtual void review(const ReviewEntry&) {}
    virtual void undo(const UndoEntry&) {}
    virtual void alias(const AliasEntry&) {}
    virtual void settings(const SettingsEntry&) {}
};

struct LogReadResult {
    FileError error;         // a read error; events before it were delivered
    bool missing{false};     // no log yet: no events, no error
    bool cancelled{false};   // progress asked to stop; events before it were delivered
    qint64 events{0};        // lines delivered
    qint64 notUnderstood{0}; // whole lines passed over
    bool tornTail{false};    // the last line was cut off and ignored
};

// Streams the log at path through visitor in the file's order; memory stays the same whatever
// the log's length.
LogReadResult readReviewLog(const QString& path, ReviewLogVisitor& visitor,
                            FileIo& io = FileIo::system());

// The kinds of line a read may deliver. A read that leaves some out passes over their lines
// without parsing or counting them, so a pass that wants only the rare kinds is about as fast
// as reading the file; OtherLines are those of an unknown tag.
enum LogLineKinds : unsigned {
    ReviewLines = 1,
    UndoLines = 2,
    AliasLines = 4,
    SettingsLines = 8,
    OtherLines = 16,
    AllLines = 31,
};

struct LogReadOptions {
    unsigned kinds{AllLines};
    // Told the bytes read of the file's size after every block; can stop the read.
    ProgressSink* progress{nullptr};
    // Only the lines that begin in bytes [from, to) of the file (to < 0: up to its end), each
    // read whole: pieces cut anywhere give together what one read of the whole file gives.
    qint64 from{0};
    qint64 to{-1};
};

LogReadResult readReviewLog(const QString& path, ReviewLogVisitor& visitor, FileIo& io,
                            const LogReadOptions& options);

// The message for lines passed over ("" for none), to be shown once.
QString notUnderstoodMessage(const QString& path, qint64 count);

// Appends events to one database's log. Each append opens the log (creating it at the first
// one), writes the line whole with O_APPEND, and flushes it (fdatasync) before it returns: a
// review counts as recorded only then. A failed append leaves the log as it was.
class ReviewLog
{
public:
    explicit ReviewLog(const QString& databaseFolder, const Clock& clock = programClock(),
                       FileIo& io = FileIo::system());

    // What an append did: recorded, with the id and time it gave the line, or not (id 0).
    struct Appended {
        bool recorded{false};
        std::uint64_t id{0};
        std::int64_t timeUtcMs{0};
    };

    // The entry's id and time are the log's to give; the rest is written as it is.
    Appended append(const ReviewEntry& entry);
    Appended append(const UndoEntry& entry);
    Appended append(const AliasEntry& entry);
    Appended append(const SettingsEntry& entry);

    const QString& path() const { return m_path; }
    // The last append's failure (none when it succeeded).
    const FileError& error() const { return m_error; }
    // After the first failed append, once: "Reviews are not being recorded: <reason>."; empty
    // otherwise. Answers still count; the caller shows the text once a run.
    QString takeNotRecordingMessage();

private:
    Appended write(QByteArray& line, std::uint64_t id, std::int64_t time);
    std::uint64_t newId();

    QString m_path;
    const Clock& m_clock;
    FileIo& m_io;
    FileError m_error;
    bool m_failedOnce{false};
    bool m_messageTaken{false};
    std::uint64_t m_idState{0};
};

struct MergeResult {
    FileError error;      // nothing was added when set
    qint64 added{0};      // lines of the other log appended
    qint64 present{0};    // lines of the other log whose id the log already had
    qint64 passedOver{0}; // lines of the other log without the frame (cut off, damaged)
};

// Appends to the log at logPath (creating it when missing) every whole line of otherPath whose
// id it lacks, in otherPath's order, flushed once at the end; on any failure the log is left as
// it was.
MergeResult mergeReviewLog(const QString& logPath, const QString& otherPath,
                           FileIo& io = FileIo::system());

} // namespace tessaro
