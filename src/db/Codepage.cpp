#include "db/Codepage.h"

#include <algorithm>
#include <array>
#include <cstring>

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
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

bool isStorable(char32_t c)
{
    return c <= 0xFFFF && (encodeOne(char16_t(c)) != '?' || c == u'?');
}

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
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kHighTable[b - 0x80]) : QChar(b);
    }
    return out;
}

StoredText storeText(const QString& text, qsizetype width)
{
    // Text of characters Windows-1252 has is composed already (it has no combining marks).
    const bool storable = std::all_of(text.begin(), text.end(), [](QChar c) {
        return encodeOne(c.unicode()) != '?' || c == QLatin1Char('?');
    });
    const QString composed = storable ? text : text.normalized(QString::NormalizationForm_C);
    const qsizetype room = width < 0 ? composed.size() : width;
    StoredText out;
    // Written in place: a byte at a time through append costs more than the rest.
    out.bytes.resize(std::min(composed.size(), room));
    qsizetype used = 0;
    QByteArray standInBytes;
    for (qsizetype i = 0; i < composed.size(); ++i) {
        const QChar ch = composed.at(i);
        char byte = encodeOne(ch.unicode());
        const char* piece = &byte;
        qsizetype pieceLength = 1;
        if (byte == '?' && ch != QLatin1Char('?')) {
            char32_t c = ch.unicode();
            qsizetype units = 1;
            if (ch.isHighSurrogate() && i + 1 < composed.size() &&
                composed.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(ch, composed.at(i + 1));
                units = 2;
            }
            const QString character = composed.mid(i, units);
            const QString standIn = nearestStorable(c);
            standInBytes.clear();
            for (const QChar s : standIn)
                standInBytes.append(encodeOne(s.unicode()));
            piece = standInBytes.constData();
            pieceLength = standInBytes.size();
            const auto known = std::find_if(
                out.replaced.begin(), out.replaced.end(),
                [&character](const Replacement& r) { return r.character == character; });
            if (known != out.replaced.end())
                ++known->count;
            else
                out.replaced.push_back({character, standIn, 1});
            i += units - 1;
        }
        out.length += pieceLength;
        if (out.cut)
            continue;
        // A line break is kept whole or not at all.
        const bool lineBreak = ch == QLatin1Char('\r') && i + 1 < composed.size() &&
                               composed.at(i + 1) == QLatin1Char('\n');
        if (used + pieceLength + (lineBreak ? 1 : 0) > room) {
            out.cut = true;
            continue;
        }
        if (used + pieceLength > out.bytes.size()) // a stand-in longer than its character
            out.bytes.resize(used + pieceLength);
        std::memcpy(out.bytes.data() + used, piece, std::size_t(pieceLength));
        used += pieceLength;
    }
    out.bytes.truncate(used);
    return out;
}

QByteArray toCp1252(const QString& text)
{
    return storeText(text).bytes;
}

QString storedForm(const QString& text)
{
    return fromCp1252(toCp1252(text));
}

QStringList unstorableCharacters(const QString& text)
{
    QStringList found;
    for (const Replacement& r : storeText(text).replaced)
        found.append(r.character);
    return found;
}

} // namespace tessaro
