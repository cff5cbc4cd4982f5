#include "db/CardExport.h"

#include "base/AtomicFile.h"
#include "base/ProgressSink.h"
#include "db/KvtmlFile.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TextExchange.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tessaro {

ExportOutcome exportCards(QuestionFile& file, ExportFormat format, const QString& title,
                          const std::function<bool(const QByteArray&)>& write,
                          ProgressSink* progress)
{
    if (format == ExportFormat::Kvtml)
        return writeKvtml(file, title, write, progress);
    const bool csv = format == ExportFormat::Csv;
    // CSV rows end in CR LF, as RFC 4180 has them.
    const char* const end = csv ? "\r\n" : "\n";
    if (csv && !write(csvHeader().toUtf8().append(end)))
        return ExportOutcome::failure(ExportOutcome::Fault::WriteRefused);
    // The lines are made from the raw records straight into UTF-8, a block of records on each
    // processor at once, and written a block at a time in the file's order.
    const qint64 total = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    std::atomic<qint64> formatted{0};
    bool cancelled = false;
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const ScanResult outcome = formatBlocksInOrder(
        file, threads,
        [csv, end, &formatted](qint64, qint64 count, const char* block, QByteArray& out) {
            for (qint64 i = 0; i < count; ++i) {
                const char* record = block + i * QaRecord::kSize;
                if (csv)
                    appendCsvLine(out, record);
                else
                    appendQaLine(out, record);
                out.append(end);
            }
            formatted += count;
        },
        [&](const QByteArray& piece) {
            // Pieces come one at a time, so the progress is told from one thread at a time.
            if (progress && !progress->step(std::min<qint64>(formatted, total), total)) {
                cancelled = true;
                return false;
            }
            return write(piece);
        });
    if (cancelled)
        return {WorkResult::cancel()};
    // Found: the output refused a piece.
    if (outcome.found())
        return ExportOutcome::failure(ExportOutcome::Fault::WriteRefused);
    if (outcome.failed())
        return ExportOutcome::failure(ExportOutcome::Fault::ReadFailed, outcome.error.message());
    return {};
}

ExportReport exportCardsToFile(const QString& datafile, ExportFormat format, const QString& target,
                               FileIo& io, ProgressSink* progressSink)
{
    ExportReport report;
    auto fail = [&report](const FileError& error, const QString& failure) {
        static_cast<WorkResult&>(report) = WorkResult::failure(error);
        report.failure = failure;
        return report;
    };
    QuestionFile file;
    if (!file.open(datafile, QuestionFile::Access::ReadOnly))
        return fail(file.error(), file.error().message());
    report.qas = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    // The units: the Q/As written, then the flush, the rename and the folder flush.
    JobProgress progress(progressSink, report.qas + AtomicFile::kCommitSteps);
    JobPart writing(progress);
    AtomicFile out(io);
    if (FileError error = out.create(target))
        return fail(error, error.message());
    FileError writeError;
    const ExportOutcome outcome = exportCards(
        file, format, QFileInfo(QFileInfo(datafile).absolutePath()).fileName(),
        [&](const QByteArray& piece) {
            writeError = out.write(piece);
            return !writeError;
        },
        progressSink ? &writing : nullptr);
    if (outcome.cancelled()) {
        static_cast<WorkResult&>(report) = WorkResult::cancel();
        return report; // the work file goes with out
    }
    switch (outcome.fault) {
    case ExportOutcome::Fault::WriteRefused:
        return fail(writeError, writeError.message());
    case ExportOutcome::Fault::ReadFailed:
        return fail(file.error(), outcome.reason);
    case ExportOutcome::Fault::None:
        break;
    }
    progress.at(report.qas);
    FileError error = out.drain(&progress);
    if (!error)
        error = out.commit(ReplaceMode::Replace, &progress);
    // A stop the commit did not see (after its last step) still ends the export as cancelled.
    const WorkResult end = progress.stopped() && error && !error.replaced ? WorkResult::cancel()
                                                                          : WorkResult::from(error);
    static_cast<WorkResult&>(report) = end;
    if (end.done() && error) {
        report.notConfirmed = true;
        report.notConfirmedText = error.message();
    } else if (end.failed()) {
        report.failure = error.message();
    }
    return report;
}

} // namespace tessaro
