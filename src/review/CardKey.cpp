#include "review/CardKey.h"

#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/TextSearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <thread>

namespace tessaro {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr char kHexDigits[] = "0123456789abcdef";

// Eight hex digits as one little-endian word (the first digit in the lowest byte), all eight
// tested and turned into their value at once: the digits of random values are letters or
// numbers at random, and a branch on that mispredicts.
bool hexWord(std::uint64_t x, std::uint64_t& value)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    // Bytes of 0x80 and above fail below; the rest are compared without a carry between bytes.
    const std::uint64_t y = x & ~kHigh;
    const auto atLeast = [y](std::uint64_t c) { return (y + kOnes * (0x80 - c)) & kHigh; };
    const auto atMost = [y](std::uint64_t c) { return ~(y + kOnes * (0x7f - c)) & kHigh; };
    const std::uint64_t hex = (atLeast('0') & atMost('9')) | (atLeast('a') & atMost('f'));
    if ((hex & ~x & kHigh) != kHigh)
        return false;
    // '0'-'9' are 0x30-0x39, 'a'-'f' 0x61-0x66: the low four bits, plus 9 for a letter.
    std::uint64_t n = __builtin_bswap64((y & kOnes * 0x0f) + ((y >> 6) & kOnes) * 9);
    n = (n | n >> 4) & 0x00ff00ff00ff00ffULL;
    n = (n | n >> 8) & 0x0000ffff0000ffffULL;
    value = (n | n >> 16) & 0xffffffffULL;
    return true;
}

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
    std::uint64_t high = 0, low = 0, h = 0, l = 0;
    std::memcpy(&high, text, 8);
    std::memcpy(&low, text + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
        high = __builtin_bswap64(high);
        low = __builtin_bswap64(low);
    }
    if (!hexWord(high, h) || !hexWord(low, l))
        return false;
    value = h << 32 | l;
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
            out.resize(qsizetype(sizeof first) + qsizetype(count) * qsizetype(sizeof(CardKey)));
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
            const qint64 count =
                qint64((std::size_t(piece.size()) - sizeof first) / sizeof(CardKey));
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
