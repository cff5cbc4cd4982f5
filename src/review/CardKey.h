#pragma once

// Which card a review belongs to. Q/A numbers are positions that other copies of the program
// change without knowing of the review log, so a Q/A is known by what it says: a 64-bit hash
// of its question and one of its answer. The topic plays no part (a Q/A moved to another topic
// keeps its reviews).
//
// The hash is fixed for all versions and machines: FNV-1a, 64 bits (offset basis
// 0xcbf29ce484222325, prime 0x100000001b3), over the text as the question file stores it
// (Windows-1252 bytes, cut at 2,816 bytes), with the trailing spaces removed and every line
// break ("\r\n", or a lone "\r") made one "\n".

#include "db/RecordScan.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace tessaro {

class ProgressSink;
class QuestionFile;
struct QaRecord;

struct CardKey {
    std::uint64_t question{0};
    std::uint64_t answer{0};

    friend bool operator==(const CardKey&, const CardKey&) = default;
    friend auto operator<=>(const CardKey&, const CardKey&) = default;
};

// The hash of one text field as stored: bytes are Windows-1252, padding may follow.
std::uint64_t storedTextHash(const char* bytes, std::size_t size);
// The hash of a text as it will be stored (characters Windows-1252 lacks become '?').
std::uint64_t textHash(const QString& text);

CardKey cardKeyOf(const QaRecord& record);
CardKey cardKeyOf(const QString& question, const QString& answer);
// The key of a record's 5670 raw bytes.
CardKey cardKeyAt(const char* record);

// A 64-bit value as 16 lower-case hex digits (keys and the review log's line ids), and back:
// parseHex64 reads exactly 16 such digits.
void appendHex64(QByteArray& out, std::uint64_t value);
bool parseHex64(const char* text, std::uint64_t& value);

// "<question hash>-<answer hash>", each 16 lower-case hex digits.
QByteArray keyText(const CardKey& key);
// Reads keyText's form (exactly 33 characters); false for anything else.
bool parseKey(const char* text, std::size_t size, CardKey& key);

// Reads the question file's Q/As in blocks, in record order, and hands each one's record number
// and key to visit; never holds more than a block. Done and NotFound when the records ran out
// (the normal end), cancelled when progress asked to stop, failed on a read error.
ScanResult forEachCardKey(QuestionFile& file, ProgressSink* progress,
                          const std::function<void(qint64 record, const CardKey& key)>& visit);

} // namespace tessaro
