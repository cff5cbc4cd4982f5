#pragma once

#include "db/DurableFile.h"
#include "db/FileError.h"
#include "db/FileIo.h"
#include "db/QaRecord.h"

#include <QString>

namespace tessaro {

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
    bool open(const QString& path, Access access);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    const FileError& error() const { return m_error; }

    // Reads record n into record. A record whose bytes are not all present sets eof() and
    // reads as blank. Returns !eof().
    bool read(qint64 n, QaRecord& record);
    bool eof() const { return m_eof; }

    // Writes the whole record at n; n may be at most the last whole record + 1 (append).
    bool write(qint64 n, const QaRecord& record);

    // Only the 31-byte name field of topic t's record.
    QString readTopicName(int topic);
    bool writeTopicName(int topic, const QString& name);

    qint64 length() const;
    double recordCount() const; // file length / 5670, not rounded
    qint64 wholeRecords() const;

    // Records r..last move up by one, leaving a copy of record r at r.
    bool insertAt(qint64 r);
    // Record r goes; the records behind it move down by one.
    bool removeAt(qint64 r);

    void setFileIo(FileIo* io) { m_io = io; }

private:
    bool rewrite(const std::vector<ByteRange>& ranges);
    bool fail(int err);

    QString m_path;
    Access m_access{Access::ReadOnly};
    int m_fd{-1};
    bool m_eof{false};
    FileError m_error;
    FileIo* m_io{&FileIo::system()};
};

// Writes "F" into the given mark of every Q/A that holds "T"; never adds or removes a record.
FileError unmarkAll(const QString& path, Mark mark);

} // namespace tessaro
