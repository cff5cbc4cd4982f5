#include "db/CardImport.h"

#include "base/ProgressSink.h"
#include "db/DurableFile.h"
#include "db/ImportTopicPlan.h"
#include "db/QuestionFile.h"

#include "db/RecordScan.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

// The import's two passes: every row read and checked, then, where the options allow what was
// found, read again and written.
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
quint64 storedPairHash(const char* record)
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
    add(record + QaRecord::kQuestionOffset, QaRecord::kTextWidth);
    add(record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
    return h;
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
    if (!check.bad.isEmpty())
        return options.skipBad;
    return (check.unstorable.isEmpty() || options.replace) &&
           (check.tooLong.isEmpty() || options.cutLong);
}

// A row the database holds already, left out (stored: none when duplicates are kept).
bool isStored(const RowCheck& check, const std::unordered_set<quint64>* stored)
{
    return stored && check.bad.isEmpty() &&
           stored->count(storedPairHash(check.record.toBytes().constData())) > 0;
}

// The first pass: every row checked, nothing kept but the report and the topic names. False
// when cancelled or a read failed.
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

// Takes one checked row into the report and the topic plan.
void noteRow(const ImportRow& row, const RowCheck& check, const ImportOptions& options,
             const std::unordered_set<quint64>* stored, ImportReport& report, TopicPlan& plan)
{
    if (isStored(check, stored)) {
        ++report.duplicateRows;
        if (report.duplicateLines.size() < std::size_t(ImportReport::kRowsInFull))
            report.duplicateLines.push_back(row.line);
        return;
    }
    if (check.hasProblems())
        countProblems(row, check, report);
    if (check.bad.isEmpty()) {
        report.references += check.references;
        for (auto it = check.replaced.begin(); it != check.replaced.end(); ++it)
            report.replaced[it.key()] += it.value();
        plan.note(check);
    }
    if (!allowed(check, options))
        report.acceptable = false;
}

bool checkAll(ImportReader& reader, const ImportOptions& options, ImportReport& report,
              TopicPlan& plan, JobProgress& progress, const std::unordered_set<quint64>* stored)
{
    for (const QString& name : reader.declaredTopicNames())
        plan.addName(name);
    ImportRow row;
    while (reader.next(row)) {
        ++report.rows;
        noteRow(row, checkRow(row, reader.format(), storingPolicy(options)), options, stored,
                report, plan);
        if ((report.rows & 1023) == 0 && !progress.at(reader.bytesRead()))
            return false;
    }
    if (!reader.error().isEmpty())
        return false;
    // Once more when all is checked: a cancel before the writing, however short the file.
    return progress.at(reader.bytesRead());
}

// The reader of input as the options read it, through io.
void prepare(ImportReader& reader, const ImportOptions& options, FileIo& io)
{
    reader.setFileIo(&io);
    reader.setQuoteRules(options.quotesAsText, options.skipBad);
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
        prepare(reader, options, io);
        const auto step = [&](qint64 done) {
            if (!progress)
                progress.emplace(sink, totalFor(reader.size()));
            return progress->at(done);
        };
        if (!reader.open(input, options.format, encoding, step))
            return inputFailed(reader, input, cancelled, report);
        if (!progress)
            progress.emplace(sink, totalFor(reader.size()));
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

// Appends a checked row's record to batch, in its planned topic, when it is a Q/A to add: 1 when
// it was, else 0.
int appendRow(RowCheck check, const std::unordered_set<quint64>* known, const TopicPlan& plan,
              std::vector<char>& batch)
{
    if (!check.bad.isEmpty() || isStored(check, known))
        return 0;
    if (!check.topicName.isEmpty())
        check.record.Topic = QString::number(plan.topicOf(check.topicName));
    const QByteArray bytes = check.record.toBytes();
    batch.insert(batch.end(), bytes.begin(), bytes.end());
    return 1;
}

} // namespace

std::optional<QStringList> readTemplateTopicNames(const QString& path)
{
    QuestionFile templ;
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
    std::optional<TextEncoding> encoding;
    // The units: the text checked, the old records copied, the text written, the commit.
    const qint64 keep = QFileInfo(datafile).size() / QaRecord::kSize * QaRecord::kSize;
    std::optional<JobProgress> progress;
    const auto totalFor = [keep](qint64 size) {
        return 2 * size + keep + AtomicFile::kCommitSteps;
    };
    report.result = firstPass(input, options, io, progressSink, totalFor, cancelled, known, report,
                              plan, encoding, progress);
    if (!report.result.done())
        return report;
    if (FileError error = plan.assign(datafile, options, report, io)) {
        report.failure = error.message();
        report.result = WorkResult::failure(error);
        return report;
    }
    report.imported = report.acceptable;
    if (!report.imported)
        return report;

    // The second pass writes: the old records first, then the new ones as they are read.
    ImportReader writer;
    prepare(writer, options, io);
    // A file read ahead at open (a vocabulary file's lessons) lets the window paint meanwhile.
    if (!writer.open(input, report.format, encoding, [&](qint64) { return progress->again(); })) {
        report.imported = false;
        report.result = inputFailed(writer, input, cancelled, report);
        return report;
    }
    bool stopped = false;
    qint64 added = 0;
    FileError readFailure; // the input's own error, where reading it failed
    const FileError error = rewriteAppending(
        datafile, {{0, keep}}, io,
        [&](AtomicFile& work) -> FileError {
            // One buffer for every batch: allocating a new one each time costs more than the
            // writing.
            std::vector<char> batch;
            batch.reserve(std::size_t(kBatch + QaRecord::kSize));
            ImportRow row;
            qint64 rows = 0;
            while (writer.next(row)) {
                added += appendRow(checkRow(row, report.format, storingPolicy(options)), known,
                                   plan, batch);
                if (batch.size() >= std::size_t(kBatch)) {
                    if (FileError e = work.write(batch.data(), batch.size()))
                        return e;
                    batch.clear();
                }
                if ((++rows & 1023) == 0 &&
                    !progress->at(writer.size() + keep + writer.bytesRead())) {
                    stopped = true;
                    return FileError::fromErrno(ECANCELED, datafile);
                }
            }
            if (!writer.error().isEmpty()) {
                readFailure = writer.failure();
                return readFailure;
            }
            progress->at(2 * writer.size() + keep); // all the text is in
            if (FileError e = work.write(batch.data(), batch.size()))
                return e;
            return plan.writeNames(work, io);
        },
        *progress);
    // A new file in place whose folder entry the disk did not confirm is imported all the same.
    report.result = WorkResult::from(stopped       ? FileError::fromErrno(ECANCELED, datafile)
                                     : readFailure ? readFailure
                                                   : error);
    if (error.replaced)
        report.result = WorkResult::from(error);
    report.imported = report.result.done();
    if (report.imported) {
        report.added = added;
        report.notConfirmed = bool(error);
        if (error)
            report.notConfirmedText = error.message();
    } else if (report.result.cancelled()) {
        report.failure = cancelled;
    } else if (readFailure) {
        report.failure = input + QStringLiteral(": ") + writer.error();
    } else {
        report.failure = error.message();
    }
    return report;
}

} // namespace tessaro
