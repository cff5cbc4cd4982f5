#include "db/ImportReader.h"

#include "db/Codepage.h"
#include "db/KvtmlFile.h"
#include "db/SpreadsheetReader.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessaro {
namespace {

constexpr qint64 kPiece = qint64{64} * 1024;
// No field (nor escaped line) is kept longer than this: far beyond what a Q/A holds, so a quote
// never closed cannot take the rest of a large file into memory.
constexpr qsizetype kMaxField = 1 << 20;
// Recognising the format looks at no more of the first row than this.
constexpr qsizetype kLookAhead = kMaxField;

QString tooLongProblem(bool quoted)
{
    return quoted ? QStringLiteral("a field is longer than 1,048,576 characters (a quote never "
                                   "closed?)")
                  : QStringLiteral("a field is longer than 1,048,576 characters");
}

// What a file that is no text seems to be, from its first bytes; empty for text.
QString binaryKind(const QByteArray& head)
{
    static const std::pair<const char*, const char*> signatures[] = {
        {"%PDF", "a PDF document"},
        {"\x89PNG", "a PNG image"},
        {"\xFF\xD8\xFF", "a JPEG image"},
        {"GIF8", "a GIF image"},
        {"\x1F\x8B", "a gzip archive"},
        {"BZh", "a bzip2 archive"},
        {"\xFD"
         "7zXZ",
         "an xz archive"},
        {"7z\xBC\xAF", "a 7-Zip archive"},
        {"Rar!", "a RAR archive"},
        {"\xD0\xCF\x11\xE0", "an old Office document (an .xls or .doc file)"},
        {"\x7F"
         "ELF",
         "a program"},
        {"SQLite format 3", "an SQLite database"},
    };
    for (const auto& [start, kind] : signatures) {
        if (head.startsWith(start))
            return QLatin1String(kind);
    }
    // UTF-16 carries its byte order mark; other text holds no NUL byte.
    if (!head.startsWith("\xFF\xFE") && !head.startsWith("\xFE\xFF") && head.contains('\0'))
        return QStringLiteral("binary data");
    return {};
}

// Escaped and Notes get the tab as well. open replaces it for notes once their header lines are
// read, and the escaped reader splits at tabs without using m_separator.
QChar separatorOf(ImportFormat format)
{
    switch (format) {
    case ImportFormat::Comma:
        return QLatin1Char(',');
    case ImportFormat::Semicolon:
        return QLatin1Char(';');
    default:
        return QLatin1Char('\t');
    }
}

bool isMark(const QString& text)
{
    return text == QLatin1String("T") || text == QLatin1String("F");
}

// The length of the UTF-8 sequence a lead byte beyond ASCII starts; 0 when no sequence starts so.
int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the length bytes at p (available of them there) are a UTF-8 sequence. The second
// byte's range rules out overlong forms, surrogates and beyond U+10FFFF.
bool isUtf8Sequence(const unsigned char* p, qsizetype available, int length)
{
    if (length > available)
        return false;
    const unsigned char lead = p[0];
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < low || p[1] > high)
        return false;
    for (int k = 2; k < length; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF)
            return false;
    }
    return true;
}

// How many of the first limit characters at text are plain field text: up to the first quote or
// line break, and outside quotes the first separator or carriage return.
qsizetype plainRun(const QChar* text, qsizetype limit, QChar sep, bool inQuotes)
{
    const auto* s = reinterpret_cast<const char16_t*>(text);
    const char16_t separator = inQuotes ? u'"' : sep.unicode();
    const char16_t cr = inQuotes ? u'"' : u'\r';
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters at a time while none of them ends the run.
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i sepv = _mm_set1_epi16(short(separator));
    const __m128i crv = _mm_set1_epi16(short(cr));
    for (; i + 8 <= limit; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, lf)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, sepv), _mm_cmpeq_epi16(v, crv)));
        if (_mm_movemask_epi8(stop) != 0)
            break;
    }
#endif
    while (i < limit) {
        const char16_t c = s[i];
        if (c == u'"' || c == u'\n' || c == separator || c == cr)
            break;
        ++i;
    }
    return i;
}

} // namespace

std::optional<ImportFormat> importFormatFromName(const QString& name)
{
    if (name == QLatin1String("auto"))
        return ImportFormat::Auto;
    if (name == QLatin1String("escaped"))
        return ImportFormat::Escaped;
    if (name == QLatin1String("tab"))
        return ImportFormat::Tab;
    if (name == QLatin1String("csv") || name == QLatin1String("comma"))
        return ImportFormat::Comma;
    if (name == QLatin1String("semicolon"))
        return ImportFormat::Semicolon;
    if (name == QLatin1String("notes"))
        return ImportFormat::Notes;
    if (name == QLatin1String("kvtml"))
        return ImportFormat::Kvtml;
    if (name == QLatin1String("ods"))
        return ImportFormat::Ods;
    if (name == QLatin1String("xlsx"))
        return ImportFormat::Xlsx;
    return std::nullopt;
}

QString importFormatName(ImportFormat format)
{
    switch (format) {
    case ImportFormat::Auto:
        return QStringLiteral("auto");
    case ImportFormat::Escaped:
        return QStringLiteral("escaped");
    case ImportFormat::Tab:
        return QStringLiteral("tab");
    case ImportFormat::Comma:
        return QStringLiteral("csv");
    case ImportFormat::Semicolon:
        return QStringLiteral("semicolon");
    case ImportFormat::Notes:
        return QStringLiteral("notes");
    case ImportFormat::Kvtml:
        return QStringLiteral("kvtml");
    case ImportFormat::Ods:
        return QStringLiteral("ods");
    case ImportFormat::Xlsx:
        return QStringLiteral("xlsx");
    }
    return {};
}

QString textEncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16");
    case TextEncoding::Cp1252:
        return QStringLiteral("Windows-1252");
    }
    return {};
}

ImportReader::ImportReader() = default;
ImportReader::~ImportReader() = default;

bool ImportReader::notUtf8() const
{
    return !m_kvtml && !m_sheet && m_encoding == TextEncoding::Utf8 && m_bomSize == 0 &&
           m_utf8Bad > m_utf8Good;
}

qint64 ImportReader::blankEntries() const
{
    return m_kvtml ? m_kvtml->blankEntries() : 0;
}

qint64 ImportReader::bytesRead() const
{
    if (m_sheet)
        return m_sheet->bytesRead();
    // A kvtml file's entries are read after its lessons.
    return m_kvtml ? m_size + m_kvtml->bytesRead() : m_bytesRead;
}

// Other formats declare no topics ahead; theirs turn up only in the rows.
QStringList ImportReader::declaredTopicNames() const
{
    return m_kvtml ? m_kvtml->lessonNames() : QStringList{};
}

qint64 ImportReader::size() const
{
    if (m_sheet)
        return m_sheet->size();
    return m_kvtml ? 2 * m_size : m_size;
}

bool ImportReader::open(const QString& path, ImportFormat format,
                        std::optional<TextEncoding> encoding, const ReadStep& step)
{
    m_step = step;
    // Every read asks whether the work is still wanted.
    const auto stillWanted = [this] { return !m_step || m_step(0); };
    m_file.setFileIo(m_io);
    m_file.setFileName(path);
    m_file.setReadCheck(stillWanted);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorText();
        return false;
    }
    m_size = m_file.size();
    const QByteArray start = m_file.peek(64);
    if (m_file.failed()) {
        m_error = m_file.errorText();
        m_cancelled = m_file.cancelled();
        return false;
    }
    // A workbook is a ZIP archive of XML, read by its own reader.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (format == ImportFormat::Ods || format == ImportFormat::Xlsx ||
        (format == ImportFormat::Auto && (looksLikeZip(start) || suffix == QLatin1String("ods") ||
                                          suffix == QLatin1String("xlsx")))) {
        m_file.close();
        m_encoding = TextEncoding::Utf8;
        m_sheet = std::make_unique<SpreadsheetReader>();
        m_sheet->setFileIo(m_io);
        m_sheet->setReadCheck(stillWanted);
        if (!m_sheet->open(path, format, step)) {
            m_error = m_sheet->error();
            m_cancelled = m_sheet->cancelled();
            return false;
        }
        m_format = m_sheet->kind();
        return true;
    }
    // A vocabulary file is XML, read by its own reader.
    if (format == ImportFormat::Kvtml ||
        (format == ImportFormat::Auto &&
         (QFileInfo(path).suffix().compare(QLatin1String("kvtml"), Qt::CaseInsensitive) == 0 ||
          looksLikeKvtml(m_file.peek(4096))))) {
        if (m_file.failed()) {
            m_error = m_file.errorText();
            m_cancelled = m_file.cancelled();
            return false;
        }
        m_file.close();
        m_format = ImportFormat::Kvtml;
        m_encoding = TextEncoding::Utf8;
        m_kvtml = std::make_unique<KvtmlReader>();
        m_kvtml->setFileIo(m_io);
        m_kvtml->setReadCheck(stillWanted);
        if (!m_kvtml->open(path, step)) {
            m_error = m_kvtml->error();
            m_cancelled = m_kvtml->cancelled();
            return false;
        }
        return true;
    }
    if (const QString kind = binaryKind(start); !kind.isEmpty()) {
        m_error = QStringLiteral("this seems to be %1, not text: it cannot be imported").arg(kind);
        return false;
    }
    const QByteArray head = start.left(3);
    qint64 bom = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        m_encoding = TextEncoding::Utf8;
        bom = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        m_encoding = TextEncoding::Utf16LE;
        bom = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        m_encoding = TextEncoding::Utf16BE;
        bom = 2;
    } else {
        m_encoding = encoding.value_or(TextEncoding::Utf8);
    }
    m_bomSize = bom;
    m_file.read(bom);
    m_bytesRead = bom;
    if (m_file.failed()) {
        m_error = m_file.errorText();
        m_cancelled = m_file.cancelled();
        return false;
    }
    switch (m_encoding) {
    case TextEncoding::Utf8:
        m_decoder = QStringDecoder(QStringConverter::Utf8);
        break;
    case TextEncoding::Utf16LE:
        m_decoder = QStringDecoder(QStringConverter::Utf16LE);
        break;
    case TextEncoding::Utf16BE:
        m_decoder = QStringDecoder(QStringConverter::Utf16BE);
        break;
    case TextEncoding::Cp1252:
        break;
    }
    m_format = format == ImportFormat::Auto ? recognise() : format;
    m_separator = separatorOf(m_format);
    if (m_format == ImportFormat::Notes) {
        rewind();
        readNotesHeaders();
        m_separator = m_notes.separator;
    }
    return m_error.isEmpty();
}

void ImportReader::rewind()
{
    m_file.seek(0);
    m_text.clear();
    m_pos = 0;
    m_eof = false;
    m_line = 1;
    m_decoder.resetState();
    m_hold = -1;
    m_utf8Good = 0;
    m_utf8Bad = 0;
    m_byteLine = 1;
    m_badLines.clear();
    m_utf8Carry.clear();
    m_file.read(m_bomSize);
    m_bytesRead = m_bomSize;
}

// Finds the UTF-8 sequences beyond ASCII in the bytes read, and the lines of those that are
// none; a sequence cut at the piece's end waits for the next piece.
void ImportReader::countUtf8(const QByteArray& piece, bool last)
{
    const QByteArray bytes = m_utf8Carry + piece;
    m_utf8Carry.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    const auto bad = [this] {
        ++m_utf8Bad;
        if (m_badLines.empty() || m_badLines.back() != m_byteLine)
            m_badLines.push_back(m_byteLine);
    };
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            // A run of ASCII, eight bytes at a time, its line breaks counted.
            qsizetype j = i;
            for (std::uint64_t word = 0; j + 8 <= n; j += 8) {
                std::memcpy(&word, p + j, sizeof word);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
            }
            while (j < n && p[j] < 0x80)
                ++j;
            m_byteLine += std::count(p + i, p + j, '\n');
            i = j;
            continue;
        }
        const unsigned char b = p[i];
        const int length = utf8SequenceLength(b);
        if (length == 0) {
            bad();
            ++i;
            continue;
        }
        if (i + length > n && !last) {
            m_utf8Carry = bytes.mid(i);
            return;
        }
        if (isUtf8Sequence(p + i, n - i, length)) {
            ++m_utf8Good;
            i += length;
        } else {
            bad();
            ++i;
        }
    }
}

void ImportReader::markInvalidUtf8(ImportRow& row, qint64 last)
{
    while (!m_badLines.empty() && m_badLines.front() < row.line)
        m_badLines.pop_front();
    if (!m_badLines.empty() && m_badLines.front() <= last && row.problem.isEmpty()) {
        row.problem = QStringLiteral("bytes that are not UTF-8 (the rest of the file is)");
        row.notUtf8 = true;
    }
}

FileError ImportReader::failure() const
{
    if (m_cancelled)
        return FileError::fromErrno(ECANCELED, m_file.fileName());
    const FileError* read = m_file.failed()                    ? &m_file.error()
                            : m_kvtml && m_kvtml->failedRead() ? &m_kvtml->readError()
                            : m_sheet && m_sheet->failedRead() ? &m_sheet->readError()
                                                               : nullptr;
    FileError error = read ? *read : FileError::fromErrno(EINVAL, {});
    error.what = m_file.fileName();
    return error;
}

// The header lines at the top of a notes export, "#key:value" each; the reader stops at the
// first row. A bad header sets the error.
void ImportReader::readNotesHeaders()
{
    while (!atEnd() && m_text.at(m_pos) == QLatin1Char('#')) {
        // A header line is short: of a longer one only its start is looked at.
        const qsizetype end = findLineEnd(kLookAhead);
        QString line = m_text.mid(m_pos + 1, end < 0 ? kLookAhead : end - m_pos - 1);
        skipLine();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1);
        const QString word = value.trimmed().toLower();
        if (key == QLatin1String("separator")) {
            static const std::pair<const char*, char> names[] = {
                {"tab", '\t'}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'}, {"space", ' '}};
            const auto named =
                std::find_if(std::begin(names), std::end(names),
                             [&word](const auto& n) { return word == QLatin1String(n.first); });
            if (named != std::end(names))
                m_notes.separator = QLatin1Char(named->second);
            else if (value.size() == 1)
                m_notes.separator = value.at(0);
            else {
                m_error = QStringLiteral("line %1: \"#separator:%2\" names no separator")
                              .arg(m_line - 1)
                              .arg(value);
                return;
            }
        } else if (key == QLatin1String("html")) {
            m_notes.html = word == QLatin1String("true");
        } else if (key == QLatin1String("deck")) {
            m_notes.deck = value.trimmed();
        } else if (key.endsWith(QLatin1String(" column"))) {
            bool ok = false;
            const int column = word.toInt(&ok);
            if (!ok || column < 1)
                continue;
            if (key == QLatin1String("deck column"))
                m_notes.deckColumn = column;
            else
                m_notes.dropColumns << column;
        }
    }
    if (m_notes.deckColumn > 0)
        m_notes.dropColumns << m_notes.deckColumn;
    std::sort(m_notes.dropColumns.begin(), m_notes.dropColumns.end(), std::greater<int>());
    m_notes.dropColumns.erase(std::unique(m_notes.dropColumns.begin(), m_notes.dropColumns.end()),
                              m_notes.dropColumns.end());
}

// The deck taken out of its column, the columns that hold no text dropped, HTML made text.
void ImportReader::applyNotesLayout(ImportRow& row)
{
    // The deck is read before any column is removed, while its number still fits. A row without
    // that column, or with it empty, gets the deck named in the header.
    if (m_notes.deckColumn > 0)
        row.topicName = row.fields.value(m_notes.deckColumn - 1).trimmed();
    if (row.topicName.isEmpty())
        row.topicName = m_notes.deck;
    for (int column : m_notes.dropColumns) {
        if (column <= row.fields.size())
            row.fields.removeAt(column - 1);
    }
    if (m_notes.html) {
        // Only the first two fields left after the dropping, question and answer, are converted.
        for (qsizetype i = 0; i < row.fields.size() && i < 2; ++i)
            row.fields[i] = htmlToText(row.fields[i]);
    }
}

// A header row that names more than question, answer and topic: each row's fields are put in
// the order question, answer, topic, weak, print, TestMaker.
void ImportReader::applyHeader(ImportRow& row)
{
    // A problem found while parsing is kept, since the column count of such a row tells nothing.
    if (!row.problem.isEmpty())
        return;
    if (row.fields.size() != m_headerColumns.size()) {
        row.problem = QStringLiteral("%1 columns, the header row names %2")
                          .arg(row.fields.size())
                          .arg(m_headerColumns.size());
        return;
    }
    // With the header "Answer,Question,Weak" m_headerColumns is 1, 0, 3, so the row
    // "Paris,Capital?,T" becomes "Capital?", "Paris", "", "T", "", "". Columns the header does not
    // name stay empty.
    QStringList ordered(6);
    for (qsizetype i = 0; i < row.fields.size(); ++i)
        ordered[m_headerColumns[i]] = row.fields[i];
    row.fields = ordered;
    row.withMarks = true;
}

bool ImportReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        // Text a row may be read again from stays.
        const qsizetype drop = m_hold >= 0 ? std::min(m_pos, m_hold) : m_pos;
        m_text.remove(0, drop);
        m_pos -= drop;
        if (m_hold >= 0)
            m_hold -= drop;
    }
    const QByteArray bytes = m_file.read(kPiece);
    if (bytes.isEmpty()) {
        if (m_file.failed()) {
            m_error = m_file.errorText();
            m_cancelled = m_file.cancelled();
        }
        m_eof = true;
        if (m_encoding == TextEncoding::Utf8)
            countUtf8({}, true);
        if (m_encoding != TextEncoding::Cp1252)
            m_text.append(m_decoder(QByteArrayView())); // what an unfinished sequence leaves
        return false;
    }
    m_bytesRead += bytes.size();
    if (m_encoding == TextEncoding::Utf8)
        countUtf8(bytes, false);
    if (m_encoding == TextEncoding::Cp1252)
        m_text.append(fromCp1252(bytes));
    else
        m_text.append(m_decoder(bytes));
    return true;
}

QChar ImportReader::peek()
{
    // A loop, because a piece may decode to nothing yet. The position is tested again after a
    // false fill, since the decoder may still have added text at the end. The null character
    // returned at the end matches no quote or line break, so callers need no test of their own.
    while (m_pos >= m_text.size()) {
        if (!fill() && m_pos >= m_text.size())
            return QChar();
    }
    return m_text.at(m_pos);
}

bool ImportReader::atEnd()
{
    while (m_pos >= m_text.size()) {
        if (!fill() && m_pos >= m_text.size())
            return true;
    }
    return false;
}

qsizetype ImportReader::findLineEnd(qsizetype limit)
{
    qsizetype searched = 0; // from m_pos: text fill() moves stays in its place after m_pos
    for (;;) {
        const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos + searched);
        if (end >= 0)
            return end - m_pos > limit ? -1 : end;
        searched = m_text.size() - m_pos;
        if (searched >= limit || !fill())
            return -1;
    }
}

void ImportReader::skipLine()
{
    while (!atEnd()) {
        const QChar c = m_text.at(m_pos++);
        if (c == QLatin1Char('\n')) {
            ++m_line;
            return;
        }
    }
}

// The program's own export when the first row has its six columns, else the separator the
// first row uses (tab before semicolon before comma: texts hold commas more often).
ImportFormat ImportReader::recognise()
{
    for (;;) {
        if (atEnd())
            return ImportFormat::Tab;
        const QChar c = m_text.at(m_pos);
        // The notes export starts with header lines that say how to read it.
        if (c == QLatin1Char('#')) {
            while (m_text.size() - m_pos < 16 && fill()) {
            }
            const QStringView start = QStringView(m_text).mid(m_pos, 16);
            if (start.startsWith(QLatin1String("#separator:"), Qt::CaseInsensitive) ||
                start.startsWith(QLatin1String("#html:"), Qt::CaseInsensitive))
                return ImportFormat::Notes;
        }
        if (c == QLatin1Char('#') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // Comments and empty lines are looked past; the reader starts at the top again.
            skipLine();
            if (m_eof && m_pos >= m_text.size())
                return ImportFormat::Tab;
            continue;
        }
        break;
    }
    // A bounded start of the first row tells its layout.
    const qsizetype end = findLineEnd(kLookAhead);
    QString line = m_text.mid(m_pos, end < 0 ? kLookAhead : end - m_pos);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // Back to the start: the first rows are read again as rows.
    rewind();

    const QStringList cols = line.split(QLatin1Char('\t'));
    bool number = false;
    const int topic = cols[0].toInt(&number);
    if (cols.size() == 6 && number && topic >= 1 && topic <= 40 && isMark(cols[3]) &&
        isMark(cols[4]) && isMark(cols[5]))
        return ImportFormat::Escaped;
    if (line.contains(QLatin1Char('\t')))
        return ImportFormat::Tab;
    if (line.contains(QLatin1Char(';')))
        return ImportFormat::Semicolon;
    if (line.contains(QLatin1Char(',')))
        return ImportFormat::Comma;
    return ImportFormat::Tab;
}

bool ImportReader::next(ImportRow& row)
{
    row.fields.clear();
    row.problem.clear();
    row.topicName.clear();
    row.withMarks = false;
    row.notUtf8 = false;
    if (m_kvtml) {
        const bool more = m_kvtml->next(row);
        if (!more)
            m_error = m_kvtml->error();
        return more;
    }
    if (m_sheet)
        return nextSheetRow(row);
    if (m_format == ImportFormat::Escaped)
        return nextEscaped(row);
    if (!nextDelimited(row))
        return false;
    if (m_format == ImportFormat::Notes)
        applyNotesLayout(row);
    else if (!m_headerColumns.isEmpty())
        applyHeader(row);
    return true;
}

// One line, its columns split at tabs; the escapes are the converter's to undo.
bool ImportReader::nextEscaped(ImportRow& row)
{
    if (atEnd())
        return false;
    row.line = m_line;
    QString line;
    while (!atEnd()) {
        const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
        const qsizetype take = (end < 0 ? m_text.size() : end) - m_pos;
        if (line.size() + take > kMaxField)
            row.problem = QStringLiteral("a line is longer than 1,048,576 characters");
        else
            line.append(QStringView(m_text).mid(m_pos, take));
        if (end < 0) {
            m_pos = m_text.size();
            continue;
        }
        m_pos = end + 1;
        ++m_line;
        break;
    }
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    markInvalidUtf8(row, m_line - 1);
    row.fields = row.problem.isEmpty() ? line.split(QLatin1Char('\t')) : QStringList{};
    return true;
}

// Passes over empty lines and lines starting with '#'; false at the end of the text.
bool ImportReader::skipToRecord()
{
    for (;;) {
        if (atEnd())
            return false;
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('#') || c == QLatin1Char('\n')) {
            skipLine();
        } else if (c == QLatin1Char('\r')) {
            ++m_pos;
            if (peek() == QLatin1Char('\n'))
                ++m_pos;
            ++m_line;
        } else {
            return true;
        }
    }
}

// One record as RFC 4180 has it: a field in double quotes may hold the separator, line breaks
// and doubled quotes. Empty lines and lines starting with '#' are passed over.
bool ImportReader::nextDelimited(ImportRow& row)
{
    if (!skipToRecord())
        return false;
    row.line = m_line;
    const QChar sep = m_separator;
    // Tab- and semicolon-separated text is one row a line: a quoted field that runs over a
    // line break is a problem there (CSV and the notes export hold such fields).
    const bool oneLineRows = m_format == ImportFormat::Tab || m_format == ImportFormat::Semicolon;
    QString field;
    bool quoted = false;
    bool inQuotes = false;
    bool spanned = false;  // a quoted field went over a line break
    qint64 closedOn = 0;   // the line its quote closed on
    qint64 resumeLine = 0; // where rows are read again after a spanning one
    qsizetype kept = 0;    // the characters of the row kept, over all its fields
    bool ended = false;    // the row ended at a line break
    // Characters are kept while the field and the row have room; the rest makes the problem.
    const auto keepRun = [&](const QChar* from, qsizetype length) {
        const qsizetype room =
            std::max<qsizetype>(0, std::min(kMaxField - qsizetype(field.size()), kMaxField - kept));
        const qsizetype take = std::min(length, room);
        field.append(from, take);
        kept += take;
        if (take < length)
            row.problem = tooLongProblem(quoted);
    };
    const auto keep = [&](QChar c) { keepRun(&c, 1); };
    // Reads one character inside quotes; a doubled quote is one quote, a single one closes.
    const auto quotedChar = [&](QChar c) {
        if (c != QLatin1Char('"')) {
            if (c == QLatin1Char('\n'))
                quotedLineBreak(oneLineRows, spanned, resumeLine);
            keep(c);
        } else if (peek() == QLatin1Char('"')) {
            ++m_pos;
            keep(c);
        } else {
            inQuotes = false;
            closedOn = m_line;
        }
    };
    for (;;) {
        if (atEnd()) {
            if (inQuotes)
                row.problem =
                    QStringLiteral("a quote opened on line %1 is never closed").arg(row.line);
            break;
        }
        // A row to be read again looks no further for its quote's end than a field holds.
        if (m_hold >= 0 && m_pos - m_hold > kMaxField) {
            row.problem = QStringLiteral("a quote opened on line %1 does not close within "
                                         "1,048,576 characters")
                              .arg(row.line);
            break;
        }
        // Text up to the next character that means something here is taken as one run.
        if (const qsizetype run = plainAhead(inQuotes)) {
            keepRun(m_text.constData() + m_pos, run);
            m_pos += run;
            continue;
        }
        const QChar c = m_text.at(m_pos++);
        if (inQuotes) {
            quotedChar(c);
        } else if (c == sep) {
            if (kept < kMaxField)
                row.fields.append(field);
            else
                row.problem = tooLongProblem(quoted);
            ++kept;
            field.clear();
            quoted = false;
        } else if (c == QLatin1Char('"') && field.isEmpty() && !quoted && !m_quotesAsText) {
            inQuotes = quoted = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && peek() == QLatin1Char('\n'))
                ++m_pos;
            ++m_line;
            ended = true;
            break;
        } else {
            keep(c);
        }
    }
    row.fields.append(field);
    return endDelimited(row, spanned ? closedOn : 0, resumeLine, ended ? m_line - 1 : m_line);
}

qsizetype ImportReader::plainAhead(bool inQuotes) const
{
    // A row to be read again takes no more than nextDelimited's check allows.
    qsizetype limit = m_text.size() - m_pos;
    if (m_hold >= 0)
        limit = std::min(limit, m_hold + kMaxField + 1 - m_pos);
    return plainRun(m_text.constData() + m_pos, limit, m_separator, inQuotes);
}

// A line break inside quotes. Where rows are one a line, the first makes the row a spanning
// one, read again from the next line on when so asked.
void ImportReader::quotedLineBreak(bool oneLineRows, bool& spanned, qint64& resumeLine)
{
    ++m_line;
    if (!oneLineRows || spanned)
        return;
    spanned = true;
    if (m_resumeAfterBadQuote) {
        m_hold = m_pos;
        resumeLine = m_line;
    }
}

// Ends a delimited row that took lines up to lastLine: the problem of a quoted field that ran
// over a line break (closed on spanClosedOn, 0 for none), the lines not UTF-8, and where the
// reading goes on. A header row is passed over for the row after it.
bool ImportReader::endDelimited(ImportRow& row, qint64 spanClosedOn, qint64 resumeLine,
                                qint64 lastLine)
{
    if (spanClosedOn > 0 && !row.problem.startsWith(QLatin1String("a quote opened")))
        row.problem = QStringLiteral("a quoted field runs from line %1 to line %2, over a line "
                                     "break (--quotes=none reads quotes as text)")
                          .arg(row.line)
                          .arg(spanClosedOn);
    markInvalidUtf8(row, lastLine);
    if (m_hold >= 0) {
        // The lines the quoted field took in are rows of their own.
        m_pos = m_hold;
        m_hold = -1;
        m_line = resumeLine;
    }
    if (m_firstRow && m_format != ImportFormat::Notes) {
        m_firstRow = false;
        if (takeHeader(row)) {
            row.fields.clear();
            return nextDelimited(row);
        }
    }
    return true;
}

// A header row naming the columns (as the CSV export writes one) is no Q/A. Besides question,
// answer and topic it may name the marks, in any order. True when row is one.
bool ImportReader::takeHeader(const ImportRow& row)
{
    static const QStringList known{QStringLiteral("question"), QStringLiteral("answer"),
                                   QStringLiteral("topic"),    QStringLiteral("weak"),
                                   QStringLiteral("print"),    QStringLiteral("testmaker")};
    QList<int> columns;
    for (const QString& f : row.fields) {
        const int column = int(known.indexOf(f.trimmed().toLower()));
        if (column < 0 || columns.contains(column))
            return false;
        columns << column;
    }
    if (!row.problem.isEmpty() || !columns.contains(0) || !columns.contains(1))
        return false;
    // Question, answer and an optional topic in that order read as plain rows do.
    if (columns != QList<int>{0, 1} && columns != QList<int>{0, 1, 2})
        m_headerColumns = columns;
    m_headerWidth = columns.size();
    return true;
}

// A row of a sheet read as a delimited row is: the same header row, the same columns. A sheet
// leaves off the empty cells a row ends with; under a header they are the row's all the same.
bool ImportReader::nextSheetRow(ImportRow& row)
{
    if (!m_sheet->next(row)) {
        m_error = m_sheet->error();
        return false;
    }
    if (m_firstRow) {
        m_firstRow = false;
        if (takeHeader(row))
            return nextSheetRow(row);
    }
    if (row.problem.isEmpty() && row.fields.size() < m_headerWidth)
        row.fields.resize(m_headerWidth);
    if (!m_headerColumns.isEmpty())
        applyHeader(row);
    return true;
}

namespace {

// The character an HTML entity's name (without '&' and ';') stands for; empty when it is none
// the notes export writes.
QString decodeEntity(const QString& entity)
{
    static const std::pair<const char*, char16_t> named[] = {
        {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
    for (const auto& [n, ch] : named) {
        if (entity == QLatin1String(n))
            return QChar(ch);
    }
    if (!entity.startsWith(QLatin1Char('#')))
        return {};
    bool ok = false;
    const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                          ? entity.mid(2).toUInt(&ok, 16)
                          : entity.mid(1).toUInt(&ok, 10);
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    const char32_t ucs = code;
    return QString::fromUcs4(&ucs, 1);
}

// The lower-case name of the tag between '<' and '>' ("br" of "<br/>", "p" of "</P>").
QString tagName(const QString& html, qsizetype open, qsizetype close)
{
    QString tag = html.mid(open + 1, close - open - 1).trimmed().toLower();
    if (tag.startsWith(QLatin1Char('/')))
        tag.remove(0, 1);
    qsizetype nameEnd = 0;
    while (nameEnd < tag.size() && tag.at(nameEnd).isLetterOrNumber())
        ++nameEnd;
    return tag.left(nameEnd);
}

} // namespace

QString htmlToText(const QString& html)
{
    if (!html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('&')))
        return html;
    QString out;
    out.reserve(html.size());
    bool blockBreak = false; // a <div> or <p> began or ended: a line break before more text
    const auto text = [&out, &blockBreak](const QString& t) {
        if (blockBreak && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out.append(QLatin1Char('\n'));
        blockBreak = false;
        out.append(t);
    };
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        const qsizetype end = c == QLatin1Char('<')   ? html.indexOf(QLatin1Char('>'), i + 1)
                              : c == QLatin1Char('&') ? html.indexOf(QLatin1Char(';'), i + 1)
                                                      : -1;
        if (c == QLatin1Char('<') && end >= 0) {
            const QString name = tagName(html, i, end);
            if (name == QLatin1String("br")) {
                out.append(QLatin1Char('\n'));
                blockBreak = false;
            } else if (name == QLatin1String("div") || name == QLatin1String("p")) {
                blockBreak = !out.isEmpty();
            }
            i = end;
            continue;
        }
        if (c == QLatin1Char('&') && end > i + 1 && end - i <= 10) {
            const QString decoded = decodeEntity(html.mid(i + 1, end - i - 1));
            if (!decoded.isEmpty()) {
                text(decoded);
                i = end;
                continue;
            }
        }
        text(c);
    }
    return out;
}

} // namespace tessaro
