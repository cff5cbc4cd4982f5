/*
 * Runs one quiz over a question file: it finds Q/As, scores answers, edits, inserts, deletes,
 * searches and undoes. A move goes through step, which picks a method by the selection's rules and
 * returns the Q/A in n and found; moveTo then makes it current and the view redraws. Until moveTo
 * runs the current Q/A is untouched, so a failed or cancelled move leaves it standing. Changes to
 * the file must also reach the undo stack and the optional schedule, since both know Q/As by
 * record number. open() must succeed before the other operations are used.
 */
#include "quiz/QuizSession.h"

#include "base/FileError.h"
#include "base/FileIo.h"
#include "db/TextExchange.h"
#include "db/TextSearch.h"
#include "platform/Dialogs.h"
#include "review/ReviewSchedule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <random>

namespace tessaro {
namespace {

const QString kTrx = QStringLiteral("TRX");

// Gives a value from 0 up to but not including 1; pickAtRandom needs that upper limit to stay
// within the last record.
double clockSeededRandom()
{
    // Reseeded from the clock at every pick.
    std::mt19937_64 gen(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

} // namespace

// A number that is not negative gets a space where the minus sign would stand: 7 becomes " 7" and
// -7 becomes "-7". undoDelete's text "holds only" relies on that space.
QString signedText(qint64 n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

qint64 scorePercent(qint64 correct, qint64 incorrect)
{
    // With no answers yet the division below would be 0 by 0, which has no whole-number value to
    // return.
    if (correct + incorrect == 0)
        return 0;
    // For example, 5 right and 3 wrong give 62.5, which rounds to 62, while 3 right and 5 wrong
    // give 37.5, which rounds to 38.
    const double percent = double(correct) / double(correct + incorrect) * 100.0;
    return static_cast<qint64>(std::nearbyint(percent)); // the default mode rounds ties to even
}

QString scoreText(qint64 correct, qint64 incorrect)
{
    return QStringLiteral("You scored: ") + signedText(scorePercent(correct, incorrect)) +
           QStringLiteral("\n\n") + signedText(correct) +
           QStringLiteral(" question(s) answered correctly.\n") + signedText(incorrect) +
           QStringLiteral(" question(s) answered incorrectly.");
}

QString deletedLine(const QaRecord& record, const Clock& clock)
{
    const std::int64_t now = clock.nowUtcMs();
    // The offset is added to the time itself and the sum is then printed as UTC, which yields
    // local clock time. With an offset of 7200 seconds, 12:00:00 UTC is written as 14:00:00.
    const std::int64_t local = now + std::int64_t(clock.localOffsetSeconds(now)) * 1000;
    const QString date = QDateTime::fromMSecsSinceEpoch(local, QTimeZone::utc())
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringList{date, escapeQaText(record.topicText()), escapeQaText(record.questionText()),
                       escapeQaText(record.answerText())}
        .join(QLatin1Char('\t'));
}

// Stores its arguments and touches no file; the question file is first opened in open().
QuizSession::QuizSession(QString datafilePath, QuizSelection selection, Dialogs& dialogs,
                         QuizView& view)
    : m_datafilePath{std::move(datafilePath)},
      m_selection{selection}, m_dialogs{dialogs}, m_view{view}, m_randomSource{clockSeededRandom}
{
}

void QuizSession::notice(const QString& text) const
{
    m_dialogs.notice(kTrx, text);
}

// An empty notice stands for a selection with nothing to say at this point, so callers can pass
// any notice from the rules without testing it.
void QuizSession::tell(const SelectionNotice& notice) const
{
    if (notice)
        m_dialogs.notice(noticeTitle(notice), noticeText(notice, m_selection));
}

const SelectionRules& QuizSession::rules() const
{
    return selectionRules(m_selection.kind);
}

RecordFilter QuizSession::filterFor(Filter filter) const
{
    // AsReviewed follows the choice made in open(), and answer() uses it. The moving buttons pass
    // WholeSelection, so they reach the other Q/As of a topic even while its weak ones are being
    // reviewed.
    const bool weakOnly =
        filter == Filter::OnlyWeakOfTopic || (filter == Filter::AsReviewed && m_weakOnlyInTopic);
    return rules().records(m_selection, weakOnly);
}

// The result is null when no factory is set, and callers pass that on to runWith. Work that shifts
// records asks for a sink that cannot be cancelled.
std::unique_ptr<ProgressSink> QuizSession::startLongWork(bool cancellable)
{
    return m_longWorkFactory ? m_longWorkFactory(cancellable) : nullptr;
}

void QuizSession::reportReadFailure()
{
    m_dialogs.warning(kTrx, QStringLiteral("The question file could not be read.\n\n") +
                                m_questionFile.error().message());
}

// Translates a scan's result for step: a match is Moved, a scan that ran out is None, and a
// failure or a cancel is Stayed. None lets callers say that nothing matches, so a failed read must
// not be turned into it.
QuizSession::Move QuizSession::scan(qint64 from, ScanDirection direction, Filter filter, qint64& n,
                                    QaRecord& found)
{
    const RecordFilter test = filterFor(filter);
    const auto work = startLongWork();
    const ScanResult result = runWith(work.get(), [&](ProgressSink* sink) {
        return scanRecords(
            m_questionFile, from, direction,
            [&test](const char* bytes) { return test.matches(bytes); }, sink, n, found);
    });
    if (result.found())
        return Move::Moved;
    if (result.notFound())
        return Move::None;
    // The failure is told here, so a caller that gets Stayed shows no message of its own.
    if (result.failed())
        reportReadFailure();
    return Move::Stayed;
}

// Keeps apart the two reasons for getting no record: a read error, which is reported here, and a
// number past the end, which each caller judges for itself.
QuizSession::Read QuizSession::readRecord(qint64 n, QaRecord& r)
{
    if (m_questionFile.read(n, r))
        return Read::Done;
    if (m_questionFile.readFailed()) {
        reportReadFailure();
        return Read::Failed;
    }
    return Read::PastEnd;
}

void QuizSession::moveTo(qint64 n, const QaRecord& r)
{
    m_currentRecord = n;
    m_recordBuffer = r;
    // Remembers the Q/A as the file holds it. writeCurrent later passes this as the old key when
    // the texts have been edited.
    m_fileKey = cardKeyOf(r);
    // Another Q/A is shown: its answer is timed from now, without the aids of the last one.
    m_shownAtMs = m_clock->nowUtcMs();
    m_recallAids = {};
}

// Picks evenly from record 41 to the last one. With lastRecord() at 140, a random value of 0 gives
// 41, 0.5 gives floor(100 * 0.5 + 41) = 91, and one just under 1 gives 140. With no Q/A in the
// file the result is 41, which lies past the end and yields a blank Q/A. Picks are independent, so
// the same Q/A may come twice.
QuizSession::Move QuizSession::pickAtRandom(qint64& n, QaRecord& found)
{
    const double r = m_randomSource();
    // Whole records only: an incomplete last record is never picked.
    const qint64 pick =
        static_cast<qint64>(std::floor(double(lastRecord() - kTopicRecords) * r + 41.0));
    QaRecord read;
    if (readRecord(pick, read) == Read::Failed)
        return Move::Stayed; // the Q/A on screen stays
    n = pick;
    found = read; // blank past the end
    return Move::Moved;
}

// Takes the record at the wanted number with no test of its contents. The outputs n and found are
// set just before Moved is returned, so they hold nothing new after any other result.
QuizSession::Move QuizSession::stepInOrder(Where where, qint64 from, qint64& n, QaRecord& found)
{
    qint64 wanted = kFirstQaRecord;
    switch (where) {
    case Where::First:
        break;
    case Where::Next:
        wanted = from;
        break;
    case Where::Previous:
    case Where::Last: {
        // The start is inclusive: previousFrom has already subtracted one. Below the first Q/A
        // there is nothing to go back to.
        const qint64 start = where == Where::Last ? lastRecord() : from;
        if (start < kFirstQaRecord)
            return Move::None;
        // A start past the end comes back to the last record: with lastRecord() at 45, a start of
        // 50 becomes 45. In a file without Q/As the inner maximum keeps the result at the first
        // Q/A's number, where the read below finds a blank one.
        wanted = std::min(start, std::max(lastRecord(), kFirstQaRecord));
        break;
    }
    }
    QaRecord read;
    switch (readRecord(wanted, read)) {
    case Read::Failed:
        return Move::Stayed;
    case Read::PastEnd:
        // Only going on runs out; the first Q/A and going back stand on a blank one.
        if (where == Where::Next)
            return Move::None;
        break;
    case Read::Done:
        break;
    }
    n = wanted;
    found = read;
    return Move::Moved;
}

QuizSession::Move QuizSession::stepDue(Where where, qint64& n, QaRecord& found)
{
    // Each Q/A of the list comes once, in the list's order; there is no going back.
    if (!m_schedule || where == Where::Previous || where == Where::Last)
        return Move::None;
    // Only First begins the list again; Next takes the following entry of the list already begun.
    if (where == Where::First)
        m_schedule->startDue();
    // A due number of 0 marks the end of the list. The continue inside the switch belongs to this
    // loop, so a record past the end is skipped by fetching the next due one.
    for (qint64 due = m_schedule->nextDue(); due != 0; due = m_schedule->nextDue()) {
        QaRecord read;
        switch (readRecord(due, read)) {
        case Read::Failed:
            return Move::Stayed;
        case Read::PastEnd:
            continue; // the file is shorter than the schedule knew
        case Read::Done:
            n = due;
            found = read;
            return Move::Moved;
        }
    }
    return Move::None;
}

void QuizSession::tellDueDone() const
{
    qint64 reviewedToday = 0;
    std::optional<std::int64_t> next;
    if (m_schedule) {
        const std::int64_t today = m_schedule->today();
        // The end is exclusive: with the first Q/A at 41 and 10 Q/As, the loop visits 41 to 50. It
        // counts Q/As rather than answers, so one answered twice today counts once.
        const qint64 end = kFirstQaRecord + m_schedule->qaCount();
        for (qint64 r = kFirstQaRecord; r < end; ++r) {
            const auto schedule = m_schedule->scheduleOf(r);
            if (schedule && schedule->lastDay == today)
                ++reviewedToday;
        }
        next = m_schedule->nextDueDay();
    }
    QString text = QStringLiteral("There are no more questions due today.\n\nQuestions reviewed "
                                  "today: %1.\n")
                       .arg(reviewedToday);
    if (next)
        text += QStringLiteral("The next question is due on %1.")
                    .arg(dateOfDay(*next).toString(Qt::ISODate));
    else
        text += QStringLiteral("No question is due on a later day yet.");
    m_dialogs.notice(QStringLiteral("TRX Due Q/As"), text);
}

void QuizSession::tellNotRecording() const
{
    if (!m_schedule)
        return;
    const QString message = m_schedule->takeNotRecordingMessage();
    if (!message.isEmpty())
        m_dialogs.warning(kTrx, message);
}

// Adds the answer to the schedule and returns its review id, or 0 when nothing was recorded;
// undo() takes 0 to mean that the schedule has nothing to forget. It must run before the next
// moveTo, which resets the start time and the recall aids used here.
std::uint64_t QuizSession::recordAnswer(bool knewIt, bool weakBefore)
{
    // A blank Q/A past the end is no Q/A of the file: it has no history.
    if (!m_schedule || m_currentRecord < kFirstQaRecord || m_currentRecord > lastRecord())
        return 0;
    Answer answer;
    answer.record = m_currentRecord;
    answer.key = cardKeyOf(m_recordBuffer);
    answer.grade = gradeAfterAnswer(knewIt, m_recallAids);
    answer.answerMs = m_clock->nowUtcMs() - m_shownAtMs;
    answer.hintUsed = m_recallAids.helped();
    answer.weakBefore = weakBefore;
    const RecordedAnswer recorded = m_schedule->recordAnswer(answer);
    tellNotRecording();
    return recorded.reviewId;
}

// The single place where the selection's rules choose how to move. Only the Filtered branch looks
// at filter; the Due, RecordOrder and Random branches ignore it.
QuizSession::Move QuizSession::step(Where where, qint64 from, Filter filter, qint64& n,
                                    QaRecord& found)
{
    switch (rules().stepping) {
    case Stepping::Due:
        return stepDue(where, n, found);
    case Stepping::RecordOrder:
        return stepInOrder(where, from, n, found);
    case Stepping::Random:
        // On a file without Q/As, Last reports None so that last() can give its notice. Otherwise
        // every direction, Previous included, is a fresh random pick.
        if (where == Where::Last && lastRecord() < kFirstQaRecord)
            return Move::None;
        return pickAtRandom(n, found);
    case Stepping::Filtered:
        switch (where) {
        case Where::First:
            return scan(kFirstQaRecord, ScanDirection::Up, filter, n, found);
        case Where::Next:
            return scan(from, ScanDirection::Up, filter, n, found);
        case Where::Previous:
            return scan(from, ScanDirection::Down, filter, n, found);
        case Where::Last:
            return scan(lastRecord(), ScanDirection::Down, filter, n, found);
        }
        break;
    }
    // Reached only with a value outside the enumerations; Stayed makes callers change nothing.
    return Move::Stayed;
}

// Tells last() whether finding nothing means that the file has no Q/A at all. Under Filtered or
// Due stepping it means merely that none matches or is due.
bool QuizSession::coversWholeDatabase() const
{
    switch (rules().stepping) {
    case Stepping::RecordOrder:
    case Stepping::Random:
        return true;
    case Stepping::Filtered:
    case Stepping::Due:
        break;
    }
    return false;
}

// Makes a blank Q/A current one place past the last record, in memory alone. It carries the
// selection's text as its topic, and writeCurrent appends it to the file once it holds a question
// or an answer.
void QuizSession::standOnBlank()
{
    m_recordBuffer = QaRecord{};
    m_recordBuffer.Topic = m_selection.text();
    m_currentRecord = lastRecord() + 1;
    m_fileKey = cardKeyOf(m_recordBuffer);
    m_shownAtMs = m_clock->nowUtcMs();
    m_recallAids = {};
}

// Opens the file and finds the first Q/A. Close means that there is nothing to quiz and the file
// is not left open by a later step; EmptyTopic means that a blank Q/A is current; Show means that
// a Q/A was found.
QuizSession::Opening QuizSession::open()
{
    if (!m_questionFile.open(m_datafilePath, QuestionFile::Access::ReadWrite)) {
        m_dialogs.warning(kTrx, QStringLiteral("The question file could not be opened.\n\n") +
                                    m_questionFile.error().message());
        return Opening::Close;
    }
    // Without its 40 topic records a file is no database: a quiz on it would show nonsense.
    if (m_questionFile.wholeRecords() < kTopicRecords) {
        m_dialogs.warning(kTrx, QStringLiteral("This question file holds fewer than the 40 topic "
                                               "records every database begins with, so it is no "
                                               "database and cannot be quizzed.\n\n") +
                                    m_datafilePath);
        m_questionFile.close();
        return Opening::Close;
    }
    const SelectionRules& row = rules();
    QaRecord found;
    qint64 n = 0;
    // Starting from None makes the general search below run whenever the weak-only search was not
    // wanted or found nothing.
    Move move = Move::None;
    // The question is put only for selections whose rules carry a notice for having no weak Q/As.
    if (row.noWeakToReview) {
        m_weakOnlyInTopic = m_dialogs.askYesNo(
            QStringLiteral("Review"),
            QStringLiteral("Would you like to review only those questions Marked as Weak in this "
                           "topic?\n\n(Click \"No\" to review all questions in this topic.)"),
            MsgAnswer::No);
        if (m_weakOnlyInTopic) {
            move = step(Where::First, 0, Filter::OnlyWeakOfTopic, n, found);
            if (move == Move::None) {
                tell(row.noWeakToReview);
                // Cleared so that answer(), which moves by AsReviewed, goes on through the whole
                // topic instead of looking for weak Q/As again.
                m_weakOnlyInTopic = false;
            }
        }
    }
    if (move == Move::None)
        move = step(Where::First, 0, Filter::WholeSelection, n, found);
    // After a failure or a cancel no Q/A was read, so there is none to stand on and the quiz does
    // not begin.
    if (move == Move::Stayed) {
        m_questionFile.close();
        return Opening::Close;
    }
    if (move == Move::None) {
        if (row.stepping == Stepping::Due)
            tellDueDone();
        else
            tell(row.noneAtOpening);
        if (row.offersBlankWhenEmpty) {
            standOnBlank();
            return Opening::EmptyTopic;
        }
        m_questionFile.close();
        return Opening::Close;
    }
    moveTo(n, found);
    return Opening::Show;
}

void QuizSession::close()
{
    m_questionFile.close();
}

QString QuizSession::windowTitle()
{
    // A topic number other than 0 is looked up in the file for its name; with 0 the title falls
    // back on the topic text held in the Q/A itself.
    const int t = topicNumberOf(m_recordBuffer);
    if (t != 0)
        return m_selection.text() + QStringLiteral("-This Q/A is located in: Topic ") +
               QString::number(t) + QLatin1Char('-') +
               trimTrailingSpaces(m_questionFile.readTopicName(t));
    return m_selection.text() + QStringLiteral(" - This Q/A is located in: Topic ") +
           m_recordBuffer.topicText();
}

QString QuizSession::numberCaption() const
{
    // Users count Q/As from 1 while records include the topics in front, so record 41 is shown as
    // "Q/A #: 1".
    return QStringLiteral("Q/A #:") + signedText(m_currentRecord - kTopicRecords);
}

// Moves on but does not redraw, because answer() and deleteQa() react differently when no Q/A
// follows. The search begins one past the current record, which deleteQa() makes use of.
QuizSession::Move QuizSession::advance(Filter filter)
{
    QaRecord found;
    qint64 n = 0;
    const Move move = step(Where::Next, m_currentRecord + 1, filter, n, found);
    if (move == Move::Moved)
        moveTo(n, found);
    return move;
}

// Scores the Q/A on screen, stores its weak mark and goes on to the next; false means that none
// follows. When resumeQuizzing() calls it, the scoring part is skipped and it just moves on.
bool QuizSession::answer(bool knewIt)
{
    if (m_editMode != EditModeValue::ResumeQuizzing) {
        // The entry must take the old bytes, mark and counts before the lines below change them;
        // undoAnswer puts exactly these back.
        QuizUndo entry;
        entry.kind = QuizUndo::Kind::Answer;
        entry.record = m_currentRecord;
        entry.bytes = m_recordBuffer.toBytes(); // the record as it was read
        entry.weakBefore = m_recordBuffer.WeakMark;
        entry.correctBefore = m_correctCount;
        entry.incorrectBefore = m_incorrectCount;
        (knewIt ? m_correctCount : m_incorrectCount) += 1;
        m_recordBuffer.WeakMark = knewIt ? 'F' : 'T';
        // What the file should hold after this answer; undoAnswer compares the record with it
        // before writing anything back.
        entry.answered = m_recordBuffer.toBytes();
        // Only a Q/A that is in the file gets the mark; a blank one past the end stays unwritten.
        if (m_currentRecord <= lastRecord()) {
            entry.written = m_questionFile.write(m_currentRecord, m_recordBuffer);
            if (!entry.written)
                reportWriteFailure();
        }
        // Runs before advance(), which resets the timing and the aids. The earlier mark comes from
        // the entry because the one in the buffer has just been overwritten.
        entry.callerId = recordAnswer(knewIt, entry.weakBefore == 'T');
        m_undoStack.push_back(std::move(entry));
    }
    // Ends the resume state, so that the answer to the next Q/A is scored again.
    m_editMode = EditModeValue::None;
    if (advance(Filter::AsReviewed) == Move::None) {
        if (rules().stepping == Stepping::Due)
            tellDueDone();
        return false;
    }
    m_view.showCurrent(); // the next Q/A, or the same one again after a failed read
    return true;
}

// Replaces the id on the newest answer entry, passing over any deletes made since. With no answer
// on the stack it does nothing.
void QuizSession::setLastAnswerId(std::uint64_t id)
{
    for (auto it = m_undoStack.rbegin(); it != m_undoStack.rend(); ++it) {
        if (it->kind == QuizUndo::Kind::Answer) {
            it->callerId = id;
            return;
        }
    }
}

void QuizSession::first()
{
    QaRecord found;
    qint64 n = 0;
    const Move move = step(Where::First, 0, Filter::WholeSelection, n, found);
    if (move == Move::Stayed)
        return;
    if (move == Move::None) {
        last(); // gives Last's notice and keeps the Q/A
        return;
    }
    moveTo(n, found);
    m_view.showCurrent();
    // Makes a repeated search for the same text go on from the record after this one.
    m_lastFoundRecord = m_currentRecord;
}

// Looks below start, which is itself excluded. Callers that want a certain record to be considered
// must therefore pass the number after it.
QuizSession::Move QuizSession::previousFrom(qint64 start, bool noticeWhenNone)
{
    QaRecord found;
    qint64 n = 0;
    const Move move = step(Where::Previous, start - 1, Filter::WholeSelection, n, found);
    if (move == Move::Moved) {
        moveTo(n, found);
        m_view.showCurrent();
        return move;
    }
    if (move == Move::None && noticeWhenNone)
        tell(rules().atFirst);
    return move;
}

void QuizSession::previous()
{
    previousFrom(m_currentRecord, true);
}

void QuizSession::next()
{
    QaRecord found;
    qint64 n = 0;
    const Move move = step(Where::Next, m_currentRecord + 1, Filter::WholeSelection, n, found);
    if (move == Move::Stayed)
        return;
    // The step back may land on the same Q/A. Standing on 60 in a file that ends at 60,
    // previousFrom gets 61 and looks from 60 down; standing on a blank 61 gives the same 61, so
    // the search still begins at a real record.
    if (move == Move::None) {
        m_view.clearNumberCaption();
        notice(QStringLiteral("This is the last question."));
        // Nothing behind the current Q/A matches, so the last match is at most the current one
        // and the records behind it need not be read again.
        if (previousFrom(std::min(m_currentRecord, lastRecord()) + 1, true) != Move::Moved)
            m_view.showCurrent(); // nothing before either: the Q/A shown stays
        return;
    }
    moveTo(n, found);
    m_view.showCurrent();
}

// Goes to the last Q/A of the selection. False tells the caller that the quiz should end, which
// happens only when the file has no Q/A and the rules ask for it; a failed or cancelled search
// returns true.
bool QuizSession::last()
{
    QaRecord found;
    qint64 n = 0;
    const Move move = step(Where::Last, 0, Filter::WholeSelection, n, found);
    if (move == Move::Stayed)
        return true;
    if (move == Move::None) {
        tell(rules().noneAtLast);
        // A selection of every Q/A found none in the file: a blank Q/A stands at its start.
        const bool emptyDatabase = coversWholeDatabase();
        // For other selections the current Q/A stays and is merely drawn again.
        if (emptyDatabase)
            moveTo(kFirstQaRecord, QaRecord{});
        m_view.showCurrent();
        return !(emptyDatabase && rules().lastInEmptyDatabaseEnds);
    }
    moveTo(n, found);
    m_view.showCurrent();
    return true;
}

// Jumps straight to a record by its number, without testing whether that Q/A belongs to the
// selection.
void QuizSession::gotoQa()
{
    const qint64 count = std::max<qint64>(0, lastRecord() - kTopicRecords);
    const auto input = m_dialogs.input(
        QStringLiteral("Go to Q/A #:"),
        QStringLiteral("Enter a number between 1 and ") + signedText(count) +
            QStringLiteral(
                " for the Q/A you want to go to:\n\nNOTE: A Q/A's number will shift as "
                "Q/As are inserted or deleted. Except for random quizzing mode, they will "
                "be in numerical order but not necessarily consecutively."));
    if (!input)
        return;
    bool isNumber = false;
    const double value = input->trimmed().toDouble(&isNumber);
    if (!isNumber || !std::isfinite(value))
        return;
    // Rounding and limiting are done on doubles, because converting a huge value to an integer
    // first would be undefined. With 10 Q/As the last record is 50: typing 99 gives 139 and then
    // 50, typing -3 gives 37 and then 41. Typing 2.5 rounds to 2, record 42. With no Q/As the
    // outer maximum yields 41, which reads as past the end.
    const double wanted = std::nearbyint(value) + double(kTopicRecords);
    const double clamped = std::max(double(kFirstQaRecord), std::min(wanted, double(lastRecord())));
    const qint64 n = static_cast<qint64>(clamped);
    QaRecord found;
    const Read read = readRecord(n, found);
    if (read == Read::Failed)
        return;
    if (read == Read::PastEnd) {
        // No Q/A there: the one on screen (perhaps a new one of an empty topic) stays current.
        m_view.clearNumberCaption();
        notice(QStringLiteral("Enter a question number in the stated range."));
        return;
    }
    moveTo(n, found);
    m_view.showCurrent();
}

// ---- Editing ----

bool QuizSession::moveRecords(Shift shift, qint64 r, bool undoable)
{
    // The progress goes before any message about the outcome shows.
    const auto work = startLongWork(false);
    const bool ok = runWith(work.get(), [&](ProgressSink* sink) {
        return shift == Shift::Insert ? m_questionFile.insertAt(r, sink)
                                      : m_questionFile.removeAt(r, sink);
    });
    // When replaced is set the new file is in place although an error followed, so the records
    // have moved even with ok false. The undo stack and the schedule must move with them or they
    // would point at neighbouring Q/As.
    const bool changed = ok || m_questionFile.error().replaced;
    // An undoable change is taken back before any entry below it: those keep their numbers.
    if (!undoable && changed)
        shiftUndoStack(shift, r);
    if (m_schedule && changed) {
        if (shift == Shift::Insert)
            m_schedule->recordInserted(r);
        else
            m_schedule->recordRemoved(r);
    }
    return ok;
}

// Renumbers the undo entries after records have moved. An insertion at 50 turns entry 50 into 51
// and leaves 49. A removal at 50 turns 51 into 50, drops an answer to 50 and keeps a delete at 50.
void QuizSession::shiftUndoStack(Shift shift, qint64 r)
{
    std::vector<QuizUndo> kept;
    kept.reserve(m_undoStack.size());
    for (QuizUndo& entry : m_undoStack) {
        if (shift == Shift::Insert) {
            if (entry.record >= r)
                ++entry.record;
        } else if (entry.record > r) {
            --entry.record;
        } else if (entry.record == r && entry.kind == QuizUndo::Kind::Answer) {
            continue; // the answered Q/A is gone; a deleted one still goes back before record r
        }
        kept.push_back(std::move(entry));
    }
    m_undoStack = std::move(kept);
}

// Returns whether the change took effect, which is not the same as whether it went without error.
// Call it right after the file operation, because it reads the question file's latest error.
bool QuizSession::rewriteDone(bool ok, const QString& failure)
{
    if (ok)
        return true;
    const FileError& error = m_questionFile.error();
    if (error.replaced) {
        m_dialogs.warning(kTrx, QStringLiteral("The change was made, but the disk did not confirm "
                                               "it.\n\n") +
                                    error.message());
        return true;
    }
    m_dialogs.warning(kTrx, failure + QStringLiteral("\n\n") + error.message());
    return false;
}

void QuizSession::reportWriteFailure()
{
    m_dialogs.warning(kTrx, QStringLiteral("The Q/A could not be saved.\n\n") +
                                m_questionFile.error().message());
}

// Writes the current Q/A to its record and brings the schedule, the key and the undo entries into
// line with it. It also returns true when a blank Q/A past the end was deliberately left
// unwritten.
bool QuizSession::writeCurrent()
{
    // A Q/A past the end is appended only once it holds a question or an answer.
    if (m_currentRecord > lastRecord() && trimTrailingSpaces(m_recordBuffer.Question).isEmpty() &&
        trimTrailingSpaces(m_recordBuffer.Answer).isEmpty())
        return true;
    // Must be asked before the write: appending moves lastRecord(), and afterwards a new Q/A would
    // look like an edited one.
    const bool appended = m_currentRecord > lastRecord();
    if (m_questionFile.write(m_currentRecord, m_recordBuffer)) {
        // The schedule keeps the Q/A's history under its new texts, and counts a new Q/A.
        const CardKey key = cardKeyOf(m_recordBuffer);
        if (m_schedule) {
            if (appended)
                m_schedule->recordInserted(m_currentRecord);
            else
                m_schedule->edited(m_currentRecord, m_fileKey, key);
            tellNotRecording();
        }
        // Updated after edited(), which needs the old key beside the new one to find the Q/A's
        // history.
        m_fileKey = key;
        // An answer to this Q/A knows it by what the file now holds.
        for (QuizUndo& entry : m_undoStack) {
            // undoAnswer refuses when the record differs from these bytes in more than the weak
            // mark, so an edit must refresh them. The undo bytes get the new texts with the old
            // mark, so taking the answer back keeps the edit.
            if (entry.kind == QuizUndo::Kind::Answer && entry.written &&
                entry.record == m_currentRecord) {
                entry.answered = m_recordBuffer.toBytes();
                entry.bytes = entry.answered;
                entry.bytes[QaRecord::kWeakOffset] = entry.weakBefore;
            }
        }
        return true;
    }
    reportWriteFailure();
    return false;
}

bool QuizSession::saveField(QString QaRecord::*field, const QString& text)
{
    // The Q/A holds the text as the file keeps it, as a read of it would give it.
    m_recordBuffer.*field = storedFieldText(text, QaRecord::kTextWidth);
    return writeCurrent();
}

void QuizSession::saveQuestion(const QString& text)
{
    saveField(&QaRecord::Question, text);
}

void QuizSession::saveAnswer(const QString& text)
{
    saveField(&QaRecord::Answer, text);
}

// Starts a new Q/A in memory that keeps the source's topic but has no texts and no marks. The
// source may be m_recordBuffer itself, which works because the fields are cleared after the copy.
void QuizSession::buildNewFrom(const QaRecord& source)
{
    m_recordBuffer = source;
    m_recordBuffer.Question.clear();
    m_recordBuffer.Answer.clear();
    m_recordBuffer.WeakMark = m_recordBuffer.PrintMark = m_recordBuffer.TestMakerMark = 'F';
    m_fileKey = cardKeyOf(m_recordBuffer);
    m_recallAids = {};
}

// Makes room for a new Q/A in front of the current one, which moves up by one. False means that
// the file was not changed and the user has been told.
bool QuizSession::insertQa()
{
    if (m_currentRecord < kFirstQaRecord || m_currentRecord > lastRecord()) {
        // A blank Q/A past the end (an empty topic): nothing to move, the new Q/A goes there.
        if (m_resumeRecord == 0)
            m_resumeRecord = m_currentRecord - 1;
        m_currentRecord = lastRecord() + 1;
        buildNewFrom(m_recordBuffer);
        return true;
    }
    if (!rewriteDone(moveRecords(Shift::Insert, m_currentRecord, false),
                     QStringLiteral("The Q/A could not be inserted.")))
        return false;
    // Zero means that no place to resume is set, so the first of several additions decides it.
    // Inserting at 50 stores 49; resuming then looks from 50 on and meets the new Q/A or, if that
    // was removed as blank, the one that stood there before.
    if (m_resumeRecord == 0)
        m_resumeRecord = m_currentRecord - 1;
    buildNewFrom(m_recordBuffer);
    return true;
}

void QuizSession::addQaToEnd()
{
    // An append moves no existing record, so the current Q/A keeps its number and resuming goes on
    // with the one after it. From 50 the place stored is 50, and the search begins at 51.
    if (m_resumeRecord == 0)
        m_resumeRecord = m_currentRecord;
    m_currentRecord = lastRecord() + 1;
    buildNewFrom(m_recordBuffer);
    m_editMode = EditModeValue::Set;
}

// Starts a further new Q/A after the current one and writes no texts itself, so the current one
// must already have gone through saveQuestion and saveAnswer. False means that none was started.
bool QuizSession::saveAndAddAnother(bool insertFlavour, const QString& questionBoxText)
{
    if (trimTrailingSpaces(questionBoxText).isEmpty())
        return false;
    if (!insertFlavour) {
        addQaToEnd();
        return true;
    }
    // With the current Q/A at 50 of 60, the new one is inserted at 51; at 60 nothing follows, so
    // it is appended instead.
    const qint64 following = m_currentRecord + 1;
    if (following > lastRecord()) {
        addQaToEnd();
        return true;
    }
    if (!rewriteDone(moveRecords(Shift::Insert, following, false),
                     QStringLiteral("The Q/A could not be inserted.")))
        return false;
    m_currentRecord = following;
    QaRecord copy;
    // The new Q/A takes its topic from the copy; were it unreadable, from the Q/A just saved.
    buildNewFrom(readRecord(m_currentRecord, copy) == Read::Done ? copy : m_recordBuffer);
    return true;
}

// Removes an abandoned new Q/A. The question box alone decides, whatever the answer holds, and a
// Q/A not yet in the file needs no removal. The result is ignored because rewriteDone has already
// told the user of a failure.
void QuizSession::tidyUp(const QString& questionBoxText)
{
    if (!trimTrailingSpaces(questionBoxText).isEmpty())
        return;
    if (m_currentRecord >= kFirstQaRecord && m_currentRecord <= lastRecord())
        rewriteDone(moveRecords(Shift::Remove, m_currentRecord, false),
                    QStringLiteral("The blank Q/A could not be removed."));
}

bool QuizSession::resumeQuizzing(const QString& questionBoxText)
{
    // Must come first: it removes the record at m_currentRecord, which the next line replaces with
    // the place to resume.
    tidyUp(questionBoxText);
    m_currentRecord = m_resumeRecord;
    m_resumeRecord = 0;
    // In this mode answer() scores nothing and moves on, so the true passed to it has no effect.
    m_editMode = EditModeValue::ResumeQuizzing;
    return answer(true);
}

// Removes the current Q/A and shows another. Ended tells the caller that no Q/A is left to stand
// on, and EmptyTopic that a blank one has taken its place.
QuizSession::AfterDelete QuizSession::deleteQa()
{
    if (m_currentRecord < kFirstQaRecord || m_currentRecord > lastRecord())
        return AfterDelete::Shown; // a blank Q/A that is not in the file: nothing to delete
    // The record's bytes as they are, so that an undo puts back exactly what went.
    QByteArray bytes(QaRecord::kSize, '\0');
    if (m_questionFile.readRecords(m_currentRecord, 1, bytes.data()) != 1) {
        reportReadFailure();
        return AfterDelete::Shown;
    }
    // Passing true leaves the older undo entries unshifted. This delete goes on top of them and is
    // undone first, which restores the numbering they were made with.
    if (!rewriteDone(moveRecords(Shift::Remove, m_currentRecord, true),
                     QStringLiteral("The Q/A could not be deleted; the database is unchanged."))) {
        // The file is whole; show the Q/A as it stands there.
        QaRecord stored;
        if (readRecord(m_currentRecord, stored) == Read::Done)
            m_recordBuffer = stored;
        m_view.showCurrent();
        return AfterDelete::Shown;
    }
    const qint64 deleted = m_currentRecord;
    QuizUndo entry;
    entry.kind = QuizUndo::Kind::Delete;
    entry.record = deleted;
    entry.bytes = bytes;
    m_undoStack.push_back(std::move(entry));
    keepDeleted(QaRecord::fromBytes(bytes.constData()));
    // The Q/A after the deleted one now has its number. After deleting 50 the current record is
    // 49, so advance() looks from 50 and finds the former 51.
    m_currentRecord = deleted - 1;
    // Random picks among whole records; with none left it would stand past the end.
    const bool anyLeft = rules().stepping != Stepping::Random || lastRecord() >= kFirstQaRecord;
    const Move next = anyLeft ? advance(Filter::WholeSelection) : Move::None;
    if (next == Move::Moved) {
        m_view.showCurrent();
        return AfterDelete::Shown;
    }
    // A read error (already told) or Cancel leaves no Q/A to stand on: the quiz ends, so that
    // nothing is written over a Q/A that was not read.
    if (next == Move::Stayed)
        return AfterDelete::Ended;
    m_view.clearNumberCaption();
    m_view.clearTexts();
    notice(QStringLiteral("That was the last question."));
    // The start is excluded, so one past the end lets the last record itself be found. No second
    // notice is wanted after the one just given.
    const Move previous = anyLeft ? previousFrom(lastRecord() + 1, false) : Move::None;
    if (previous == Move::Moved)
        return AfterDelete::Shown;
    // Nothing of the selection is left. A blank card past the end would invite an empty Q/A
    // into the file: a topic goes on as an empty topic does, any other selection ends.
    if (previous == Move::Stayed || !rules().offersBlankWhenEmpty)
        return AfterDelete::Ended;
    standOnBlank();
    return AfterDelete::EmptyTopic;
}

// Adds one line to deleted.txt in the question file's folder, creating it if needed. The file is
// opened for appending, so earlier lines stay.
void QuizSession::keepDeleted(const QaRecord& record)
{
    const QString path = QFileInfo(m_datafilePath).dir().filePath(QStringLiteral("deleted.txt"));
    const QByteArray line = deletedLine(record, *m_clock).toUtf8() + '\n';
    FileIo& io = FileIo::system();
    int err = 0;
    const int fd = io.open(QFile::encodeName(path).constData(),
                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
    } else {
        // If the write fails the sync is skipped, and errno is saved at once because the close
        // below may change it.
        if (!writeAll(io, fd, line.constData(), std::size_t(line.size())) || io.fdatasync(fd) != 0)
            err = errno;
        // The descriptor is closed on either path, but its error counts only when none came
        // before, so the message names the first cause.
        if (io.close(fd) != 0 && err == 0)
            err = errno;
    }
    // The delete stands whatever happens here; the user hears of a failure once.
    if (err == 0 || m_toldDeletedLog)
        return;
    m_toldDeletedLog = true;
    m_dialogs.warning(kTrx, QStringLiteral("The Q/A was deleted, but it could not be added to "
                                           "deleted.txt.\n\n") +
                                FileError::fromErrno(err, path).message());
}

QuizSession::UndoResult QuizSession::undo()
{
    if (m_undoStack.empty())
        return {};
    // A copy, because pop_back destroys the stack's own entry while this one is still needed for
    // the schedule and the result.
    const QuizUndo entry = m_undoStack.back();
    const UndoOutcome outcome =
        entry.kind == QuizUndo::Kind::Delete ? undoDelete(entry) : undoAnswer(entry);
    // A failed undo keeps its entry so that it can be tried again. One found impossible is
    // dropped, or it would block the older entries beneath it.
    if (outcome != UndoOutcome::Failed)
        m_undoStack.pop_back();
    // The schedule forgets an answer taken back, as if it had never been given.
    if (outcome == UndoOutcome::Undone && entry.kind == QuizUndo::Kind::Answer &&
        entry.callerId != 0 && m_schedule) {
        m_schedule->undoAnswer(entry.callerId);
        tellNotRecording();
    }
    return {outcome, entry};
}

QuizSession::UndoOutcome QuizSession::undoDelete(const QuizUndo& entry)
{
    const qint64 whole = lastRecord();
    // One past the end is allowed, since the deleted Q/A may have been the last: with 60 records,
    // 61 goes back at the end and 62 is refused.
    if (entry.record > whole + 1) {
        notice(QStringLiteral("The deleted Q/A cannot be put back as Q/A #") +
               signedText(entry.record - kTopicRecords) +
               QStringLiteral(": the database now holds only") +
               signedText(std::max<qint64>(0, whole - kTopicRecords)) + QStringLiteral(" Q/A(s)."));
        return UndoOutcome::Impossible;
    }
    const auto work = startLongWork(false);
    // Goes to the file directly rather than through moveRecords, which would shift the remaining
    // undo entries. Their numbers date from before the delete and become right again through this
    // insertion.
    const bool ok = runWith(work.get(), [&](ProgressSink* sink) {
        return m_questionFile.insertRecordAt(entry.record, entry.bytes, sink);
    });
    if (!rewriteDone(ok, QStringLiteral("The deleted Q/A could not be put back; the database is "
                                        "unchanged.")))
        return UndoOutcome::Failed;
    if (m_schedule)
        m_schedule->recordInserted(entry.record);
    m_editMode = EditModeValue::None;
    moveTo(entry.record, QaRecord::fromBytes(entry.bytes.constData()));
    m_view.showCurrent();
    return UndoOutcome::Undone;
}

// Takes back one answer in the file, then in the counts, and stands on that Q/A again. The file
// comes first so that a failure leaves the score as it was.
QuizSession::UndoOutcome QuizSession::undoAnswer(const QuizUndo& entry)
{
    // An answer that did not reach the file changed just the counts, so the check and the write
    // are skipped.
    if (entry.written) {
        // The Q/A at that number must still be the one answered: only its weak mark may differ.
        QByteArray current(QaRecord::kSize, '\0');
        const qint64 got = m_questionFile.readRecords(entry.record, 1, current.data());
        if (got < 0) {
            reportReadFailure();
            return UndoOutcome::Failed;
        }
        QByteArray answered = entry.answered;
        // Taking over the present mark makes the comparison below ignore it, so a mark changed
        // since does not prevent the undo.
        answered[QaRecord::kWeakOffset] = current[QaRecord::kWeakOffset];
        if (got != 1 || current != answered) {
            notice(QStringLiteral("The answer to Q/A #") +
                   signedText(entry.record - kTopicRecords) +
                   QStringLiteral(" cannot be taken back: the database no longer holds that Q/A "
                                  "there."));
            return UndoOutcome::Impossible;
        }
        if (!m_questionFile.writeBytes(entry.record, entry.bytes)) {
            reportWriteFailure();
            return UndoOutcome::Failed;
        }
    }
    // These are the totals saved before the answer, not a subtraction, which fits because undo()
    // takes the newest entry first.
    m_correctCount = entry.correctBefore;
    m_incorrectCount = entry.incorrectBefore;
    m_editMode = EditModeValue::None;
    moveTo(entry.record, QaRecord::fromBytes(entry.bytes.constData()));
    m_view.showCurrent();
    return UndoOutcome::Undone;
}

// Looks through the file from a starting record upwards, without regard to the selection. After a
// match at 55 the same text goes on from 56, while a different text begins again at the first Q/A.
void QuizSession::search(const QString& text)
{
    // A new text, or the search after "Search Finished!", starts at the first Q/A.
    const qint64 start = text != m_lastSearchText || m_lastFoundRecord < kFirstQaRecord
                             ? kFirstQaRecord
                             : m_lastFoundRecord + 1;
    m_lastSearchText = text;
    const TextSearch wanted(text);
    QaRecord found;
    qint64 n = 0;
    const auto work = startLongWork();
    const ScanResult result = runWith(work.get(), [&](ProgressSink* sink) {
        return scanRecordBlocks(
            m_questionFile, start,
            [&wanted](const char* records, qint64 count) {
                return wanted.firstMatch(records, count);
            },
            sink, n, found);
    });
    if (result.found()) {
        moveTo(n, found);
        m_lastFoundRecord = n;
        m_view.showCurrent();
        return;
    }
    if (result.failed())
        reportReadFailure();
    if (!result.notFound())
        return; // cancelled: the Q/A on screen stays; the same search goes on from where it was
    m_dialogs.notice(QStringLiteral("TRX Search"), QStringLiteral("Search Finished!"));
    // Zero lies below the first Q/A, so searching for the same text again starts from the
    // beginning.
    m_lastFoundRecord = 0;
}

} // namespace tessaro
