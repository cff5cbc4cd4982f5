#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tessaro {

// The quiz window's search on raw records: is the text, compared in capitals, part of the
// question or the answer (each with trailing spaces removed)? The capitals are those of
// QString::toUpper on the decoded text, taken over byte by byte from a table of the code
// page (so ß matches "SS" and ÿ matches Ÿ), without decoding the records.
class TextSearch
{
public:
    // The instructions the byte tests run on: the widest the processor has (chosen when the
    // program runs), or a narrower set, so each can be compared with the others.
    enum class Vectors { Widest, Bytes32, Bytes16, None };
    // Whether this processor (and this build) can run the set.
    static bool supported(Vectors vectors);

    explicit TextSearch(const QString& text, Vectors vectors = Vectors::Widest);

    bool matches(const char* record) const;
    // The first of count whole records, one after another, that matches (its index), or -1.
    qint64 firstMatch(const char* records, qint64 count) const;
    // One text field of width bytes.
    bool matchesField(const char* field, int width) const;

private:
    // The constructor's steps: the byte tests of the chosen instructions; for a term with
    // references its chain of stored forms and how its first character is looked for; for
    // another term the gate and the anchors its candidates are looked for by.
    void chooseVectors(Vectors vectors);
    void buildChain();
    void buildFirstPairs();
    void buildGate();
    void buildAnchors(const QString& text);

    // A field is searched in its bytes; where it holds references, a match may not overlap one.
    // Its text ends at `end`.
    bool matchesBytes(const char* field, int end, bool aroundReferences = false) const;
    bool matchesPairOrReference(const char* field, int width) const;
    bool matchesPairAt(const char* field, int width, int q) const;
    // Runs of records searched as one run of bytes: by the pair of anchors, or for a term of
    // references by its rarest character's references (see the .cpp file).
    qint64 firstMatchInStretch(const char* records, int count) const;
    bool referenceNear(const char* field, int width, int q) const;
    bool streamsByReferences() const;
    void buildReferenceAnchor();
    bool chainBeginsIn(const char* field, int width, int from, int to) const;
    qint64 firstReferenceInStretch(const char* records, int count) const;
    static int fieldAt(int q);
    // Terms whose stored form holds references (characters Windows-1252 lacks, a literal
    // reference) are compared with the decoded field, case-folded in every script.
    bool matchesDecoded(const char* field, int width) const;
    // Such a term in a field: decoded only where the bytes hold its stored form (in any case).
    bool matchesStoredForms(const char* field, int width) const;
    // Its first character's two references, and the references the bytes cannot be searched
    // past, looked for in one pass.
    bool matchesByFirstPair(const char* field, int width, int end) const;
    // A chain that begins with one of the first character's references or other forms;
    // `undecided` is set where one is found that only the decoded text can tell.
    bool findsChainByReferences(const char* field, int end, bool& undecided) const;
    bool findsChainByOtherForms(const char* field, int end, bool& undecided) const;
    // A first form of the pair's ending at the ; after position q + 1, for which `follow`
    // holds.
    struct StoredForm;
    struct FirstPair;
    // A chain at p that begins with `first`: whether it holds the term there, `undecided` set
    // where only the decoded text can tell.
    bool termAt(const char* field, int end, const char* p, const StoredForm& first,
                bool& undecided) const;
    template <typename Follow>
    bool followsFirstReference(const char* field, int q, const FirstPair& pair,
                               Follow follow) const;
    bool chainAt(const char* p, const char* stop, std::size_t link) const;
    // References the bytes cannot be searched past: hexadecimal or with leading zeros.
    bool hasOtherReferences(const char* field, int end) const;
    // A term Windows-1252 holds in a field with references: in the bytes, around the
    // references; decoded where the field holds a reference of those, an escaped & (for a
    // term with an &), or one to a character whose capitals share a character with the term's
    // (ſ gives S, ẞ gives SS).
    bool matchesAroundReferences(const char* field, int width) const;

    bool matchesAt(const char* field, int begin, int end, int at, int anchor,
                   bool aroundReferences = false) const;
    bool matchesByPair(const char* field, int end, bool aroundReferences) const;
    bool matchesSlowly(const char* field, int end) const;

    // The byte tests in the chosen instructions: the length of a field without its trailing
    // spaces, and the next position at or after `from` where the pair's bytes stand or
    // (stop >= 0) the byte stop does (-1: none).
    int (*m_textEnd)(const char* field, int width){nullptr};
    int (*m_nextPair)(const char* field, int from, int end, int distance, const unsigned char* pair,
                      int stop){nullptr};
    // The next # before an x, X or 0 (-1: none).
    int (*m_nextOther)(const char* field, int from, int end){nullptr};
    // The next position where one of two pairs of bytes stands (pair[0] before pair[2], or
    // pair[1] before pair[3]: the last two digits of two references), or the next # as above.
    int (*m_nextPairOrOther)(const char* field, int from, int end,
                             const unsigned char* pair){nullptr};

    QString m_folded;              // the text case-folded, then in capitals
    bool m_decoded{false};         // the text is looked for in the decoded field only
    bool m_needsAmp{false};        // only a field with a reference can hold it
    std::vector<char16_t> m_units; // the text in capitals
    bool m_impossible{false};      // a character no byte can give
    int m_anchor{-1};              // the unit candidates are looked for by; -1: slow path
    unsigned char m_anchorBytes[8]{};
    int m_anchorByteCount{0};
    // Two anchors at a fixed distance, looked for together: the bytes of the first (the
    // unit at m_pairAnchor) and of the second, m_pairDistance units later.
    int m_pairAnchor{-1};
    int m_pairDistance{0};
    unsigned char m_pairBytes[4]{}; // the first anchor's two bytes, then the second's
    // The pair holds no space (the padding's byte): records are searched as one run of bytes.
    bool m_streams{false};
    bool m_pairPastReferences{false}; // no reference gives a unit of the pair's span

    // A term with references: for each of its characters (folded), the bytes of every
    // character that gives it and what follows it in the term (Ά, ά: &#902; and &#940;), and
    // how many of the term's characters that one covers. A field holds the term only where
    // its bytes hold such a chain.
    struct StoredForm {
        QByteArray bytes;
        int covers{1};
    };
    std::vector<std::vector<StoredForm>> m_chain;
    // The first character's references looked for two at a time by their last two digits
    // (a vector at a time), and its other forms.
    struct FirstPair {
        unsigned char digits[4]{};
        std::vector<int> forms;
    };
    std::vector<FirstPair> m_firstPairs;
    // A term of references in a run of records: the character whose references are looked
    // for (-1: none fits), those references, and how far before them the chain begins.
    int m_refAnchor{-1};
    FirstPair m_refPair;
    int m_prefixMin{0};
    int m_prefixMax{0};
    std::vector<int> m_firstOthers;
    // A term Windows-1252 holds: the characters references may stand for that fold to some
    // of its characters (a bit for each code point), and whether it holds an &.
    std::vector<std::uint64_t> m_sharing;
    bool m_sharesAny{false};
    std::vector<char> m_gateBytes;            // the bytes that give the gate
    std::vector<QByteArray> m_gateReferences; // the references that do
    // No reference gives the gate and one or two bytes do: those, as a pair at distance 0.
    bool m_gateInBytesOnly{false};
    unsigned char m_gatePair[4]{};
    bool m_hasAmp{false};
};

// The length of a field of width bytes without its trailing spaces, found in the widest
// instructions the processor has.
int storedTextEnd(const char* field, int width);

} // namespace tessaro
