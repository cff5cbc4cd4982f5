#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The question file stores one Windows-1252 byte per character; the program works in Unicode.
namespace tessaro {

QString fromCp1252(const char* bytes, qsizetype length);
inline QString fromCp1252(const QByteArray& bytes)
{
    return fromCp1252(bytes.constData(), bytes.size());
}

// A character without a Windows-1252 byte becomes '?'.
QByteArray toCp1252(const QString& text);

// The text as the file gives it back: each character without a byte shows as '?'.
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
