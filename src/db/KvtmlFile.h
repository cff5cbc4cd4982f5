#pragma once

#include "base/FileIo.h"
#include "db/CardExport.h"
#include "db/ImportReader.h"
#include "db/InputFile.h"

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>
#include <vector>

namespace tessaro {

class ProgressSink;
class QuestionFile;

// Do the first bytes of a file look like a KDE vocabulary document (its root element kvtml)?
bool looksLikeKvtml(const QByteArray& head);

// Reads the entries of a vocabulary file (kvtml version 2) one at a time: each entry's first two
// translations as question and answer, the lesson that lists it as its topic name. The lessons
// come after the entries in the file, so open() reads them first, keeping only the lesson of
// each entry: it looks for them from the end of the file back and reads only them (the whole
// document where that fails). The entries' texts are never all in memory.
class KvtmlReader
{
public:
    void setFileIo(FileIo* io) { m_io = io; }
    // Asked before every read: false stops the reader (cancelled()).
    void setReadCheck(std::function<bool()> check) { m_check = std::move(check); }
    // step is told the bytes read for the lessons; false from it stops (cancelled()). A read
    // that fails fails open() or ends next() with error() naming it.
    bool open(const QString& path, const std::function<bool(qint64)>& step = {});
    bool cancelled() const { return m_cancelled; }
    bool next(ImportRow& row);
    // The entries with nothing on either side passed over so far, as blank lines are.
    qint64 blankEntries() const { return m_blankEntries; }

    QString error() const { return m_error; }
    bool failedRead() const { return m_file.failed(); }
    const FileError& readError() const { return m_file.error(); }
    qint64 bytesRead() const { return m_file.pos(); }
    // The lessons in the order of the file: each lesson that holds entries or no other lesson,
    // a nested lesson named after the lessons around it ("Unit 1 / Verbs").
    QStringList lessonNames() const { return m_lessons; }

private:
    bool readLessons(const std::function<bool(qint64)>& step);
    qint64 findLessons(const std::function<bool(qint64)>& step);
    void readLessonList(QXmlStreamReader& xml);
    void readContainer(QXmlStreamReader& xml, const QString& path);
    int lessonOf(const QString& id) const;
    bool failed(const QXmlStreamReader& xml);

    QString m_path;
    FileIo* m_io{&FileIo::system()};
    std::function<bool()> m_check;
    InputFile m_file;
    qint64 m_blankEntries{0};
    QXmlStreamReader m_xml;
    QStringList m_lessons;
    // Lesson index + 1 of each entry id (0: in no lesson); ids that are small numbers are kept
    // in the vector, others in the hash.
    std::vector<quint16> m_lessonOfNumber;
    QHash<QString, quint16> m_lessonOfName;
    QString m_error;
    bool m_cancelled{false};
};

// Writes the Q/As of file as a kvtml version 2 document, piece by piece, to write (false: the
// output refused the piece and the export ends): the entries with question and answer as their
// two translations, then the 40 topics as lessons in topic order, named with the topic names
// (blank ones as "Topic N"), each listing its Q/As. progress is told the Q/As written and can
// cancel between blocks of them.
ExportOutcome writeKvtml(QuestionFile& file, const QString& title,
                         const std::function<bool(const QByteArray&)>& write,
                         ProgressSink* progress = nullptr);

} // namespace tessaro
