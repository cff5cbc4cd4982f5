#pragma once

#include "base/FileIo.h"
#include "db/ImportReader.h"
#include "db/QaRecord.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessaro {

class ProgressSink;

// What the user allows an import to take that is not as it should be.
struct ImportOptions {
    ImportFormat format{ImportFormat::Auto};
    bool replace{false}; // characters Windows-1252 lacks become the nearest it has
    bool cutLong{false}; // texts longer than a field are cut
    bool skipBad{false}; // rows that cannot be Q/As are left out
};

// One row of input made into a Q/A, with what was wrong with it by kind.
struct RowCheck {
    QaRecord record;
    QStringList bad;        // no Q/A at all: columns, an empty question, a bad topic or mark
    QStringList unstorable; // characters Windows-1252 lacks
    QStringList tooLong;    // texts longer than a field holds
    // Replaced characters (the character and what stands for it) and how often.
    QMap<QPair<QString, QString>, qint64> replaced;

    bool hasProblems() const
    {
        return !bad.isEmpty() || !unstorable.isEmpty() || !tooLong.isEmpty();
    }
};

// Makes a row of the given (recognised) format into a Q/A: replacements and cuts are made
// whether allowed or not, the problems say which were needed.
RowCheck checkRow(const ImportRow& row, ImportFormat format);

struct ImportReport {
    static constexpr int kRowsInFull = 20;

    bool imported{false};
    QString failure; // a file that could not be read or written
    ImportFormat format{ImportFormat::Auto};
    TextEncoding encoding{TextEncoding::Utf8};
    qint64 rows{0};
    qint64 added{0};
    qint64 problemRows{0};
    qint64 badRows{0};
    qint64 unstorableRows{0};
    qint64 longRows{0};
    // The first rows with problems, each line "LINE: problem".
    QStringList inFull;
    QMap<QPair<QString, QString>, qint64> replaced;
    // Every row left out or cut, by its line.
    std::vector<qint64> skippedLines;
    std::vector<qint64> cutLines;
};

// Appends the Q/As of input to the question file at datafile. Every row is checked first;
// when a row has a problem the options do not allow, nothing is written. Otherwise the file's
// whole records are copied into the one writer's work file, the new records appended to it as
// they are read, and the work file put in place: on any failure or a cancel the question file
// stays as it was. progress is told the input bytes read over both passes.
ImportReport importCards(const QString& datafile, const QString& input,
                         const ImportOptions& options, FileIo& io = FileIo::system(),
                         ProgressSink* progress = nullptr);

// The report as lines for the user, each row's line prefixed by name.
QStringList describeImport(const ImportReport& report, const ImportOptions& options,
                           const QString& name);

} // namespace tessaro
