#include "review/CardKey.h"

#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/TextSearch.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <thread>

namespace tessaro {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr char kHexDigits[] = "0123456789abcdef";

// Each byte's hex value, 0x10 for a byte that is no lower-case hex digit: a table, since the
// digits of random values are letters or numbers at random and a branch on that mispredicts.
constexpr auto kHexValues = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = i >= '0' && i <= '9' ? i - '0' : i >= 'a' && i <= 'f' ? i - 'a' + 10 : 0x10;
    return t;
}();

} // namespace

void appendHex64(QByteArray& out, std::uint64_t value)
{
    char digits[16];
    for (int i = 15; i >= 0; --i, value >>= 4)
        digits[i] = kHexDigits[value & 0xf];
    out.append(digits, 16);
}

bool parseHex64(const char* text, std::uint64_t& value)
{
    std::uint64_t v = 0;
    unsigned bad = 0;
    for (int i = 0; i < 16; ++i) {
        const unsigned d = kHexValues[static_cast<unsigned char>(text[i])];
        bad |= d;
        v = v << 4 | (d & 0xf);
    }
    if (bad & 0x10)
        return false;
    value = v;
    return true;
}

std::uint64_t storedTextHash(const char* bytes, std::size_t size)
{
    // The padding is most of a field: its end is found many bytes a step.
    if (size <= std::size_t(INT_MAX)) {
        size = std::size_t(storedTextEnd(bytes, int(size)));
    } else {
        while (size > 0 && bytes[size - 1] == ' ')
            --size;
    }
    std::uint64_t h = kFnvBasis;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (i + 1 < size && bytes[i + 1] == '\n')
                ++i;
            c = '\n';
        }
        h = (h ^ c) * kFnvPrime;
    }
    return h;
}

std::uint64_t textHash(const QString& text)
{
    const QByteArray stored = storedFieldBytes(text, QaRecord::kTextWidth);
    return storedTextHash(stored.constData(), std::size_t(stored.size()));
}

CardKey cardKeyOf(const QaRecord& record)
{
    return cardKeyOf(record.Question, record.Answer);
}

CardKey cardKeyOf(const QString& question, const QString& answer)
{
    return {textHash(question), textHash(answer)};
}

CardKey cardKeyAt(const char* record)
{
    return {storedTextHash(record + QaRecord::kQuestionOffset, QaRecord::kTextWidth),
            storedTextHash(record + QaRecord::kAnswerOffset, QaRecord::kTextWidth)};
}

QByteArray keyText(const CardKey& key)
{
    QByteArray out;
    out.reserve(33);
    appendHex64(out, key.question);
    out.append('-');
    appendHex64(out, key.answer);
    return out;
}

bool parseKey(const char* text, std::size_t size, CardKey& key)
{
    CardKey k;
    if (size != 33 || text[16] != '-' || !parseHex64(text, k.question) ||
        !parseHex64(text + 17, k.answer))
        return false;
    key = k;
    return true;
}

ScanResult forEachCardKey(QuestionFile& file, ProgressSink* progress,
                          const std::function<void(qint64 record, const CardKey& key)>& visit)
{
    // Hashing the texts costs more than reading them: blocks are hashed on up to four
    // processors at once, and their keys handed over in record order. A block's piece is its
    // first record number, then its keys.
    const qint64 total = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    qint64 delivered = 0;
    bool cancelled = false;
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const ScanResult outcome = formatBlocksInOrder(
        file, threads,
        [](qint64 first, qint64 count, const char* block, QByteArray& out) {
            out.resize(qsizetype(sizeof first + std::size_t(count) * sizeof(CardKey)));
            char* p = out.data();
            std::memcpy(p, &first, sizeof first);
            p += sizeof first;
            for (qint64 i = 0; i < count; ++i, p += sizeof(CardKey)) {
                const CardKey key = cardKeyAt(block + i * QaRecord::kSize);
                std::memcpy(p, &key, sizeof key);
            }
        },
        [&](const QByteArray& piece) {
            const char* p = piece.constData();
            qint64 first = 0;
            std::memcpy(&first, p, sizeof first);
            p += sizeof first;
            const qint64 count = qint64((std::size_t(piece.size()) - sizeof first) / sizeof(CardKey));
            for (qint64 i = 0; i < count; ++i, p += sizeof(CardKey)) {
                CardKey key;
                std::memcpy(&key, p, sizeof key);
                visit(first + i, key);
            }
            delivered += count;
            if (progress && !progress->step(std::min(delivered, total), total)) {
                cancelled = true;
                return false;
            }
            return true;
        });
    if (cancelled)
        return {WorkResult::cancel()};
    return outcome;
}

} // namespace tessaro
