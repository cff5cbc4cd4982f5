#pragma once

#include "base/FileIo.h"
#include "base/WorkResult.h"
#include "db/ImportReader.h"
#include "db/ImportRowCheck.h"
#include "db/QaRecord.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessaro {

class ProgressSink;

// What the user allows an import to take that is not as it should be.
struct ImportOptions {
    ImportFormat format{ImportFormat::Auto};
    // Characters Windows-1252 lacks become the nearest it has (or "?") rather than references,
    // for databases shared with copies that show references as they stand.
    bool replace{false};
    bool cutLong{false}; // texts longer than a field are cut
    bool skipBad{false}; // rows that cannot be Q/As are left out
    // Rows whose question and answer the database holds already are taken all the same.
    bool keepDuplicates{false};
    // Quotes in delimited text are text, never the start of a quoted field.
    bool quotesAsText{false};
    // The 40 topic names of the template new databases are made from: a database still
    // carrying them takes the file's deck or lesson names as its topic names. Empty: the
    // database's names are never replaced.
    QStringList templateTopicNames;
};

// The 40 topic names of the template at path, for ImportOptions::templateTopicNames; nullopt
// when it cannot be read or lacks its 40 topic records.
std::optional<QStringList> readTemplateTopicNames(const QString& path);

// Where one topic name of the file went.
struct TopicAssignment {
    QString name;        // as the file gives it
    int topic{0};        // 1..40
    QString topicName;   // the name the import gave the topic, when it named it
    bool cut{false};     // topicName is name cut to what a topic name holds
    bool matched{false}; // the database already had a topic of this name
    qint64 rows{0};      // the Q/As that name it
    QString currentName; // the topic's name in the database before the import
};

struct ImportReport {
    static constexpr int kRowsInFull = 20;

    // How the work ended: done (imported, or refused for the rows' problems: imported false),
    // cancelled, or failed with what failed (failure says it in words).
    WorkResult result;
    bool imported{false};
    // Imported, but the disk did not confirm the new file's folder entry (notConfirmedText).
    bool notConfirmed{false};
    QString notConfirmedText;
    bool acceptable{false}; // every row is as the options allow (what a check tells)
    QString failure;        // a file that could not be read or written
    ImportFormat format{ImportFormat::Auto};
    TextEncoding encoding{TextEncoding::Utf8};
    // The encoding was assumed (no byte order mark said it); rows whose bytes are not UTF-8
    // in a file read as UTF-8.
    bool encodingAssumed{false};
    qint64 notUtf8Rows{0};
    // Vocabulary entries with nothing on either side, passed over as blank lines are.
    qint64 blankEntries{0};
    // Rows whose question and answer the database holds already (stored form, trailing spaces
    // aside), left out unless ImportOptions::keepDuplicates; the first of their lines.
    qint64 duplicateRows{0};
    std::vector<qint64> duplicateLines;
    qint64 rows{0};
    qint64 added{0};
    qint64 problemRows{0};
    qint64 badRows{0};
    qint64 unstorableRows{0};
    qint64 longRows{0};
    // The first rows with problems, each line "LINE: problem".
    QStringList inFull;
    QMap<QPair<QString, QString>, qint64> replaced;
    qint64 references{0}; // characters stored as references, in the rows taken
    // Every row left out or cut, by its line.
    std::vector<qint64> skippedLines;
    std::vector<qint64> cutLines;

    // The file's topic names, in order of first appearance, each with its own topic.
    std::vector<TopicAssignment> topics;
    // Names beyond the topics free for them, all sharing one topic (the first of them listed).
    static constexpr int kSharedListed = 20;
    QStringList sharedNames;
    qint64 sharedCount{0};
    int sharedTopic{0};
    QString sharedTopicName; // the name the import gave the shared topic, if it named it
    // The database carried its template's names: the topics the file names are named after it.
    bool namesTopics{false};
};

// Reads the whole of input as importCards does, checking every row, and writes nothing: the
// report of an import with these options (imported false; rows, problems, and where the topic
// names would go, against the database at datafile when one is given). For a question before
// an import; safe on a worker thread. progress is told the bytes read and can cancel.
ImportReport checkCards(const QString& input, const ImportOptions& options,
                        ProgressSink* progress = nullptr, const QString& datafile = {},
                        FileIo& io = FileIo::system());

// A few lines for one question to the user: the file, the number of Q/As, the problems by kind.
QString checkSummary(const ImportReport& report, const QString& fileName);

// Appends the Q/As of input to the question file at datafile, reading input once. The file's
// whole records are copied into the one writer's work file and every row is checked as it is
// read, the records of the rows to add appended to the work file as they come; rows that name
// their topic are given topic numbers no row numbers and no Q/A of the database holds (and, for
// a database carrying its template's names, the topics those names, written in the same work
// file) once every row is known. When a row, the last one included, has a problem the options
// do not allow, the work file is thrown away and nothing is written. Otherwise the work file is
// put in place: on any failure or a cancel the question file stays as it was. A question file
// with fewer than its 40 topic records or a partial last record takes nothing. Rows the
// database holds already are left out unless the options keep them. progress is told the old
// records copied and the input bytes read (a file that turns out not to be UTF-8 is read again
// as Windows-1252, the bar held where it was).
ImportReport importCards(const QString& datafile, const QString& input,
                         const ImportOptions& options, FileIo& io = FileIo::system(),
                         ProgressSink* progress = nullptr);

// The report as lines for the user, each row's line prefixed by name.
QStringList describeImport(const ImportReport& report, const ImportOptions& options,
                           const QString& name);

} // namespace tessaro
