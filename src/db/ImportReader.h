#pragma once

#include <QFile>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>

namespace tessaro {

// The layouts of card text an import reads.
enum class ImportFormat {
    Auto,      // recognised from the first row
    Escaped,   // the program's own export: six tab-separated columns, backslash escapes
    Tab,       // question, answer and an optional topic, tab-separated, quotes as in CSV
    Comma,     // the same, comma-separated (CSV)
    Semicolon, // the same, semicolon-separated
};

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Cp1252 };

std::optional<ImportFormat> importFormatFromName(const QString& name);
QString importFormatName(ImportFormat format);
QString textEncodingName(TextEncoding encoding);

// One row of the input: its fields and the line it starts on (a quoted field may span lines).
struct ImportRow {
    qint64 line{0};
    QStringList fields;
    QString problem; // what makes the row unreadable (a quote never closed)
};

// Reads card text row by row, a piece of the file at a time: memory stays flat whatever the
// size of the input. The encoding comes from a byte order mark, else UTF-8 is assumed; a file
// that turns out not to be UTF-8 is read again as Windows-1252 by the caller (notUtf8()).
class ImportReader
{
public:
    // Opens the file; Auto formats are recognised from the first row that is no comment.
    bool open(const QString& path, ImportFormat format,
              std::optional<TextEncoding> encoding = std::nullopt);

    ImportFormat format() const { return m_format; }
    TextEncoding encoding() const { return m_encoding; }

    // The next row; false at the end or on a read error (error() says which).
    bool next(ImportRow& row);

    QString error() const { return m_error; }
    // UTF-8 was assumed and bytes that are not UTF-8 were met.
    bool notUtf8() const { return m_encoding == TextEncoding::Utf8 && m_decoder.hasError(); }
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 size() const { return m_size; }

private:
    bool fill();
    bool atEnd();
    // The character at m_pos, reading more when needed; QChar() at the end.
    QChar peek();
    void skipLine();
    bool nextEscaped(ImportRow& row);
    bool nextDelimited(ImportRow& row);
    ImportFormat recognise();

    QFile m_file;
    ImportFormat m_format{ImportFormat::Auto};
    TextEncoding m_encoding{TextEncoding::Utf8};
    QStringDecoder m_decoder;
    QString m_text;
    qsizetype m_pos{0};
    bool m_eof{false};
    bool m_firstRow{true};
    qint64 m_line{1};
    qint64 m_bomSize{0};
    qint64 m_bytesRead{0};
    qint64 m_size{0};
    QString m_error;
};

} // namespace tessaro
