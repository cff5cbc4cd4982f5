#include "db/CardImport.h"

#include "base/ProgressSink.h"
#include "db/DurableFile.h"
#include "db/ImportTopicPlan.h"
#include "db/QuestionFile.h"

#include <QFileInfo>

#include <cerrno>
#include <functional>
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

bool allowed(const RowCheck& check, const ImportOptions& options)
{
    if (!check.bad.isEmpty())
        return options.skipBad;
    return (check.unstorable.isEmpty() || options.replace) &&
           (check.tooLong.isEmpty() || options.cutLong);
}

// The first pass: every row checked, nothing kept but the report and the topic names. False
// when cancelled.
bool checkAll(ImportReader& reader, const ImportOptions& options, ImportReport& report,
              TopicPlan& plan, JobProgress& progress)
{
    for (const QString& name : reader.declaredTopicNames())
        plan.addName(name);
    ImportRow row;
    while (reader.next(row)) {
        ++report.rows;
        const RowCheck check = checkRow(row, reader.format(), storingPolicy(options));
        if (check.hasProblems()) {
            ++report.problemRows;
            report.badRows += !check.bad.isEmpty();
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
        if (check.bad.isEmpty()) {
            report.references += check.references;
            for (auto it = check.replaced.begin(); it != check.replaced.end(); ++it)
                report.replaced[it.key()] += it.value();
            plan.note(check);
        }
        if (!allowed(check, options))
            report.acceptable = false;
        if ((report.rows & 1023) == 0 && !progress.at(reader.bytesRead()))
            return false;
    }
    // Once more when all is checked: a cancel before the writing, however short the file.
    return progress.at(reader.bytesRead());
}

// Reads and checks the whole input (again as Windows-1252 when it turns out not to be UTF-8).
// False when the input could not be read or the user cancelled: report.failure says which.
// The job's progress is made once the input's size is known: totalFor gives its units.
bool firstPass(const QString& input, const ImportOptions& options, ProgressSink* sink,
               const std::function<qint64(qint64 inputSize)>& totalFor, const QString& cancelled,
               ImportReport& report, TopicPlan& plan, std::optional<TextEncoding>& encoding,
               std::optional<JobProgress>& progress)
{
    for (;;) {
        report = ImportReport{};
        plan = TopicPlan{};
        ImportReader reader;
        const auto step = [&](qint64 done) {
            if (!progress)
                progress.emplace(sink, totalFor(reader.size()));
            return progress->at(done);
        };
        if (!reader.open(input, options.format, encoding, step)) {
            report.failure =
                reader.cancelled() ? cancelled : input + QStringLiteral(": ") + reader.error();
            return false;
        }
        if (!progress)
            progress.emplace(sink, totalFor(reader.size()));
        report.acceptable = true; // until a row the options do not allow
        if (!checkAll(reader, options, report, plan, *progress)) {
            report.acceptable = false;
            report.failure = cancelled;
            return false;
        }
        if (reader.notUtf8() && !encoding) {
            encoding = TextEncoding::Cp1252;
            continue;
        }
        report.format = reader.format();
        report.encoding = reader.encoding();
        if (!reader.error().isEmpty()) {
            report.acceptable = false;
            report.failure = input + QStringLiteral(": ") + reader.error();
            return false;
        }
        return true;
    }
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
                        ProgressSink* progressSink, const QString& datafile)
{
    ImportReport report;
    TopicPlan plan;
    std::optional<TextEncoding> encoding;
    std::optional<JobProgress> progress;
    if (firstPass(
            input, options, progressSink, [](qint64 size) { return size; },
            QStringLiteral("check cancelled"), report, plan, encoding, progress))
        plan.assign(datafile, options, report);
    return report;
}

ImportReport importCards(const QString& datafile, const QString& input,
                         const ImportOptions& options, FileIo& io, ProgressSink* progressSink)
{
    ImportReport report;
    TopicPlan plan;
    const QString cancelled = QStringLiteral("import cancelled; nothing changed");
    std::optional<TextEncoding> encoding;
    // The units: the text checked, the old records copied, the text written, the commit.
    const qint64 keep = QFileInfo(datafile).size() / QaRecord::kSize * QaRecord::kSize;
    std::optional<JobProgress> progress;
    const auto totalFor = [keep](qint64 size) {
        return 2 * size + keep + AtomicFile::kCommitSteps;
    };
    if (!firstPass(input, options, progressSink, totalFor, cancelled, report, plan, encoding,
                   progress))
        return report;
    plan.assign(datafile, options, report);
    report.imported = report.acceptable;
    if (!report.imported)
        return report;

    // The second pass writes: the old records first, then the new ones as they are read.
    ImportReader writer;
    // A file read ahead at open (a vocabulary file's lessons) lets the window paint meanwhile.
    if (!writer.open(input, report.format, encoding, [&](qint64) { return progress->again(); })) {
        report.imported = false;
        report.failure =
            writer.cancelled() ? cancelled : input + QStringLiteral(": ") + writer.error();
        return report;
    }
    bool stopped = false;
    qint64 added = 0;
    QString readFailure; // the input's own error, where reading it failed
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
                RowCheck check = checkRow(row, report.format, storingPolicy(options));
                if (check.bad.isEmpty()) {
                    if (!check.topicName.isEmpty())
                        check.record.Topic = QString::number(plan.topicOf(check.topicName));
                    const QByteArray bytes = check.record.toBytes();
                    batch.insert(batch.end(), bytes.begin(), bytes.end());
                    ++added;
                }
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
                readFailure = input + QStringLiteral(": ") + writer.error();
                return FileError::fromErrno(EIO, input);
            }
            progress->at(2 * writer.size() + keep); // all the text is in
            if (FileError e = work.write(batch.data(), batch.size()))
                return e;
            return plan.writeNames(work, io);
        },
        *progress);
    // A new file in place whose folder entry the disk did not confirm is imported all the same.
    report.imported = !error || error.replaced;
    if (report.imported) {
        report.added = added;
        report.notConfirmed = bool(error);
        if (error)
            report.notConfirmedText = error.message();
    } else if (stopped || error.err == ECANCELED) {
        report.failure = cancelled;
    } else if (!readFailure.isEmpty()) {
        report.failure = readFailure;
    } else {
        report.failure = error.message();
    }
    return report;
}

} // namespace tessaro
