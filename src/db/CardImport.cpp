#include "db/CardImport.h"

#include "base/ProgressSink.h"
#include "db/Codepage.h"
#include "db/DurableFile.h"
#include "db/TextExchange.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tessaro {
namespace {

// New records reach the work file in batches of this many bytes.
constexpr qsizetype kBatch = 1 << 20;

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// Replaces what Windows-1252 lacks, cuts what a field cannot hold, and says which was needed.
QString storableText(QString text, const QString& name, RowCheck& check)
{
    text = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(text.size());
    QStringList lacking;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (isStorable(c)) {
            out.append(text.at(i));
            continue;
        }
        const QString original = text.mid(i, length);
        const QString nearest = nearestStorable(c);
        if (!lacking.contains(original))
            lacking.append(original);
        ++check.replaced[{original, nearest}];
        out.append(nearest);
        i += length - 1;
    }
    if (!lacking.isEmpty())
        check.unstorable << QStringLiteral("%1 has characters Windows-1252 lacks: %2")
                                .arg(name, lacking.join(QLatin1Char(' ')));
    if (out.size() > QaRecord::kTextWidth) {
        check.tooLong << QStringLiteral("%1 is %2 bytes, longer than the %3 a field holds")
                             .arg(name, number(out.size()), number(QaRecord::kTextWidth));
        qsizetype cut = QaRecord::kTextWidth;
        // A line break is cut whole or not at all.
        if (out.at(cut - 1) == QLatin1Char('\r') && out.at(cut) == QLatin1Char('\n'))
            --cut;
        out.truncate(cut);
    }
    return out;
}

// Any line break of a plain text file becomes the CR LF the question file stores.
QString storedLineBreaks(QString text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

bool topicNumber(const QString& text, int& topic)
{
    bool ok = false;
    topic = text.toInt(&ok);
    return ok && topic >= 1 && topic <= kTopicCount && text == QString::number(topic);
}

void checkEscaped(const ImportRow& row, RowCheck& check)
{
    const QStringList& cols = row.fields;
    if (!row.problem.isEmpty()) {
        check.bad << row.problem;
        return;
    }
    if (cols.size() != 6) {
        check.bad << QStringLiteral("expected 6 tab-separated columns, found %1").arg(cols.size());
        return;
    }
    int topic = 0;
    if (!topicNumber(cols[0], topic))
        check.bad << QStringLiteral("topic \"%1\" is no number from 1 to 40").arg(cols[0]);
    check.record.Topic = cols[0];
    QString texts[2];
    const QString names[2] = {QStringLiteral("question"), QStringLiteral("answer")};
    for (int i = 0; i < 2; ++i) {
        QString error;
        const auto text = unescapeQaText(cols[1 + i], error);
        if (text)
            texts[i] = *text;
        else
            check.bad << names[i] + QStringLiteral(": ") + error;
    }
    const char* markNames[] = {"weak", "print", "TestMaker"};
    char* marks[] = {&check.record.WeakMark, &check.record.PrintMark, &check.record.TestMakerMark};
    for (int i = 0; i < 3; ++i) {
        const QString& mark = cols[3 + i];
        if (mark == QLatin1String("T") || mark == QLatin1String("F"))
            *marks[i] = mark.at(0).toLatin1();
        else
            check.bad << QStringLiteral("%1 mark \"%2\" is neither T nor F")
                             .arg(QLatin1String(markNames[i]), mark);
    }
    check.record.Question = storableText(texts[0], names[0], check);
    check.record.Answer = storableText(texts[1], names[1], check);
}

void checkDelimited(const ImportRow& row, RowCheck& check)
{
    const QStringList& cols = row.fields;
    if (!row.problem.isEmpty()) {
        check.bad << row.problem;
        return;
    }
    if (cols.size() < 2 || cols.size() > 3) {
        check.bad << QStringLiteral("%1 column%2, expected 2 or 3 (question, answer, topic)")
                         .arg(cols.size())
                         .arg(cols.size() == 1 ? "" : "s");
        return;
    }
    if (cols[0].trimmed().isEmpty())
        check.bad << QStringLiteral("the question is empty");
    const QString topicText = cols.size() == 3 ? cols[2].trimmed() : QString();
    int topic = 1;
    if (!topicText.isEmpty() && !topicNumber(topicText, topic))
        check.bad << QStringLiteral("topic \"%1\" is no number from 1 to 40").arg(topicText);
    check.record.Topic = QString::number(topic);
    check.record.Question =
        storableText(storedLineBreaks(cols[0]), QStringLiteral("question"), check);
    check.record.Answer = storableText(storedLineBreaks(cols[1]), QStringLiteral("answer"), check);
    check.record.WeakMark = check.record.PrintMark = check.record.TestMakerMark = 'F';
}

bool allowed(const RowCheck& check, const ImportOptions& options)
{
    if (!check.bad.isEmpty())
        return options.skipBad;
    return (check.unstorable.isEmpty() || options.replace) &&
           (check.tooLong.isEmpty() || options.cutLong);
}

// The first pass: every row checked, nothing kept but the report. False when cancelled.
bool checkAll(ImportReader& reader, const ImportOptions& options, ImportReport& report,
              JobProgress& progress)
{
    ImportRow row;
    while (reader.next(row)) {
        ++report.rows;
        const RowCheck check = checkRow(row, reader.format());
        if (check.hasProblems()) {
            ++report.problemRows;
            report.badRows += !check.bad.isEmpty();
            report.unstorableRows += !check.unstorable.isEmpty();
            report.longRows += !check.tooLong.isEmpty();
            if (report.inFull.size() < ImportReport::kRowsInFull) {
                for (const QStringList* kind : {&check.bad, &check.unstorable, &check.tooLong})
                    for (const QString& problem : *kind)
                        report.inFull << QStringLiteral("%1: %2").arg(row.line).arg(problem);
            }
            if (!check.bad.isEmpty())
                report.skippedLines.push_back(row.line);
            else if (!check.tooLong.isEmpty())
                report.cutLines.push_back(row.line);
        }
        if (check.bad.isEmpty()) {
            for (auto it = check.replaced.begin(); it != check.replaced.end(); ++it)
                report.replaced[it.key()] += it.value();
        }
        if (!allowed(check, options))
            report.imported = false;
        if ((report.rows & 1023) == 0 && !progress.at(reader.bytesRead()))
            return false;
    }
    return true;
}

} // namespace

RowCheck checkRow(const ImportRow& row, ImportFormat format)
{
    RowCheck check;
    if (format == ImportFormat::Escaped)
        checkEscaped(row, check);
    else
        checkDelimited(row, check);
    return check;
}

ImportReport importCards(const QString& datafile, const QString& input,
                         const ImportOptions& options, FileIo& io, ProgressSink* progressSink)
{
    ImportReport report;
    const QString cancelled = QStringLiteral("import cancelled; nothing changed");
    std::optional<TextEncoding> encoding;
    // The units: the text checked, the old records copied, the text written, the commit.
    const qint64 keep = QFileInfo(datafile).size() / QaRecord::kSize * QaRecord::kSize;
    std::optional<JobProgress> progress;
    // The first pass; run again as Windows-1252 when the text turns out not to be UTF-8.
    for (;;) {
        report = ImportReport{};
        ImportReader reader;
        if (!reader.open(input, options.format, encoding)) {
            report.failure = input + QStringLiteral(": ") + reader.error();
            return report;
        }
        if (!progress)
            progress.emplace(progressSink, 2 * reader.size() + keep + AtomicFile::kCommitSteps);
        report.imported = true; // until a row the options do not allow
        if (!checkAll(reader, options, report, *progress)) {
            report.imported = false;
            report.failure = cancelled;
            return report;
        }
        if (reader.notUtf8() && !encoding) {
            encoding = TextEncoding::Cp1252;
            continue;
        }
        report.format = reader.format();
        report.encoding = reader.encoding();
        if (!reader.error().isEmpty()) {
            report.imported = false;
            report.failure = input + QStringLiteral(": ") + reader.error();
            return report;
        }
        break;
    }
    if (!report.imported)
        return report;

    // The second pass writes: the old records first, then the new ones as they are read.
    ImportReader writer;
    if (!writer.open(input, report.format, encoding)) {
        report.imported = false;
        report.failure = input + QStringLiteral(": ") + writer.error();
        return report;
    }
    bool stopped = false;
    qint64 added = 0;
    const FileError error = rewriteAppending(
        datafile, {{0, keep}}, io,
        [&](AtomicFile& work) -> FileError {
            // One buffer for every batch: allocating a new one each time costs more than the
            // writing.
            std::vector<char> batch;
            batch.reserve(std::size_t(kBatch + QaRecord::kSize));
            ImportRow row;
            qint64 rows = 0;
            while (writer.next(row)) {
                const RowCheck check = checkRow(row, report.format);
                if (check.bad.isEmpty()) {
                    const QByteArray bytes = check.record.toBytes();
                    batch.insert(batch.end(), bytes.begin(), bytes.end());
                    ++added;
                }
                if (batch.size() >= std::size_t(kBatch)) {
                    if (FileError e = work.write(batch.data(), batch.size()))
                        return e;
                    batch.clear();
                }
                if ((++rows & 1023) == 0 &&
                    !progress->at(writer.size() + keep + writer.bytesRead())) {
                    stopped = true;
                    return FileError::fromErrno(ECANCELED, datafile);
                }
            }
            if (!writer.error().isEmpty())
                return FileError::fromErrno(EIO, input);
            progress->at(2 * writer.size() + keep); // all the text is in
            return work.write(batch.data(), batch.size());
        },
        *progress);
    report.imported = !error;
    if (stopped || (error.err == ECANCELED && !error.replaced))
        report.failure = cancelled;
    else if (error)
        report.failure = error.message();
    else
        report.added = added;
    return report;
}

QStringList describeImport(const ImportReport& report, const ImportOptions& options,
                           const QString& name)
{
    QStringList lines;
    for (const QString& entry : report.inFull)
        lines << name + QLatin1Char(':') + entry;
    const qint64 more = report.problemRows - ImportReport::kRowsInFull;
    if (more > 0)
        lines << QStringLiteral("%1 more rows with problems").arg(number(more));
    auto lineList = [](const std::vector<qint64>& rows) {
        QStringList shown;
        for (qint64 line : rows)
            shown << QString::number(line);
        return shown.join(QStringLiteral(", "));
    };
    if (report.badRows > 0)
        lines << (options.skipBad
                      ? QStringLiteral("%1 rows that are no Q/A skipped, lines %2")
                            .arg(number(report.badRows), lineList(report.skippedLines))
                      : QStringLiteral("%1 rows are no Q/A (--skip-bad leaves them out)")
                            .arg(number(report.badRows)));
    if (report.longRows > 0)
        lines << (options.cutLong && !report.cutLines.empty()
                      ? QStringLiteral("%1 rows with texts longer than 2,816 bytes cut, lines %2")
                            .arg(number(qint64(report.cutLines.size())), lineList(report.cutLines))
                      : QStringLiteral("%1 rows hold texts longer than 2,816 bytes "
                                       "(--cut-long cuts them)")
                            .arg(number(report.longRows)));
    if (report.unstorableRows > 0) {
        lines << (options.replace ? QStringLiteral("%1 rows held characters Windows-1252 lacks, "
                                                   "replaced:")
                                  : QStringLiteral("%1 rows hold characters Windows-1252 lacks "
                                                   "(--replace stores the nearest):"))
                     .arg(number(report.unstorableRows));
        std::vector<std::pair<qint64, QPair<QString, QString>>> kinds;
        for (auto it = report.replaced.begin(); it != report.replaced.end(); ++it)
            kinds.emplace_back(it.value(), it.key());
        std::stable_sort(kinds.begin(), kinds.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < kinds.size() && i < ImportReport::kRowsInFull; ++i) {
            const QString& from = kinds[i].second.first;
            lines << QStringLiteral("  %1 (U+%2) -> \"%3\": %4 times")
                         .arg(from)
                         .arg(from.toUcs4().value(0), 4, 16, QLatin1Char('0'))
                         .arg(kinds[i].second.second, number(kinds[i].first));
        }
        if (kinds.size() > ImportReport::kRowsInFull)
            lines << QStringLiteral("  %1 more kinds of character")
                         .arg(kinds.size() - ImportReport::kRowsInFull);
    }
    if (!report.failure.isEmpty())
        lines << report.failure;
    else if (report.imported)
        lines << QStringLiteral("%1 Q/As imported").arg(number(report.added));
    else
        lines << QStringLiteral("nothing imported");
    return lines;
}

} // namespace tessaro
