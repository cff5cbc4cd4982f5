#pragma once

#include "db/Codepage.h"
#include "db/ImportReader.h"
#include "db/QaRecord.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tessaro {

// A count as the import's messages write it: 1,234.
QString importCount(qint64 n);

// What a row check gives of the Q/A's texts: as the record's texts (read back from the bytes
// stored), or only the bytes the fields store, for a writer that needs no more.
enum class RowTexts { Decoded, StoredOnly };

// One row of input made into a Q/A, with what was wrong with it by kind.
struct RowCheck {
    QaRecord record; // Question and Answer empty under RowTexts::StoredOnly
    // The bytes the question and answer fields store, not padded.
    QByteArray questionBytes;
    QByteArray answerBytes;
    // The topic the row names rather than numbers (a deck, a lesson, a topic column that is no
    // number): its number is given by the import.
    QString topicName;
    QStringList bad;        // no Q/A at all: columns, an empty question, a bad topic or mark
    QStringList unstorable; // characters Windows-1252 lacks, replaced (Unstorable::Nearest)
    QStringList tooLong;    // texts longer than a field holds
    // Replaced characters (the character and what stands for it) and how often.
    QMap<QPair<QString, QString>, qint64> replaced;
    qint64 references{0}; // characters stored as references (Unstorable::Reference)
    Unstorable policy{Unstorable::Reference};
    RowTexts texts{RowTexts::Decoded};

    bool hasProblems() const
    {
        return !bad.isEmpty() || !unstorable.isEmpty() || !tooLong.isEmpty();
    }
};

// Makes a row of the given (recognised) format into a Q/A, its characters Windows-1252 lacks
// stored by policy: replacements and cuts are made whether allowed or not, the problems say
// which were needed.
RowCheck checkRow(const ImportRow& row, ImportFormat format,
                  Unstorable policy = Unstorable::Reference, RowTexts texts = RowTexts::Decoded);

} // namespace tessaro
