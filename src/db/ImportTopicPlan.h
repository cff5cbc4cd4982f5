#pragma once

#include "base/AtomicFile.h"
#include "base/FileError.h"
#include "base/FileIo.h"
#include "db/CardImport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <bitset>
#include <utility>
#include <vector>

namespace tessaro {

// Gives the topic names a file uses topic numbers. While the rows are checked it notes the
// numbers rows give (a row with neither number nor name is topic 1) and the names in order of
// first appearance; then each name gets the next number no row gave, or the topic the
// database already names so. Names beyond the free numbers share the last one.
class TopicPlan
{
public:
    // A checked row: the number it gives, or the name it names. The name's place among the
    // names kept (as addName), -1 for a row that names none or a name beyond those kept.
    int note(const RowCheck& check);
    // The name's place among the names kept (added when new), -1 when none is kept for it.
    int addName(const QString& name);
    // Gives every name noted its topic against the database at datafile (none: an empty one),
    // and says where each went in report. A failure opening or reading the database is
    // returned: no name is given a topic against a database not known.
    FileError assign(const QString& datafile, const ImportOptions& options, ImportReport& report,
                     FileIo& io = FileIo::system());
    // The number of a name noted while the rows were read; names beyond those kept share.
    int topicOf(const QString& name) const;
    // The same by the name's place (note's), -1 the names beyond those kept.
    int topicAt(int place) const;
    // The names the import gives topics, written in the work file after the records.
    FileError writeNames(AtomicFile& work, FileIo& io) const;

private:
    // Names kept for their numbers; a file naming more shares one topic among the rest.
    static constexpr qsizetype kNamesKept = 10000;
    std::bitset<kTopicCount + 1> m_used;
    QStringList m_names;
    QList<qint64> m_rows; // the Q/As of each name
    QHash<QString, int> m_index;
    bool m_overflow{false};
    QHash<QString, int> m_topicOf;
    int m_shared{0};
    std::vector<std::pair<int, QString>> m_write;
};

} // namespace tessaro
