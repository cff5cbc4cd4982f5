#pragma once

// Filtered passes over the Q/A records. The file is read in large blocks of whole records and
// every test looks at the raw bytes in place; only the record a scan stops at is decoded.

#include "base/WorkResult.h"
#include "db/QaRecord.h"

#include <QByteArray>

#include <functional>

namespace tessaro {

class ProgressSink;
class QuestionFile;

enum class ScanDirection { Up, Down };
// What a pass that ran to its end met: the record it stopped at, or the end of the records.
enum class ScanOutcome { Found, NotFound };
enum class BlockStep { Continue, Stop, Fail };

// How a pass ended and, when done, what it met. A failed pass carries the file's error.
struct ScanResult : WorkResult {
    ScanOutcome outcome{ScanOutcome::NotFound};

    bool found() const { return done() && outcome == ScanOutcome::Found; }
    bool notFound() const { return done() && outcome == ScanOutcome::NotFound; }

    static ScanResult of(ScanOutcome outcome) { return {{}, outcome}; }
};
int markOffset(Mark mark);

// The topic (1-40) a record's raw bytes belong to, 0 for none: topicNumberOf without decoding.
int topicNumberAt(const char* record);

// The selection tests of the scans, on one record's raw bytes.
class RecordFilter
{
public:
    static RecordFilter any();
    static RecordFilter marked(Mark mark);
    // Topic t; with weakOnly, only its weak Q/As.
    static RecordFilter topic(int t, bool weakOnly = false);

    bool matches(const char* record) const;

private:
    int m_markOffset{-1};
    QByteArray m_topicField; // the whole Topic field a Q/A of the topic holds, padding included
};

// Reads the Q/As from record `from` on in blocks and hands each block to visit(first record
// number, record count, bytes), which may change the bytes. Up runs to the end of the file
// (an incomplete last record is never handed over); Down runs from `from` (at most the last
// whole record) to record 41, visiting the blocks from the top down (the records inside a
// block stay in file order). Found when visit stopped, NotFound when the records ran out.
// progress is told the records covered after every block and can cancel between blocks. A read
// error, or visit's Fail, fails the pass with file.error().
ScanResult forEachBlock(QuestionFile& file, qint64 from, ScanDirection direction,
                        ProgressSink* progress,
                        const std::function<BlockStep(qint64, qint64, char*)>& visit);

// Reads the Q/As from record 41 to the end of the file (whole records only) in blocks on
// `threads` threads at once, for work that costs more than the reading (an export): each
// block is turned into bytes by format(first record number, record count, bytes, out) on the
// thread that read it, and the pieces reach deliver in the file's order, one at a time. Found
// when deliver returned false, NotFound when the records ran out, failed on a read error (the
// pieces of the blocks before it are delivered; the error is file.error()); the first of these
// ends the pass. An exception thrown by format or deliver stops every thread (pieces before it
// may not all have been delivered) and is thrown again, unless the pass had already ended.
ScanResult
formatBlocksInOrder(QuestionFile& file, int threads,
                    const std::function<void(qint64, qint64, const char*, QByteArray&)>& format,
                    const std::function<bool(const QByteArray&)>& deliver);

// The nearest record from `from` on in the direction whose bytes pass match; on Found, record
// and found hold it (decoded), otherwise both are left alone.
ScanResult scanRecords(QuestionFile& file, qint64 from, ScanDirection direction,
                       const std::function<bool(const char*)>& match, ProgressSink* progress,
                       qint64& record, QaRecord& found);

// The same up the file, for a test that looks at a whole block at once: firstIn(records,
// count) gives the index of the first of the block's records that passes, or -1.
ScanResult scanRecordBlocks(QuestionFile& file, qint64 from,
                            const std::function<qint64(const char*, qint64)>& firstIn,
                            ProgressSink* progress, qint64& record, QaRecord& found);

} // namespace tessaro
