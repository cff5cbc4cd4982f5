#pragma once

#include <QByteArray>
#include <QString>

// The question file stores one Windows-1252 byte per character; the program works in Unicode.
namespace tessaro {

QString fromCp1252(const char* bytes, qsizetype length);
inline QString fromCp1252(const QByteArray& bytes)
{
    return fromCp1252(bytes.constData(), bytes.size());
}

// A character without a Windows-1252 byte becomes '?'.
QByteArray toCp1252(const QString& text);

} // namespace tessaro
