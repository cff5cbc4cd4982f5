#include "db/TextSearch.h"

#include "db/Codepage.h"
#include "db/QaRecord.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// The package is built for the baseline of its processor family: AVX2 is compiled for
// single functions and used only where the processor has it.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define TESSARO_X86_AVX2 1
#include <immintrin.h>
#endif

namespace tessaro {
namespace {

// Each byte in capitals: one character, or more (ß gives "SS").
struct FoldTable {
    std::array<QString, 256> upper;
    std::array<char16_t, 256> single{};    // the capital of a byte that has one, else 0
    std::array<bool, 65536> inExpansion{}; // a character some byte gives as part of several

    FoldTable()
    {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            upper[b] = fromCp1252(&c, 1).toUpper();
            if (upper[b].size() == 1)
                single[b] = upper[b][0].unicode();
            for (QChar u : upper[b]) {
                if (upper[b].size() > 1)
                    inExpansion[u.unicode()] = true;
            }
        }
    }
};

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

// How common a character is in English text: candidates are looked for by the rarest.
int commonness(char16_t u)
{
    static const char kByFrequency[] = "ETAOINSHRDLUCMWFGYPBVKJXQZ";
    if (u == u' ')
        return 1000; // the padding is spaces
    if (const char* p = u < 128 && u != 0 ? std::strchr(kByFrequency, char(u)) : nullptr)
        return 100 - int(p - kByFrequency);
    if (u >= '0' && u <= '9')
        return 60;
    return u < 128 ? 50 : 10;
}

// The byte tests, once for each set of instructions. Each wider one hands what is left
// (the last bytes of a field, fewer than its width) to the next narrower one.

int textEndPortable(const char* field, int width)
{
    int end = width;
    while (end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, field + end - 8, 8);
        if (word != 0x2020202020202020ULL)
            break;
        end -= 8;
    }
    while (end > 0 && field[end - 1] == ' ')
        --end;
    return end;
}

int nextPairPortable(const char* field, int q, int end, int d, const unsigned char* pair)
{
    for (; q + d < end; ++q) {
        const auto x = static_cast<unsigned char>(field[q]);
        const auto y = static_cast<unsigned char>(field[q + d]);
        if ((x == pair[0] || x == pair[1]) && (y == pair[2] || y == pair[3]))
            return q;
    }
    return -1;
}

#ifdef __SSE2__
int textEndSse2(const char* field, int width)
{
    const __m128i spaces = _mm_set1_epi8(' ');
    while (width >= 32) {
        const char* p = field + width - 32;
        // A bit for each of the 32 bytes that is no space.
        const unsigned low = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spaces))) &
                             0xFFFFu;
        const unsigned high = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                  spaces))) &
                              0xFFFFu;
        if (const unsigned text = low | high << 16)
            return width - __builtin_clz(text);
        width -= 32;
    }
    return textEndPortable(field, width);
}

int nextPairSse2(const char* field, int q, int end, int d, const unsigned char* pair)
{
    const __m128i a0 = _mm_set1_epi8(char(pair[0]));
    const __m128i a1 = _mm_set1_epi8(char(pair[1]));
    const __m128i b0 = _mm_set1_epi8(char(pair[2]));
    const __m128i b1 = _mm_set1_epi8(char(pair[3]));
    for (; q + d + 16 <= end; q += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q + d));
        const __m128i hit =
            _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a0), _mm_cmpeq_epi8(x, a1)),
                          _mm_or_si128(_mm_cmpeq_epi8(y, b0), _mm_cmpeq_epi8(y, b1)));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
            return q + __builtin_ctz(mask);
    }
    return nextPairPortable(field, q, end, d, pair);
}
#endif

#ifdef TESSARO_X86_AVX2
__attribute__((target("avx2"))) int textEndAvx2(const char* field, int width)
{
    const __m256i spaces = _mm256_set1_epi8(' ');
    while (width >= 64) {
        const char* p = field + width - 64;
        const std::uint64_t low = std::uint32_t(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), spaces)));
        const std::uint64_t high = std::uint32_t(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), spaces)));
        if (const std::uint64_t text = low | high << 32)
            return width - __builtin_clzll(text);
        width -= 64;
    }
    return textEndSse2(field, width);
}

__attribute__((target("avx2"))) int nextPairAvx2(const char* field, int q, int end, int d,
                                                 const unsigned char* pair)
{
    const __m256i a0 = _mm256_set1_epi8(char(pair[0]));
    const __m256i a1 = _mm256_set1_epi8(char(pair[1]));
    const __m256i b0 = _mm256_set1_epi8(char(pair[2]));
    const __m256i b1 = _mm256_set1_epi8(char(pair[3]));
    for (; q + d + 32 <= end; q += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(field + q));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(field + q + d));
        const __m256i hit = _mm256_and_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(x, a0), _mm256_cmpeq_epi8(x, a1)),
            _mm256_or_si256(_mm256_cmpeq_epi8(y, b0), _mm256_cmpeq_epi8(y, b1)));
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(hit)))
            return q + __builtin_ctz(mask);
    }
    return nextPairSse2(field, q, end, d, pair);
}
#endif

} // namespace

namespace {

// ά and Ά, ß and ẞ alike: case-folded first, then in capitals (ß gives "SS", as a byte does).
QString folded(const QString& text)
{
    return text.toCaseFolded().toUpper().replace(QChar(0x1E9E), QLatin1String("SS"));
}

// Can some byte, folded, give every character of the folded text? Else only a field with a
// reference holds it.
bool bytesCanGive(const QString& foldedText)
{
    static const std::vector<bool> given = [] {
        std::vector<bool> g(65536, false);
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            for (const QChar u : folded(fromCp1252(&c, 1)))
                g[u.unicode()] = true;
        }
        return g;
    }();
    return std::all_of(foldedText.begin(), foldedText.end(),
                       [](QChar u) { return given[u.unicode()]; });
}

} // namespace

int storedTextEnd(const char* field, int width)
{
    using TextEnd = int (*)(const char*, int);
    static const TextEnd widest = [] {
        TextEnd end = textEndPortable;
#ifdef __SSE2__
        end = textEndSse2;
#endif
#ifdef TESSARO_X86_AVX2
        if (TextSearch::supported(TextSearch::Vectors::Bytes32))
            end = textEndAvx2;
#endif
        return end;
    }();
    return widest(field, width);
}

bool TextSearch::supported(Vectors vectors)
{
    switch (vectors) {
    case Vectors::Widest:
    case Vectors::None:
        return true;
    case Vectors::Bytes16:
#ifdef __SSE2__
        return true;
#else
        return false;
#endif
    case Vectors::Bytes32:
#ifdef TESSARO_X86_AVX2
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

TextSearch::TextSearch(const QString& text, Vectors vectors)
{
    if (vectors == Vectors::Widest)
        vectors = supported(Vectors::Bytes32)   ? Vectors::Bytes32
                  : supported(Vectors::Bytes16) ? Vectors::Bytes16
                                                : Vectors::None;
    m_textEnd = textEndPortable;
    m_nextPair = nextPairPortable;
#ifdef __SSE2__
    if (vectors == Vectors::Bytes16) {
        m_textEnd = textEndSse2;
        m_nextPair = nextPairSse2;
    }
#endif
#ifdef TESSARO_X86_AVX2
    if (vectors == Vectors::Bytes32 && supported(vectors)) {
        m_textEnd = textEndAvx2;
        m_nextPair = nextPairAvx2;
    }
#endif
    m_folded = folded(text);
    const StoredText stored = storeText(text);
    m_decoded = stored.bytes.size() != text.size() || fromCp1252(stored.bytes) != text;
    m_needsAmp = !bytesCanGive(m_folded);
    const FoldTable& table = foldTable();
    const QString wanted = text.toUpper();
    for (QChar c : wanted)
        m_units.push_back(c.unicode());

    // Which bytes give each character; the rarest that only single bytes give is the anchor.
    struct Unit {
        int count{0};
        unsigned char bytes[8]{};
        int score{-1}; // -1: no anchor
    };
    std::vector<Unit> units(m_units.size());
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        const char16_t u = m_units[i];
        Unit& unit = units[i];
        for (int b = 0; b < 256; ++b) {
            if (table.single[b] == u) {
                if (unit.count < 8)
                    unit.bytes[unit.count] = static_cast<unsigned char>(b);
                ++unit.count;
            }
        }
        if (unit.count == 0 && !table.inExpansion[u]) {
            m_impossible = true;
            return;
        }
        // A character that is also part of a byte's several capitals (S of ß) is no anchor.
        if (!table.inExpansion[u] && unit.count <= 8)
            unit.score = commonness(u) * 4 + unit.count;
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].score >= 0 && (m_anchor < 0 || units[i].score < units[m_anchor].score))
            m_anchor = int(i);
    }
    if (m_anchor < 0)
        return;
    std::memcpy(m_anchorBytes, units[m_anchor].bytes, sizeof m_anchorBytes);
    m_anchorByteCount = units[m_anchor].count;

    // A second anchor at a fixed distance: none of the characters between may be part of
    // several capitals, or the distance in bytes could differ.
    int second = -1;
    for (int dir : {-1, 1}) {
        for (int j = m_anchor + dir; j >= 0 && j < int(units.size()); j += dir) {
            if (units[j].score < 0)
                break;
            if (second < 0 || units[j].score < units[second].score)
                second = j;
        }
    }
    if (second < 0 || units[m_anchor].count > 2 || units[second].count > 2)
        return;
    const int first = std::min(m_anchor, second);
    const int last = std::max(m_anchor, second);
    m_pairDistance = last - first;
    for (int k = 0; k < 2; ++k) {
        const Unit& a = units[first];
        const Unit& b = units[last];
        m_pairBytes[k] = a.bytes[std::min(k, a.count - 1)];
        m_pairBytes[2 + k] = b.bytes[std::min(k, b.count - 1)];
    }
    m_pairAnchor = first;
}

bool TextSearch::matches(const char* record) const
{
    return matchesField(record + QaRecord::kQuestionOffset, QaRecord::kTextWidth) ||
           matchesField(record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
}

bool TextSearch::matchesField(const char* field, int width) const
{
    if (m_decoded)
        return matchesDecoded(field, width);
    // A field with a reference is read decoded: its bytes are no text of their own, and the
    // characters they stand for may match (ẞ is "SS").
    return std::memchr(field, '&', std::size_t(width)) ? matchesDecoded(field, width)
                                                        : matchesBytes(field, width);
}

bool TextSearch::matchesDecoded(const char* field, int width) const
{
    if (m_needsAmp && !std::memchr(field, '&', std::size_t(width)))
        return false;
    return folded(textFromField(field, width)).contains(m_folded);
}

bool TextSearch::matchesBytes(const char* field, int width) const
{
    if (m_impossible)
        return false;
    if (m_units.empty())
        return true;
    // Text fills a sixth of a field on average: its end is found first, and only the text is
    // looked at (a match never reaches into the padding, even one that ends in a space).
    const int end = m_textEnd(field, width);
    if (m_anchor < 0)
        return matchesSlowly(field, end);
    if (m_pairAnchor >= 0)
        return matchesByPair(field, end);
    if (m_anchorByteCount == 1) {
        const char* p = field;
        const char* const stop = field + end;
        while (p < stop) {
            p = static_cast<const char*>(std::memchr(p, m_anchorBytes[0], std::size_t(stop - p)));
            if (!p)
                return false;
            if (matchesAt(field, 0, end, int(p - field), m_anchor))
                return true;
            ++p;
        }
        return false;
    }
    // Two or more bytes give the anchor (its small and capital letter): take the nearest.
    const char* next[8];
    for (int i = 0; i < m_anchorByteCount; ++i)
        next[i] = static_cast<const char*>(std::memchr(field, m_anchorBytes[i], std::size_t(end)));
    for (;;) {
        int best = -1;
        for (int i = 0; i < m_anchorByteCount; ++i) {
            if (next[i] && (best < 0 || next[i] < next[best]))
                best = i;
        }
        if (best < 0)
            return false;
        const int at = int(next[best] - field);
        if (matchesAt(field, 0, end, at, m_anchor))
            return true;
        next[best] = static_cast<const char*>(
            std::memchr(field + at + 1, m_anchorBytes[best], std::size_t(end - at - 1)));
    }
}

// The anchor unit is at byte `at`; the units before it must end just before, the units after
// it follow. A byte with several capitals may be cut at the match's two ends.
bool TextSearch::matchesAt(const char* field, int begin, int end, int at, int anchor) const
{
    const FoldTable& table = foldTable();
    // After the anchor.
    std::size_t u = std::size_t(anchor) + 1;
    for (int p = at + 1; u < m_units.size(); ++p) {
        if (p >= end)
            return false;
        const auto b = static_cast<unsigned char>(field[p]);
        if (const char16_t single = table.single[b]) {
            if (single != m_units[u++])
                return false;
            continue;
        }
        const QString& up = table.upper[b];
        for (qsizetype k = 0; k < up.size() && u < m_units.size(); ++k, ++u) {
            if (up[k].unicode() != m_units[u])
                return false;
        }
    }
    // Before it.
    int left = anchor; // units still to match, m_units[0..left)
    for (int p = at - 1; left > 0; --p) {
        if (p < begin)
            return false;
        const auto b = static_cast<unsigned char>(field[p]);
        if (const char16_t single = table.single[b]) {
            if (single != m_units[std::size_t(--left)])
                return false;
            continue;
        }
        const QString& up = table.upper[b];
        for (qsizetype k = up.size() - 1; k >= 0 && left > 0; --k, --left) {
            if (up[k].unicode() != m_units[std::size_t(left - 1)])
                return false;
        }
    }
    return true;
}

// Positions where both anchors' bytes stand at their distance, a vector at a time.
bool TextSearch::matchesByPair(const char* field, int end) const
{
    for (int q = 0; (q = m_nextPair(field, q, end, m_pairDistance, m_pairBytes)) >= 0; ++q) {
        if (matchesAt(field, 0, end, q, m_pairAnchor))
            return true;
    }
    return false;
}

// A text of characters that only bytes with several capitals give (all "S"): compare the
// decoded field as it stands.
bool TextSearch::matchesSlowly(const char* field, int end) const
{
    const QString wanted =
        QString(reinterpret_cast<const QChar*>(m_units.data()), qsizetype(m_units.size()));
    return fromCp1252(field, end).toUpper().contains(wanted);
}

} // namespace tessaro
