#include "db/RecordScan.h"

#include "base/AlignedBuffer.h"
#include "base/ProgressSink.h"
#include "db/QuestionFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaro {
namespace {

// A scan that stops soon (Next on a busy selection) reads little; a long one reads ~2 MiB
// at a time.
constexpr qint64 kFirstBlockRecords = 8;
constexpr qint64 kMaxBlockRecords = 370;
// How far a scan down asks the kernel to read ahead of it: the kernel reads ahead only
// forwards, and backwards a disk kept busy reads about as fast.
constexpr qint64 kHintRecords = 4 * kMaxBlockRecords;

} // namespace

int markOffset(Mark mark)
{
    switch (mark) {
    case Mark::Weak:
        return QaRecord::kWeakOffset;
    case Mark::Print:
        return QaRecord::kPrintOffset;
    case Mark::TestMaker:
        break;
    }
    return QaRecord::kTestMakerOffset;
}

int topicNumberAt(const char* record)
{
    // The field holds the number as written (no sign, no leading zero), then only spaces.
    int topic = 0;
    int i = 0;
    for (; i < 2 && record[i] >= '0' && record[i] <= '9'; ++i) {
        if (i == 0 && record[i] == '0')
            return 0;
        topic = topic * 10 + (record[i] - '0');
    }
    if (topic < 1 || topic > kTopicCount)
        return 0;
    for (; i < QaRecord::kTopicWidth; ++i) {
        if (record[i] != ' ')
            return 0;
    }
    return topic;
}

RecordFilter RecordFilter::any()
{
    return {};
}

RecordFilter RecordFilter::marked(Mark mark)
{
    RecordFilter f;
    f.m_markOffset = markOffset(mark);
    return f;
}

RecordFilter RecordFilter::topic(int t, bool weakOnly)
{
    RecordFilter f;
    if (weakOnly)
        f.m_markOffset = QaRecord::kWeakOffset;
    // Trailing spaces removed, the field equals the number: the number, then only spaces.
    f.m_topicField = QByteArray::number(t).leftJustified(QaRecord::kTopicWidth, ' ', true);
    return f;
}

bool RecordFilter::matches(const char* record) const
{
    if (m_markOffset >= 0 && record[m_markOffset] != 'T')
        return false;
    return m_topicField.isEmpty() ||
           std::memcmp(record, m_topicField.constData(), QaRecord::kTopicWidth) == 0;
}

ScanResult forEachBlock(QuestionFile& file, qint64 from, ScanDirection direction,
                        ProgressSink* progress,
                        const std::function<BlockStep(qint64, qint64, char*)>& visit)
{
    const qint64 last = file.wholeRecords();
    from = direction == ScanDirection::Up ? std::max(from, kFirstQaRecord) : std::min(from, last);
    const qint64 total = direction == ScanDirection::Up ? std::max<qint64>(0, last - from + 1)
                                                        : std::max<qint64>(0, from - 40);
    AlignedBuffer buffer;
    qint64 blockRecords = kFirstBlockRecords;
    qint64 done = 0;
    qint64 next = from;       // Up: the next record to read; Down: the highest one not yet read
    qint64 hinted = next + 1; // Down: the lowest record asked for ahead
    for (;;) {
        qint64 first = next;
        qint64 want = blockRecords;
        if (direction == ScanDirection::Down) {
            if (next < kFirstQaRecord)
                return ScanResult::of(ScanOutcome::NotFound);
            first = std::max(kFirstQaRecord, next - blockRecords + 1);
            want = next - first + 1;
            // Once blocks are full-sized, the kernel is kept reading the blocks below this one.
            if (blockRecords == kMaxBlockRecords && first - kHintRecords < hinted) {
                const qint64 low = std::max(kFirstQaRecord, first - kHintRecords);
                if (low < std::min(hinted, first)) {
                    file.willNeed(low, std::min(hinted, first) - low);
                    hinted = low;
                }
            }
        }
        // The block sits in the buffer as it sits in the file's pages: the copy is aligned.
        buffer.resize(std::size_t(want * QaRecord::kSize) + AlignedBuffer::kAlign);
        char* block = buffer.data() + recordOffset(first) % qint64(AlignedBuffer::kAlign);
        const qint64 got = file.readRecords(first, want, block);
        if (got < 0)
            return {WorkResult::failure(file.error())};
        if (got > 0) {
            switch (visit(first, got, block)) {
            case BlockStep::Continue:
                break;
            case BlockStep::Stop:
                return ScanResult::of(ScanOutcome::Found);
            case BlockStep::Fail:
                return {WorkResult::failure(file.error())};
            }
        }
        done += got;
        if (direction == ScanDirection::Up) {
            if (got < want)
                return ScanResult::of(ScanOutcome::NotFound); // the end of the file
            next += got;
        } else {
            if (got < want)
                return ScanResult::of(ScanOutcome::NotFound); // the file shrank under us
            next = first - 1;
        }
        if (progress && !progress->step(std::min(done, total), total))
            return {WorkResult::cancel()};
        blockRecords = std::min(blockRecords * 2, kMaxBlockRecords);
    }
}

ScanResult scanRecords(QuestionFile& file, qint64 from, ScanDirection direction,
                       const std::function<bool(const char*)>& match, ProgressSink* progress,
                       qint64& record, QaRecord& found)
{
    const ScanResult outcome =
        forEachBlock(file, from, direction, progress, [&](qint64 first, qint64 count, char* block) {
            for (qint64 k = 0; k < count; ++k) {
                const qint64 i = direction == ScanDirection::Up ? k : count - 1 - k;
                const char* bytes = block + i * QaRecord::kSize;
                if (match(bytes)) {
                    record = first + i;
                    found = QaRecord::fromBytes(bytes);
                    return BlockStep::Stop;
                }
            }
            return BlockStep::Continue;
        });
    return outcome;
}

ScanResult scanRecordBlocks(QuestionFile& file, qint64 from,
                            const std::function<qint64(const char*, qint64)>& firstIn,
                            ProgressSink* progress, qint64& record, QaRecord& found)
{
    return forEachBlock(file, from, ScanDirection::Up, progress,
                        [&](qint64 first, qint64 count, char* block) {
                            const qint64 i = firstIn(block, count);
                            if (i < 0)
                                return BlockStep::Continue;
                            record = first + i;
                            found = QaRecord::fromBytes(block + i * QaRecord::kSize);
                            return BlockStep::Stop;
                        });
}

ScanResult
formatBlocksInOrder(QuestionFile& file, int threads,
                    const std::function<void(qint64, qint64, const char*, QByteArray&)>& format,
                    const std::function<bool(const QByteArray&)>& deliver)
{
    // Reads happen one at a time and in the file's order, so blocks are numbered as they are
    // read; a thread delivers its block's piece when every block before it has gone out.
    std::mutex readLock;
    qint64 next = kFirstQaRecord; // the next record to read
    qint64 nextBlock = 0;         // the number of the next block read
    bool readEnd = false;         // the records ran out or a read failed

    std::mutex deliverLock;
    std::condition_variable turnChanged;
    qint64 turn = 0; // the block whose piece goes out next
    ScanResult outcome = ScanResult::of(ScanOutcome::NotFound);
    std::exception_ptr thrown;
    std::atomic<bool> stopped{false}; // deliver stopped, a read failed, or something threw

    auto stop = [&](ScanResult why, std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(deliverLock);
        if (!stopped) {
            outcome = why;
            thrown = e;
            stopped = true;
        }
        turnChanged.notify_all();
    };

    auto work = [&] {
        AlignedBuffer buffer;
        QByteArray piece;
        try {
            for (;;) {
                qint64 mine = 0;
                qint64 first = 0;
                qint64 got = 0;
                char* block = nullptr;
                {
                    std::lock_guard<std::mutex> lock(readLock);
                    if (readEnd || stopped)
                        return;
                    mine = nextBlock++;
                    first = next;
                    // The block sits in the buffer as it sits in the file's pages.
                    buffer.resize(std::size_t(kMaxBlockRecords * QaRecord::kSize) +
                                  AlignedBuffer::kAlign);
                    block = buffer.data() + recordOffset(first) % qint64(AlignedBuffer::kAlign);
                    got = file.readRecords(first, kMaxBlockRecords, block);
                    readEnd = got < kMaxBlockRecords;
                    next += std::max<qint64>(got, 0);
                }
                piece.resize(0); // keeps the buffer
                if (got > 0)
                    format(first, got, block, piece);
                std::unique_lock<std::mutex> lock(deliverLock);
                turnChanged.wait(lock, [&] { return turn == mine || stopped; });
                if (stopped)
                    return;
                if (got < 0) {
                    outcome = {WorkResult::failure(file.error())};
                    stopped = true;
                } else if (got > 0 && !deliver(piece)) {
                    outcome = ScanResult::of(ScanOutcome::Found);
                    stopped = true;
                }
                ++turn;
                turnChanged.notify_all();
            }
        } catch (...) {
            stop({WorkResult::failure({})}, std::current_exception());
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(std::max(threads - 1, 0)));
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break; // no thread to be had: fewer threads do the same work
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return outcome;
}

} // namespace tessaro
