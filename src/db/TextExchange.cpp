#include "db/TextExchange.h"

#include "db/Codepage.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"

#include <QFileInfo>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessaro {
namespace {

std::optional<QString> unescape(const QString& text, QString& error)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (++i == text.size()) {
            error = QStringLiteral("a backslash ends the text");
            return std::nullopt;
        }
        switch (text.at(i).unicode()) {
        case 'n':
            out.append(QStringLiteral("\r\n"));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case 'l':
            out.append(QLatin1Char('\n'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            error = QStringLiteral("unknown escape \\") + text.at(i);
            return std::nullopt;
        }
    }
    return out;
}

QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            out.append(QStringLiteral("\\n"));
            ++i;
        } else if (c == QLatin1Char('\n')) {
            out.append(QStringLiteral("\\l")); // a line feed alone, as it was stored
        } else if (c == QLatin1Char('\r')) {
            out.append(QStringLiteral("\\r"));
        } else if (c == QLatin1Char('\t')) {
            out.append(QStringLiteral("\\t"));
        } else if (c == QLatin1Char('\\')) {
            out.append(QStringLiteral("\\\\"));
        } else {
            out.append(c);
        }
    }
    return out;
}

// The comparison is exact: lower case, a blank or an added space gives no mark.
std::optional<char> parseMark(const QString& text)
{
    if (text == QLatin1String("T"))
        return 'T';
    if (text == QLatin1String("F"))
        return 'F';
    return std::nullopt;
}

// Each Windows-1252 byte in UTF-8 (at most three bytes), as a decoded text encodes it, and
// as formatQaLine writes it (with its escapes). Entries are four bytes wide: one store each.
struct Utf8Table {
    char bytes[256][4];
    unsigned char length[256];
    char escaped[256][4];
    unsigned char escapedLength[256];
    // As an XML element holds it: & < > " as entities, control characters as "?" (a CR before
    // a LF is left out by the caller); eight bytes wide.
    char xml[256][8];
    unsigned char xmlLength[256];
    Utf8Table()
    {
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            const QByteArray utf8 = fromCp1252(&c, 1).toUtf8();
            length[b] = static_cast<unsigned char>(utf8.size());
            std::memcpy(bytes[b], utf8.constData(), std::size_t(utf8.size()));
            const QByteArray escape = b == '\\'   ? QByteArray("\\\\")
                                      : b == '\t' ? QByteArray("\\t")
                                      : b == '\n' ? QByteArray("\\l")
                                      : b == '\r' ? QByteArray("\\r")
                                                  : utf8;
            escapedLength[b] = static_cast<unsigned char>(escape.size());
            std::memcpy(escaped[b], escape.constData(), std::size_t(escape.size()));
            const QByteArray xmlBytes = b == '&'                             ? QByteArray("&amp;")
                                        : b == '<'                           ? QByteArray("&lt;")
                                        : b == '>'                           ? QByteArray("&gt;")
                                        : b == '"'                           ? QByteArray("&quot;")
                                        : b < 0x20 && b != '\t' && b != '\n' ? QByteArray("?")
                                                                             : utf8;
            xmlLength[b] = static_cast<unsigned char>(xmlBytes.size());
            std::memcpy(xml[b], xmlBytes.constData(), std::size_t(xmlBytes.size()));
        }
    }
};

const Utf8Table& utf8Table()
{
    // Built at the first call. The language makes this initialization happen once even when
    // several threads format at the same time, and the table is only read afterwards.
    static const Utf8Table table;
    return table;
}

// Multiplying kOnes by a byte value repeats it in all eight bytes; kHighs picks the top bit of
// each.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of eight bytes equals c (exact as to whether, not as to which).
constexpr std::uint64_t hasByte(std::uint64_t word, unsigned char c)
{
    // The XOR turns a matching byte into 0, and subtracting 1 from that sets its top bit; ~x rules
    // out bytes that had it set before. The borrow can wrongly flag a 0x01 only above a real
    // match, so the lowest flag is exact.
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}

// Whether any of eight bytes is a control character or beyond ASCII (0x7F counts too; a carry
// may flag a byte next to one of those, which only sends it down the slow path).
constexpr std::uint64_t hasNonPrintable(std::uint64_t word)
{
    // The first half flags bytes below 0x20: a tab gives 0x09 - 0x20 = 0xE9, with the top bit set.
    // In the second half 0x7F + 1 reaches 0x80, and OR with the word adds bytes from 0x80 up.
    // Borrows and carries move only towards higher bytes, so the lowest flag is exact.
    return ((word - kOnes * 0x20) & ~word & kHighs) | (((word + kOnes) | word) & kHighs);
}

std::uint64_t load8(const char* p)
{
    std::uint64_t word;
    // memcpy allows a load from any address, aligned or not. plainBytes counts from the low end of
    // the word, which is the order of the text only on a little-endian machine.
    std::memcpy(&word, p, 8);
    return word;
}

// The length of a field without its trailing spaces, 64 bytes at a time over the padding.
qsizetype trimmedLength(const char* field, qsizetype width)
{
#ifdef __SSE2__
    const __m128i spaces = _mm_set1_epi8(' ');
    // Works backwards from the end of the field. A blank question of 2816 bytes takes 44 rounds
    // and leaves nothing over; the 31-byte topic field skips this loop.
    while (width >= 64) {
        const char* p = field + width - 64;
        // Which of 16 bytes at p + at are no space.
        auto text = [&](int at) {
            // The comparison sets one mask bit for each space; inverting and cutting to 16 bits
            // leaves a bit for each byte of text.
            return ~_mm_movemask_epi8(_mm_cmpeq_epi8(
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), spaces)) &
                   0xFFFF;
        };
        const int top = text(48), high = text(32), low = text(16), bottom = text(0);
        if ((top | high | low | bottom) == 0) {
            width -= 64;
            continue;
        }
        // The last byte that is no space ends the text.
        const int at = top ? 48 : high ? 32 : low ? 16 : 0;
        const int mask = top ? top : high ? high : low ? low : bottom;
        // 32 minus the leading zeros is the highest set bit plus one. With width 64 and the last
        // text byte at index 20, low has bit 4 as its highest: 0 + 16 + 32 - 27 = 21.
        return width - 64 + at + 32 - __builtin_clz(unsigned(mask));
    }
#endif
    constexpr std::uint64_t kSpaces = kOnes * ' ';
    // Handles what is left below 64 bytes, or the whole field without SSE2; the last loop then
    // goes byte by byte. An all-space field ends at 0.
    while (width >= 8 && load8(field + width - 8) == kSpaces)
        width -= 8;
    while (width > 0 && field[width - 1] == ' ')
        --width;
    return width;
}

// The bytes before the first of eight the mask flags (its lowest flagged byte is exact).
int plainBytes(std::uint64_t mask)
{
    // The count of trailing zeros is undefined for 0, so an empty mask is tested first. A flag on
    // the fourth byte is bit 31, and 31 / 8 = 3 plain bytes come before it.
    return mask ? __builtin_ctzll(mask) / 8 : 8;
}

// Copies the plain bytes at field[i..n) to dst, 16 (with SSE2) or 8 at a time, up to the first
// byte special16 / special8 flag (a movemask of a 16-byte vector; a mask of an 8-byte word whose
// lowest flagged byte is exact). True when the whole chunk was plain and copying may go on; false
// when a byte to handle alone is at i (or fewer than 8 bytes are left).
template <class Special16, class Special8>
bool copyPlain(const char* field, qsizetype n, qsizetype& i, char*& dst,
               [[maybe_unused]] Special16 special16, Special8 special8)
{
#ifdef __SSE2__
    if (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + i));
        const int mask = special16(x);
        const int plain = mask ? __builtin_ctz(unsigned(mask)) : 16;
        // All 16 bytes are stored even if only some are plain. dst moves past the plain ones
        // alone, so the next store overwrites the rest, but the caller must have 16 bytes of room
        // at dst.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
        dst += plain;
        i += plain;
        return plain == 16;
    }
#endif
    if (i + 8 <= n) {
        const std::uint64_t word = load8(field + i);
        const int plain = plainBytes(special8(word));
        std::memcpy(dst, &word, 8);
        dst += plain;
        i += plain;
        // Even when this is false, i and dst may have moved past some plain bytes; the caller goes
        // on from the new i.
        return plain == 8;
    }
    return false;
}

// Appends a field in UTF-8 with the escapes of formatQaLine. Runs of plain printable ASCII,
// most of any text, are copied eight bytes at a time.
void appendEscaped(QByteArray& out, const char* field, qsizetype width)
{
    // A field that may hold references is decoded, so the line holds the characters.
    if (std::memchr(field, '&', std::size_t(width))) {
        out.append(escape(textFromField(field, width)).toUtf8());
        return;
    }
    const qsizetype n = trimmedLength(field, width);
    const Utf8Table& table = utf8Table();
    const qsizetype start = out.size();
    out.resize(start + 3 * n + 16);
    char* dst = out.data() + start;
    qsizetype i = 0;
    while (i < n) {
        if (copyPlain(
                field, n, i, dst,
#ifdef __SSE2__
                [](__m128i x) {
                    // Control characters and every byte from 0x80 (negative as signed), DEL,
                    // backslash.
                    return _mm_movemask_epi8(
                        _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)),
                                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')))));
                },
#else
                nullptr,
#endif
                [](std::uint64_t word) { return hasNonPrintable(word) | hasByte(word, '\\'); }))
            continue;
        const auto b = static_cast<unsigned char>(field[i++]);
        std::memcpy(dst, table.escaped[b], 4);
        dst += table.escapedLength[b];
        if (b == '\r' && i < n && field[i] == '\n') { // CR LF is one line break: \n
            dst[-1] = 'n';
            ++i;
        }
    }
    out.resize(dst - out.data());
}

// Appends a field in UTF-8 as csvField quotes it.
void appendCsvField(QByteArray& out, const char* field, qsizetype width)
{
    if (std::memchr(field, '&', std::size_t(width))) {
        out.append(csvField(textFromField(field, width)).toUtf8());
        return;
    }
    const qsizetype n = trimmedLength(field, width);
    bool quote = false;
    qsizetype i = 0;
    for (; i + 8 <= n && !quote; i += 8) {
        const std::uint64_t word = load8(field + i);
        quote = hasByte(word, ',') | hasByte(word, '"') | hasByte(word, '\n') | hasByte(word, '\r');
    }
    for (; i < n && !quote; ++i)
        quote = field[i] == ',' || field[i] == '"' || field[i] == '\n' || field[i] == '\r';
    const Utf8Table& table = utf8Table();
    const qsizetype start = out.size();
    out.resize(start + 3 * n + 18);
    char* dst = out.data() + start;
    if (quote)
        *dst++ = '"';
    i = 0;
    while (i < n) {
        if (copyPlain(
                field, n, i, dst,
#ifdef __SSE2__
                [](__m128i x) {
                    // Every byte from 0x80 (its high bit), and quotes.
                    return _mm_movemask_epi8(x) |
                           _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
                },
#else
                nullptr,
#endif
                [](std::uint64_t word) { return (word & kHighs) | hasByte(word, '"'); }))
            continue;
        const auto b = static_cast<unsigned char>(field[i++]);
        if (b < 0x80) {
            *dst++ = char(b);
            if (b == '"')
                *dst++ = '"';
        } else {
            std::memcpy(dst, table.bytes[b], 4);
            dst += table.length[b];
        }
    }
    if (quote)
        *dst++ = '"';
    out.resize(dst - out.data());
}

// Appends text, whose characters XML holds all, in UTF-8 with & < > " as entities.
void appendXmlEscaped(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const Utf8Table& table = utf8Table();
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.append(table.xml[b], table.xmlLength[b]);
        else
            out.append(c); // a byte of a character beyond ASCII, as it is
    }
}

} // namespace

QString xmlCharacters(const QString& text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n') || QChar::isSurrogate(c) || c == 0xFFFE ||
            c == 0xFFFF)
            s[i] = QLatin1Char('?');
    }
    return s;
}

void appendXmlText(QByteArray& out, const char* field, qsizetype width)
{
    // The padding is left out first (no reference ends in a space). A text that may hold
    // references is decoded, so the element holds the characters.
    const qsizetype n = trimmedLength(field, width);
    if (std::memchr(field, '&', std::size_t(n))) {
        appendXmlEscaped(out, xmlCharacters(readText(field, n)));
        return;
    }
    const Utf8Table& table = utf8Table();
    const qsizetype start = out.size();
    out.resize(start + 6 * n + 16); // &quot; is the longest
    char* dst = out.data() + start;
    qsizetype i = 0;
    while (i < n) {
        if (copyPlain(
                field, n, i, dst,
#ifdef __SSE2__
                [](__m128i x) {
                    // Control characters and every byte from 0x80 (negative as signed), and
                    // the bytes that become entities.
                    const __m128i entity =
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('<')),
                                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('>'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(x, _mm_set1_epi8('&'))));
                    return _mm_movemask_epi8(
                        _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), entity));
                },
#else
                nullptr,
#endif
                [](std::uint64_t word) {
                    return hasNonPrintable(word) | hasByte(word, '<') | hasByte(word, '>') |
                           hasByte(word, '"') | hasByte(word, '&');
                }))
            continue;
        const auto b = static_cast<unsigned char>(field[i++]);
        if (b == '\r' && i < n && field[i] == '\n')
            continue; // CR LF is one line break: the LF is written next
        std::memcpy(dst, table.xml[b], 8);
        dst += table.xmlLength[b];
    }
    out.resize(dst - out.data());
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Quotes inside are doubled before the outer ones are added: say "hi" becomes "say ""hi""".
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Writes the columns in the order parseQaLine expects. No line end is added, and record must point
// to a whole record.
void appendQaLine(QByteArray& out, const char* record)
{
    appendEscaped(out, record, QaRecord::kTopicWidth);
    out.append('\t');
    appendEscaped(out, record + QaRecord::kQuestionOffset, QaRecord::kTextWidth);
    out.append('\t');
    appendEscaped(out, record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
    for (int offset : {QaRecord::kWeakOffset, QaRecord::kPrintOffset, QaRecord::kTestMakerOffset}) {
        out.append('\t');
        // Everything but T, a blank included, goes out as F, as isSet() sees it.
        out.append(record[offset] == 'T' ? 'T' : 'F');
    }
}

// The order is that of csvHeader, so the topic comes third although it is the first field of the
// record. No line end is added.
void appendCsvLine(QByteArray& out, const char* record)
{
    appendCsvField(out, record + QaRecord::kQuestionOffset, QaRecord::kTextWidth);
    out.append(',');
    appendCsvField(out, record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
    out.append(',');
    appendCsvField(out, record, QaRecord::kTopicWidth);
    for (int offset : {QaRecord::kWeakOffset, QaRecord::kPrintOffset, QaRecord::kTestMakerOffset}) {
        out.append(',');
        out.append(record[offset] == 'T' ? 'T' : 'F');
    }
}

QString formatCsvLine(const QaRecord& record)
{
    auto mark = [&record](Mark m) {
        return record.isSet(m) ? QStringLiteral(",T") : QStringLiteral(",F");
    };
    return csvField(record.questionText()) + QLatin1Char(',') + csvField(record.answerText()) +
           QLatin1Char(',') + csvField(record.topicText()) + mark(Mark::Weak) + mark(Mark::Print) +
           mark(Mark::TestMaker);
}

QString csvHeader()
{
    return QStringLiteral("question,answer,topic,weak,print,testmaker");
}

QString escapeQaText(const QString& text)
{
    return escape(text);
}

std::optional<QString> unescapeQaText(const QString& text, QString& error)
{
    return unescape(text, error);
}

ParsedLine parseQaLine(const QString& line)
{
    const QStringList cols = line.split(QLatin1Char('\t'));
    if (cols.size() != 6)
        return {std::nullopt,
                QStringLiteral("expected 6 tab-separated columns, found %1").arg(cols.size())};
    bool isNumber = false;
    const int topic = cols[0].toInt(&isNumber);
    if (!isNumber || topic < 1 || topic > kTopicCount || cols[0] != QString::number(topic))
        return {std::nullopt,
                QStringLiteral("topic \"%1\" is no number from 1 to 40").arg(cols[0])};

    QaRecord record;
    record.Topic = cols[0];
    QString error;
    const auto question = unescape(cols[1], error);
    if (!question)
        return {std::nullopt, QStringLiteral("question: ") + error};
    const auto answer = unescape(cols[2], error);
    if (!answer)
        return {std::nullopt, QStringLiteral("answer: ") + error};
    for (const auto& [name, text] : {std::pair{QStringLiteral("question"), *question},
                                     std::pair{QStringLiteral("answer"), *answer}}) {
        if (storeText(text).length > QaRecord::kTextWidth)
            return {std::nullopt,
                    QStringLiteral("%1 longer than %2 bytes").arg(name).arg(QaRecord::kTextWidth)};
    }
    record.Question = *question;
    record.Answer = *answer;

    const char* names[] = {"weak", "print", "TestMaker"};
    char* marks[] = {&record.WeakMark, &record.PrintMark, &record.TestMakerMark};
    for (int i = 0; i < 3; ++i) {
        const auto mark = parseMark(cols[3 + i]);
        if (!mark)
            return {std::nullopt, QStringLiteral("%1 mark \"%2\" is neither T nor F")
                                      .arg(QLatin1String(names[i]), cols[3 + i])};
        *marks[i] = *mark;
    }
    return {record, {}};
}

QString formatQaLine(const QaRecord& record)
{
    auto mark = [](bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); };
    return QStringList{escape(record.topicText()),      escape(record.questionText()),
                       escape(record.answerText()),     mark(record.isSet(Mark::Weak)),
                       mark(record.isSet(Mark::Print)), mark(record.isSet(Mark::TestMaker))}
        .join(QLatin1Char('\t'));
}

QStringList checkQuestionFile(const QString& path)
{
    QStringList problems;
    // The problems never name the file: the caller does, once.
    const QFileInfo info(path);
    if (!info.isFile()) // a folder or a pipe in its place is there, but no question file
        return {info.exists() ? QStringLiteral("not a regular file")
                              : QStringLiteral("no such file")};
    QuestionFile file;
    if (!file.open(path, QuestionFile::Access::ReadOnly)) {
        FileError reason = file.error();
        reason.what.clear();
        return {reason.message()};
    }
    const qint64 length = file.length();
    if (length % QaRecord::kSize != 0)
        problems << QStringLiteral("length %1 is no multiple of %2 (%3 bytes left over)")
                        .arg(length)
                        .arg(QaRecord::kSize)
                        .arg(length % QaRecord::kSize);
    if (file.wholeRecords() < kTopicRecords)
        problems << QStringLiteral("only %1 of the 40 topic records").arg(file.wholeRecords());
    const ScanResult outcome = forEachBlock(
        file, kFirstQaRecord, ScanDirection::Up, nullptr,
        [&problems](qint64 first, qint64 count, char* block) {
            for (qint64 i = 0; i < count; ++i) {
                const char* bytes = block + i * QaRecord::kSize;
                const qint64 qa = first + i - kTopicRecords;
                if (topicNumberAt(bytes) == 0)
                    problems << QStringLiteral("Q/A %1: topic \"%2\" is no number from 1 to 40")
                                    .arg(qa)
                                    .arg(
                                        trimTrailingSpaces(readText(bytes, QaRecord::kTopicWidth)));
                const char* names[] = {"weak", "print", "TestMaker"};
                const int offsets[] = {QaRecord::kWeakOffset, QaRecord::kPrintOffset,
                                       QaRecord::kTestMakerOffset};
                for (int m = 0; m < 3; ++m) {
                    const char b = bytes[offsets[m]];
                    if (b != 'T' && b != 'F' && b != ' ' && b != '\0')
                        problems << QStringLiteral("Q/A %1: %2 mark holds byte 0x%3")
                                        .arg(qa)
                                        .arg(QLatin1String(names[m]))
                                        .arg(static_cast<unsigned char>(b), 2, 16,
                                             QLatin1Char('0'));
                }
            }
            return BlockStep::Continue;
        });
    // A read error leaves the rest unchecked: that is a problem in itself.
    if (outcome.failed()) {
        FileError reason = outcome.error;
        reason.what.clear(); // the caller names the file
        problems << QStringLiteral("cannot be read to the end: ") + reason.message();
    }
    return problems;
}

} // namespace tessaro
