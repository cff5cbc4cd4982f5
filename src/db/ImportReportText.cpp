/*
 * Puts the numbers an ImportReport gathered into English, without touching the input or the
 * database. describeImport gives a list of lines: the problem rows, then a line for each kind of
 * problem that occurred, then the replaced characters and topics through two helpers, and last the
 * outcome. checkSummary gives one text with line breaks for the question before an import, with
 * totals in place of line numbers. Both skip a count of zero, and both let a non-empty failure
 * take the place of the result.
 */
#include "db/CardImport.h"

#include <algorithm>
#include <utility>
#include <vector>

// The import's report, and the summary asked about before an import, as text for the user.
namespace tessaro {
namespace {

// What a question or answer field holds, as the report writes it: 2,816.
QString fieldBytes()
{
    return importCount(QaRecord::kTextWidth);
}

// The rows' line numbers as the report lists them: "3, 7, 12".
QString lineList(const std::vector<qint64>& rows)
{
    // Line numbers are written without the digit grouping that counts get, so the commas in the
    // list only part one number from the next: 1204 and 3377 give "1204, 3377". An empty vector
    // gives an empty string.
    QStringList shown;
    for (qint64 line : rows)
        shown << QString::number(line);
    return shown.join(QStringLiteral(", "));
}

// The characters Windows-1252 lacks that were replaced, the most frequent first.
void describeReplaced(const ImportReport& report, QStringList& lines)
{
    if (report.unstorableRows <= 0)
        return;
    // This number counts rows, while the lines below count occurrences of a character, so the two
    // need not agree: one row with the same character five times is 1 here and 5 there.
    lines << QStringLiteral("%1 rows held characters Windows-1252 lacks, replaced:")
                 .arg(importCount(report.unstorableRows));
    // The count goes first in each pair because the sort looks at it alone. The sort is stable, so
    // characters with equal counts keep the order in which report.replaced gives them and the
    // report comes out the same each time.
    std::vector<std::pair<qint64, QPair<QString, QString>>> kinds;
    for (auto it = report.replaced.begin(); it != report.replaced.end(); ++it)
        kinds.emplace_back(it.value(), it.key());
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < kinds.size() && i < ImportReport::kRowsInFull; ++i) {
        // The code point is read through toUcs4 because a character beyond U+FFFF takes two
        // QChars, which must give one number. Shorter numbers are filled with zeros to four
        // digits: 0x416 is written U+0416.
        const QString& from = kinds[i].second.first;
        lines << QStringLiteral("  %1 (U+%2) -> \"%3\": %4 times")
                     .arg(from)
                     .arg(from.toUcs4().value(0), 4, 16, QLatin1Char('0'))
                     .arg(kinds[i].second.second, importCount(kinds[i].first));
    }
    if (kinds.size() > ImportReport::kRowsInFull)
        lines << QStringLiteral("  %1 more kinds of character")
                     .arg(kinds.size() - ImportReport::kRowsInFull);
}

// Where the file's topic names went; those without Q/As (empty lessons) only counted.
void describeTopics(const ImportReport& report, QStringList& lines)
{
    qint64 empty = 0;
    for (const TopicAssignment& a : report.topics) {
        // A topic that got no rows never has a line of its own. It adds one to the count below if
        // it has a topicName, and nothing otherwise.
        if (a.rows == 0) {
            empty += !a.topicName.isEmpty();
            continue;
        }
        QString line = QStringLiteral("\"%1\" -> topic %2").arg(a.name).arg(a.topic);
        // The cases exclude each other, and the first that fits wins: a name the database already
        // has, then a new name given to the topic, then a different name the topic already bears.
        // If none fits, the line ends at the topic number.
        if (a.matched)
            line += QStringLiteral(", which the database names so");
        else if (!a.topicName.isEmpty())
            line += QStringLiteral(", named \"%1\"").arg(a.topicName) +
                    (a.cut ? QStringLiteral(" (cut to %1 characters)").arg(QaRecord::kTopicWidth)
                           : QString());
        else if (!a.currentName.isEmpty())
            line += QStringLiteral(", which the database names \"%1\"").arg(a.currentName);
        lines << line;
    }
    if (empty > 0)
        lines << QStringLiteral("%1 topics named after lessons without Q/As").arg(empty);
    // sharedCount is the full number and sharedNames may hold fewer. With 12 names sharing and 10
    // of them kept, the list ends in "2 more".
    if (report.sharedCount > 0) {
        QStringList names;
        for (const QString& n : report.sharedNames)
            names << QLatin1Char('"') + n + QLatin1Char('"');
        if (report.sharedCount > report.sharedNames.size())
            names << QStringLiteral("%1 more").arg(
                importCount(report.sharedCount - report.sharedNames.size()));
        lines << QStringLiteral("more names than free topics: %1 names share topic %2%3: %4")
                     .arg(importCount(report.sharedCount))
                     .arg(report.sharedTopic)
                     .arg(report.sharedTopicName.isEmpty()
                              ? QString()
                              : QStringLiteral(", named \"%1\"").arg(report.sharedTopicName))
                     .arg(names.join(QStringLiteral(", ")));
    }
}

} // namespace

QStringList describeImport(const ImportReport& report, const ImportOptions& options,
                           const QString& name)
{
    QStringList lines;
    for (const QString& entry : report.inFull)
        lines << name + QLatin1Char(':') + entry;
    // Negative while there are fewer problem rows than the limit, hence the test for more than
    // zero. Were the limit 20, 25 problem rows would give "5 more rows".
    const qint64 more = report.problemRows - ImportReport::kRowsInFull;
    if (more > 0)
        lines << QStringLiteral("%1 more rows with problems").arg(importCount(more));
    if (report.badRows > 0)
        lines << (options.skipBad
                      ? QStringLiteral("%1 rows that are no Q/A skipped, lines %2")
                            .arg(importCount(report.badRows), lineList(report.skippedLines))
                      : QStringLiteral("%1 rows are no Q/A (--skip-bad leaves them out)")
                            .arg(importCount(report.badRows)));
    // duplicateLines may hold fewer entries than there are duplicates: 150 rows with 100 lines
    // kept end the list in "and 50 more".
    if (report.duplicateRows > 0) {
        QString shown = lineList(report.duplicateLines);
        if (report.duplicateRows > qint64(report.duplicateLines.size()))
            shown +=
                QStringLiteral(" and %1 more")
                    .arg(importCount(report.duplicateRows - qint64(report.duplicateLines.size())));
        lines << QStringLiteral("%1 rows already in the database left out, lines %2 "
                                "(--keep-duplicates takes them)")
                     .arg(importCount(report.duplicateRows), shown);
    }
    if (report.blankEntries > 0)
        lines << QStringLiteral("%1 entries with nothing on either side passed over")
                     .arg(importCount(report.blankEntries));
    // Windows-1252 is mentioned only where it was assumed, since a user who chose the encoding
    // need not be told.
    if (report.failure.isEmpty() && report.encodingAssumed &&
        report.encoding == TextEncoding::Cp1252)
        lines << QStringLiteral("read as Windows-1252: the file is not UTF-8");
    else if (report.notUtf8Rows > 0)
        lines << QStringLiteral("read as UTF-8; %1 rows hold bytes that are not UTF-8")
                     .arg(importCount(report.notUtf8Rows));
    // After cutting, the count comes from cutLines itself, so it matches the lines listed. The
    // other wording counts longRows and names the option.
    if (report.longRows > 0)
        lines << (options.cutLong && !report.cutLines.empty()
                      ? QStringLiteral("%1 rows with texts longer than %2 bytes cut, lines %3")
                            .arg(importCount(qint64(report.cutLines.size())), fieldBytes(),
                                 lineList(report.cutLines))
                      : QStringLiteral("%1 rows hold texts longer than %2 bytes "
                                       "(--cut-long cuts them)")
                            .arg(importCount(report.longRows), fieldBytes()));
    if (report.references > 0)
        lines << (report.references == 1
                      ? QStringLiteral("1 character Windows-1252 lacks stored as a reference "
                                       "(&#N;)")
                      : QStringLiteral("%1 characters Windows-1252 lacks stored as references "
                                       "(&#N;)")
                            .arg(importCount(report.references)));
    describeReplaced(report, lines);
    if (report.failure.isEmpty())
        describeTopics(report, lines);
    // Exactly one of these branches runs, so the outcome is always the last line. An import the
    // disk did not confirm still counts as imported and gives its number of Q/As.
    if (!report.failure.isEmpty())
        lines << report.failure;
    else if (report.imported && report.notConfirmed)
        lines << QStringLiteral("%1 Q/As imported, but the disk did not confirm it: %2")
                     .arg(importCount(report.added), report.notConfirmedText);
    else if (report.imported)
        lines << QStringLiteral("%1 Q/As imported").arg(importCount(report.added));
    else
        lines << QStringLiteral("nothing imported");
    return lines;
}

QString checkSummary(const ImportReport& report, const QString& fileName)
{
    if (!report.failure.isEmpty())
        return QStringLiteral("%1 cannot be imported: %2").arg(fileName, report.failure);
    // Only rows that are no Q/A are taken off: 120 rows with 3 bad ones give 117. Duplicates stay
    // in, which is why the next sentence can say "of them".
    const qint64 qas = report.rows - report.badRows;
    const QString read = report.encodingAssumed && report.encoding == TextEncoding::Cp1252
                             ? QStringLiteral(", read as Windows-1252")
                             : QString();
    // All five values go in through one arg call, so a file name that holds "%2" is shown as it is
    // and not filled in.
    QString text = QStringLiteral("%1 holds %2 Q/A%3 (%4%5).")
                       .arg(fileName, importCount(qas), qas == 1 ? QString() : QStringLiteral("s"),
                            importFormatName(report.format), read);
    if (report.duplicateRows > 0)
        text += (report.duplicateRows == 1
                     ? QStringLiteral("\n%1 of them is in the database already.")
                     : QStringLiteral("\n%1 of them are in the database already."))
                    .arg(importCount(report.duplicateRows));
    QStringList kinds;
    // Adds a kind only if it occurred, so the order of the calls below is the order in the text.
    // The counts stay apart and are never summed.
    const auto kind = [&kinds](qint64 n, const QString& one, const QString& many) {
        if (n > 0)
            kinds << importCount(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    kind(report.badRows, QStringLiteral("row is no Q/A"), QStringLiteral("rows are no Q/A"));
    kind(report.unstorableRows, QStringLiteral("row holds characters Windows-1252 lacks"),
         QStringLiteral("rows hold characters Windows-1252 lacks"));
    const QString longer = QStringLiteral(" longer than %1 bytes").arg(fieldBytes());
    kind(report.longRows, QStringLiteral("row holds texts") + longer,
         QStringLiteral("rows hold texts") + longer);
    if (!kinds.isEmpty())
        text +=
            QStringLiteral("\nProblems: ") + kinds.join(QStringLiteral("; ")) + QLatin1Char('.');
    // Names that share a topic are added to those in report.topics: 98 entries and 3 sharing give
    // "101 topic names become topics, 3 of them sharing topic" and its number. Entries without
    // rows count here too.
    const qint64 named = qint64(report.topics.size()) + report.sharedCount;
    if (named > 0)
        text += (named == 1 ? QStringLiteral("\n%1 topic name becomes a topic%2.")
                            : QStringLiteral("\n%1 topic names become topics%2."))
                    .arg(importCount(named))
                    .arg(report.sharedCount > 0 ? QStringLiteral(", %1 of them sharing topic %2")
                                                      .arg(importCount(report.sharedCount))
                                                      .arg(report.sharedTopic)
                                                : QString());
    return text;
}

} // namespace tessaro
