#include "db/TextSearch.h"

#include "db/Codepage.h"
#include "db/QaRecord.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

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

// How common a character is in text of its script (Latin as above; Russian and Greek letters,
// in capitals, by their frequency in text; any other is taken for rare).
int textCommonness(char32_t c)
{
    static const std::u32string kRussian = U"ОЕАИНТСРВЛКМДПУЯЫЬГЗБЧЙХЖШЮЦЩЭФЪЁ";
    static const std::u32string kGreek = U"ΑΟΕΙΤΣΝΥΚΡΠΜΛΗΩΓΔΘΧΦΒΖΞΨ";
    if (c < 128)
        return commonness(char16_t(c));
    for (const std::u32string* letters : {&kRussian, &kGreek}) {
        if (const std::size_t i = letters->find(c); i != std::u32string::npos)
            return 90 - int(i);
    }
    return 10;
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

// The next position q where the pair's bytes stand d apart, or (stop >= 0) where the byte
// stop stands, up to the end.
int nextPairPortable(const char* field, int q, int end, int d, const unsigned char* pair, int stop)
{
    for (const int last = stop >= 0 ? end : end - d; q < last; ++q) {
        const auto x = static_cast<unsigned char>(field[q]);
        if (x == stop)
            return q;
        if (q + d >= end)
            continue;
        const auto y = static_cast<unsigned char>(field[q + d]);
        if ((x == pair[0] || x == pair[1]) && (y == pair[2] || y == pair[3]))
            return q;
    }
    return -1;
}

// The next # before an x, an X or a 0 at or after `from` (-1: none): where a hexadecimal
// reference or one with leading zeros may stand.
int nextOtherPortable(const char* field, int q, int end)
{
    for (; q + 1 < end; ++q) {
        const char y = char(field[q + 1] | 0x20);
        if (field[q] == '#' && (y == 'x' || field[q + 1] == '0'))
            return q;
    }
    return -1;
}

// The next position where one of two pairs of bytes stands (pair[0] before pair[2], or
// pair[1] before pair[3]), or a # before an x, an X or a 0.
int nextPairOrOtherPortable(const char* field, int q, int end, const unsigned char* pair)
{
    for (; q + 1 < end; ++q) {
        const auto x = static_cast<unsigned char>(field[q]);
        const auto y = static_cast<unsigned char>(field[q + 1]);
        if ((x == pair[0] && y == pair[2]) || (x == pair[1] && y == pair[3]) ||
            (x == '#' && ((y | 0x20) == 'x' || y == '0')))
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
        const unsigned high =
            ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), spaces))) &
            0xFFFFu;
        if (const unsigned text = low | high << 16)
            return width - __builtin_clz(text);
        width -= 32;
    }
    return textEndPortable(field, width);
}

int nextPairSse2(const char* field, int q, int end, int d, const unsigned char* pair, int stop)
{
    const __m128i a0 = _mm_set1_epi8(char(pair[0]));
    const __m128i a1 = _mm_set1_epi8(char(pair[1]));
    const __m128i b0 = _mm_set1_epi8(char(pair[2]));
    const __m128i b1 = _mm_set1_epi8(char(pair[3]));
    const __m128i s = _mm_set1_epi8(char(stop));
    const __m128i stops = _mm_set1_epi8(stop >= 0 ? char(-1) : char(0));
    for (; q + d + 16 <= end; q += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q + d));
        const __m128i hit =
            _mm_or_si128(_mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a0), _mm_cmpeq_epi8(x, a1)),
                                       _mm_or_si128(_mm_cmpeq_epi8(y, b0), _mm_cmpeq_epi8(y, b1))),
                         _mm_and_si128(_mm_cmpeq_epi8(x, s), stops));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
            return q + __builtin_ctz(mask);
    }
    return nextPairPortable(field, q, end, d, pair, stop);
}
#endif

#ifdef __SSE2__
int nextOtherSse2(const char* field, int q, int end)
{
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i small = _mm_set1_epi8(0x20);
    const __m128i x = _mm_set1_epi8('x');
    const __m128i zero = _mm_set1_epi8('0');
    for (; q + 1 + 16 <= end; q += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q + 1));
        const __m128i hit = _mm_and_si128(
            _mm_cmpeq_epi8(a, hash),
            _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(b, small), x), _mm_cmpeq_epi8(b, zero)));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
            return q + __builtin_ctz(mask);
    }
    return nextOtherPortable(field, q, end);
}
#endif

#ifdef __SSE2__
int nextPairOrOtherSse2(const char* field, int q, int end, const unsigned char* pair)
{
    const __m128i a0 = _mm_set1_epi8(char(pair[0]));
    const __m128i a1 = _mm_set1_epi8(char(pair[1]));
    const __m128i b0 = _mm_set1_epi8(char(pair[2]));
    const __m128i b1 = _mm_set1_epi8(char(pair[3]));
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i small = _mm_set1_epi8(0x20);
    const __m128i ex = _mm_set1_epi8('x');
    const __m128i zero = _mm_set1_epi8('0');
    for (; q + 1 + 16 <= end; q += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + q + 1));
        const __m128i pairHit =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, a0), _mm_cmpeq_epi8(y, b0)),
                         _mm_and_si128(_mm_cmpeq_epi8(x, a1), _mm_cmpeq_epi8(y, b1)));
        const __m128i otherHit = _mm_and_si128(
            _mm_cmpeq_epi8(x, hash),
            _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(y, small), ex), _mm_cmpeq_epi8(y, zero)));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(pairHit, otherHit))))
            return q + __builtin_ctz(mask);
    }
    return nextPairOrOtherPortable(field, q, end, pair);
}
#endif

#ifdef TESSARO_X86_AVX2
struct PairOrOtherVectors {
    __m256i a0, a1, b0, b1, hash, small, ex, zero;
};

__attribute__((target("avx2"), always_inline)) inline __m256i
pairOrOtherHitsAvx2(const PairOrOtherVectors& v, const char* at)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i pairHit =
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, v.a0), _mm256_cmpeq_epi8(y, v.b0)),
                        _mm256_and_si256(_mm256_cmpeq_epi8(x, v.a1), _mm256_cmpeq_epi8(y, v.b1)));
    const __m256i otherHit =
        _mm256_and_si256(_mm256_cmpeq_epi8(x, v.hash),
                         _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(y, v.small), v.ex),
                                         _mm256_cmpeq_epi8(y, v.zero)));
    return _mm256_or_si256(pairHit, otherHit);
}

__attribute__((target("avx2"))) int nextPairOrOtherAvx2(const char* field, int q, int end,
                                                        const unsigned char* pair)
{
    const PairOrOtherVectors v{_mm256_set1_epi8(char(pair[0])), _mm256_set1_epi8(char(pair[1])),
                               _mm256_set1_epi8(char(pair[2])), _mm256_set1_epi8(char(pair[3])),
                               _mm256_set1_epi8('#'),           _mm256_set1_epi8(0x20),
                               _mm256_set1_epi8('x'),           _mm256_set1_epi8('0')};
    for (; q + 1 + 64 <= end; q += 64) {
        const __m256i low = pairOrOtherHitsAvx2(v, field + q);
        const __m256i high = pairOrOtherHitsAvx2(v, field + q + 32);
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            const std::uint64_t mask = std::uint32_t(_mm256_movemask_epi8(low)) |
                                       std::uint64_t(std::uint32_t(_mm256_movemask_epi8(high)))
                                           << 32;
            return q + __builtin_ctzll(mask);
        }
    }
    for (; q + 1 + 32 <= end; q += 32) {
        if (const auto mask = unsigned(_mm256_movemask_epi8(pairOrOtherHitsAvx2(v, field + q))))
            return q + __builtin_ctz(mask);
    }
    return nextPairOrOtherSse2(field, q, end, pair);
}

__attribute__((target("avx2"))) int nextOtherAvx2(const char* field, int q, int end)
{
    const __m256i hash = _mm256_set1_epi8('#');
    const __m256i small = _mm256_set1_epi8(0x20);
    const __m256i x = _mm256_set1_epi8('x');
    const __m256i zero = _mm256_set1_epi8('0');
    for (; q + 1 + 32 <= end; q += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(field + q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(field + q + 1));
        const __m256i hit =
            _mm256_and_si256(_mm256_cmpeq_epi8(a, hash),
                             _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b, small), x),
                                             _mm256_cmpeq_epi8(b, zero)));
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(hit)))
            return q + __builtin_ctz(mask);
    }
    return nextOtherSse2(field, q, end);
}

__attribute__((target("avx2"))) int textEndAvx2(const char* field, int width)
{
    const __m256i spaces = _mm256_set1_epi8(' ');
    while (width >= 64) {
        const char* p = field + width - 64;
        const std::uint64_t low = std::uint32_t(~_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), spaces)));
        const std::uint64_t high = std::uint32_t(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), spaces)));
        if (const std::uint64_t text = low | high << 32)
            return width - __builtin_clzll(text);
        width -= 64;
    }
    return textEndSse2(field, width);
}

// The bytes of a 32-byte vector where the pair stands (at x and, d later, at y) or the stop
// byte does.
struct PairVectors {
    __m256i a0, a1, b0, b1, stop, stops;
};

__attribute__((target("avx2"), always_inline)) inline __m256i
pairHitsAvx2(const PairVectors& v, const char* x, const char* y)
{
    const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    return _mm256_or_si256(
        _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(vx, v.a0), _mm256_cmpeq_epi8(vx, v.a1)),
                         _mm256_or_si256(_mm256_cmpeq_epi8(vy, v.b0), _mm256_cmpeq_epi8(vy, v.b1))),
        _mm256_and_si256(_mm256_cmpeq_epi8(vx, v.stop), v.stops));
}

__attribute__((target("avx2"))) int nextPairAvx2(const char* field, int q, int end, int d,
                                                 const unsigned char* pair, int stop)
{
    const PairVectors v{
        _mm256_set1_epi8(char(pair[0])), _mm256_set1_epi8(char(pair[1])),
        _mm256_set1_epi8(char(pair[2])), _mm256_set1_epi8(char(pair[3])),
        _mm256_set1_epi8(char(stop)),    _mm256_set1_epi8(stop >= 0 ? char(-1) : char(0))};
    // 64 bytes a step with one test: long runs without a hit (a whole block) go at the speed
    // the memory gives them.
    for (; q + d + 64 <= end; q += 64) {
        const __m256i low = pairHitsAvx2(v, field + q, field + q + d);
        const __m256i high = pairHitsAvx2(v, field + q + 32, field + q + 32 + d);
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            const std::uint64_t mask = std::uint32_t(_mm256_movemask_epi8(low)) |
                                       std::uint64_t(std::uint32_t(_mm256_movemask_epi8(high)))
                                           << 32;
            return q + __builtin_ctzll(mask);
        }
    }
    for (; q + d + 32 <= end; q += 32) {
        if (const auto mask =
                unsigned(_mm256_movemask_epi8(pairHitsAvx2(v, field + q, field + q + d))))
            return q + __builtin_ctz(mask);
    }
    return nextPairSse2(field, q, end, d, pair, stop);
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

// A character's folded form as code points.
std::u32string foldedOf(char32_t c)
{
    if (c > 0xFFFF) // no character beyond the first plane folds to several
        return std::u32string(1, QChar::toUpper(QChar::toCaseFolded(c)));
    if (QChar::isSurrogate(c))
        return std::u32string(1, c);
    const QList<uint> units = folded(QString(QChar(char16_t(c)))).toUcs4();
    return std::u32string(units.begin(), units.end());
}

// For each character some other character's folded form holds: those others, and whether
// the form is that character alone. A character beyond the first plane folds only to
// characters beyond it (a test holds Qt's tables to that), so the first plane's index is
// built on its own and the rest only for a term that needs it.
struct CaseIndex {
    struct Source {
        char32_t c;
        bool alone;
    };
    std::unordered_map<char32_t, std::vector<Source>> sources;

    explicit CaseIndex(bool beyondFirstPlane)
    {
        if (beyondFirstPlane) {
            for (char32_t c = 0x10000; c <= 0x10FFFF; ++c)
                add(c);
            return;
        }
        // Most of the plane has no case: a run of characters that folds to itself as a whole
        // is passed over, and only the others are folded one at a time.
        constexpr char32_t kRun = 256;
        QString run;
        for (char32_t base = 0; base <= 0xFFFF; base += kRun) {
            run.clear();
            for (char32_t c = std::max<char32_t>(base, 1); c < base + kRun; ++c) {
                if (!QChar::isSurrogate(c))
                    run.append(QChar(char16_t(c)));
            }
            if (run.isEmpty() || folded(run) == run)
                continue;
            for (const QChar c : run)
                add(c.unicode());
        }
    }

private:
    void add(char32_t c)
    {
        const std::u32string f = foldedOf(c);
        if (f.size() == 1 && f[0] == c)
            return;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f.find(f[i]) == i)
                sources[f[i]].push_back({c, f.size() == 1});
        }
    }
};

// The index of the plane f is in.
const CaseIndex& caseIndexFor(char32_t f)
{
    if (f > 0xFFFF) {
        static const CaseIndex beyond(true);
        return beyond;
    }
    static const CaseIndex first(false);
    return first;
}

// A reference in bytes at p (an & there): its end, or nullptr when none stands there. Only
// decimal ones of at most seven digits are read; value gets the number.
const char* decimalReferenceEnd(const char* p, const char* stop, char32_t& value)
{
    if (stop - p < 4 || p[1] != '#')
        return nullptr;
    value = 0;
    const char* q = p + 2;
    for (; q < stop && q - p < 10 && *q >= '0' && *q <= '9'; ++q)
        value = value * 10 + char32_t(*q - '0');
    return q > p + 2 && q < stop && *q == ';' ? q + 1 : nullptr;
}

bool readsAsCharacter(char32_t value)
{
    return value >= 1 && value <= 0x10FFFF && !isStorable(value);
}

// Whether bytes [from, to) overlap a reference that reads as a character, or the &#38; that
// reads as an & before a literal reference. The field holds decimal references only, of at
// most seven digits without leading zeros (others are read decoded).
bool overlapsReference(const char* field, int end, int from, int to)
{
    const char* const stop = field + end;
    for (int k = std::max(0, from - 9); k < to; ++k) {
        char32_t value = 0;
        const char* r = field[k] == '&' ? decimalReferenceEnd(field + k, stop, value) : nullptr;
        if (!r || r - field <= from)
            continue;
        if (readsAsCharacter(value))
            return true;
        if (value == '&' && r + 2 < stop && r[0] == '#' && r[1] >= '0' && r[1] <= '9') {
            const char* q = r + 1;
            while (q < stop && *q >= '0' && *q <= '9')
                ++q;
            if (q < stop && *q == ';')
                return true;
        }
    }
    return false;
}

// Whether the bytes at p are the form's (a few bytes: compared in place, not through a call).
bool holdsAt(const char* p, const QByteArray& form)
{
    const char* f = form.constData();
    for (qsizetype i = form.size() - 1; i >= 0; --i) {
        if (p[i] != f[i])
            return false;
    }
    return true;
}

QByteArray storedBytesOf(char32_t c)
{
    return storeText(QString::fromUcs4(&c, 1)).bytes;
}

// Whether the text holds half of a surrogate pair without the other half.
bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// The characters whose folded form holds f as a character of its own: f where it folds to
// itself, then every character that folds to it.
std::vector<char32_t> charactersFoldingTo(char32_t f)
{
    std::vector<char32_t> found;
    if (foldedOf(f) == std::u32string(1, f))
        found.push_back(f);
    const CaseIndex& index = caseIndexFor(f);
    if (const auto sources = index.sources.find(f); sources != index.sources.end()) {
        for (const CaseIndex::Source& s : sources->second)
            found.push_back(s.c);
    }
    return found;
}

// How many of the term's characters from i on a character's folded form f covers where it
// goes on as the term does (for the first, from wherever in f the term begins); 0: nowhere.
std::size_t coveredFrom(const std::u32string& f, const std::u32string& term, std::size_t i)
{
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (f[k] != term[i] || (i > 0 && k > 0))
            continue;
        const std::size_t covered = std::min(f.size() - k, term.size() - i);
        if (f.compare(k, covered, term, i, covered) == 0)
            return covered;
    }
    return 0;
}

// The bytes whose folded form holds f.
std::vector<char> bytesGiving(uint f)
{
    std::vector<char> bytes;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        if (folded(fromCp1252(&byte, 1)).toUcs4().contains(f))
            bytes.push_back(byte);
    }
    return bytes;
}

// Which bytes give a character in capitals (the first eight), and how good an anchor it is.
struct AnchorUnit {
    int count{0};
    unsigned char bytes[8]{};
    int score{-1}; // -1: no anchor
};

AnchorUnit anchorUnitOf(char16_t u)
{
    const FoldTable& table = foldTable();
    AnchorUnit unit;
    for (int b = 0; b < 256; ++b) {
        if (table.single[b] == u) {
            if (unit.count < 8)
                unit.bytes[unit.count] = static_cast<unsigned char>(b);
            ++unit.count;
        }
    }
    // A character that is also part of a byte's several capitals (S of ß) is no anchor.
    if (!table.inExpansion[u] && unit.count <= 8)
        unit.score = commonness(u) * 4 + unit.count;
    return unit;
}

// The unit with the best (lowest) score; -1: none is an anchor.
int rarestUnit(const std::vector<AnchorUnit>& units)
{
    int rarest = -1;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].score >= 0 && (rarest < 0 || units[i].score < units[rarest].score))
            rarest = int(i);
    }
    return rarest;
}

// The best anchor near the first one: none of the characters between may be part of several
// capitals, or the distance in bytes could differ. -1: none.
int secondAnchor(const std::vector<AnchorUnit>& units, int anchor)
{
    int second = -1;
    for (int dir : {-1, 1}) {
        for (int j = anchor + dir; j >= 0 && j < int(units.size()); j += dir) {
            if (units[j].score < 0)
                break;
            if (second < 0 || units[j].score < units[second].score)
                second = j;
        }
    }
    return second;
}

#ifdef __SSE2__
constexpr bool kHasSse2 = true;
#else
constexpr bool kHasSse2 = false;
#endif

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
        return kHasSse2;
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
    chooseVectors(vectors);
    m_folded = folded(text);
    const StoredText stored = storeText(text);
    m_decoded = stored.bytes.size() != text.size() || fromCp1252(stored.bytes) != text;
    m_needsAmp = !bytesCanGive(m_folded);
    m_hasAmp = text.contains(QLatin1Char('&'));
    if (m_decoded) {
        buildChain();
        buildFirstPairs();
        buildReferenceAnchor();
        return;
    }
    buildGate();
    buildAnchors(text);
}

void TextSearch::chooseVectors(Vectors vectors)
{
    if (vectors == Vectors::Widest)
        vectors = supported(Vectors::Bytes32)   ? Vectors::Bytes32
                  : supported(Vectors::Bytes16) ? Vectors::Bytes16
                                                : Vectors::None;
    m_textEnd = textEndPortable;
    m_nextPair = nextPairPortable;
    m_nextOther = nextOtherPortable;
    m_nextPairOrOther = nextPairOrOtherPortable;
#ifdef __SSE2__
    if (vectors == Vectors::Bytes16) {
        m_textEnd = textEndSse2;
        m_nextPair = nextPairSse2;
        m_nextOther = nextOtherSse2;
        m_nextPairOrOther = nextPairOrOtherSse2;
    }
#endif
#ifdef TESSARO_X86_AVX2
    if (vectors == Vectors::Bytes32 && supported(vectors)) {
        m_textEnd = textEndAvx2;
        m_nextPair = nextPairAvx2;
        m_nextOther = nextOtherAvx2;
        m_nextPairOrOther = nextPairOrOtherAvx2;
    }
#endif
}

// For each character of the folded term, the bytes of every character whose folded form goes
// on from there as the term does (for the first, wherever in that form the term begins), and
// how many of the term's characters it covers. A term with half a surrogate pair gets none.
void TextSearch::buildChain()
{
    if (hasLoneSurrogate(m_folded))
        return;
    const QList<uint> foldedChars = m_folded.toUcs4();
    const std::u32string term(foldedChars.begin(), foldedChars.end());
    m_chain.assign(term.size(), {});
    for (std::size_t i = 0; i < m_chain.size(); ++i) {
        for (const char32_t c : charactersFoldingTo(term[i])) {
            const std::size_t covered = coveredFrom(foldedOf(c), term, i);
            if (covered == 0)
                continue;
            m_chain[i].push_back({storedBytesOf(c), int(covered)});
            // A typed & before what reads as a reference is stored escaped.
            if (c == '&')
                m_chain[i].push_back({QByteArrayLiteral("&#38;"), int(covered)});
        }
        if (m_chain[i].empty() && i == 0) { // nothing folds to it: no field holds the term
            m_impossible = true;
            break;
        }
    }
}

// The first character's references, paired by their last two digits, and its other forms.
void TextSearch::buildFirstPairs()
{
    if (m_chain.empty())
        return;
    std::vector<int> references;
    for (std::size_t k = 0; k < m_chain.front().size(); ++k) {
        const QByteArray& b = m_chain.front()[k].bytes;
        const qsizetype n = b.size();
        if (n >= 5 && b[0] == '&' && b[n - 1] == ';')
            references.push_back(int(k));
        else
            m_firstOthers.push_back(int(k));
    }
    for (std::size_t k = 0; k < references.size(); k += 2) {
        FirstPair pair;
        for (std::size_t j = k; j < std::min(k + 2, references.size()); ++j) {
            const QByteArray& b = m_chain.front()[std::size_t(references[j])].bytes;
            const std::size_t slot = j - k;
            pair.digits[slot] = static_cast<unsigned char>(b[b.size() - 3]);
            pair.digits[2 + slot] = static_cast<unsigned char>(b[b.size() - 2]);
            pair.forms.push_back(references[j]);
        }
        if (pair.forms.size() == 1) {
            pair.digits[1] = pair.digits[0];
            pair.digits[3] = pair.digits[2];
        }
        m_firstPairs.push_back(pair);
    }
}

// The character of a term of references its references are looked for by in a run of
// records: the rarest of those that only one or two references give, where every character
// before it has a form of its own in each chain (none covers several); the chain begins
// m_prefixMin to m_prefixMax bytes before it.
void TextSearch::buildReferenceAnchor()
{
    if (m_impossible || m_hasAmp || m_chain.empty())
        return;
    const QList<uint> term = m_folded.toUcs4();
    int rarest = 0;
    int prefixMin = 0;
    int prefixMax = 0;
    for (std::size_t k = 0; k < m_chain.size() && k < std::size_t(term.size()); ++k) {
        const std::vector<StoredForm>& forms = m_chain[k];
        const bool references =
            !forms.empty() && forms.size() <= 2 &&
            std::all_of(forms.begin(), forms.end(), [](const StoredForm& f) {
                return f.bytes.size() >= 5 && f.bytes.front() == '&' && f.bytes.back() == ';';
            });
        const int rank = textCommonness(char32_t(term[qsizetype(k)]));
        if (references && (m_refAnchor < 0 || rank < rarest)) {
            m_refAnchor = int(k);
            rarest = rank;
            m_prefixMin = prefixMin;
            m_prefixMax = prefixMax;
        }
        if (forms.empty() || std::any_of(forms.begin(), forms.end(),
                                         [](const StoredForm& f) { return f.covers != 1; }))
            break;
        const auto [shortest, longest] = std::minmax_element(
            forms.begin(), forms.end(), [](const StoredForm& a, const StoredForm& b) {
                return a.bytes.size() < b.bytes.size();
            });
        prefixMin += int(shortest->bytes.size());
        prefixMax += int(longest->bytes.size());
    }
    if (m_refAnchor < 0)
        return;
    const std::vector<StoredForm>& forms = m_chain[std::size_t(m_refAnchor)];
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const std::size_t k = std::min(slot, forms.size() - 1);
        const QByteArray& b = forms[k].bytes;
        m_refPair.digits[slot] = static_cast<unsigned char>(b[b.size() - 3]);
        m_refPair.digits[2 + slot] = static_cast<unsigned char>(b[b.size() - 2]);
    }
    for (std::size_t k = 0; k < forms.size(); ++k)
        m_refPair.forms.push_back(int(k));
}

// The gate: the term's character the fewest references give. A field holds the term only
// where it holds a byte or a reference that gives the gate.
void TextSearch::buildGate()
{
    m_sharing.assign(0x110000 / 64, 0);
    std::size_t fewest = std::size_t(-1);
    for (const uint f : m_folded.toUcs4()) {
        std::vector<char32_t> giving = charactersFoldingTo(f);
        std::erase_if(giving, [](char32_t c) { return !readsAsCharacter(c); });
        for (const char32_t c : giving)
            m_sharing[c / 64] |= std::uint64_t(1) << (c % 64);
        m_sharesAny = m_sharesAny || !giving.empty();
        // Fewest references first, then the rarest in text.
        const std::size_t rank =
            giving.size() * 1000 + std::size_t(f <= 0xFFFF ? commonness(char16_t(f)) : 0);
        if (rank >= fewest)
            continue;
        fewest = rank;
        m_gateReferences.clear();
        for (const char32_t c : giving)
            m_gateReferences.push_back(storedBytesOf(c));
        m_gateBytes = bytesGiving(f);
    }
    // One or two bytes give the gate (and never the padding's space), and no reference does:
    // they are looked for a vector at a time.
    const std::size_t n = m_gateBytes.size();
    m_gateInBytesOnly = m_gateReferences.empty() && n >= 1 && n <= 2 &&
                        std::find(m_gateBytes.begin(), m_gateBytes.end(), ' ') == m_gateBytes.end();
    if (m_gateInBytesOnly) {
        const auto first = static_cast<unsigned char>(m_gateBytes.front());
        const auto last = static_cast<unsigned char>(m_gateBytes.back());
        m_gatePair[0] = m_gatePair[2] = first;
        m_gatePair[1] = m_gatePair[3] = last;
    }
}

// The rarest character that only single bytes give is the anchor candidates are looked for
// by; with few bytes each, it and a second one at a fixed distance are looked for together.
void TextSearch::buildAnchors(const QString& text)
{
    const QString wanted = text.toUpper();
    for (QChar c : wanted)
        m_units.push_back(c.unicode());
    std::vector<AnchorUnit> units;
    units.reserve(m_units.size());
    for (const char16_t u : m_units) {
        units.push_back(anchorUnitOf(u));
        if (units.back().count == 0 && !foldTable().inExpansion[u]) {
            m_impossible = true;
            return;
        }
    }
    m_anchor = rarestUnit(units);
    if (m_anchor < 0)
        return;
    std::memcpy(m_anchorBytes, units[m_anchor].bytes, sizeof m_anchorBytes);
    m_anchorByteCount = units[m_anchor].count;

    const int second = secondAnchor(units, m_anchor);
    if (second < 0 || units[m_anchor].count > 2 || units[second].count > 2)
        return;
    const int first = std::min(m_anchor, second);
    const int last = std::max(m_anchor, second);
    m_pairDistance = last - first;
    for (int k = 0; k < 2; ++k) {
        const AnchorUnit& a = units[first];
        const AnchorUnit& b = units[last];
        m_pairBytes[k] = a.bytes[std::min(k, a.count - 1)];
        m_pairBytes[2 + k] = b.bytes[std::min(k, b.count - 1)];
    }
    m_pairAnchor = first;
    m_streams =
        std::find(std::begin(m_pairBytes), std::end(m_pairBytes), ' ') == std::end(m_pairBytes);
    // Where no reference gives a unit from the first anchor to the second, every match holds
    // the pair's bytes at their distance, references or not.
    m_pairPastReferences = !m_hasAmp;
    for (int k = first; k <= last && m_pairPastReferences; ++k) {
        for (const char32_t c : charactersFoldingTo(m_units[std::size_t(k)])) {
            if (readsAsCharacter(c))
                m_pairPastReferences = false;
        }
    }
}

qint64 TextSearch::firstMatch(const char* records, qint64 count) const
{
    if (!m_streams && !streamsByReferences()) {
        for (qint64 i = 0; i < count; ++i) {
            if (matches(records + i * QaRecord::kSize))
                return i;
        }
        return -1;
    }
    // Positions within a stretch fit an int.
    constexpr qint64 kStretch = 65536;
    for (qint64 base = 0; base < count; base += kStretch) {
        const int n = int(std::min(kStretch, count - base));
        const char* stretch = records + base * QaRecord::kSize;
        const qint64 i =
            m_streams ? firstMatchInStretch(stretch, n) : firstReferenceInStretch(stretch, n);
        if (i >= 0)
            return base + i;
    }
    return -1;
}

// The records are one run of bytes, looked at for the pair and the & in one pass: the padding
// of a field holds neither, so most fields are passed over without a stop. Where a candidate
// stands in a text field, that field decides; elsewhere (the topic, the marks, a pair across
// two fields) it is passed over.
qint64 TextSearch::firstMatchInStretch(const char* records, int count) const
{
    const int size = count * QaRecord::kSize;
    const int width = QaRecord::kTextWidth;
    const int stop = m_pairPastReferences ? -1 : '&';
    for (int q = 0; (q = m_nextPair(records, q, size, m_pairDistance, m_pairBytes, stop)) >= 0;) {
        const int start = fieldAt(q);
        if (start < 0) {
            ++q;
            continue;
        }
        const char* field = records + start;
        const int inField = q - start;
        if (m_pairPastReferences) {
            // Every match holds the pair in its bytes; one near a reference, or one the bytes
            // give, is decided by the whole field.
            if (matchesAt(field, 0, width, inField, m_pairAnchor) ||
                referenceNear(field, width, inField)) {
                if (matchesField(field, width))
                    return q / QaRecord::kSize;
                q = start + width;
                continue;
            }
            ++q;
            continue;
        }
        if (field[inField] == '&') {
            // A field without a byte that gives the gate cannot hold the term, where no
            // reference gives it either.
            const bool gateless =
                m_gateInBytesOnly && m_nextPair(field, 0, width, 0, m_gatePair, -1) < 0;
            if (!gateless && matchesAroundReferences(field, width))
                return q / QaRecord::kSize;
            q = start + width;
            continue;
        }
        // No & before the pair in this field; the text's end is found only for a match.
        if (matchesAt(field, 0, width, inField, m_pairAnchor) &&
            matchesPairAt(field, width, inField))
            return q / QaRecord::kSize;
        ++q;
    }
    return -1;
}

// Whether an & stands where a match holding the pair at q could reach (a unit is at most ten
// bytes, a reference to a character beyond the first plane).
bool TextSearch::referenceNear(const char* field, int width, int q) const
{
    constexpr int kUnitBytes = 10;
    const int from = std::max(0, q - kUnitBytes * (m_pairAnchor + 1));
    const int to = std::min(width, q + kUnitBytes * (int(m_units.size()) - m_pairAnchor + 1));
    return std::memchr(field + from, '&', std::size_t(to - from)) != nullptr;
}

bool TextSearch::streamsByReferences() const
{
    return m_refAnchor >= 0;
}

// The text field of a record that byte q of a run of records is in: its first byte's
// position in the run, or -1 where q is in none.
int TextSearch::fieldAt(int q)
{
    const int at = q % QaRecord::kSize;
    const int record = q - at;
    if (at >= QaRecord::kQuestionOffset && at < QaRecord::kQuestionOffset + QaRecord::kTextWidth)
        return record + QaRecord::kQuestionOffset;
    if (at >= QaRecord::kAnswerOffset && at < QaRecord::kAnswerOffset + QaRecord::kTextWidth)
        return record + QaRecord::kAnswerOffset;
    return -1;
}

// The same for a term of references: its rarest character's references (by their last two
// digits) and the references the bytes cannot be searched past are looked for in one pass
// over the run. Where the character's reference stands, the term may begin a few bytes
// before it; a field where it does, or where another reference stands, decides.
qint64 TextSearch::firstReferenceInStretch(const char* records, int count) const
{
    const int size = count * QaRecord::kSize;
    const int width = QaRecord::kTextWidth;
    const std::vector<StoredForm>& forms = m_chain[std::size_t(m_refAnchor)];
    for (int q = 0; (q = m_nextPairOrOther(records, q, size, m_refPair.digits)) >= 0;) {
        const int start = fieldAt(q);
        if (start < 0) {
            ++q;
            continue;
        }
        const char* field = records + start;
        const int inField = q - start;
        const bool other = field[inField] == '#';
        bool begins = false;
        if (!other && inField + 2 < width && field[inField + 2] == ';') {
            for (const int k : m_refPair.forms) {
                const QByteArray& b = forms[std::size_t(k)].bytes;
                const int at = inField + 3 - int(b.size());
                begins =
                    begins || (at >= 0 && holdsAt(field + at, b) &&
                               chainBeginsIn(field, width, at - m_prefixMax, at - m_prefixMin));
            }
        }
        if (other || begins) {
            // Only the whole field can tell (a hexadecimal reference; a chain that may reach
            // into the padding).
            if (other ? matchesDecoded(field, width) : matchesStoredForms(field, width))
                return q / QaRecord::kSize;
            q = start + width;
            continue;
        }
        ++q;
    }
    return -1;
}

// Whether the term's chain begins at a byte from `from` to `to` of the field.
bool TextSearch::chainBeginsIn(const char* field, int width, int from, int to) const
{
    const char* const stop = field + width;
    for (int at = std::max(0, from); at <= to; ++at) {
        for (const StoredForm& first : m_chain.front()) {
            const QByteArray& b = first.bytes;
            if (width - at >= b.size() && holdsAt(field + at, b) &&
                chainAt(field + at + b.size(), stop, std::size_t(first.covers)))
                return true;
        }
    }
    return false;
}

// A pair at q that matches up to the field's width, with no & before q: whether it matches
// within the text and no reference overlaps it.
bool TextSearch::matchesPairAt(const char* field, int width, int q) const
{
    const int end = m_textEnd(field, width);
    if (!matchesAt(field, 0, end, q, m_pairAnchor))
        return false;
    // Only an & after q could begin a reference the match overlaps.
    return !std::memchr(field + q, '&', std::size_t(end - q)) ||
           matchesAroundReferences(field, width);
}

bool TextSearch::matches(const char* record) const
{
    return matchesField(record + QaRecord::kQuestionOffset, QaRecord::kTextWidth) ||
           matchesField(record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
}

bool TextSearch::matchesField(const char* field, int width) const
{
    if (m_decoded)
        return matchesStoredForms(field, width);
    if (m_streams)
        return matchesPairOrReference(field, width);
    // Text fills a sixth of a field on average: its end is found first, and only the text is
    // looked at (a match never reaches into the padding, even one that ends in a space).
    const int end = m_textEnd(field, width);
    if (!std::memchr(field, '&', std::size_t(end)))
        return matchesBytes(field, end);
    // The bytes of a reference are no text of their own; the characters they stand for may
    // match (ẞ is "SS"), and then the field is read decoded.
    return matchesAroundReferences(field, width);
}

// The pair of anchors and the & that begins a reference are looked for in one pass over the
// field, forwards: the padding (spaces) holds neither, so the text's end is needed only where
// a candidate stands.
bool TextSearch::matchesPairOrReference(const char* field, int width) const
{
    for (int q = 0; (q = m_nextPair(field, q, width, m_pairDistance, m_pairBytes, '&')) >= 0; ++q) {
        if (field[q] == '&')
            return matchesAroundReferences(field, width);
        if (matchesAt(field, 0, width, q, m_pairAnchor))
            return matchesPairAt(field, width, q);
    }
    return false;
}

bool TextSearch::matchesDecoded(const char* field, int width) const
{
    if (m_needsAmp && !std::memchr(field, '&', std::size_t(width)))
        return false;
    return folded(textFromField(field, width)).contains(m_folded);
}

bool TextSearch::hasOtherReferences(const char* field, int end) const
{
    return m_nextOther(field, 0, end) >= 0;
}

bool TextSearch::matchesAroundReferences(const char* field, int width) const
{
    if (m_impossible || m_anchor < 0)
        return matchesDecoded(field, width);
    const int end = m_textEnd(field, width);
    const auto holds = [field, end](char byte) {
        return std::memchr(field, byte, std::size_t(end)) != nullptr;
    };
    // Without a byte that gives the gate, only a reference that gives it lets the term in.
    if (std::none_of(m_gateBytes.begin(), m_gateBytes.end(), holds)) {
        if (m_gateReferences.empty())
            return false;
        const bool gate = hasOtherReferences(field, end) ||
                          std::any_of(m_gateReferences.begin(), m_gateReferences.end(),
                                      [field, end](const QByteArray& r) {
                                          return memmem(field, std::size_t(end), r.constData(),
                                                        std::size_t(r.size())) != nullptr;
                                      });
        return gate && matchesDecoded(field, width);
    }
    if (hasOtherReferences(field, end))
        return matchesDecoded(field, width);
    if (m_sharesAny || m_hasAmp) {
        const char* const stop = field + end;
        for (const char* p = field;
             (p = static_cast<const char*>(std::memchr(p, '&', std::size_t(stop - p)))); ++p) {
            char32_t value = 0;
            if (!decimalReferenceEnd(p, stop, value) || value >= 0x110000)
                continue;
            if ((m_sharing[value / 64] >> (value % 64) & 1) || (m_hasAmp && value == '&'))
                return matchesDecoded(field, width);
        }
    }
    return matchesBytes(field, end, true);
}

bool TextSearch::matchesStoredForms(const char* field, int width) const
{
    if (m_impossible || (m_needsAmp && !std::memchr(field, '&', std::size_t(width))))
        return false;
    if (m_chain.empty())
        return matchesDecoded(field, width);
    const int end = m_textEnd(field, width);
    if (m_firstOthers.empty() && m_firstPairs.size() == 1 && !m_hasAmp)
        return matchesByFirstPair(field, width, end);
    if (hasOtherReferences(field, end))
        return matchesDecoded(field, width);
    bool undecided = false; // a chain that needs the decoded text to tell
    if (findsChainByReferences(field, end, undecided) ||
        findsChainByOtherForms(field, end, undecided))
        return true;
    return undecided && matchesDecoded(field, width);
}

template <typename Follow>
bool TextSearch::followsFirstReference(const char* field, int q, const FirstPair& pair,
                                       Follow follow) const
{
    for (const int k : pair.forms) {
        const StoredForm& first = m_chain.front()[std::size_t(k)];
        const int start = q + 3 - int(first.bytes.size());
        if (start >= 0 && holdsAt(field + start, first.bytes) && follow(field + start, first))
            return true;
    }
    return false;
}

// A chain that begins with a reference stands for characters the field holds, whatever other
// references it has.
bool TextSearch::matchesByFirstPair(const char* field, int width, int end) const
{
    const FirstPair& pair = m_firstPairs.front();
    const char* const stop = field + end;
    const auto chainFollows = [this, stop](const char* p, const StoredForm& first) {
        return chainAt(p + first.bytes.size(), stop, std::size_t(first.covers));
    };
    for (int q = 0; (q = m_nextPairOrOther(field, q, end, pair.digits)) >= 0; ++q) {
        if (field[q] == '#' && ((field[q + 1] | 0x20) == 'x' || field[q + 1] == '0'))
            return matchesDecoded(field, width);
        if (q + 2 < end && field[q + 2] == ';' &&
            followsFirstReference(field, q, pair, chainFollows))
            return true;
    }
    return false;
}

// The field holds the term where the chain begins with a reference, or with a byte outside
// every reference; one with an & may be an escape.
bool TextSearch::termAt(const char* field, int end, const char* p, const StoredForm& first,
                        bool& undecided) const
{
    const QByteArray& b = first.bytes;
    if (!chainAt(p + b.size(), field + end, std::size_t(first.covers)))
        return false;
    const int at = int(p - field);
    if (!m_hasAmp && (b.size() > 1 ? b[0] == '&' : !overlapsReference(field, end, at, at + 1)))
        return true;
    undecided = true;
    return false;
}

// References, two at a time, by their last two digits and the ; after them.
bool TextSearch::findsChainByReferences(const char* field, int end, bool& undecided) const
{
    const auto holdsTerm = [&](const char* p, const StoredForm& first) {
        return termAt(field, end, p, first, undecided);
    };
    for (const FirstPair& pair : m_firstPairs) {
        for (int q = 0; (q = m_nextPair(field, q, end, 1, pair.digits, -1)) >= 0; ++q) {
            if (q + 2 < end && field[q + 2] == ';' &&
                followsFirstReference(field, q, pair, holdsTerm))
                return true;
        }
    }
    return false;
}

bool TextSearch::findsChainByOtherForms(const char* field, int end, bool& undecided) const
{
    const char* const stop = field + end;
    for (const int k : m_firstOthers) {
        const StoredForm& first = m_chain.front()[std::size_t(k)];
        const QByteArray& b = first.bytes;
        for (const char* p = field; p < stop; ++p) {
            p = static_cast<const char*>(
                memmem(p, std::size_t(stop - p), b.constData(), std::size_t(b.size())));
            if (!p)
                break;
            if (termAt(field, end, p, first, undecided))
                return true;
        }
    }
    return false;
}

bool TextSearch::chainAt(const char* p, const char* stop, std::size_t link) const
{
    if (link >= m_chain.size())
        return true;
    for (const StoredForm& form : m_chain[link]) {
        const QByteArray& b = form.bytes;
        if (stop - p >= b.size() && holdsAt(p, b) &&
            chainAt(p + b.size(), stop, link + std::size_t(form.covers)))
            return true;
    }
    return false;
}

bool TextSearch::matchesBytes(const char* field, int end, bool aroundReferences) const
{
    if (m_impossible)
        return false;
    if (m_units.empty())
        return true;
    if (m_anchor < 0)
        return matchesSlowly(field, end);
    if (m_pairAnchor >= 0)
        return matchesByPair(field, end, aroundReferences);
    if (m_anchorByteCount == 1) {
        const char* p = field;
        const char* const stop = field + end;
        while (p < stop) {
            p = static_cast<const char*>(std::memchr(p, m_anchorBytes[0], std::size_t(stop - p)));
            if (!p)
                return false;
            if (matchesAt(field, 0, end, int(p - field), m_anchor, aroundReferences))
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
        if (matchesAt(field, 0, end, at, m_anchor, aroundReferences))
            return true;
        next[best] = static_cast<const char*>(
            std::memchr(field + at + 1, m_anchorBytes[best], std::size_t(end - at - 1)));
    }
}

// The anchor unit is at byte `at`; the units before it must end just before, the units after
// it follow. A byte with several capitals may be cut at the match's two ends.
bool TextSearch::matchesAt(const char* field, int begin, int end, int at, int anchor,
                           bool aroundReferences) const
{
    const FoldTable& table = foldTable();
    // After the anchor.
    std::size_t u = std::size_t(anchor) + 1;
    int to = at + 1;
    for (int& p = to; u < m_units.size(); ++p) {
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
    int from = at - 1;
    for (int& p = from; left > 0; --p) {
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
    return !aroundReferences || !overlapsReference(field, end, from + 1, to);
}

// Positions where both anchors' bytes stand at their distance, a vector at a time.
bool TextSearch::matchesByPair(const char* field, int end, bool aroundReferences) const
{
    for (int q = 0; (q = m_nextPair(field, q, end, m_pairDistance, m_pairBytes, -1)) >= 0; ++q) {
        if (matchesAt(field, 0, end, q, m_pairAnchor, aroundReferences))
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
