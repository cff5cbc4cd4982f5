#include "db/TextSearch.h"

#include "db/Codepage.h"
#include "db/QaRecord.h"

#include <array>
#include <cstring>

namespace tessaro {
namespace {

// Each byte in capitals: one character, or more (ß gives "SS").
struct FoldTable {
    std::array<QString, 256> upper;
    std::array<bool, 65536> inExpansion{}; // a character some byte gives as part of several

    FoldTable()
    {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            upper[b] = fromCp1252(&c, 1).toUpper();
            if (upper[b].size() > 1) {
                for (QChar u : upper[b])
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
    static const char kByFrequency[] = " ETAOINSHRDLUCMWFGYPBVKJXQZ";
    if (const char* p = u < 128 && u != 0 ? std::strchr(kByFrequency, char(u)) : nullptr)
        return 100 - int(p - kByFrequency);
    if (u >= '0' && u <= '9')
        return 60;
    return u < 128 ? 50 : 10;
}

int trimmedEnd(const char* field, int width)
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

} // namespace

TextSearch::TextSearch(const QString& text)
{
    const FoldTable& table = foldTable();
    const QString wanted = text.toUpper();
    for (QChar c : wanted)
        m_units.push_back(c.unicode());
    m_endsWithSpace = !m_units.empty() && m_units.back() == u' ';
    int bestScore = 1000;
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        const char16_t u = m_units[i];
        int count = 0;
        unsigned char bytes[8];
        for (int b = 0; b < 256; ++b) {
            if (table.upper[b].size() == 1 && table.upper[b][0].unicode() == u) {
                if (count < 8)
                    bytes[count] = static_cast<unsigned char>(b);
                ++count;
            }
        }
        if (count == 0 && !table.inExpansion[u]) {
            m_impossible = true;
            return;
        }
        if (table.inExpansion[u] || count > 8)
            continue; // may come from a byte with several capitals: no anchor
        const int score = commonness(u) * count;
        if (score < bestScore) {
            bestScore = score;
            m_anchor = int(i);
            std::memcpy(m_anchorBytes, bytes, sizeof bytes);
            m_anchorByteCount = count;
        }
    }
}

bool TextSearch::matches(const char* record) const
{
    return matchesField(record + QaRecord::kQuestionOffset, QaRecord::kTextWidth) ||
           matchesField(record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
}

bool TextSearch::matchesField(const char* field, int width) const
{
    if (m_impossible)
        return false;
    if (m_units.empty())
        return true;
    if (m_anchor < 0)
        return matchesSlowly(field, trimmedEnd(field, width));
    // A match that ends in a space must end before the padding; any other ends in text.
    const int end = m_endsWithSpace ? trimmedEnd(field, width) : width;
    if (m_anchorByteCount == 1) {
        const char* p = field;
        const char* const stop = field + end;
        while (p < stop) {
            p = static_cast<const char*>(std::memchr(p, m_anchorBytes[0], std::size_t(stop - p)));
            if (!p)
                return false;
            if (matchesAt(field, 0, end, int(p - field)))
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
        if (matchesAt(field, 0, end, at))
            return true;
        next[best] = static_cast<const char*>(
            std::memchr(field + at + 1, m_anchorBytes[best], std::size_t(end - at - 1)));
    }
}

// The anchor unit is at byte `at`; the units before it must end just before, the units after
// it follow. A byte with several capitals may be cut at the match's two ends.
bool TextSearch::matchesAt(const char* field, int begin, int end, int at) const
{
    const FoldTable& table = foldTable();
    // After the anchor.
    std::size_t u = std::size_t(m_anchor) + 1;
    for (int p = at + 1; u < m_units.size(); ++p) {
        if (p >= end)
            return false;
        const QString& up = table.upper[static_cast<unsigned char>(field[p])];
        for (qsizetype k = 0; k < up.size() && u < m_units.size(); ++k, ++u) {
            if (up[k].unicode() != m_units[u])
                return false;
        }
    }
    // Before it.
    int left = m_anchor; // units still to match, m_units[0..left)
    for (int p = at - 1; left > 0; --p) {
        if (p < begin)
            return false;
        const QString& up = table.upper[static_cast<unsigned char>(field[p])];
        for (qsizetype k = up.size() - 1; k >= 0 && left > 0; --k, --left) {
            if (up[k].unicode() != m_units[std::size_t(left - 1)])
                return false;
        }
    }
    return true;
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
