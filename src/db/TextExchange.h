#pragma once

#include "db/QaRecord.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tessaro {

// Q/As as UTF-8 text, one a line, six tab-separated columns: topic, question, answer, weak,
// print, TestMaker. Marks are T or F; in texts \n is a line break (stored as CR LF), \t a tab,
// \\ a backslash (and \r a lone carriage return).
struct ParsedLine {
    std::optional<QaRecord> record;
    QString error; // the reason, when record is empty
};

ParsedLine parseQaLine(const QString& line);
QString formatQaLine(const QaRecord& record);
// A Q/A as a CSV row (RFC 4180): question, answer, topic, then the weak, print and TestMaker
// marks (T or F); fields quoted where they hold a comma, a quote or a line break. No line break
// at the end. Readers that want two or three columns take the first ones.
QString formatCsvLine(const QaRecord& record);
// The header row of that CSV.
QString csvHeader();
// One CSV field: quoted, with doubled quotes, when it holds a comma, a quote or a line break.
QString csvField(const QString& text);

// The same two lines straight from a record's raw bytes (exactly 5670), appended to out in
// UTF-8 as the lines above encode, without decoding the record: what a long export uses.
void appendQaLine(QByteArray& out, const char* record);
void appendCsvLine(QByteArray& out, const char* record);

// A text as an XML element holds it: CR LF as a line feed, and each character XML 1.0 cannot hold
// (control characters but tab and line feed, lone surrogates, U+FFFE and U+FFFF) as "?".
QString xmlCharacters(const QString& text);
// A field's text (trailing spaces removed, references read) as the element of a vocabulary file
// holds it, appended to out in UTF-8: xmlCharacters of it, with & < > and " as entities.
void appendXmlText(QByteArray& out, const char* field, qsizetype width);

// A text as such a line holds it: line breaks, tabs and backslashes escaped.
QString escapeQaText(const QString& text);
// A text of such a line with its escapes undone; empty with the reason in error when one is bad.
std::optional<QString> unescapeQaText(const QString& text, QString& error);

// Problems a question file may have, one text each, none naming the file; empty when it is
// sound. The records are tested in place, as the scans do; only a faulty one is decoded.
QStringList checkQuestionFile(const QString& path);

} // namespace tessaro
