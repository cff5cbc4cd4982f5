/*
 * Turns the records of a question file into printed documents and reports what became of them.
 * Each print function makes a Job, which passes lines to the Printer, handles progress and
 * cancelling, and fills the PrintReport that is returned. A step that returns false has already
 * filled the report, so the caller only has to return it. Except in the random test, a scan over
 * the raw bytes first collects record numbers, and those records are then read again and printed.
 * Documents finished before a failure stay listed, and showPrintReport tells the user about both.
 */
#include "print/PrintRoutines.h"

#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "platform/Dialogs.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace tessaro {

// Breaks the text at its own line ends and at kPrintLineWidth characters. Empty lines are dropped,
// so "a", a blank line and "b" give two lines, and an empty text gives none. The length of the
// result also sets how many answer rows a test leaves.
QStringList splitPrintLines(const QString& text)
{
    const QString t = trimTrailingSpaces(text);
    QStringList lines;
    QString line;
    auto endLine = [&] {
        if (!line.isEmpty())
            lines.append(line);
        line.clear();
    };
    // Characters are counted as a reader sees them: a pair of UTF-16 units is one, and a
    // combining mark belongs to the letter before it (a line never starts with one).
    int characters = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('\r')) {
            endLine();
            characters = 0;
            // A carriage return with its line feed is one line end, so the line feed is skipped.
            if (i + 1 < t.size() && t.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            endLine();
            characters = 0;
        } else {
            char32_t code = c.unicode();
            qsizetype units = 1;
            // Only a complete surrogate pair is joined; a lone half is handled as one character of
            // its own.
            if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, t.at(i + 1));
                units = 2;
            }
            const QChar::Category category = QChar::category(code);
            const bool mark = category == QChar::Mark_NonSpacing ||
                              category == QChar::Mark_SpacingCombining ||
                              category == QChar::Mark_Enclosing;
            // A mark takes no column, unless it is the first thing on the line and has no letter
            // to belong to.
            if (!mark || characters == 0) {
                // The line is closed only when one more character arrives, so a text of exactly
                // kPrintLineWidth characters stays one line with nothing after it.
                if (characters == kPrintLineWidth) {
                    endLine();
                    characters = 0;
                }
                ++characters;
            }
            line.append(t.mid(i, units));
            // The loop's own ++i covers one unit; this adds the second one of a pair.
            i += units - 1;
        }
    }
    endLine();
    return lines;
}

// A space stands before the number: 7 gives " 7", so the heading reads "QUESTION # 7".
QString numberText(qint64 n)
{
    return QLatin1Char(' ') + QString::number(n);
}

// Stops at the first line the printer refuses and leaves the reason in printer.error(). A text
// without lines prints nothing and counts as success.
bool PrintQuestionLines(Printer& printer, const QString& text)
{
    for (const QString& line : splitPrintLines(text)) {
        if (!printer.printLine(line))
            return false;
    }
    return true;
}

// The "ANSWER:" heading is printed even when the answer itself has no lines.
bool PrintAnswerLines(Printer& printer, const QString& text)
{
    return printer.printLine(QStringLiteral("ANSWER:")) && PrintQuestionLines(printer, text);
}

namespace {

QString capitalised(QString s)
{
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

// Three labels give "topic 1, topic 2 and topic 5", a single one is returned as it is, and an
// empty list gives an empty text.
QString joinLabels(const QList<PrintedDocument>& docs)
{
    QStringList labels;
    for (const PrintedDocument& d : docs)
        labels.append(d.label);
    if (labels.size() <= 1)
        return labels.value(0);
    const QString last = labels.takeLast();
    return labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The line has 73 characters: the three words take 13 and the underscores 25, 20 and 15.
const QString kNameLine = QStringLiteral("Name") + QString(25, QLatin1Char('_')) +
                          QStringLiteral("Class") + QString(20, QLatin1Char('_')) +
                          QStringLiteral("Date") + QString(15, QLatin1Char('_'));
const QString kAnswerRow = QString(kPrintLineWidth, QLatin1Char('_'));

// k is the question's place in this printout, counted from 1, and not its record number.
QString locatedQuestionLine(qint64 k, const QaRecord& record)
{
    return QStringLiteral("QUESTION #") + numberText(k) +
           QStringLiteral(" (This question is located in ") + record.topicText() +
           QStringLiteral(".)");
}

// One printout's run: the document in progress, progress and cancel, and the report.
class Job
{
public:
    Job(Printer& printer, ProgressSink* progress) : m_printer{printer}, m_progress{progress} {}

    PrintReport report;

    // The font is set before the first line because the printer lays out the whole document with
    // it. label may be m_label itself, as when printMarked passes job.label(); assigning a QString
    // to itself does no harm.
    void begin(const QString& label, const QString& documentName)
    {
        m_label = label;
        m_printer.setFont(QStringLiteral("Courier New"), 12);
        m_printer.setDocumentName(documentName);
    }

    // On a refused line the printer's reason goes into the report and the document is abandoned,
    // so callers only pass the false on.
    bool line(const QString& text)
    {
        if (m_printer.printLine(text))
            return true;
        return fail(m_printer.error());
    }
    bool lines(const QStringList& texts)
    {
        for (const QString& t : texts) {
            if (!line(t))
                return false;
        }
        return true;
    }
    bool question(const QString& text)
    {
        // fail() returns false, so the whole expression is false after a failure and the report is
        // already filled.
        return PrintQuestionLines(m_printer, text) || fail(m_printer.error());
    }
    bool answer(const QString& text)
    {
        return PrintAnswerLines(m_printer, text) || fail(m_printer.error());
    }

    // Closes the document and lists it as printed. A failure here needs no abortDoc, because
    // endDoc has already ended the document.
    bool end()
    {
        const DocumentResult result = m_printer.endDoc();
        if (!result.ok) {
            report.end = WorkResult::End::Failed;
            report.failedDocument = m_label;
            report.reason = result.error;
            return false;
        }
        report.printed.append({m_label, result.pdfPath});
        // Only the first remark is kept, so the user reads it once even if several files have one.
        if (report.notConfirmed.isEmpty())
            report.notConfirmed = result.notConfirmed;
        // No document is in progress now, so a failure or cancel before the next begin() does not
        // name the finished one as not printed.
        m_label.clear();
        return true;
    }

    // The document in progress is abandoned.
    bool fail(const QString& reason) { return fail(FileError{}, reason); }
    bool fail(const FileError& error) { return fail(error, error.message()); }
    // The other two forms end here, one with an empty FileError and one with the error's own
    // message as the reason.
    bool fail(const FileError& error, const QString& reason)
    {
        m_printer.abortDoc();
        // Only the WorkResult part is replaced; assigning a whole new report would lose the list
        // of documents already printed.
        static_cast<WorkResult&>(report) = WorkResult::failure(error);
        report.failedDocument = m_label;
        report.reason = reason;
        return false;
    }

    bool read(QuestionFile& file, qint64 n, QaRecord& record)
    {
        return file.read(n, record) || readFailed(file);
    }

    // Every read here lies within the file: a short or failed read is an error.
    bool readFailed(const QuestionFile& file)
    {
        // A read that merely came up short leaves no error in the file, so an input/output error
        // for its path stands in and the report has a reason to show.
        return fail(file.error() ? file.error() : FileError::fromErrno(EIO, file.path()));
    }

    // Passes progress on at multiples of 64 and at the end: for a total of 200 that is 64, 128,
    // 192 and 200. A false from step() means the user cancelled, and the job is then abandoned.
    // Without a progress sink it does nothing and returns true.
    bool tick(qint64 done, qint64 total)
    {
        if (!m_progress || (done % 64 != 0 && done != total))
            return true;
        return m_progress->step(done, total) || cancel();
    }

    // The user cancelled: the document in progress is abandoned.
    bool cancel()
    {
        m_printer.abortDoc();
        // As in fail(), the documents already printed stay in the report. No reason is set, since
        // failureText gives none for a cancelled printout.
        static_cast<WorkResult&>(report) = WorkResult::cancel();
        report.failedDocument = m_label;
        return false;
    }

    ProgressSink* progress() const { return m_progress; }

    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }

private:
    Printer& m_printer;
    ProgressSink* m_progress;
    QString m_label;
};

// Opened for reading only, since printing changes nothing in the file.
bool openFile(Job& job, QuestionFile& file, const QString& datafile)
{
    if (file.open(datafile, QuestionFile::Access::ReadOnly))
        return true;
    return job.fail(file.error());
}

// The scan fills the first half of the printout's bar; printing what it found fills the rest.
class ScanHalf : public ProgressSink
{
public:
    explicit ScanHalf(ProgressSink* whole) : m_whole{whole} {}
    // Doubling the total keeps the scan in the lower half: 1000 of 1000 records scanned is passed
    // on as 1000 of 2000.
    bool step(qint64 done, qint64 total) override { return m_whole->step(done, 2 * total); }
    bool cancelled() const override { return m_whole->cancelled(); }

private:
    ProgressSink* m_whole;
};

// Hands take(record number, raw bytes) every Q/A record the file held when the scan began, in
// order, reading in blocks; only the bytes are looked at. A read error, or a file that ends
// before those records, is a failure.
bool scanRecords(Job& job, QuestionFile& file, const std::function<void(qint64, const char*)>& take)
{
    // Taken once, before the scan, so records added to the file meanwhile are not handed over.
    const qint64 last = file.wholeRecords();
    qint64 next = kFirstQaRecord; // the first record not yet handed over
    ScanHalf half(job.progress());
    const ScanResult outcome =
        forEachBlock(file, kFirstQaRecord, ScanDirection::Up, job.progress() ? &half : nullptr,
                     [&](qint64 first, qint64 count, char* block) {
                         // The last block may reach past the final record. With last at 120, a
                         // block of 50 starting at 101 is used up to 120 only.
                         const qint64 end = std::min(first + count, last + 1);
                         for (; next < end; ++next)
                             take(next, block + (next - first) * QaRecord::kSize);
                         // Stops as soon as the last wanted record has been handed over.
                         return next > last ? BlockStep::Stop : BlockStep::Continue;
                     });
    // A cancel is kept apart from a read failure, so the user sees no error text for it.
    if (outcome.cancelled())
        return job.cancel();
    if (outcome.failed())
        return job.readFailed(file);
    // The scan can end without an error and still be short of records; that counts as a failed
    // read. With no Q/A records, next is beyond last from the start and the result is true.
    return next > last || job.readFailed(file);
}

// The numbers of the records that carry the mark, in record order.
bool scanMarked(Job& job, QuestionFile& file, Mark mark, QList<qint64>& found)
{
    // The filter works on the raw bytes, so records without the mark are never decoded.
    const RecordFilter marked = RecordFilter::marked(mark);
    return scanRecords(job, file, [&](qint64 n, const char* bytes) {
        if (marked.matches(bytes))
            found.append(n);
    });
}

} // namespace

// Builds one sentence from what was printed and what was not. A failure in the second document
// gives "The answer key was printed; the test was not: " and the reason; in the first, "The answer
// key was not printed: " and the reason. After a cancel the sentence follows "Printing was
// cancelled." and gives no reason.
QString PrintReport::failureText() const
{
    // "the questions marked as weak" is one document under a plural name.
    auto was = [](const QList<PrintedDocument>& docs) {
        return docs.size() > 1 || docs.value(0).label.startsWith(QLatin1String("the questions"))
                   ? QStringLiteral(" were")
                   : QStringLiteral(" was");
    };
    const QList<PrintedDocument> failed{{failedDocument, {}}};
    QString text;
    if (cancelled()) {
        text = QStringLiteral("Printing was cancelled.");
        if (!printed.isEmpty())
            text += QLatin1Char(' ') + capitalised(joinLabels(printed)) + was(printed) +
                    QStringLiteral(" printed") +
                    (failedDocument.isEmpty() ? QStringLiteral(".")
                                              : QStringLiteral("; ") + failedDocument +
                                                    was(failed) + QStringLiteral(" not."));
        else if (!failedDocument.isEmpty())
            text += QLatin1Char(' ') + capitalised(failedDocument) + was(failed) +
                    QStringLiteral(" not printed.");
        return text;
    }
    if (printed.isEmpty())
        return capitalised(failedDocument) + was(failed) + QStringLiteral(" not printed: ") +
               reason;
    return capitalised(joinLabels(printed)) + was(printed) + QStringLiteral(" printed; ") +
           failedDocument + was(failed) + QStringLiteral(" not: ") + reason;
}

// Documents sent to a printer have no path and are left out, so an empty list means there are no
// files to tell about.
QStringList PrintReport::pdfFiles() const
{
    QStringList files;
    for (const PrintedDocument& d : printed) {
        if (!d.pdfPath.isEmpty())
            files.append(d.pdfPath);
    }
    return files;
}

// The folder is taken from the first file and the others are listed by name alone, so the files
// must share one folder.
QString savedPdfText(const QStringList& files)
{
    if (files.isEmpty())
        return {};
    QStringList names;
    for (const QString& f : files)
        names.append(QFileInfo(f).fileName());
    return (files.size() == 1 ? QStringLiteral("The printout was saved as a PDF file in the "
                                               "folder:\n\n")
                              : QStringLiteral("The printouts were saved as PDF files in the "
                                               "folder:\n\n")) +
           QFileInfo(files.first()).absolutePath() + QStringLiteral("\n\n") +
           names.join(QLatin1Char('\n'));
}

// A failed or cancelled printout gets a warning, which also names the files saved before it
// stopped. A completed one gets a notice only if it made PDF files; paper from a printer speaks
// for itself.
void showPrintReport(Dialogs& dialogs, const QString& title, const PrintReport& report)
{
    QString saved = savedPdfText(report.pdfFiles());
    // Told once for the printout, however many of its files it concerns.
    if (!saved.isEmpty() && !report.notConfirmed.isEmpty())
        saved += QStringLiteral("\n\nThe disk did not confirm the saved file names; if a file "
                                "is missing after a crash, print again.\n\n") +
                 report.notConfirmed;
    if (!report.done())
        dialogs.warning(title, saved.isEmpty()
                                   ? report.failureText()
                                   : report.failureText() + QStringLiteral("\n\n") + saved);
    else if (report.outcome == PrintReport::Outcome::Printed && !saved.isEmpty())
        dialogs.notice(title, saved);
}

// The engine is held by a shared pointer, so copies of the returned function go on with one
// sequence instead of each repeating the same numbers.
UniformDraw clockSeededDraw()
{
    const auto seed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

// Gives n places counted from 0, none repeated within a round. With 3 Q/As and n = 7 there are two
// full rounds and one more draw. printRandomTest refuses such a case beforehand, so its tests hold
// no question twice.
QList<qint64> drawTestQas(qint64 qas, int n, const UniformDraw& draw)
{
    QList<qint64> order;
    if (qas <= 0)
        return order;
    // Each draw picks among the Q/As not yet drawn in this round; once every Q/A has been drawn
    // a new round begins.
    std::vector<qint64> drawn; // this round's, ascending
    for (int k = 0; k < n; ++k) {
        if (qint64(drawn.size()) == qas)
            drawn.clear();
        const qint64 left = qas - qint64(drawn.size());
        // The clamp keeps the index in range even if draw() returns exactly 1.0, which would
        // otherwise give left itself.
        qint64 index = std::clamp<qint64>(qint64(std::floor(draw() * double(left))), 0, left - 1);
        // The index-th Q/A not yet drawn: step over the drawn ones at or below it.
        for (const qint64 d : drawn) {
            // With 5 Q/As, 1 and 3 drawn and draw() at 0.5, left is 3 and index is 1. Stepping
            // over 1 makes it 2, and 3 is beyond that, so 2 is taken: the middle one of the free
            // 0, 2 and 4.
            if (d > index)
                break;
            ++index;
        }
        // Inserting in place keeps the list ascending, which the stepping above depends on.
        drawn.insert(std::upper_bound(drawn.begin(), drawn.end(), index), index);
        order.append(index);
    }
    return order;
}

// Prints the key while reading the records and collects the test's lines on the way, so both have
// the same questions in the same order and each record is read once. Fewer Q/As than n gives
// NothingToPrint and no document.
PrintReport printRandomTest(const QString& datafile, const QString& databaseName, int n,
                            Printer& printer, const UniformDraw& draw, ProgressSink* progress)
{
    Job job(printer, progress);
    // Set before the file is opened, so that a failure there already names the document that was
    // not printed.
    job.setLabel(QStringLiteral("the answer key"));
    QuestionFile file;
    if (!openFile(job, file, datafile))
        return job.report;
    // Only whole records count: a partial last record is never drawn.
    const qint64 qas = file.wholeRecords() - kTopicRecords;
    if (qas < n) {
        job.report.outcome = PrintReport::Outcome::NothingToPrint;
        return job.report;
    }

    job.begin(QStringLiteral("the answer key"), databaseName + QStringLiteral(" TEST KEY"));
    // The test waits here while the key prints: at most 100 questions.
    QStringList test;
    QaRecord record;
    const QList<qint64> order = drawTestQas(qas, n, draw);
    for (qint64 k = 1; k <= n; ++k) {
        // The draw counts from 0, so place 0 is the first Q/A record, after the topic records.
        const qint64 r = kFirstQaRecord + order[k - 1];
        if (!job.read(file, r, record))
            return job.report;
        // The headings wait for the first record, so a file that cannot be read fails before any
        // line is sent. numberText brings its own space, so for ten questions the heading ends in
        // "( 10 Random Questions)".
        if (k == 1) {
            const QString count = numberText(n) + QStringLiteral(" Random Questions)");
            if (!job.lines({QString(22, QLatin1Char(' ')) + databaseName +
                                QStringLiteral(" TEST KEY (") + count,
                            QString(), kNameLine}))
                return job.report;
            test << QString(22, QLatin1Char(' ')) + databaseName + QStringLiteral(" TEST (") + count
                 << QString() << kNameLine;
        }
        const QString questionLine = locatedQuestionLine(k, record);
        if (!job.line(QString()) || !job.line(questionLine) || !job.question(record.Question) ||
            !job.answer(record.Answer))
            return job.report;
        test << QString() << questionLine << splitPrintLines(record.Question);
        // The test leaves as many blank rows as the answer takes lines in the key; an answer
        // without lines leaves none.
        for (qsizetype i = splitPrintLines(record.Answer).size(); i > 0; --i)
            test << kAnswerRow;
        // The total is twice n because the key is only the first half of the work; the test brings
        // it to the end below.
        if (!job.tick(k, qint64{2} * n))
            return job.report;
    }
    // The test is printed from memory, so the file is not needed any longer.
    file.close();
    if (!job.end())
        return job.report;

    job.begin(QStringLiteral("the test"), databaseName + QStringLiteral(" TEST"));
    if (!job.lines(test) || !job.tick(qint64{2} * n, qint64{2} * n) || !job.end())
        return job.report;
    return job.report;
}

// Prints the records with the test maker's mark, first as key and then as test. Only their numbers
// are kept in memory, and each record is read once more for either document.
PrintReport printMarkedTest(const QString& datafile, const QString& databaseName, Printer& printer,
                            ProgressSink* progress)
{
    Job job(printer, progress);
    job.setLabel(QStringLiteral("the answer key"));
    QuestionFile file;
    QList<qint64> marked;
    if (!openFile(job, file, datafile) || !scanMarked(job, file, Mark::TestMaker, marked))
        return job.report;
    if (marked.isEmpty()) {
        job.report.outcome = PrintReport::Outcome::NothingToPrint;
        return job.report;
    }

    const qint64 scanned = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    // Scanned records count as work already done, and each marked one counts twice, for key and
    // test. With 1000 scanned and 40 marked, printing runs from 1000 to 1080.
    const qint64 total = scanned + 2 * marked.size();
    qint64 done = scanned;
    QaRecord record;
    for (const bool key : {true, false}) {
        if (key)
            job.begin(QStringLiteral("the answer key"), databaseName + QStringLiteral(" TEST KEY"));
        else
            job.begin(QStringLiteral("the test"), databaseName + QStringLiteral(" TEST"));
        const QString header = QString(32, QLatin1Char(' ')) + databaseName +
                               (key ? QStringLiteral(" TEST KEY") : QStringLiteral(" TEST"));
        if (!job.lines({header, QString(), kNameLine}))
            return job.report;
        // Starts again for each document, so a question has the same number in the key and in the
        // test.
        qint64 k = 0;
        for (const qint64 n : marked) {
            if (!job.read(file, n, record) || !job.line(QString()) ||
                !job.line(locatedQuestionLine(++k, record)) || !job.question(record.Question))
                return job.report;
            if (key) {
                if (!job.answer(record.Answer))
                    return job.report;
            } else {
                for (qsizetype i = splitPrintLines(record.Answer).size(); i > 0; --i) {
                    if (!job.line(kAnswerRow))
                        return job.report;
                }
            }
            if (!job.tick(++done, total))
                return job.report;
        }
        if (!job.end())
            return job.report;
    }
    return job.report;
}

// Prints one document for each ticked topic that has questions. QMap keeps its keys sorted, so
// topics come out in rising order whatever the order in the set. An empty set returns before the
// file is opened.
PrintReport printTopics(const QString& datafile, const QString& databaseName,
                        const QSet<int>& topics, Printer& printer, ProgressSink* progress)
{
    Job job(printer, progress);
    if (topics.isEmpty())
        return job.report;
    // Stands for the printout until the first document begins; the lowest ticked topic is named if
    // the file cannot be opened or scanned.
    job.setLabel(QStringLiteral("topic %1").arg(*std::min_element(topics.begin(), topics.end())));
    QuestionFile file;
    // Record numbers by ticked topic, each list in record order; one scan finds them all.
    QMap<int, QList<qint64>> byTopic;
    qint64 found = 0;
    if (!openFile(job, file, datafile) || !scanRecords(job, file, [&](qint64 n, const char* bytes) {
            const int topic = topicNumberAt(bytes);
            // A topic without any record never gets an entry, and so no empty document is printed
            // for it.
            if (topics.contains(topic)) {
                byTopic[topic].append(n);
                ++found;
            }
        }))
        return job.report;

    QaRecord record;
    const qint64 scanned = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    const qint64 total = scanned + found;
    qint64 done = scanned;
    for (auto it = byTopic.cbegin(); it != byTopic.cend(); ++it) {
        const QString number = QString::number(it.key());
        job.begin(QStringLiteral("topic ") + number,
                  databaseName + QStringLiteral(" TOPIC ") + number);
        qint64 k = 0;
        for (const qint64 n : it.value()) {
            if (!job.read(file, n, record))
                return job.report;
            // The heading needs the topic's text, which comes from its first record. ++k stands
            // first in the condition, so it counts every record and not only the first.
            if (++k == 1 && !job.lines({QString(),
                                        QStringLiteral("Database: ") + databaseName +
                                            QStringLiteral(" - ") + record.topicText(),
                                        QString()}))
                return job.report;
            if (!job.line(QString()) || !job.line(QStringLiteral("QUESTION #") + numberText(k)) ||
                !job.question(record.Question) || !job.answer(record.Answer) ||
                !job.tick(++done, total))
                return job.report;
        }
        if (!job.end())
            return job.report;
    }
    return job.report;
}

// Prints questions with their answers as a single document in record order, for either of two
// marks; any mark other than Weak gets the wording for printing.
PrintReport printMarked(const QString& datafile, const QString& databaseName, Mark mark,
                        Printer& printer, ProgressSink* progress)
{
    const bool weak = mark == Mark::Weak;
    Job job(printer, progress);
    job.setLabel(weak ? QStringLiteral("the questions marked as weak")
                      : QStringLiteral("the questions marked for printing"));
    QuestionFile file;
    QList<qint64> marked;
    if (!openFile(job, file, datafile) || !scanMarked(job, file, mark, marked))
        return job.report;
    if (marked.isEmpty()) {
        job.report.outcome = PrintReport::Outcome::NothingToPrint;
        return job.report;
    }

    job.begin(job.label(), databaseName + (weak ? QStringLiteral(" MARKED AS WEAK")
                                                : QStringLiteral(" MARKED FOR PRINTING")));
    const QString first = QStringLiteral("Database: ") + databaseName +
                          (weak ? QStringLiteral(" - Questions \"Marked as Weak\"")
                                : QStringLiteral(" - Questions \"Marked for Printing\""));
    if (!job.line(first))
        return job.report;
    // Printing continues from the scanned count: with 1000 scanned and 40 marked it runs from 1000
    // to 1040.
    const qint64 scanned = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    const qint64 total = scanned + marked.size();
    qint64 done = scanned;
    qint64 k = 0;
    QaRecord record;
    for (const qint64 n : marked) {
        if (!job.read(file, n, record) || !job.line(QString()) ||
            !job.line(locatedQuestionLine(++k, record)) || !job.question(record.Question) ||
            !job.answer(record.Answer) || !job.tick(++done, total))
            return job.report;
    }
    // The result can be ignored here, because end() records success or failure in the report that
    // is returned next.
    job.end();
    return job.report;
}

// Returns -1 when the file cannot be read or the user cancels, so that 0 means a complete scan
// that found no mark. The job's report, with the reason, is dropped.
qint64 countTestMakerMarks(const QString& datafile, ProgressSink* progress)
{
    // No printer is involved; the job only carries the read and cancel handling.
    NullPrinter none;
    Job job(none, progress);
    QuestionFile file;
    const RecordFilter marked = RecordFilter::marked(Mark::TestMaker);
    qint64 count = 0;
    if (!openFile(job, file, datafile) || !scanRecords(job, file, [&](qint64, const char* bytes) {
            count += marked.matches(bytes) ? 1 : 0;
        }))
        return -1;
    return count;
}

} // namespace tessaro
