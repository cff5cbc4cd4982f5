#pragma once

#include "base/FileIo.h"
#include "base/WorkResult.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tessaro {

class ProgressSink;
class QuestionFile;

// The layouts an export writes: the escaped text (six tab-separated columns that the import
// takes back whole), CSV with a header row, or a KDE vocabulary file with the topics as lessons.
enum class ExportFormat { Escaped, Csv, Kvtml };

// How an export ended and, when it failed, which side failed.
struct ExportOutcome : WorkResult {
    enum class Fault { None, ReadFailed, WriteRefused };
    Fault fault{Fault::None};
    QString reason{}; // for ReadFailed: the question file's error

    static ExportOutcome failure(Fault fault, QString reason = {})
    {
        return {WorkResult::failure({}), fault, std::move(reason)};
    }
};

// Writes the Q/As of file in format, piece by piece, to write (false: the output refused the
// piece and the export ends). title names the document where the format has one (the vocabulary
// file). progress is told the Q/As done and can cancel between blocks of them.
ExportOutcome exportCards(QuestionFile& file, ExportFormat format, const QString& title,
                          const std::function<bool(const QByteArray&)>& write,
                          ProgressSink* progress = nullptr);

// Done when the file was written.
struct ExportReport : WorkResult {
    // Written, but the disk did not confirm the new file's folder entry (notConfirmedText).
    bool notConfirmed{false};
    QString notConfirmedText;
    QString failure; // why nothing was written, for the user
    qint64 qas{0};
};

// Exports the question file at datafile into target through the one writer: target is made or
// replaced only once the whole export is written and flushed; on any failure or a cancel no
// file, whole or half, is left and an existing target stays as it was.
ExportReport exportCardsToFile(const QString& datafile, ExportFormat format, const QString& target,
                               FileIo& io = FileIo::system(), ProgressSink* progress = nullptr);

} // namespace tessaro
