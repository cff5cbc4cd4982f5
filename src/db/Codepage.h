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

} // namespace tessaro
