#pragma once

#include "base/FileIo.h"
#include "db/InputFile.h"

#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tessaro {

class KvtmlReader;
class SpreadsheetReader;

// The layouts of card text an import reads.
enum class ImportFormat {
    Auto,      // recognised from the first row
    Escaped,   // the program's own export: six tab-separated columns, backslash escapes
    Tab,       // question, answer and an optional topic, tab-separated, quotes as in CSV
    Comma,     // the same, comma-separated (CSV)
    Semicolon, // the same, semicolon-separated
    Notes,     // the notes export of spaced-repetition programs: #separator:, #html:, #deck column:
    Kvtml,     // KDE's vocabulary files, version 2 (XML)
    Ods,       // the first sheet of an OpenDocument spreadsheet, its columns as in Tab
    Xlsx,      // the first sheet of an Office Open XML workbook, the same
};

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Cp1252 };

std::optional<ImportFormat> importFormatFromName(const QString& name);
QString importFormatName(ImportFormat format);
QString textEncodingName(TextEncoding encoding);

// One row of the input: its fields and the line it starts on (a quoted field may span lines).
struct ImportRow {
    qint64 line{0};
    QStringList fields;
    QString problem;   // what makes the row unreadable (a quote never closed)
    QString topicName; // the deck or lesson the row belongs to, where the format names one
    // The fields are question, answer, topic, weak, print, TestMaker, as a header row named
    // them; empty where the header did not name that column.
    bool withMarks{false};
    // The row's lines hold bytes that are not UTF-8 (problem says so).
    bool notUtf8{false};
};

// What the header lines of a notes export say about its columns (1-based; 0 when absent).
struct NotesLayout {
    QChar separator{QLatin1Char('\t')};
    bool html{false};
    int deckColumn{0};
    QString deck; // #deck:NAME, the deck of every row
    // The columns each row loses, highest first: the deck's, tags, note type, GUID (no Q/A
    // text).
    QList<int> dropColumns;
};

// The text of a field written as HTML: <br>, <div> and <p> make line breaks, other tags go,
// entities are decoded.
QString htmlToText(const QString& html);

// Reads card text row by row, a piece of the file at a time: memory stays flat whatever the
// size of the input. The encoding comes from a byte order mark, else UTF-8 is assumed; a file
// that turns out not to be UTF-8 is read again as Windows-1252 by the caller (notUtf8()).
class ImportReader
{
public:
    ImportReader();
    ~ImportReader();

    // The file layer the text is read through (before open()).
    void setFileIo(FileIo* io) { m_io = io; }
    // How delimited text reads its quotes (before open()). quotesAsText: a quote is text, never
    // the start of a quoted field. resumeAfterBadQuote: where a quoted field of tab- or
    // semicolon-separated text runs over a line break, the row of its first line is given
    // with its problem and the lines after it are read as rows again.
    void setQuoteRules(bool quotesAsText, bool resumeAfterBadQuote)
    {
        m_quotesAsText = quotesAsText;
        m_resumeAfterBadQuote = resumeAfterBadQuote;
    }

    // Opens the file; Auto formats are recognised from the first row that is no comment.
    // step is told the bytes read while open() reads ahead (a kvtml file's lessons); false
    // from it cancels, and open() fails with cancelled() set.
    using ReadStep = std::function<bool(qint64 done)>;
    bool open(const QString& path, ImportFormat format,
              std::optional<TextEncoding> encoding = std::nullopt, const ReadStep& step = {});
    bool cancelled() const { return m_cancelled; }

    ImportFormat format() const { return m_format; }
    TextEncoding encoding() const { return m_encoding; }

    // The next row; false at the end or on a read error (error() says which).
    bool next(ImportRow& row);

    QString error() const { return m_error; }
    // The error as a failure of the input: the failed read or open itself, else EINVAL (a
    // file that cannot be read as cards), what naming the file.
    FileError failure() const;
    // UTF-8 was assumed and the file is not UTF-8 as a whole: more of its sequences beyond
    // ASCII are not UTF-8 than are (a few bad ones in UTF-8 text only make their rows bad).
    bool notUtf8() const;
    // The encoding came from no byte order mark but was assumed.
    bool encodingAssumed() const { return !m_kvtml && !m_sheet && m_bomSize == 0; }
    // Rows the reader passed over as blank lines are although the format gives them (a
    // vocabulary entry with nothing on either side).
    qint64 blankEntries() const;
    qint64 bytesRead() const;
    // The bytes the reader reads in all: a kvtml file twice, once for its lessons.
    qint64 size() const;
    // Topic names the file declares before its rows (a kvtml file's lessons, in order).
    QStringList declaredTopicNames() const;

private:
    bool fill();
    bool atEnd();
    // The character at m_pos, reading more when needed; QChar() at the end.
    QChar peek();
    void skipLine();
    // The position of the next line break from m_pos, reading more as needed; -1 at the end
    // of the text or when the next limit characters hold none.
    qsizetype findLineEnd(qsizetype limit);
    // The problem of a row whose lines first..last hold bytes that are not UTF-8, if any.
    void markInvalidUtf8(ImportRow& row, qint64 last);
    void countUtf8(const QByteArray& piece, bool last);
    bool nextEscaped(ImportRow& row);
    bool skipToRecord();
    bool nextDelimited(ImportRow& row);
    // How many characters from m_pos are field text to take as they stand, in or outside
    // quotes (up to the end of the text read so far).
    qsizetype plainAhead(bool inQuotes) const;
    void quotedLineBreak(bool oneLineRows, bool& spanned, qint64& resumeLine);
    bool endDelimited(ImportRow& row, qint64 spanClosedOn, qint64 resumeLine, qint64 lastLine);
    ImportFormat recognise();
    void rewind();
    void readNotesHeaders();
    void applyHeader(ImportRow& row);
    void applyNotesLayout(ImportRow& row);
    bool takeHeader(const ImportRow& row);
    bool nextSheetRow(ImportRow& row);

    FileIo* m_io{&FileIo::system()};
    InputFile m_file;
    ReadStep m_step;
    bool m_quotesAsText{false};
    bool m_resumeAfterBadQuote{false};
    // Text before this position is kept in m_text while a row may be read again from there
    // (-1: none).
    qsizetype m_hold{-1};
    // What the UTF-8 read so far holds: sequences beyond ASCII that are UTF-8 and that are
    // not, the lines of the latter not yet past, and an unfinished sequence at a piece's end.
    qint64 m_utf8Good{0};
    qint64 m_utf8Bad{0};
    qint64 m_byteLine{1};
    std::deque<qint64> m_badLines;
    QByteArray m_utf8Carry;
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
    bool m_cancelled{false};
    QString m_error;
    QChar m_separator{QLatin1Char('\t')};
    NotesLayout m_notes;
    // Column of each field named by a CSV header row (question 0, answer 1, topic 2, marks
    // 3..5); empty without one.
    QList<int> m_headerColumns;
    // The number of fields of the header row: a sheet's rows are as wide, the empty cells
    // at their end included.
    qsizetype m_headerWidth{0};
    std::unique_ptr<KvtmlReader> m_kvtml;
    std::unique_ptr<SpreadsheetReader> m_sheet;
};

} // namespace tessaro
