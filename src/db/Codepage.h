#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The question file stores one Windows-1252 byte per character; the program works in Unicode.
namespace tessaro {

QString fromCp1252(const char* bytes, qsizetype length);
inline QString fromCp1252(const QByteArray& bytes)
{
    return fromCp1252(bytes.constData(), bytes.size());
}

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
    std::vector<Replacement> replaced; // in the order first met
};

// The one rule by which text becomes the file's bytes, for every writer: the text is composed
// (NFC); a character Windows-1252 has is its byte, one it lacks is stored as what
// nearestStorable gives for it; the bytes end at a character that fits in width, and never
// between the CR and the LF of a line break. A negative width sets no limit.
StoredText storeText(const QString& text, qsizetype width = -1);

// The whole text by that rule.
QByteArray toCp1252(const QString& text);

// The text as the file gives it back.
QString storedForm(const QString& text);
// The characters of text that have no Windows-1252 byte, each once, in the order met.
QStringList unstorableCharacters(const QString& text);

// Whether Windows-1252 has a byte for the character.
bool isStorable(char32_t c);

// What stands for a character Windows-1252 lacks: the nearest character where there is an
// obvious one (quotes, dashes, spaces, ellipsis, sub- and superscript digits, a letter with a
// mark becomes the letter), nothing for a lone combining mark or a zero-width character, else
// "?".
QString nearestStorable(char32_t c);

} // namespace tessaro
