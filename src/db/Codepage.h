#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The question file stores one Windows-1252 byte per character; the program works in Unicode.
namespace tessaro {

// Each byte as its Windows-1252 character, references and all (the file's raw bytes).
QString fromCp1252(const char* bytes, qsizetype length);
inline QString fromCp1252(const QByteArray& bytes)
{
    return fromCp1252(bytes.constData(), bytes.size());
}

// What a character Windows-1252 lacks becomes in the file.
enum class Unstorable {
    Reference, // its numeric character reference, &#N; (decimal): nothing is lost
    Nearest,   // what nearestStorable gives for it, for copies that show references as text
    Fallback,  // a readable stand-in: the nearest letter where there is one, else the reference
};

// A character Windows-1252 lacks, what the file stores in its place, and how often it was met.
struct Replacement {
    QString character;
    QString standIn;
    qint64 count{0};
};

// Text as the question file stores it.
struct StoredText {
    QByteArray bytes;                  // at most the width asked for, not padded
    qint64 length{0};                  // the bytes the whole text takes, cut or not
    bool cut{false};                   // bytes holds less than the whole text
    qint64 references{0};              // characters stored as references (in the whole text)
    std::vector<Replacement> replaced; // by Nearest and Fallback, in the order first met
};

// The one rule by which text becomes the file's bytes, for every writer: a character
// Windows-1252 has is its byte; one it lacks follows policy. An & that begins what would read
// as a reference ("&#" digits ";" or "&#x" hex digits ";") is stored as &#38;, so the text reads
// back as typed. The bytes end where a character with its combining marks, a reference, or the
// CR LF of a line break ends, the last such end that fits in width; a negative width sets no
// limit. Nearest and Fallback compose the text (NFC) first; Reference keeps it as it is.
StoredText storeText(const QString& text, qsizetype width = -1,
                     Unstorable policy = Unstorable::Reference);

// The text stored bytes give back: each byte its Windows-1252 character, except references to
// characters Windows-1252 lacks (decimal or hexadecimal) and the &#38; storeText puts before a
// literal reference, which read as the characters they stand for. A reference to a character
// Windows-1252 has (&#65;, written by another program) stays as it stands.
QString readText(const char* bytes, qsizetype length);
inline QString readText(const QByteArray& bytes)
{
    return readText(bytes.constData(), bytes.size());
}

// The text cut where storeText cuts it for width bytes (the whole text when it fits).
QString cutToStoredWidth(const QString& text, qsizetype width);

// The whole text by storeText's rule.
QByteArray toCp1252(const QString& text);

// The text as the file gives it back.
QString storedForm(const QString& text);

// Whether Windows-1252 has a byte for the character.
bool isStorable(char32_t c);

// What stands for a character Windows-1252 lacks: the nearest character where there is an
// obvious one (quotes, dashes, spaces, ellipsis, sub- and superscript digits, a letter with a
// mark becomes the letter), nothing for a lone combining mark or a zero-width character, else
// "?".
QString nearestStorable(char32_t c);

} // namespace tessaro
