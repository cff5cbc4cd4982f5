#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"
#include "base/WorkResult.h"
#include "db/DurableFile.h"
#include "db/QaRecord.h"

#include <QString>

namespace tessaro {

class ProgressSink;

// Positioned, record-at-a-time access to one datafile.dat. Nothing loads the whole file.
class QuestionFile
{
public:
    enum class Access { ReadOnly, ReadWrite };

    QuestionFile() = default;
    ~QuestionFile();
    QuestionFile(const QuestionFile&) = delete;
    QuestionFile& operator=(const QuestionFile&) = delete;

    // Neither mode creates a file: a missing question file is an error, never a new database.
    // Anything but a regular file (a folder, a pipe) is refused.
    bool open(const QString& path, Access access);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    const FileError& error() const { return m_error; }

    // Reads record n into record. A record whose bytes are not all present sets eof() and
    // reads as blank. A read error is no end of file: it sets readFailed() and error(), and
    // the record reads as blank too. Returns true only for a record read whole.
    bool read(qint64 n, QaRecord& record);
    bool eof() const { return m_eof; }
    bool readFailed() const { return m_readFailed; }

    // Reads up to count whole records from record first into buffer (count * 5670 bytes).
    // Returns the number of whole records read (fewer only at the end of the file), or -1 on
    // a read error (error() set).
    qint64 readRecords(qint64 first, qint64 count, char* buffer);
    // Asks the kernel to start reading count records from record first (a hint: nothing fails).
    void willNeed(qint64 first, qint64 count);
    bool flush();

    // Writes the whole record at n; n may be at most the last whole record + 1 (append).
    // An append, an insert, a delete and a topic name in a file without its topic records are
    // refused where appendRefusal refuses the file; a write in place of a whole record is not.
    // The record is flushed to disk before this returns. A failed write puts back what was
    // there (an append leaves the file at its old length); when that fails too, error() says
    // what may be damaged (FileError::consequence).
    bool write(qint64 n, const QaRecord& record);
    // The same with the record's bytes as they are (exactly 5670).
    bool writeBytes(qint64 n, const QByteArray& bytes);

    // The name in topic t's record (topicNameFields); the write is flushed.
    QString readTopicName(int topic);
    bool writeTopicName(int topic, const QString& name);

    qint64 length() const;
    double recordCount() const; // file length / 5670, not rounded
    qint64 wholeRecords() const;

    // Records r..last move up by one, leaving a copy of record r at r.
    bool insertAt(qint64 r, ProgressSink* progress = nullptr);
    // Records r..last move up by one and record r becomes bytes (exactly 5670), in one
    // rewrite; r may be the last whole record + 1 (then bytes go at the end).
    bool insertRecordAt(qint64 r, const QByteArray& bytes, ProgressSink* progress = nullptr);
    // Record r goes; the records behind it move down by one.
    bool removeAt(qint64 r, ProgressSink* progress = nullptr);

    void setFileIo(FileIo* io) { m_io = io; }
    // The open descriptor, for work that writes in place and flushes in slices (unmark).
    int descriptor() const { return m_fd; }

private:
    bool rewrite(const std::vector<ByteRange>& ranges, ProgressSink* progress);
    // known, when given, holds the bytes now at offset (size of them).
    bool writeAt(qint64 n, qint64 offset, const char* data, qint64 size,
                 const QByteArray* known = nullptr);
    void forgetKept() { m_keptRecord = 0; }
    bool fail(int err);
    // False, error() set, where records may not be added to the file or moved in it.
    bool mayChangeLength();

    QString m_path;
    Access m_access{Access::ReadOnly};
    int m_fd{-1};
    bool m_eof{false};
    bool m_readFailed{false};
    FileError m_error;
    FileIo* m_io{&FileIo::system()};
    // The bytes of the record last read whole or written (m_keptRecord, 0 for none), as the file
    // holds them: what a failed write of that record puts back, without reading it again.
    qint64 m_keptRecord{0};
    QByteArray m_kept;
};

// Records may be added to a question file (appended, inserted, or moved by a delete) only when
// it holds its 40 topic records and whole records only: else a Q/A would land in a topic's name
// record, or the piece of a record at the end would be written over or dropped. The refusal
// names the file at path, size bytes long; none when it may.
FileError appendRefusal(const QString& path, qint64 size);

// The paragraph telling that what ("Q/A # 5", "The names of topics 1 to 20") may be damaged by
// a write in place that stopped partway and could not be undone, and how to restore it.
QString mayBeDamagedText(const QString& what);

// Writes "F" into the given mark of every Q/A that holds "T"; never adds or removes a record.
// Only the mark bytes that change are written, and written back to the disk as the pass goes.
// progress, when given, is told the records covered, then the final flush (one unit more: the
// last step comes after it); it may stop the pass between blocks. A stopped pass is cancelled,
// not failed: what it changed so far is flushed and stays.
WorkResult unmarkAll(const QString& path, Mark mark, ProgressSink* progress = nullptr,
                     FileIo& io = FileIo::system());

} // namespace tessaro
