#include "db/ImportReader.h"

#include "db/Codepage.h"

namespace tessaro {
namespace {

constexpr qint64 kPiece = 64 * 1024;
// No field (nor escaped line) is kept longer than this: far beyond what a Q/A holds, so a quote
// never closed cannot take the rest of a large file into memory.
constexpr qsizetype kMaxField = 1 << 20;

QString tooLongProblem()
{
    return QStringLiteral("a field is longer than 1,048,576 characters (a quote never closed?)");
}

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

bool ImportReader::open(const QString& path, ImportFormat format,
                        std::optional<TextEncoding> encoding)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    const QByteArray head = m_file.peek(3);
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
    return m_error.isEmpty();
}

bool ImportReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        m_text.remove(0, m_pos);
        m_pos = 0;
    }
    const QByteArray bytes = m_file.read(kPiece);
    if (bytes.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError)
            m_error = m_file.errorString();
        m_eof = true;
        if (m_encoding != TextEncoding::Cp1252)
            m_text.append(m_decoder(QByteArrayView())); // what an unfinished sequence leaves
        return false;
    }
    m_bytesRead += bytes.size();
    if (m_encoding == TextEncoding::Cp1252)
        m_text.append(fromCp1252(bytes));
    else
        m_text.append(m_decoder(bytes));
    return true;
}

QChar ImportReader::peek()
{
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
        if (c == QLatin1Char('#') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // Comments and empty lines are looked past; the reader starts at the top again.
            qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
            while (end < 0 && fill())
                end = m_text.indexOf(QLatin1Char('\n'), m_pos);
            if (end < 0)
                return ImportFormat::Tab;
            m_pos = end + 1;
            continue;
        }
        break;
    }
    qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
    while (end < 0 && fill())
        end = m_text.indexOf(QLatin1Char('\n'), m_pos);
    QString line = m_text.mid(m_pos, end < 0 ? -1 : end - m_pos);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // Back to the start: the first rows are read again as rows.
    m_file.seek(0);
    m_text.clear();
    m_pos = 0;
    m_eof = false;
    m_bytesRead = 0;
    m_decoder.resetState();
    m_file.read(m_bomSize);
    m_bytesRead = m_bomSize;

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
    return m_format == ImportFormat::Escaped ? nextEscaped(row) : nextDelimited(row);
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
            row.problem = tooLongProblem();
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
    row.fields = row.problem.isEmpty() ? line.split(QLatin1Char('\t')) : QStringList{};
    return true;
}

// One record as RFC 4180 has it: a field in double quotes may hold the separator, line breaks
// and doubled quotes. Empty lines and lines starting with '#' are passed over.
bool ImportReader::nextDelimited(ImportRow& row)
{
    const QChar sep = separatorOf(m_format);
    for (;;) {
        if (atEnd())
            return false;
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('#') || c == QLatin1Char('\n')) {
            skipLine();
            continue;
        }
        if (c == QLatin1Char('\r')) {
            ++m_pos;
            if (peek() == QLatin1Char('\n'))
                ++m_pos;
            ++m_line;
            continue;
        }
        break;
    }
    row.line = m_line;
    QString field;
    bool quoted = false;
    bool inQuotes = false;
    const auto keep = [&field, &row](QChar c) {
        if (field.size() < kMaxField)
            field.append(c);
        else
            row.problem = tooLongProblem();
    };
    for (;;) {
        if (atEnd()) {
            if (inQuotes)
                row.problem =
                    QStringLiteral("a quote opened on line %1 is never closed").arg(row.line);
            break;
        }
        const QChar c = m_text.at(m_pos++);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (peek() == QLatin1Char('"')) {
                    ++m_pos;
                    keep(c);
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++m_line;
                keep(c);
            }
            continue;
        }
        if (c == sep) {
            row.fields.append(field);
            field.clear();
            quoted = false;
        } else if (c == QLatin1Char('"') && field.isEmpty() && !quoted) {
            inQuotes = quoted = true;
        } else if (c == QLatin1Char('\n')) {
            ++m_line;
            break;
        } else if (c == QLatin1Char('\r')) {
            if (peek() == QLatin1Char('\n'))
                ++m_pos;
            ++m_line;
            break;
        } else {
            keep(c);
        }
    }
    row.fields.append(field);
    // A header row naming the columns (as the CSV export writes one) is no Q/A.
    if (m_firstRow) {
        m_firstRow = false;
        QStringList names;
        for (const QString& f : row.fields)
            names << f.trimmed().toLower();
        if (names == QStringList{QStringLiteral("question"), QStringLiteral("answer")} ||
            names == QStringList{QStringLiteral("question"), QStringLiteral("answer"),
                                 QStringLiteral("topic")}) {
            row.fields.clear();
            return nextDelimited(row);
        }
    }
    return true;
}

} // namespace tessaro
