#include "db/CardImport.h"

#include "base/ProgressSink.h"
#include "db/DurableFile.h"
#include "db/ImportTopicPlan.h"
#include "db/QuestionFile.h"

#include "db/RecordScan.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

// The import's one reading: every row read and checked, the rows to add written into the work
// file as they come, which is put in place only once every row has passed; the check alone
// reads the same way and writes nothing.
namespace tessaro {
namespace {

// New records reach the work file in batches of this many bytes.
constexpr qsizetype kBatch = 1 << 20;

// Every character is kept, as a reference where need be, unless the user asks for the nearest.
Unstorable storingPolicy(const ImportOptions& options)
{
    return options.replace ? Unstorable::Nearest : Unstorable::Reference;
}

// The question and answer a record stores, as one 64-bit hash (FNV-1a), each field without the
// spaces that pad it: rows already in the database are known by it without keeping texts.
quint64 pairHash(const char* question, qsizetype questionLength, const char* answer,
                 qsizetype answerLength)
{
    quint64 h = 14695981039346656037ull;
    const auto add = [&h](const char* field, qsizetype width) {
        qsizetype n = width;
        while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0'))
            --n;
        for (qsizetype i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(field[i]);
            h *= 1099511628211ull;
        }
        // The length ends the field: "ab"+"c" is not "a"+"bc".
        for (int shift = 0; shift < 16; shift += 8) {
            h ^= (quint64(n) >> shift) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    add(question, questionLength);
    add(answer, answerLength);
    return h;
}

quint64 storedPairHash(const char* record)
{
    return pairHash(record + QaRecord::kQuestionOffset, QaRecord::kTextWidth,
                    record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
}

// The hashes of the Q/As of the database at datafile, read a block at a time.
FileError readStoredPairs(const QString& datafile, FileIo& io, std::unordered_set<quint64>& out)
{
    QuestionFile file;
    file.setFileIo(&io);
    if (!file.open(datafile, QuestionFile::Access::ReadOnly))
        return file.error();
    out.reserve(std::size_t(std::max<qint64>(0, file.wholeRecords() - kTopicRecords)));
    const ScanResult scan =
        forEachBlock(file, kFirstQaRecord, ScanDirection::Up, nullptr,
                     [&out](qint64, qint64 count, char* block) {
                         for (qint64 i = 0; i < count; ++i)
                             out.insert(storedPairHash(block + i * QaRecord::kSize));
                         return BlockStep::Continue;
                     });
    return scan.failed() ? file.error() : FileError{};
}

// Whether the question file at datafile can take appended Q/As: its 40 topic records and whole
// records only. The reason in words when not, the file named.
QString notAppendable(const QString& datafile, FileIo& io, FileError& error)
{
    const int fd = openRegular(io, QFile::encodeName(datafile).constData());
    if (fd < 0) {
        error = FileError::fromErrno(errno, datafile);
        return error.message();
    }
    struct stat st = {};
    const int statted = io.fstat(fd, &st);
    const int statError = errno;
    io.close(fd);
    if (statted != 0) {
        error = FileError::fromErrno(statError, datafile);
        return error.message();
    }
    error = appendRefusal(datafile, st.st_size);
    return error ? error.message() + QStringLiteral("; nothing imported") : QString();
}

bool allowed(const RowCheck& check, const ImportOptions& options)
{
    // For a bad row only skipBad counts: it is left out, so characters it lacks or texts too long
    // no longer matter.
    if (!check.bad.isEmpty())
        return options.skipBad;
    return (check.unstorable.isEmpty() || options.replace) &&
           (check.tooLong.isEmpty() || options.cutLong);
}

// A row the database holds already, left out (stored: none when duplicates are kept).
bool isStored(const RowCheck& check, const std::unordered_set<quint64>* stored)
{
    return stored && !stored->empty() && check.bad.isEmpty() &&
           stored->count(pairHash(check.questionBytes.constData(), check.questionBytes.size(),
                                  check.answerBytes.constData(), check.answerBytes.size())) > 0;
}

// Counts a checked row's problems in the report, naming them while the report has room.
void countProblems(const ImportRow& row, const RowCheck& check, ImportReport& report)
{
    ++report.problemRows;
    report.badRows += !check.bad.isEmpty();
    report.notUtf8Rows += row.notUtf8;
    report.unstorableRows += !check.unstorable.isEmpty();
    report.longRows += !check.tooLong.isEmpty();
    if (report.inFull.size() < ImportReport::kRowsInFull) {
        for (const QStringList* kind : {&check.bad, &check.unstorable, &check.tooLong})
            for (const QString& problem : *kind)
                report.inFull << QStringLiteral("%1: %2").arg(row.line).arg(problem);
    }
    if (!check.bad.isEmpty())
        report.skippedLines.push_back(row.line);
    else if (!check.tooLong.isEmpty())
        report.cutLines.push_back(row.line);
}

// What a checked row adds: whether it is a Q/A to append, and the place of the topic name it
// names in the plan (-1 for none kept).
struct RowFate {
    bool add{false};
    int name{-1};
};

// Takes one checked row into the report and the topic plan.
RowFate noteRow(const ImportRow& row, const RowCheck& check, const ImportOptions& options,
                const std::unordered_set<quint64>* stored, ImportReport& report, TopicPlan& plan)
{
    if (isStored(check, stored)) {
        ++report.duplicateRows;
        if (report.duplicateLines.size() < std::size_t(ImportReport::kRowsInFull))
            report.duplicateLines.push_back(row.line);
        return {};
    }
    if (check.hasProblems())
        countProblems(row, check, report);
    RowFate fate;
    if (check.bad.isEmpty()) {
        report.references += check.references;
        for (auto it = check.replaced.begin(); it != check.replaced.end(); ++it)
            report.replaced[it.key()] += it.value();
        fate = {true, plan.note(check)};
    }
    if (!allowed(check, options))
        report.acceptable = false;
    return fate;
}

// A checked row as the check made it: the texts only as the bytes the fields store.
RowCheck checkStored(const ImportRow& row, ImportFormat format, const ImportOptions& options)
{
    return checkRow(row, format, storingPolicy(options), RowTexts::StoredOnly);
}

bool checkAll(ImportReader& reader, const ImportOptions& options, ImportReport& report,
              TopicPlan& plan, JobProgress& progress, const std::unordered_set<quint64>* stored)
{
    for (const QString& name : reader.declaredTopicNames())
        plan.addName(name);
    ImportRow row;
    while (reader.next(row)) {
        ++report.rows;
        noteRow(row, checkStored(row, reader.format(), options), options, stored, report, plan);
        if ((report.rows & 1023) == 0 && !progress.at(reader.bytesRead()))
            return false;
    }
    if (!reader.error().isEmpty())
        return false;
    // Once more when all is checked: a cancel before the writing, however short the file.
    return progress.at(reader.bytesRead());
}

// Opens input in reader as the options read it, through io. The job's progress is made once
// the input's size is known (totalFor gives its units), on the reader's first step or else
// after the open.
bool openInput(ImportReader& reader, const QString& input, const ImportOptions& options, FileIo& io,
               std::optional<TextEncoding> encoding, ProgressSink* sink,
               const std::function<qint64(qint64 inputSize)>& totalFor,
               std::optional<JobProgress>& progress)
{
    reader.setFileIo(&io);
    reader.setQuoteRules(options.quotesAsText, options.skipBad);
    // The reader keeps the step for the whole reading: it holds its own copy of totalFor.
    const auto step = [&reader, &progress, sink, totalFor](qint64 done) {
        if (!progress)
            progress.emplace(sink, totalFor(reader.size()));
        return progress->at(done);
    };
    if (!reader.open(input, options.format, encoding, step))
        return false;
    if (!progress)
        progress.emplace(sink, totalFor(reader.size()));
    return true;
}

// How the input's failure ends the work, report.failure saying it.
WorkResult inputFailed(const ImportReader& reader, const QString& input, const QString& cancelled,
                       ImportReport& report)
{
    report.acceptable = false;
    const WorkResult result = WorkResult::from(reader.failure());
    report.failure = result.cancelled() ? cancelled : input + QStringLiteral(": ") + reader.error();
    return result;
}

// Reads and checks the whole input (again as Windows-1252 when it turns out not to be UTF-8).
// Done when it was read to its end; else cancelled or failed, report.failure saying which.
// The job's progress is made once the input's size is known: totalFor gives its units.
WorkResult firstPass(const QString& input, const ImportOptions& options, FileIo& io,
                     ProgressSink* sink, const std::function<qint64(qint64 inputSize)>& totalFor,
                     const QString& cancelled, const std::unordered_set<quint64>* stored,
                     ImportReport& report, TopicPlan& plan, std::optional<TextEncoding>& encoding,
                     std::optional<JobProgress>& progress)
{
    for (;;) {
        report = ImportReport{};
        plan = TopicPlan{};
        ImportReader reader;
        if (!openInput(reader, input, options, io, encoding, sink, totalFor, progress))
            return inputFailed(reader, input, cancelled, report);
        report.acceptable = true; // until a row the options do not allow
        const bool read = checkAll(reader, options, report, plan, *progress, stored);
        // A failed read is a failure whatever else was found.
        if (!reader.error().isEmpty())
            return inputFailed(reader, input, cancelled, report);
        if (!read) {
            report.acceptable = false;
            report.failure = cancelled;
            return WorkResult::cancel();
        }
        if (reader.notUtf8() && !encoding) {
            encoding = TextEncoding::Cp1252;
            continue;
        }
        report.format = reader.format();
        report.encoding = reader.encoding();
        report.encodingAssumed = reader.encodingAssumed();
        report.blankEntries = reader.blankEntries();
        return {};
    }
}

// The database's Q/As for telling rows already there, unless the options keep such rows.
WorkResult readStored(const QString& datafile, const ImportOptions& options, FileIo& io,
                      std::unordered_set<quint64>& stored, ImportReport& report)
{
    if (datafile.isEmpty() || options.keepDuplicates)
        return {};
    const FileError error = readStoredPairs(datafile, io, stored);
    if (error)
        report.failure = error.message();
    return error ? WorkResult::failure(error) : WorkResult{};
}

// Whether the database at datafile can take the import: a question file Q/As may be appended to,
// whose Q/As are known (unless duplicates are wanted). Else report says why.
bool databaseReady(const QString& datafile, const ImportOptions& options, FileIo& io,
                   std::unordered_set<quint64>& stored, ImportReport& report)
{
    FileError shape;
    if (const QString reason = notAppendable(datafile, io, shape); !reason.isEmpty()) {
        report.failure = reason;
        report.result = WorkResult::failure(shape);
        return false;
    }
    if (WorkResult r = readStored(datafile, options, io, stored, report); !r.done()) {
        report.result = r;
        return false;
    }
    return true;
}

// Appends the record of a checked row to batch: the fields as the check stored them, padded.
void appendRecord(const RowCheck& check, std::vector<char>& batch)
{
    const std::size_t at = batch.size();
    batch.resize(at + std::size_t(QaRecord::kSize), ' ');
    char* record = batch.data() + at;
    const QByteArray topic = storedFieldBytes(check.record.Topic, QaRecord::kTopicWidth);
    std::memcpy(record, topic.constData(), std::size_t(QaRecord::kTopicWidth));
    std::memcpy(record + QaRecord::kQuestionOffset, check.questionBytes.constData(),
                std::size_t(check.questionBytes.size()));
    std::memcpy(record + QaRecord::kAnswerOffset, check.answerBytes.constData(),
                std::size_t(check.answerBytes.size()));
    record[QaRecord::kWeakOffset] = check.record.WeakMark;
    record[QaRecord::kPrintOffset] = check.record.PrintMark;
    record[QaRecord::kTestMakerOffset] = check.record.TestMakerMark;
}

// The new records, written into the work file in batches after the old ones. A row that names
// its topic is written in topic 1 and given the topic the plan gives its name once every row
// is known.
class RecordWriter
{
public:
    RecordWriter(AtomicFile& work, qint64 from) : m_work{work}, m_from{from}
    {
        // One buffer for every batch: allocating a new one each time costs more than the
        // writing.
        m_batch.reserve(std::size_t(kBatch + QaRecord::kSize));
    }

    FileError add(const RowCheck& check, const RowFate& fate)
    {
        if (!check.topicName.isEmpty()) {
            m_named.push_back(m_added);
            m_names.push_back(fate.name);
        }
        appendRecord(check, m_batch);
        ++m_added;
        return m_batch.size() >= std::size_t(kBatch) ? flush() : FileError{};
    }

    FileError flush()
    {
        const FileError error = m_work.write(m_batch.data(), m_batch.size());
        m_batch.clear();
        return error;
    }

    // Writes the topic fields of the rows that name their topic.
    FileError placeTopics(const TopicPlan& plan, FileIo& io) const
    {
        std::array<QByteArray, kTopicCount + 1> fields;
        for (std::size_t i = 0; i < m_named.size(); ++i) {
            const int topic = plan.topicAt(m_names[i]);
            if (topic == 1)
                continue; // as written
            QByteArray& field = fields[std::size_t(topic)];
            if (field.isEmpty())
                field = storedFieldBytes(QString::number(topic), QaRecord::kTopicWidth);
            const off_t at = off_t(m_from + m_named[i] * QaRecord::kSize);
            if (!pwriteAll(io, m_work.fd(), field.constData(), std::size_t(field.size()), at))
                return FileError::fromErrno(errno, m_work.target());
        }
        return {};
    }

    qint64 added() const { return m_added; }

private:
    AtomicFile& m_work;
    qint64 m_from;
    std::vector<char> m_batch;
    qint64 m_added{0};
    std::vector<qint64> m_named; // among the new records
    std::vector<int> m_names;    // the plan's place of each one's name
};

// An import's one read of its input: every row checked into the report and the topic plan,
// and the records of the rows to add appended to the work file while every row so far is as
// the options allow. Where it ends without the whole import, the flags say why.
struct ImportPass {
    struct Input {
        ImportReader& reader;
        bool encodingGiven;
    };
    ImportPass(const QString& datafile, const ImportOptions& options, FileIo& io,
               const std::unordered_set<quint64>* known, qint64 keep, Input input,
               JobProgress& progress, ImportReport& report, TopicPlan& plan)
        : datafile{datafile}, options{options}, io{io}, known{known}, keep{keep},
          encodingGiven{input.encodingGiven}, reader{input.reader}, progress{progress},
          report{report}, plan{plan}
    {
    }

    const QString& datafile;
    const ImportOptions& options;
    FileIo& io;
    const std::unordered_set<quint64>* known;
    qint64 keep; // the old records' bytes, before the new ones
    bool encodingGiven;
    ImportReader& reader;
    JobProgress& progress;
    ImportReport& report;
    TopicPlan& plan;

    bool started{false}; // the work file was made
    bool stopped{false}; // cancelled
    bool again{false};   // the input is not UTF-8: to be read as Windows-1252
    bool refused{false}; // a row has a problem the options do not allow
    FileError readFailure;
    FileError planFailure;
    qint64 added{0};

    FileError cancel()
    {
        stopped = true;
        return FileError::fromErrno(ECANCELED, datafile);
    }

    // Reads and checks every row, the rows to add written as they come.
    FileError readRows(RecordWriter& out)
    {
        for (const QString& name : reader.declaredTopicNames())
            plan.addName(name);
        report.acceptable = true; // until a row the options do not allow
        ImportRow row;
        while (reader.next(row)) {
            ++report.rows;
            const RowCheck check = checkStored(row, reader.format(), options);
            const RowFate fate = noteRow(row, check, options, known, report, plan);
            if (fate.add && report.acceptable) {
                if (FileError e = out.add(check, fate))
                    return e;
            }
            if ((report.rows & 1023) == 0 && !progress.at(keep + reader.bytesRead()))
                return cancel();
        }
        if (!reader.error().isEmpty()) {
            readFailure = reader.failure();
            return readFailure;
        }
        // Once more when all is read: a cancel before the file is put in place, however short
        // the input.
        return progress.at(keep + reader.bytesRead()) ? FileError{} : cancel();
    }

    FileError write(AtomicFile& work)
    {
        started = true;
        RecordWriter out(work, keep);
        if (FileError e = readRows(out))
            return e;
        if (reader.notUtf8() && !encodingGiven) {
            again = true;
            return FileError::fromErrno(ECANCELED, datafile);
        }
        report.format = reader.format();
        report.encoding = reader.encoding();
        report.encodingAssumed = reader.encodingAssumed();
        report.blankEntries = reader.blankEntries();
        if (FileError e = plan.assign(datafile, options, report, io)) {
            planFailure = e;
            return e;
        }
        // Nothing is added while a row has a problem the options do not allow: the work file
        // goes.
        if (!report.acceptable) {
            refused = true;
            return FileError::fromErrno(ECANCELED, datafile);
        }
        if (FileError e = out.flush())
            return e;
        if (FileError e = out.placeTopics(plan, io))
            return e;
        added = out.added();
        return plan.writeNames(work, io);
    }
};

// How an import's pass ended, in report.
void finishImport(const ImportPass& pass, const FileError& error, const QString& input,
                  const QString& cancelled, ImportReport& report)
{
    if (pass.refused) {
        report.result = {};
        report.imported = false;
        return;
    }
    if (pass.planFailure) {
        report.failure = pass.planFailure.message();
        report.result = WorkResult::failure(pass.planFailure);
        return;
    }
    if (pass.readFailure) {
        report.result = inputFailed(pass.reader, input, cancelled, report);
        return;
    }
    // A new file in place whose folder entry the disk did not confirm is imported all the same.
    report.result = WorkResult::from(error);
    report.imported = report.result.done();
    if (report.imported) {
        report.added = pass.added;
        report.notConfirmed = bool(error);
        if (error)
            report.notConfirmedText = error.message();
    } else if (report.result.cancelled()) {
        report.acceptable = false;
        report.failure = cancelled;
    } else {
        report.failure = error.message();
    }
}

} // namespace

std::optional<QStringList> readTemplateTopicNames(const QString& path)
{
    QuestionFile templ;
    // A file too short for all its topic records gives no list at all, never a partial one.
    if (!templ.open(path, QuestionFile::Access::ReadOnly) || templ.wholeRecords() < kTopicRecords)
        return std::nullopt;
    QStringList names;
    for (int topic = 1; topic <= kTopicCount; ++topic)
        names << templ.readTopicName(topic);
    return names;
}

ImportReport checkCards(const QString& input, const ImportOptions& options,
                        ProgressSink* progressSink, const QString& datafile, FileIo& io)
{
    ImportReport report;
    TopicPlan plan;
    std::optional<TextEncoding> encoding;
    std::optional<JobProgress> progress;
    std::unordered_set<quint64> stored;
    if (WorkResult r = readStored(datafile, options, io, stored, report); !r.done()) {
        report.result = r;
        return report;
    }
    const bool keep = options.keepDuplicates || datafile.isEmpty();
    report.result = firstPass(
        input, options, io, progressSink, [](qint64 size) { return size; },
        QStringLiteral("check cancelled"), keep ? nullptr : &stored, report, plan, encoding,
        progress);
    if (report.result.done()) {
        if (FileError error = plan.assign(datafile, options, report, io)) {
            report.failure = error.message();
            report.result = WorkResult::failure(error);
        }
    }
    return report;
}

ImportReport importCards(const QString& datafile, const QString& input,
                         const ImportOptions& options, FileIo& io, ProgressSink* progressSink)
{
    ImportReport report;
    TopicPlan plan;
    const QString cancelled = QStringLiteral("import cancelled; nothing changed");
    std::unordered_set<quint64> stored;
    if (!databaseReady(datafile, options, io, stored, report))
        return report;
    const std::unordered_set<quint64>* known = options.keepDuplicates ? nullptr : &stored;
    // The units: the old records copied, the text read, the commit.
    const qint64 keep = QFileInfo(datafile).size() / QaRecord::kSize * QaRecord::kSize;
    std::optional<JobProgress> progress;
    const auto totalFor = [keep](qint64 size) { return size + keep + AtomicFile::kCommitSteps; };
    std::optional<TextEncoding> encoding;
    for (;;) {
        report = ImportReport{};
        plan = TopicPlan{};
        ImportReader reader;
        if (!openInput(reader, input, options, io, encoding, progressSink, totalFor, progress)) {
            report.result = inputFailed(reader, input, cancelled, report);
            return report;
        }
        ImportPass pass(datafile, options, io, known, keep, {reader, encoding.has_value()},
                        *progress, report, plan);
        const FileError error = rewriteAppending(
            datafile, {{0, keep}}, io, [&pass](AtomicFile& work) { return pass.write(work); },
            *progress);
        if (pass.again) {
            encoding = TextEncoding::Cp1252;
            continue;
        }
        // Where the work file could not be made, the rows are still checked: a file the
        // options refuse is told as such.
        if (error && !pass.started && !WorkResult::from(error).cancelled()) {
            ImportReport checked;
            TopicPlan checkedPlan;
            std::optional<TextEncoding> checkedEncoding;
            const WorkResult read =
                firstPass(input, options, io, nullptr, totalFor, cancelled, known, checked,
                          checkedPlan, checkedEncoding, progress);
            if (read.done() && !checked.acceptable &&
                !checkedPlan.assign(datafile, options, checked, io))
                return checked;
        }
        finishImport(pass, error, input, cancelled, report);
        return report;
    }
}

} // namespace tessaro
