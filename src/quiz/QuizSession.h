#pragma once

// The record logic of the quiz window, without widgets.
//
// Form2 owns one QuizSession for its lifetime and calls it for every command; the session
// reads and writes datafile.dat one record at a time, asks and tells the user through
// Dialogs, and calls back into the QuizView whenever another Q/A is to be shown. The Q/A
// on screen is always the one currentRecord() and record() give: a scan that finds nothing
// leaves both as they were. What differs between the kinds of selection (the Q/As taken, the
// stepping, the notices) comes from the selection's row in SelectionRules, never from the kind.
//
// Every delete and every YES or NO is pushed on the session's undo stack; undo() takes the
// newest back (a delete is put back at its number with the record's bytes as they were, an
// answer gives back the weak mark byte and the score) and returns what it took back, with the
// id a caller attached to an answer (setLastAnswerId), so that a log of answers can record
// the taking back in one call. The session's own inserts and removes keep the stack's record
// numbers in step; a change from outside that leaves an entry impossible is told, and the entry
// goes. Each delete is also appended to deleted.txt in the database folder.
//
// With a review schedule set (setSchedule), every YES and NO is recorded in it as a review,
// with the time from the showing of the Q/A to the answer; the Yes that ends editing is no
// answer and is not recorded. An undone answer is taken back in the schedule too, an edit of a
// Q/A's texts keeps its history under the new texts, and the session's own inserts and
// deletes keep the schedule's Q/As in step with the file. The "Due" selection steps through
// the schedule's Due list.

#include "base/Clock.h"
#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "quiz/RecallAids.h"
#include "quiz/SelectionRules.h"
#include "review/CardKey.h"
#include "state/QuizSelection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

class Dialogs;
class ReviewSchedule;

class QuizView
{
public:
    virtual ~QuizView() = default;
    virtual void showCurrent() = 0;        // the showing steps for the current Q/A
    virtual void clearNumberCaption() = 0; // before a notice that ends a scan
    virtual void clearTexts() = 0;         // both text boxes
};

// A number joined into text with the sign position blank: " 5", "-5".
QString signedText(qint64 n);

// Percent of correct answers, ties rounded to even; 0 without answers.
qint64 scorePercent(qint64 correct, qint64 incorrect);
QString scoreText(qint64 correct, qint64 incorrect);

// The line deleted.txt keeps for a deleted Q/A: the local date and time, topic, question and
// answer, tab-separated, the texts escaped as the text export escapes them; no line break.
QString deletedLine(const QaRecord& record, const Clock& clock);

// What the quiz window can take back: a delete or an answer (YES or NO).
struct QuizUndo {
    enum class Kind { Delete, Answer };
    Kind kind{Kind::Answer};
    qint64 record{0}; // where the deleted Q/A goes back, or the answered Q/A's record
    // The record's bytes as the file held them before the delete or the answer: what an undo
    // writes back.
    QByteArray bytes;
    QByteArray answered;     // Answer: the record as the answer left it in the file
    char weakBefore{' '};    // Answer: the weak mark byte before the answer
    bool written{false};     // Answer: the mark went into the file (not a blank past the end)
    qint64 correctBefore{0}; // Answer: the score before it
    qint64 incorrectBefore{0};
    std::uint64_t callerId{0}; // Answer: what the caller attached (0: nothing)
};

class QuizSession
{
public:
    using Kind = QuizSelection::Kind;
    enum class Opening { Show, EmptyTopic, Close };
    enum class EditModeValue { None, Set, ResumeQuizzing };

    static inline const QString kQuestionPlaceholder = QStringLiteral(
        "BACKSPACE or DELETE this text and type in your own question.\r\n\r\nFor more help, see "
        "the \"Program Tutor\" (if it hasn't yet been deleted) on the \"Name Your Topics\" "
        "menu.\r\n\r\n<Click on \"See Answer\" to continue.>");
    static inline const QString kAnswerPlaceholder = QStringLiteral(
        "BACKSPACE or DELETE this text and type in your own answer.\r\n\r\n<Click on \"Yes\" to "
        "continue.>");

    QuizSession(QString datafilePath, QuizSelection selection, Dialogs& dialogs, QuizView& view);

    // Opens the file and finds the first Q/A of the selection.
    Opening open();
    void close();

    const QuizSelection& selection() const { return m_selection; }
    Kind kind() const { return m_selection.kind; }
    int topic() const { return m_selection.topic; }

    const QaRecord& record() const { return m_recordBuffer; }
    qint64 currentRecord() const { return m_currentRecord; }
    double recordCount() const { return m_questionFile.recordCount(); }
    qint64 lastRecord() const { return m_questionFile.wholeRecords(); }
    qint64 correctCount() const { return m_correctCount; }
    qint64 incorrectCount() const { return m_incorrectCount; }
    bool weakOnlyInTopic() const { return m_weakOnlyInTopic; }
    qint64 resumeRecord() const { return m_resumeRecord; }
    EditModeValue editMode() const { return m_editMode; }
    qint64 lastFoundRecord() const { return m_lastFoundRecord; }
    QuestionFile& file() { return m_questionFile; }

    QString windowTitle();
    QString numberCaption() const;

    // Quiz commands. answer() returns false when the selection is used up (the window closes).
    bool answer(bool knewIt);
    // Attaches an id to the newest answer on the undo stack (a log's line for it).
    void setLastAnswerId(std::uint64_t id);

    // Taking back. Nothing: the stack is empty. Undone: the entry was taken back and its Q/A
    // is current and shown (a deleted one in its question, an answered one in its answer
    // phase, which the window sets). Impossible: the file no longer allows it; the user was
    // told and the entry is gone. Failed: the file could not be changed; the user was told and
    // the entry stays.
    enum class UndoOutcome { Nothing, Undone, Impossible, Failed };
    struct UndoResult {
        UndoOutcome outcome{UndoOutcome::Nothing};
        QuizUndo entry; // the entry taken back or dropped
    };
    UndoResult undo();
    const std::vector<QuizUndo>& undoStack() const { return m_undoStack; }
    void first();
    void previous();
    void next();
    bool last(); // false: nothing to show at all (Random without Q/A), the window closes
    void gotoQa();

    // Editing. Texts are as the boxes hold them (line breaks as CR LF).
    void saveQuestion(const QString& text);
    void saveAnswer(const QString& text);
    void setMark(Mark mark, bool on) { m_recordBuffer.setMark(mark, on); }
    bool writeCurrent();
    bool insertQa();
    void addQaToEnd();
    bool saveAndAddAnother(bool insertFlavour, const QString& questionBoxText);
    void tidyUp(const QString& questionBoxText);
    bool resumeQuizzing(const QString& questionBoxText);
    // What the window shows after a delete: a Q/A, an empty topic's placeholders, or nothing
    // (the selection has no Q/A left and the quiz ends).
    enum class AfterDelete { Shown, EmptyTopic, Ended };
    AfterDelete deleteQa();
    void search(const QString& text);

    // In tests the random source can be fixed; it returns r in [0, 1).
    void setRandomSource(std::function<double()> source) { m_randomSource = std::move(source); }
    // Every scan, search, insert and delete runs through a sink made by this (a progress
    // window with Cancel in the quiz window, which runs the work on a worker thread); without
    // one the work runs here, unwatched.
    // Scans and search may be cancelled; inserts and deletes are not (cancellable false).
    using LongWorkFactory = std::function<std::unique_ptr<ProgressSink>(bool cancellable)>;
    void setLongWork(LongWorkFactory factory) { m_longWorkFactory = std::move(factory); }
    // Where deleted.txt takes its dates and the answers their times from; the clock must
    // outlive the session.
    void setClock(const Clock& clock) { m_clock = &clock; }
    // The open review schedule of the database that answers are recorded in and the Due
    // selection steps through; it must outlive the session. Without one nothing is recorded
    // and the Due selection finds no Q/A.
    void setSchedule(ReviewSchedule* schedule) { m_schedule = schedule; }
    ReviewSchedule* schedule() const { return m_schedule; }
    // The recall aids used on the Q/A shown; they set the grade its answer is recorded with.
    void noteRecallAids(const RecallAidsUsed& aids) { m_recallAids = aids; }

private:
    // Which of the selection's Q/As a step takes; only a topic tells them apart.
    enum class Filter {
        WholeSelection,  // every Q/A of the selection
        OnlyWeakOfTopic, // only the topic's weak ones
        AsReviewed,      // the answers' round: only the topic's weak ones if the user chose so
    };
    // Where a step goes: to the selection's first or last Q/A, or from a record up or down.
    enum class Where { First, Next, Previous, Last };
    enum class Read { Done, PastEnd, Failed };
    // Moved: another Q/A is current; None: the selection has no (further) Q/A; Stayed: a
    // read failed (the user was told) or the user cancelled, and the Q/A on screen stays.
    enum class Move { Moved, None, Stayed };

    const SelectionRules& rules() const;
    RecordFilter filterFor(Filter filter) const;
    // The selection's Q/A at `where` (Next looks from record `from` up, Previous from `from`
    // down), by the selection's stepping; on Moved, n and found hold it.
    Move step(Where where, qint64 from, Filter filter, qint64& n, QaRecord& found);
    Move stepInOrder(Where where, qint64 from, qint64& n, QaRecord& found);
    Move pickAtRandom(qint64& n, QaRecord& found);
    Move stepDue(Where where, qint64& n, QaRecord& found);
    // The notice when the Due list has none (left): today's count and the next due day.
    void tellDueDone() const;
    // Records the answer to the current Q/A in the schedule; the id to take it back, or 0.
    std::uint64_t recordAnswer(bool knewIt, bool weakBefore);
    // Shows, once, that the schedule could not write its log.
    void tellNotRecording() const;
    // The selection takes every Q/A, so finding none means the file holds none.
    bool coversWholeDatabase() const;
    // A blank Q/A of the selection one past the last record, to be typed in.
    void standOnBlank();
    Move scan(qint64 from, ScanDirection direction, Filter filter, qint64& n, QaRecord& found);
    Read readRecord(qint64 n, QaRecord& r);
    void reportReadFailure();
    std::unique_ptr<ProgressSink> startLongWork(bool cancellable = true);
    void moveTo(qint64 n, const QaRecord& r);
    Move advance(Filter filter);
    Move previousFrom(qint64 start, bool noticeWhenNone);
    void buildNewFrom(const QaRecord& source);
    bool saveField(QString QaRecord::*field, const QString& text);
    void reportWriteFailure();
    // Inserts (true) or deletes at record r, with the long-work progress.
    enum class Shift { Insert, Remove }; // a blank record at r, or record r taken out
    // An undoable change (a delete) leaves the undo stack as it is; any other keeps its numbers
    // in step.
    bool moveRecords(Shift shift, qint64 r, bool undoable);
    // Keeps the undo stack's record numbers where their Q/As are after a shift at r.
    void shiftUndoStack(Shift shift, qint64 r);
    UndoOutcome undoDelete(const QuizUndo& entry);
    UndoOutcome undoAnswer(const QuizUndo& entry);
    void keepDeleted(const QaRecord& record);
    // Tells the user about a failed insert or delete; true when the change happened anyway.
    bool rewriteDone(bool ok, const QString& failure);
    void notice(const QString& text) const;
    void tell(const SelectionNotice& notice) const;

    // Every member is m_ and a camelCase name.
    QString m_datafilePath;
    QuizSelection m_selection;
    Dialogs& m_dialogs;
    QuizView& m_view;
    QuestionFile m_questionFile;
    std::function<double()> m_randomSource;
    LongWorkFactory m_longWorkFactory;
    const Clock* m_clock{&programClock()};
    std::vector<QuizUndo> m_undoStack;
    bool m_toldDeletedLog{false}; // a failed append to deleted.txt is told once
    ReviewSchedule* m_schedule{nullptr};
    RecallAidsUsed m_recallAids;
    std::int64_t m_shownAtMs{0}; // when the current Q/A was shown (the clock's time)
    CardKey m_fileKey;           // the current Q/A's key as the file holds its texts

    // The window's state, each named after the state the design names (RecordBuffer,
    // CurrentRecord, CorrectCount, ...).
    QaRecord m_recordBuffer;
    qint64 m_currentRecord{0};
    qint64 m_correctCount{0};
    qint64 m_incorrectCount{0};
    bool m_weakOnlyInTopic{false};
    qint64 m_resumeRecord{0};
    EditModeValue m_editMode{EditModeValue::None};
    QString m_lastSearchText;
    qint64 m_lastFoundRecord{0};
};

} // namespace tessaro
