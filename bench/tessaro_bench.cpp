// tessaro-bench: one operation on a large question file per run, so that a whole run can be
// timed from outside next to `cat` (a full read) and `cp` + `sync` (a full rewrite).
// Each command prints what it found, so a wrong answer shows.
#include "ProcessStatus.h"
#include "base/FileIo.h"
#include "db/Codepage.h"
#include "db/CopyFileBlocks.h"
#include "db/DatabaseFolder.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/TextExchange.h"
#include "platform/Dialogs.h"
#include "quiz/QuizSession.h"
#include "review/CardKey.h"
#include "review/ReviewLog.h"
#include "review/ReviewSchedule.h"
#include "review/ReviewStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace tessaro;

namespace {

// Returns the exit status 2, so that a caller can print the help and leave in one statement. It
// goes to stderr, apart from the results.
int usage()
{
    std::fputs(
        "usage:\n"
        "  tessaro-bench make DIR N [--one-weak] [--script latin|greek|russian]\n"
        "                                         database of N Q/As (topic 40: Q/A 1 only);\n"
        "                                         Greek or Russian words are stored as\n"
        "                                         references (&#955;), as Tessaro stores them\n"
        "  tessaro-bench weak-last DIR            Last under \"Weak\"\n"
        "  tessaro-bench weak-next-last DIR       Next on the last weak Q/A (--one-weak)\n"
        "  tessaro-bench topic-last DIR T         Last under topic T\n"
        "  tessaro-bench search DIR TEXT          search all Q/As from the first\n"
        "  tessaro-bench unmark DIR [--mark-share P]\n"
        "                                         unmark all weak; first marks every\n"
        "                                         (100/P)th Q/A weak in place and flushes\n"
        "                                         that; prints the unmark's own time\n"
        "  tessaro-bench copy DIR TARGET          verified copy of the question file to\n"
        "                                         TARGET (a file), as a backup makes it\n"
        "  tessaro-bench check DIR                the problems trxdb check reports\n"
        "  tessaro-bench reviews-make DIR N       a review log of N reviews of 1,000,000 cards\n"
        "  tessaro-bench reviews-read DIR         read the review log through, counting\n"
        "  tessaro-bench reviews-append DIR N     N reviews appended one at a time, flushed\n"
        "  tessaro-bench schedule-log DIR N       a review log of N reviews of the Q/As of DIR,\n"
        "                                         in time order (one every 1-30 s)\n"
        "  tessaro-bench schedule-open DIR        open the schedule and build the Due list\n"
        "  tessaro-bench schedule-answer DIR N    open, then N answers from the Due list,\n"
        "                                         each logged and timed\n"
        "  tessaro-bench stats DIR                open the schedule, then the statistics'\n"
        "                                         figures of the question file and of the\n"
        "                                         log, each timed, with the memory they take\n"
        "  tessaro-bench insert-first DIR         insert at Q/A 1\n"
        "  tessaro-bench delete-first DIR         delete Q/A 1\n"
        "  tessaro-bench save DIR N               N saves of Q/A 1\n"
        "(start-up is timed by bench_startup, next to bench_empty_window)\n",
        stderr);
    return 2;
}

QString dataFile(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("datafile.dat"));
}

// Answers the topic quiz's question and prints every box the session showed. A box it was
// given no answer for gets its default button.
class BenchDialogs : public Dialogs
{
public:
    // Answers are used up in the order they were queued, one per box, so they have to be queued
    // before the session that asks.
    void answer(MsgAnswer a) { m_answers.push_back(a); }
    MsgAnswer message(const MessageBoxSpec& box) override
    {
        // Only the first line of the text is kept, for print() to show once the command has run.
        m_shown.push_back(box.text.section(QLatin1Char('\n'), 0, 0));
        if (m_answers.empty())
            return box.defaultButton;
        const MsgAnswer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    std::optional<QString> input(const QString& title, const QString&, const QString&) override
    {
        // The commands here need no typed text; the message shows when a session asks for some
        // after all, and the question counts as cancelled.
        std::fprintf(stderr, "unexpected input box: %s\n", qPrintable(title));
        return std::nullopt;
    }
    std::optional<QString> logon(const LogonRequest&) override { return std::nullopt; }
    std::optional<FileChoice> chooseFile(const FileRequest& request) override
    {
        std::fprintf(stderr, "unexpected file chooser: %s\n", qPrintable(request.title));
        return std::nullopt;
    }
    void print() const
    {
        for (const QString& text : m_shown)
            std::printf("box: %s\n", qPrintable(text));
    }

private:
    std::deque<MsgAnswer> m_answers;
    std::vector<QString> m_shown;
};

// Takes the session's display calls and does nothing, so that a command's time holds no drawing.
class NoView : public QuizView
{
public:
    void showCurrent() override {}
    void clearNumberCaption() override {}
    void clearTexts() override {}
};

// The stored bytes of each word of a text.
std::vector<QByteArray> storedWords(const QString& text)
{
    // Converting the vocabulary once lets make() join ready bytes for millions of Q/As. A Greek
    // letter such as λ becomes the six bytes of &#955;, so a word of five letters takes about 30.
    std::vector<QByteArray> stored;
    for (const QString& w : text.split(QLatin1Char(' ')))
        stored.push_back(storeText(w).bytes);
    return stored;
}

// Writes the topic records first, then count Q/As, and replaces a question file already in dir. An
// unknown script ends in the usage before anything is written.
int make(const QString& dir, qint64 count, bool oneWeak, const QString& script)
{
    static const char* const latin[] = {
        "the",           "Lord",          "said",    "unto",    "him",      "and",
        "they",          "shall",         "be",      "blessed", "for",      "in",
        "beginning",     "was",           "Word",    "light",   "shineth",  "darkness",
        "comprehended",  "not",           "grace",   "truth",   "faith",    "hope",
        "charity",       "greatest",      "of",      "these",   "are",      "wisdom",
        "understanding", "righteousness", "peace",   "mercy",   "kingdom",  "heaven",
        "earth",         "water",         "bread",   "life",    "shepherd", "sheep",
        "pasture",       "valley",        "shadow",  "death",   "fear",     "evil",
        "rod",           "staff",         "comfort", "table",   "enemies",  "cup"};
    std::vector<QByteArray> words(std::begin(latin), std::end(latin));
    if (script == QLatin1String("greek"))
        words = storedWords(QStringLiteral(
            "Ἐν ἀρχῇ ἦν ὁ λόγος καὶ πρὸς τὸν θεόν θεὸς οὗτος πάντα δι αὐτοῦ ἐγένετο χωρὶς "
            "οὐδὲ ἕν ὃ γέγονεν ἐν αὐτῷ ζωὴ ἡ φῶς τῶν ἀνθρώπων σκοτίᾳ φαίνει Ἰωάννης μαρτυρίαν "
            "ΚΑΤΑ ΙΩΑΝΝΗΝ κόσμος"));
    else if (script == QLatin1String("russian"))
        words = storedWords(QStringLiteral(
            "В начале было Слово и Слово было у Бога Оно было в начале все через Него начало "
            "быть без Него ничто не что В Нем была жизнь свет человеков тьма объяла Иоанн "
            "ЕВАНГЕЛИЕ мир"));
    else if (script != QLatin1String("latin"))
        return usage();
    // Windows-1252 punctuation: ’ – — … and the curly quotes below.
    static const char* const punctuation[] = {",",     ";",     ":",    ".", "\x92s",
                                              " \x96", " \x97", "\x85", "!", "?"};
    // The fixed seed makes the same arguments give the same database, so timings can be repeated
    // on a file made anew.
    std::mt19937_64 gen(20200101);
    // Joins random words until a length drawn from minLength to maxLength, both included, is
    // reached, then cuts an overlong text at the last space at or before index kTextWidth. What is
    // left has at most kTextWidth bytes and fits its field.
    auto text = [&](int minLength, int maxLength) {
        const int target = minLength + int(gen() % std::uint64_t(maxLength - minLength + 1));
        QByteArray t;
        bool quoted = false;
        while (t.size() < target) {
            if (!t.isEmpty())
                t.append(' ');
            // About one word in twenty gets a curly quote before it; quoted remembers whether the
            // next one opens (0x93) or closes (0x94).
            if (gen() % 20 == 0) {
                t.append(quoted ? "\x94" : "\x93");
                quoted = !quoted;
            }
            t.append(words[gen() % words.size()]);
            // p has 40 values and the table ten entries, so about one word in four is followed by
            // punctuation.
            const auto p = gen() % 40;
            if (p < sizeof punctuation / sizeof *punctuation)
                t.append(punctuation[p]);
            if (gen() % 30 == 0)
                t.append("\r\n");
        }
        // A cut never splits a reference.
        return t.size() <= QaRecord::kTextWidth ? t
                                                : t.left(t.lastIndexOf(' ', QaRecord::kTextWidth));
    };

    if (!QDir().mkpath(dir))
        return 1;
    QFile file(dataFile(dir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 1;
    }
    // Records are gathered here and written in pieces of at least 8 MiB, which saves a write call
    // per record. put() returns true while it only gathers, so a true result does not mean that
    // the record is in the file; the rest is written after the loop.
    QByteArray chunk;
    auto put = [&](const QByteArray& record) {
        chunk.append(record);
        if (chunk.size() < (8 << 20))
            return true;
        const bool ok = file.write(chunk) == chunk.size();
        chunk.clear();
        return ok;
    };
    bool ok = true;
    for (qint64 n = 1; n <= kTopicRecords; ++n) {
        QaRecord r;
        // Shifts the names by 20 against the record numbers: record 1 holds "Topic 21", record 20
        // "Topic 40", record 21 "Topic 1". A mix-up of the two numbers shows at once.
        r.Topic = QStringLiteral("Topic %1").arg(n <= 20 ? n + 20 : n - 20);
        ok = ok && put(r.toBytes());
    }
    qint64 weak = 0;
    for (qint64 i = 1; i <= count && ok; ++i) {
        // The record is put together from bytes, not through QaRecord, as the words are already in
        // their stored form. Fields shorter than their width stay padded with spaces.
        QByteArray bytes(QaRecord::kSize, ' ');
        // Topic 40 holds only Q/A 1: a topic quiz there finds nothing after it.
        const QByteArray topic =
            i == 1 ? QByteArray("40") : QByteArray::number(int(gen() % 39) + 1);
        bytes.replace(0, topic.size(), topic);
        const QByteArray q = text(20, 400);
        const QByteArray a = text(20, 1500);
        // Each text replaces as many bytes as it has, so the record keeps its size and the fields
        // behind keep their offsets.
        bytes.replace(QaRecord::kQuestionOffset, q.size(), q);
        bytes.replace(QaRecord::kAnswerOffset, a.size(), a);
        // Q/A 1 is weak in both kinds of database. With oneWeak set the draw is skipped, which
        // shifts the random sequence: from Q/A 2 on, such a database differs from a plain one of
        // the same size in more than its weak marks.
        const bool isWeak = i == 1 || (!oneWeak && gen() % 10 == 0);
        weak += isWeak;
        bytes[QaRecord::kWeakOffset] = isWeak ? 'T' : 'F';
        bytes[QaRecord::kPrintOffset] = gen() % 20 == 0 ? 'T' : 'F';
        bytes[QaRecord::kTestMakerOffset] = 'F';
        ok = put(bytes);
    }
    // Writes the last, partly filled piece. The flush brings out errors such as a full disk before
    // success is reported, and lets the size printed below count the whole file.
    if (!ok || file.write(chunk) != chunk.size() || !file.flush()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 1;
    }
    std::printf("%lld Q/As, %lld weak, %.2f GB\n", static_cast<long long>(count),
                static_cast<long long>(weak), double(file.size()) / 1e9);
    return 0;
}

// Opens a quiz on selection, runs command on it and prints the Q/A it ends on.
int quiz(const QString& dir, const QString& selection,
         const std::function<void(QuizSession&)>& command, bool isTopic = false)
{
    BenchDialogs dialogs;
    NoView view;
    // Has to be queued before open(), during which the box appears; without it the box would get
    // its default button.
    if (isTopic)
        dialogs.answer(MsgAnswer::No); // review all Q/As of the topic
    const auto chosen = QuizSelection::fromText(selection);
    if (!chosen)
        return 2;
    // The session works with the dialogs and the view declared above it, which therefore outlive
    // it.
    QuizSession session(dataFile(dir), *chosen, dialogs, view);
    // When no Q/A can be shown, the boxes printed here tell why, and the command is not run.
    if (session.open() != QuizSession::Opening::Show) {
        dialogs.print();
        return 1;
    }
    command(session);
    dialogs.print();
    // Record numbers count the topic records too: with 40 of them, record 41 is Q/A 1.
    std::printf("Q/A %lld\n", static_cast<long long>(session.currentRecord() - kTopicRecords));
    return 0;
}

// Marks every step-th Q/A weak, one byte each, and flushes the marks: the unmark after it
// then writes back only what it changes itself.
int markShare(const QString& dir, int percent)
{
    QuestionFile file;
    // The percentage is tested first, as a zero would divide by zero below; the file is then not
    // even opened.
    if (percent <= 0 || !file.open(dataFile(dir), QuestionFile::Access::ReadWrite)) {
        std::fprintf(stderr, "cannot mark: %s\n", qPrintable(file.error().message()));
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // Whole-number division, so the share is only approximate: 10 gives every 10th Q/A, 30 every
    // 3rd, 60 every one. Above 100 the quotient is 0, which max raises to 1 so that the loop moves
    // on.
    const qint64 step = std::max(1, 100 / percent);
    const qint64 last = file.wholeRecords();
    qint64 marked = 0;
    // Starts at the first Q/A and leaves the topic records alone. With a step of 10 it marks Q/As
    // 1, 11, 21 and so on; Q/As that were weak before stay so.
    for (qint64 n = kFirstQaRecord; n <= last; n += step, ++marked) {
        // Overwrites the single byte of the weak mark at its place in the file, without reading or
        // rewriting the rest of the record.
        if (!pwriteAll(FileIo::system(), file.descriptor(), "T", 1,
                       off_t(recordOffset(n) + QaRecord::kWeakOffset))) {
            std::perror("mark");
            return 1;
        }
    }
    // The time printed below includes this flush.
    if (!file.flush()) {
        std::fprintf(stderr, "cannot flush the marks: %s\n", qPrintable(file.error().message()));
        return 1;
    }
    std::printf("marked %lld in %.3f s\n", static_cast<long long>(marked),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// Prints the unmark's own time, as the marking before it is no part of it.
int unmark(const QString& dir)
{
    const auto start = std::chrono::steady_clock::now();
    // unmarkAll gets the path and not an open file, so the time covers its opening of the file as
    // well.
    const FileError error = unmarkAll(dataFile(dir), Mark::Weak).error;
    if (error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("unmarked in %.3f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// The time is left to be taken from outside; only a failure prints more, the status as a number
// and the error's text.
int copy(const QString& dir, const QString& target)
{
    const CopyResult result = CopyFileBlocks(dataFile(dir), target);
    if (!result.done()) {
        std::fprintf(stderr, "copy failed (%d): %s\n", int(result.status),
                     qPrintable(result.error.message()));
        return 1;
    }
    std::printf("copied\n");
    return 0;
}

// Prints how many problems were found, not what they are. Finding some counts as failure in the
// exit status.
int check(const QString& dir)
{
    const QStringList problems = checkQuestionFile(dataFile(dir));
    std::printf("%lld problems\n", static_cast<long long>(problems.size()));
    return problems.isEmpty() ? 0 : 1;
}

// Prints the time until the rewrite reported success: the replaced file is freed after that,
// in the background, and the process waits for it only at its exit.
int rewrite(const QString& dir, bool insert)
{
    QuestionFile file;
    const auto start = std::chrono::steady_clock::now();
    // The second step runs only when the file has opened, so error() tells of the step that
    // failed. Inserting or removing at the first Q/A is the longest case, with all the other Q/As
    // behind it.
    if (!file.open(dataFile(dir), QuestionFile::Access::ReadWrite) ||
        !(insert ? file.insertAt(kFirstQaRecord) : file.removeAt(kFirstQaRecord))) {
        std::fprintf(stderr, "%s\n", qPrintable(file.error().message()));
        return 1;
    }
    std::printf("%lld Q/As, done in %.3f s\n",
                static_cast<long long>(file.wholeRecords() - kTopicRecords),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// Writes Q/A 1 again and again with a changing question, timing each write. The record is read
// first so that its other fields go back as they were.
int save(const QString& dir, int times)
{
    QuestionFile file;
    QaRecord r;
    if (!file.open(dataFile(dir), QuestionFile::Access::ReadWrite) ||
        !file.read(kFirstQaRecord, r)) {
        std::fprintf(stderr, "%s\n", qPrintable(file.error().message()));
        return 1;
    }
    const QString question = r.Question;
    double worst = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        // The running number makes each save differ from the one before. Eight characters are kept
        // free for it, enough for numbers up to 99999999.
        r.Question = question.left(QaRecord::kTextWidth - 8) + QString::number(i);
        const auto t0 = std::chrono::steady_clock::now();
        if (!file.write(kFirstQaRecord, r)) {
            std::fprintf(stderr, "%s\n", qPrintable(file.error().message()));
            return 1;
        }
        worst = std::max(
            worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count());
    }
    const double total =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The question as first read is written back after the total is taken, so this write is not in
    // the figures.
    r.Question = question;
    file.write(kFirstQaRecord, r);
    // With 0 saves the division is by 1 and the mean comes out as about 0.
    std::printf("%d saves, %.3f ms each, slowest %.3f ms\n", times, total / std::max(times, 1),
                worst);
    return 0;
}

} // namespace

// Review lines as the log holds them, written in large pieces (not one flushed line at a time,
// which would take hours at this size).
int reviewsMake(const QString& dir, qint64 count)
{
    QFile file(reviewLogPath(dir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    std::mt19937_64 random(7);
    QByteArray piece;
    // The same starting time as in benchNow(), which looks for the latest review from there.
    std::int64_t time = 1798761600000;
    for (qint64 i = 0; i < count; ++i) {
        // One of a million cards, so with more reviews than that, cards come up repeatedly, each
        // with the same key.
        const std::uint64_t card = random() % 1000000;
        // Adds 1 to 30000 ms, so the times strictly increase and the log is in time order.
        time += 1 + std::int64_t(random() % 30000);
        char line[160];
        // Both multipliers are odd, so different cards get different halves of the key. The record
        // number is 41 + card, as 40 topic records come first, and 1000040 is those 40 plus the
        // million cards. A line has about 100 characters and fits the buffer; n is used as its
        // length below, so a longer format needs a larger buffer.
        const int n = std::snprintf(
            line, sizeof line, "R1 %016llx %lld %016llx-%016llx %d %lld %lld %lld %d %d .\n",
            static_cast<unsigned long long>(random()), static_cast<long long>(time),
            static_cast<unsigned long long>(card * 0x9e3779b97f4a7c15ULL),
            static_cast<unsigned long long>(~card * 0xbf58476d1ce4e5b9ULL),
            random() % 4 == 0 ? 1 : 3, static_cast<long long>(41 + card), 1000040LL,
            static_cast<long long>(random() % 20000), 0, int(random() % 10 == 0));
        piece.append(line, n);
        // Writes a piece once it is over 1 MiB, and whatever is left at the last review. With a
        // count of 0 the loop does not run and the log stays empty.
        if (piece.size() > (1 << 20) || i + 1 == count) {
            if (file.write(piece) != piece.size()) {
                std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
                return 1;
            }
            piece.clear();
        }
    }
    std::printf("%lld reviews, %lld bytes\n", static_cast<long long>(count),
                static_cast<long long>(file.size()));
    return 0;
}

// Goes through the log with a visitor that only counts, so the time is that of reading and
// parsing. Lines not understood are reported but do not make the command fail.
int reviewsRead(const QString& dir)
{
    struct Count : ReviewLogVisitor {
        qint64 reviews{0};
        qint64 again{0};
        void review(const ReviewEntry& r) override
        {
            ++reviews;
            again += r.grade == 1;
        }
    } count;
    const LogReadResult r = readReviewLog(reviewLogPath(dir), count);
    if (r.error) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error.message()));
        return 1;
    }
    std::printf("%lld reviews (%lld Again), %lld lines passed over\n",
                static_cast<long long>(count.reviews), static_cast<long long>(count.again),
                static_cast<long long>(r.notUnderstood));
    return 0;
}

// Each append is timed on its own: the mean and the slowest, in milliseconds.
int reviewsAppend(const QString& dir, int times)
{
    // Adds to the log already in dir, unlike reviews-make, which starts it anew.
    ReviewLog log(dir);
    double total = 0, slowest = 0;
    for (int i = 0; i < times; ++i) {
        ReviewEntry entry;
        // The second half is the complement of the first, so the keys differ from one another
        // within a run.
        entry.key = {std::uint64_t(i), ~std::uint64_t(i)};
        entry.record = 41 + i;
        entry.recordCount = 41 + times;
        // The entry is filled in before the clock starts, so only the append is timed.
        const auto start = std::chrono::steady_clock::now();
        if (!log.append(entry).recorded) {
            std::fprintf(stderr, "%s\n", qPrintable(log.error().message()));
            return 1;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        total += ms;
        slowest = std::max(slowest, ms);
    }
    std::printf("%d appends: %.2f ms on average, slowest %.2f ms\n", times, total / times, slowest);
    return 0;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Linux gives ru_maxrss in KiB. It is the peak of the process so far, not what is resident now.
long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Starts the peak resident memory (VmHWM) again from what is resident now.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the 5, so a refused write shows only after the flush. False tells stats()
    // that the peak it reads later still includes what came before.
    clear.flush();
    return bool(clear);
}

// The time the schedule's "now" stands at: a day after the last review of the log.
std::int64_t benchNow(const QString& dir)
{
    // Keeps the latest time and not the last one read, so the order of the lines does not matter.
    // A log without reviews leaves the starting value.
    struct Last : ReviewLogVisitor {
        std::int64_t time{1798761600000};
        void review(const ReviewEntry& r) override { time = std::max(time, r.timeUtcMs); }
    } last;
    LogReadOptions reviewsOnly;
    reviewsOnly.kinds = ReviewLines;
    readReviewLog(reviewLogPath(dir), last, FileIo::system(), reviewsOnly);
    // 24 hours of 3600 seconds in milliseconds.
    return last.time + 86400000;
}

// A log of count reviews of the database's own Q/As (their keys and record numbers), in time
// order, written in large pieces.
int scheduleLog(const QString& dir, qint64 count)
{
    QuestionFile questions;
    if (!questions.open(questionFileOf(dir), QuestionFile::Access::ReadOnly)) {
        std::fprintf(stderr, "%s\n", qPrintable(questions.error().message()));
        return 1;
    }
    // The record number that comes with each key is dropped and its index used instead: keys[0] is
    // taken for the first Q/A, keys[5] for the sixth. The record numbers written below hold only
    // while the walk visits every Q/A in file order.
    std::vector<CardKey> keys;
    forEachCardKey(questions, nullptr, [&](qint64, const CardKey& k) { keys.push_back(k); });
    // Also keeps the remainder by keys.size() below from dividing by zero.
    if (keys.empty()) {
        std::fprintf(stderr, "no Q/As\n");
        return 1;
    }
    const qint64 records = questions.wholeRecords();
    // Opened only after the keys are there, so a database without Q/As keeps the log it had.
    QFile file(reviewLogPath(dir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    std::mt19937_64 random(11);
    QByteArray piece;
    std::int64_t time = 1798761600000;
    for (qint64 i = 0; i < count; ++i) {
        const std::size_t card = std::size_t(random() % keys.size());
        // Adds 1000 to 29999 ms, so consecutive reviews are at least a second apart.
        time += 1000 + std::int64_t(random() % 29000);
        char line[160];
        // The lowest bit is set so that the first number is never 0. The key and record number
        // come from the same card, so a review agrees with the Q/A it names. One review in five
        // gets a 1, the others a 3.
        const int n = std::snprintf(
            line, sizeof line, "R1 %016llx %lld %016llx-%016llx %d %lld %lld %lld 0 0 .\n",
            static_cast<unsigned long long>(random() | 1), static_cast<long long>(time),
            static_cast<unsigned long long>(keys[card].question),
            static_cast<unsigned long long>(keys[card].answer), random() % 5 == 0 ? 1 : 3,
            static_cast<long long>(kFirstQaRecord + qint64(card)), static_cast<long long>(records),
            static_cast<long long>(random() % 20000));
        piece.append(line, n);
        if (piece.size() > (1 << 20) || i + 1 == count) {
            if (file.write(piece) != piece.size()) {
                std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
                return 1;
            }
            piece.clear();
        }
    }
    std::printf("%lld reviews of %zu Q/As, %lld bytes\n", static_cast<long long>(count),
                keys.size(), static_cast<long long>(file.size()));
    return 0;
}

// Opens the schedule and builds the Due list, timed; then answers of the Due list, each
// logged and timed.
int scheduleOpen(const QString& dir, int answers)
{
    // Taken before any work, to tell what the program itself needs from what the schedule adds.
    const long before = peakKib();
    // benchNow() reads the whole log, which is why it comes before the timer starts. Its memory
    // can still show in the peak printed below.
    SetClock clock(benchNow(dir));
    const auto start = std::chrono::steady_clock::now();
    ReviewSchedule schedule(clock);
    const WorkResult r = schedule.open(dir);
    if (!r.done()) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error.message()));
        return 1;
    }
    // Building the Due list belongs to the time measured; nextDue() in the loop below takes its
    // Q/As from there.
    const std::size_t listed = schedule.startDue().size();
    const DueCounts counts = schedule.counts();
    const double opened = seconds(std::chrono::steady_clock::now() - start);
    std::printf("opened and listed in %.3f s: %lld Q/As, %lld due, %lld new today, %zu listed; "
                "peak %ld KiB (%ld KiB before)\n",
                opened, static_cast<long long>(schedule.qaCount()),
                static_cast<long long>(counts.dueToday), static_cast<long long>(counts.newToday),
                listed, peakKib(), before);
    // schedule-open passes 0 and stops here; so does schedule-answer when its number cannot be
    // read.
    if (answers <= 0)
        return 0;
    QuestionFile questions;
    if (!questions.open(questionFileOf(dir), QuestionFile::Access::ReadOnly))
        return 1;
    std::vector<double> times;
    for (int i = 0; i < answers; ++i) {
        // 0 means that no Q/A is left to answer, so fewer than the wanted number may be timed.
        const qint64 record = schedule.nextDue();
        if (record == 0)
            break;
        // The key is worked out from the record as it is in the file. Reading it is left out of
        // the time, which covers recordAnswer() alone.
        QaRecord qa;
        questions.read(record, qa);
        Answer a;
        a.record = record;
        a.key = cardKeyOf(qa);
        // Answers 0, 4, 8 and so on are Again, so a quarter of them fail and the rest are Good.
        a.grade = i % 4 == 0 ? fsrs::Grade::Again : fsrs::Grade::Good;
        const auto t0 = std::chrono::steady_clock::now();
        if (!schedule.recordAnswer(a).logged) {
            std::fprintf(stderr, "%s\n", qPrintable(schedule.takeNotRecordingMessage()));
            return 1;
        }
        times.push_back(seconds(std::chrono::steady_clock::now() - t0) * 1000);
        // Moves the schedule's time on by five seconds per answer, as it would pass in a real
        // review.
        clock.advance(5000);
    }
    // Without an answer there is no mean, and max_element would give the end of an empty vector.
    if (times.empty())
        return 0;
    double sum = 0;
    for (const double t : times)
        sum += t;
    std::printf("%zu answers logged: %.2f ms on average, slowest %.2f ms\n", times.size(),
                sum / double(times.size()), *std::max_element(times.begin(), times.end()));
    return 0;
}

// Opens the schedule as the statistics window's owner has it open, then works out the figures
// of the question file and of the review log as the window does, one after the other, each
// timed; the memory before the figures and the peak they reach above it.
int stats(const QString& dir)
{
    SetClock clock(benchNow(dir));
    ReviewSchedule schedule(clock);
    auto t0 = std::chrono::steady_clock::now();
    const WorkResult opened = schedule.open(dir);
    if (!opened.done()) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error.message()));
        return 1;
    }
    std::printf("schedule opened in %.3f s: %lld Q/As; peak %ld KiB\n",
                seconds(std::chrono::steady_clock::now() - t0),
                static_cast<long long>(schedule.qaCount()), statusKib("VmHWM"));
    // The order counts: the resident memory is read once the schedule is open, then the peak is
    // started again, and only then are the figures worked out. Their difference at the end is thus
    // what the figures took.
    const long resident = statusKib("VmRSS");
    const bool reset = resetPeak();
    NowFigures now;
    HistoryFigures history;
    t0 = std::chrono::steady_clock::now();
    WorkResult r = nowFigures(schedule, now);
    const auto t1 = std::chrono::steady_clock::now();
    // Each step runs only if the one before succeeded, so r holds the first failure and a single
    // test after the last step is enough.
    if (r.done())
        r = historyFigures(schedule, kDefaultDailyGoal, history);
    const auto t2 = std::chrono::steady_clock::now();
    // Both at once, as the window and trxdb stats work them out.
    NowFigures now2;
    // Separate objects, so that the results of both ways can be compared. The first ones stay in
    // memory meanwhile and count towards the peak.
    HistoryFigures history2;
    if (r.done())
        r = allFigures(schedule, kDefaultDailyGoal, now2, history2);
    const auto t3 = std::chrono::steady_clock::now();
    if (!r.done()) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error.message()));
        return 1;
    }
    // The forecast stands for the figures of the question file and the practice for those of the
    // log; a difference makes the run fail.
    if (now2.forecast != now.forecast || history2.practice != history.practice) {
        std::fprintf(stderr, "the figures worked out at once differ\n");
        return 1;
    }
    // The sums are printed with the times so that a wrong result can be seen.
    qint64 qas = 0, due = 0, reviews = 0, calibrated = 0;
    for (const TopicFigures& t : now.topics)
        qas += t.qas;
    for (const qint64 n : now.forecast)
        due += n;
    for (const qint64 n : history.practice)
        reviews += n;
    for (const CalibrationBin& b : history.period(StatsPeriod::All).calibration)
        calibrated += b.count;
    std::printf("figures: now %.3f s, history %.3f s, one after the other %.3f s, at once %.3f s; "
                "%lld Q/As in topics, %lld due in 30 days, %lld reviews in the last year, %lld "
                "due reviews in all\n",
                seconds(t1 - t0), seconds(t2 - t1), seconds(t2 - t0), seconds(t3 - t2),
                static_cast<long long>(qas), static_cast<long long>(due),
                static_cast<long long>(reviews), static_cast<long long>(calibrated));
    const long peak = statusKib("VmHWM");
    // If the peak could not be started again, it may stem from opening the schedule, so no
    // difference is printed.
    if (reset)
        std::printf("memory: %ld KiB resident before the figures, peak %ld KiB during them "
                    "(%ld KiB more)\n",
                    resident, peak, peak - resident);
    else
        std::printf("memory: %ld KiB resident before the figures, peak %ld KiB in all\n", resident,
                    peak);
    return 0;
}

// The commands over an open schedule.
int scheduleCommand(const QString& cmd, const QStringList& args)
{
    // Present because main() turns away fewer than two arguments. An unknown command, or one with
    // the wrong number of arguments, also ends up here and gets the usage.
    const QString& dir = args[1];
    if (cmd == QLatin1String("schedule-open") && args.size() == 2)
        return scheduleOpen(dir, 0);
    if (cmd == QLatin1String("stats") && args.size() == 2)
        return stats(dir);
    if (cmd == QLatin1String("schedule-answer") && args.size() == 3)
        return scheduleOpen(dir, args[2].toInt());
    return usage();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without the program's name, args[0] is the command and args[1] the folder; the sizes tested
    // below count these two.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString& cmd = args[0];
    const QString& dir = args[1];
    if (cmd == QLatin1String("make") && args.size() >= 3) {
        bool oneWeak = false;
        QString script = QStringLiteral("latin");
        // Options start after the command, DIR and N. --script takes the argument after it as its
        // value; as the last argument it has none and leads to the usage.
        for (qsizetype i = 3; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--one-weak"))
                oneWeak = true;
            else if (args[i] == QLatin1String("--script") && i + 1 < args.size())
                script = args[++i];
            else
                return usage();
        }
        return make(dir, args[2].toLongLong(), oneWeak, script);
    }
    if (cmd == QLatin1String("weak-last") && args.size() == 2)
        return quiz(dir, QStringLiteral("Weak"), [](QuizSession& s) { s.last(); });
    // On a database made with --one-weak the quiz opens on the only, hence last, weak Q/A.
    if (cmd == QLatin1String("weak-next-last") && args.size() == 2)
        return quiz(dir, QStringLiteral("Weak"), [](QuizSession& s) { s.next(); });
    // The last argument tells quiz() to queue the answer to the box a topic quiz opens with.
    if (cmd == QLatin1String("topic-last") && args.size() == 3)
        return quiz(
            dir, args[2], [](QuizSession& s) { s.last(); }, true);
    if (cmd == QLatin1String("search") && args.size() == 3)
        return quiz(dir, QStringLiteral("All"), [&](QuizSession& s) { s.search(args[2]); });
    if (cmd == QLatin1String("unmark") && args.size() == 2)
        return unmark(dir);
    if (cmd == QLatin1String("unmark") && args.size() == 4 &&
        args[2] == QLatin1String("--mark-share")) {
        // Anything but 0 is a failure, and the unmark is then left out, as its time would not be
        // that of the wanted share.
        if (const int failed = markShare(dir, args[3].toInt()))
            return failed;
        return unmark(dir);
    }
    if (cmd == QLatin1String("copy") && args.size() == 3)
        return copy(dir, args[2]);
    if (cmd == QLatin1String("check") && args.size() == 2)
        return check(dir);
    if ((cmd == QLatin1String("insert-first") || cmd == QLatin1String("delete-first")) &&
        args.size() == 2)
        return rewrite(dir, cmd == QLatin1String("insert-first"));
    if (cmd == QLatin1String("save") && args.size() == 3)
        return save(dir, args[2].toInt());
    if (cmd == QLatin1String("reviews-make") && args.size() == 3)
        return reviewsMake(dir, args[2].toLongLong());
    if (cmd == QLatin1String("reviews-read") && args.size() == 2)
        return reviewsRead(dir);
    if (cmd == QLatin1String("reviews-append") && args.size() == 3)
        return reviewsAppend(dir, args[2].toInt());
    if (cmd == QLatin1String("schedule-log") && args.size() == 3)
        return scheduleLog(dir, args[2].toLongLong());
    return scheduleCommand(cmd, args);
}
