#include "db/Codepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessaro {
namespace {

// 0x80-0x9F differ from Latin-1; the five unassigned bytes keep their C1 code points.
constexpr std::array<char16_t, 32> kHighTable{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char encodeOne(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // Every character of the table lies below U+2123.
    if (c > 0x2122)
        return '?';
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

bool isStorable(char32_t c)
{
    // The range test comes first: narrowing U+10041 to 16 bits would otherwise make it pass as
    // 'A'.
    return c <= 0xFFFF && (encodeOne(char16_t(c)) != '?' || c == u'?');
}

// Expects a character that isStorable rejects: a storable é would be decomposed to "e", and a
// plain 'A' would fall through to "?".
QString nearestStorable(char32_t c)
{
    struct Near {
        char32_t from;
        char16_t to;
    };
    // Look-alikes; letters with a stroke or without a dot have no decomposition.
    static constexpr Near kNear[] = {
        {0x201B, u'\''},  {0x2032, u'\''}, {0x02BC, u'\''}, {0x201F, u'"'},   {0x2033, u'"'},
        {0x2010, u'-'},   {0x2011, u'-'},  {0x2212, u'-'},  {0x2012, 0x2013}, {0x2015, 0x2014},
        {0x22EF, 0x2026}, {0x2070, u'0'},  {0x207A, u'+'},  {0x207B, u'-'},   {0x208A, u'+'},
        {0x208B, u'-'},   {0x0141, u'L'},  {0x0142, u'l'},  {0x0110, u'D'},   {0x0111, u'd'},
        {0x0126, u'H'},   {0x0127, u'h'},  {0x0131, u'i'},  {0x0166, u'T'},   {0x0167, u't'},
        {0x0180, u'b'},   {0x0197, u'I'},  {0x0268, u'i'},  {0x01B5, u'Z'},   {0x01B6, u'z'},
    };
    for (const Near& n : kNear) {
        if (n.from == c)
            return QString(QChar(n.to));
    }
    if (c >= 0x2074 && c <= 0x2079)
        return QString(QChar(u'4' + (c - 0x2074)));
    if (c >= 0x2080 && c <= 0x2089)
        return QString(QChar(u'0' + (c - 0x2080)));
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000)
        return QStringLiteral(" ");
    if ((c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF)
        return {};
    if (c > 0xFFFF)
        return QStringLiteral("?");
    QChar ch{char16_t(c)};
    if (ch.category() == QChar::Mark_NonSpacing)
        return {};
    // A letter with marks: the canonical decomposition's first character, until it is storable.
    while (ch.decompositionTag() == QChar::Canonical) {
        const QString parts = ch.decomposition();
        if (parts.isEmpty())
            break;
        // U+0101 decomposes to 'a' and a macron, and the 'a' is returned; a first character that
        // is still unstorable goes round again.
        ch = parts.at(0);
        if (isStorable(ch.unicode()))
            return QString(ch);
    }
    return QStringLiteral("?");
}

QString fromCp1252(const char* bytes, qsizetype length)
{
    QString out(length, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < length; ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // miss the table.
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kHighTable[b - 0x80]) : QChar(b);
    }
    return out;
}

namespace {

// Whether s[k..n) begins "#" digits ";" or "#x" hex digits ";" (digits of any number): then the
// index past the ";", with the number in value (held at 0x110000 once it is beyond Unicode).
template <class Unit> qsizetype numberEnd(const Unit* s, qsizetype k, qsizetype n, char32_t& value)
{
    if (k + 2 >= n || s[k] != Unit('#'))
        return -1;
    ++k;
    const bool hex = s[k] == Unit('x') || s[k] == Unit('X');
    if (hex)
        ++k;
    const qsizetype first = k;
    char32_t v = 0;
    for (; k < n; ++k) {
        const auto c = static_cast<char32_t>(s[k]);
        const char32_t lower = c | 0x20;
        char32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && lower >= 'a' && lower <= 'f')
            digit = lower - 'a' + 10;
        else
            break;
        v = std::min<char32_t>(v * (hex ? 16 : 10) + digit, 0x110000);
    }
    if (k == first || k >= n || s[k] != Unit(';'))
        return -1;
    value = v;
    return k + 1;
}

// The same after an "&" at s[i].
template <class Unit>
qsizetype referenceEnd(const Unit* s, qsizetype i, qsizetype n, char32_t& value)
{
    return s[i] == Unit('&') ? numberEnd(s, i + 1, n, value) : -1;
}

// A reference the reader turns into its character.
bool readsAsCharacter(char32_t value)
{
    return value >= 1 && value <= 0x10FFFF && !isStorable(value);
}

bool isCombiningMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// How many units from s (of n) are ASCII that stands for itself: no '&' (which may begin a
// reference) and no LF (which joins the CR before it).
qsizetype asciiRun(const char16_t* s, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight units at a time: none at 0x80 or beyond, none an & or a LF.
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i lf = _mm_set1_epi16(u'\n');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, lf)),
                         _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128()),
                                       _mm_set1_epi16(-1)));
        if (_mm_movemask_epi8(stop) != 0)
            break;
    }
#endif
    while (i < n && s[i] < 0x80 && s[i] != u'&' && s[i] != u'\n')
        ++i;
    return i;
}

// Bytes written in place: a byte at a time through QByteArray::append costs more than the rest.
class ByteWriter
{
public:
    explicit ByteWriter(qsizetype expected) : m_bytes(std::max<qsizetype>(expected, 16), '\0') {}

    void put(char byte)
    {
        if (m_used == m_bytes.size())
            grow(1);
        m_data[m_used++] = byte;
    }
    void put(const char* bytes, qsizetype length)
    {
        if (m_used + length > m_bytes.size())
            grow(length);
        std::memcpy(m_data + m_used, bytes, std::size_t(length));
        m_used += length;
    }
    // ASCII characters, one byte each.
    void putAscii(const char16_t* units, qsizetype length)
    {
        if (m_used + length > m_bytes.size())
            grow(length);
        char* out = m_data + m_used;
        qsizetype k = 0;
#ifdef __SSE2__
        for (; k + 8 <= length; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(v, v));
        }
#endif
        for (; k < length; ++k)
            out[k] = static_cast<char>(units[k]);
        m_used += length;
    }
    // Puts the run of plain ASCII at units (of length at most), its own bytes, and returns its
    // length. No character of it joins the one before, so the last end that fits in room
    // becomes the last start of one of its characters within room.
    qsizetype putAsciiRun(const char16_t* units, qsizetype length, qsizetype room, qsizetype& fits)
    {
        const qsizetype run = asciiRun(units, length);
        if (run > 0 && m_used <= room)
            fits = std::min(m_used + run - 1, room);
        putAscii(units, run);
        return run;
    }
    void putReference(char32_t c)
    {
        char digits[16];
        int k = int(sizeof digits);
        digits[--k] = ';';
        do {
            digits[--k] = char('0' + c % 10);
            c /= 10;
        } while (c != 0);
        digits[--k] = '#';
        digits[--k] = '&';
        put(digits + k, qsizetype(sizeof digits) - k);
    }
    qsizetype used() const
    {
        return m_used;
    }
    QByteArray take(qsizetype length)
    {
        m_bytes.truncate(length);
        return std::move(m_bytes);
    }

private:
    void grow(qsizetype more)
    {
        m_bytes.resize(std::max(m_bytes.size() * 2, m_used + more));
        m_data = m_bytes.data();
    }

    QByteArray m_bytes;
    char* m_data{m_bytes.data()};
    qsizetype m_used{0};
};

// Whether storeText composes the text first: Reference keeps it as it is, and text of
// characters Windows-1252 has is composed already (it has no combining marks).
bool composes(const QString& text, Unstorable policy)
{
    return policy != Unstorable::Reference && !std::all_of(text.begin(), text.end(), [](QChar c) {
               return c.unicode() < 0x80 || encodeOne(c.unicode()) != '?' || c == QLatin1Char('?');
           });
}

void noteReplacement(std::vector<Replacement>& replaced, const QString& character,
                     const QString& standIn)
{
    const auto known =
        std::find_if(replaced.begin(), replaced.end(),
                     [&character](const Replacement& r) { return r.character == character; });
    if (known != replaced.end())
        ++known->count;
    else
        replaced.push_back({character, standIn, 1});
}

} // namespace

StoredText storeText(const QString& text, qsizetype width, Unstorable policy)
{
    const QString source =
        composes(text, policy) ? text.normalized(QString::NormalizationForm_C) : text;
    const qsizetype room = width < 0 ? std::numeric_limits<qsizetype>::max() : width;
    const auto* s = reinterpret_cast<const char16_t*>(source.utf16());
    const qsizetype n = source.size();
    StoredText out;
    ByteWriter writer(n);
    qsizetype fits = 0; // the bytes up to the last end of a whole character that fit
    QByteArray standInBytes;
    for (qsizetype i = 0; i < n;) {
        if (const qsizetype run = writer.putAsciiRun(s + i, n - i, room, fits)) {
            i += run;
            continue;
        }
        char32_t c = s[i];
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            units = 2;
        }
        const char byte = c <= 0xFFFF ? encodeOne(char16_t(c)) : '?';
        const bool has = byte != '?' || c == u'?';
        // A combining mark and the LF of a CR LF belong to the character before them.
        const bool joins = i > 0 && (has ? c == u'\n' && s[i - 1] == u'\r' : isCombiningMark(c));
        if (!joins && writer.used() <= room)
            fits = writer.used();
        if (has) {
            char32_t value = 0;
            const qsizetype end = c == u'&' ? referenceEnd(s, i, n, value) : -1;
            if (end < 0) {
                writer.put(byte);
                ++i;
                continue;
            }
            // A literal reference: its & escaped, the rest (plain ASCII) as it stands.
            writer.put("&#38;", 5);
            for (qsizetype k = i + 1; k < end; ++k)
                writer.put(char(s[k]));
            i = end;
            continue;
        }
        const QString character = source.mid(i, units);
        i += units;
        QString standIn;
        bool reference = policy == Unstorable::Reference;
        if (!reference) {
            standIn = nearestStorable(c);
            reference = policy == Unstorable::Fallback && standIn == QLatin1String("?");
            if (!reference)
                noteReplacement(out.replaced, character, standIn);
        }
        if (reference) {
            writer.putReference(c);
            ++out.references;
            continue;
        }
        for (const QChar ch : standIn)
            writer.put(encodeOne(ch.unicode()));
    }
    if (writer.used() <= room)
        fits = writer.used();
    out.length = writer.used();
    out.cut = fits < out.length;
    out.bytes = writer.take(fits);
    return out;
}

QString readText(const char* bytes, qsizetype length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const void* amp = std::memchr(bytes, '&', std::size_t(length));
    if (!amp)
        return fromCp1252(bytes, length);
    QString out;
    out.reserve(length);
    qsizetype plain = 0; // bytes from here to i are read one character each
    qsizetype i = static_cast<const char*>(amp) - bytes;
    while (i < length) {
        char32_t value = 0;
        const qsizetype end = referenceEnd(s, i, length, value);
        char32_t next = 0;
        const bool character = end > 0 && readsAsCharacter(value);
        // &#38; before what would read as a reference is the escape of a typed &.
        const bool escape = end > 0 && value == u'&' && numberEnd(s, end, length, next) > 0;
        if (character || escape) {
            out.append(fromCp1252(bytes + plain, i - plain));
            if (escape)
                out.append(QLatin1Char('&'));
            else if (value > 0xFFFF)
                out.append(QString::fromUcs4(&value, 1));
            else
                out.append(QChar(char16_t(value)));
            plain = i = end;
        } else {
            ++i;
        }
        const void* found =
            i < length ? std::memchr(bytes + i, '&', std::size_t(length - i)) : nullptr;
        i = found ? static_cast<const char*>(found) - bytes : length;
    }
    out.append(fromCp1252(bytes + plain, length - plain));
    return out;
}

QString cutToStoredWidth(const QString& text, qsizetype width)
{
    const StoredText stored = storeText(text, width);
    return stored.cut ? readText(stored.bytes) : text;
}

QByteArray toCp1252(const QString& text)
{
    return storeText(text).bytes;
}

QString storedForm(const QString& text)
{
    return readText(toCp1252(text));
}

} // namespace tessaro
