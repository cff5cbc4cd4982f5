#include "db/CardImport.h"

#include "base/ProgressSink.h"
#include "db/Codepage.h"
#include "db/DurableFile.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TextExchange.h"
#include "db/TopicNames.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <functional>
#include <vector>

namespace tessaro {
namespace {

// New records reach the work file in batches of this many bytes.
constexpr qsizetype kBatch = 1 << 20;

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// The text as a question or answer field stores it, with what that took: the characters
// Windows-1252 lacks, and a cut where the field cannot hold the whole.
QString storableText(const QString& text, const QString& name, RowCheck& check)
{
    const StoredText stored = storeText(text, QaRecord::kTextWidth);
    if (!stored.replaced.empty()) {
        QStringList lacking;
        for (const Replacement& r : stored.replaced) {
            lacking << r.character;
            check.replaced[{r.character, r.standIn}] += r.count;
        }
        check.unstorable << QStringLiteral("%1 has characters Windows-1252 lacks: %2")
                                .arg(name, lacking.join(QLatin1Char(' ')));
    }
    if (stored.cut)
        check.tooLong << QStringLiteral("%1 is %2 bytes, longer than the %3 a field holds")
                             .arg(name, number(stored.length), number(QaRecord::kTextWidth));
    return fromCp1252(stored.bytes);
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

// The three marks in columns 4 to 6. Strict (the escaped export's own rows): T or F exactly.
// Lenient (other text): any case, spaces around; an empty or missing mark is F.
void checkMarks(const QStringList& cols, bool lenient, RowCheck& check)
{
    const char* markNames[] = {"weak", "print", "TestMaker"};
    char* marks[] = {&check.record.WeakMark, &check.record.PrintMark, &check.record.TestMakerMark};
    for (int i = 0; i < 3; ++i) {
        const QString given = cols.value(3 + i);
        const QString mark = lenient ? given.trimmed().toUpper() : given;
        if (lenient && mark.isEmpty())
            *marks[i] = 'F';
        else if (mark == QLatin1String("T") || mark == QLatin1String("F"))
            *marks[i] = mark.at(0).toLatin1();
        else
            check.bad << QStringLiteral("%1 mark \"%2\" is neither T nor F")
                             .arg(QLatin1String(markNames[i]), given);
    }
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
    checkMarks(cols, false, check);
    check.record.Question = storableText(texts[0], names[0], check);
    check.record.Answer = storableText(texts[1], names[1], check);
}

bool isDigits(const QString& text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

void checkTexts(const QString& question, const QString& answer, RowCheck& check)
{
    if (question.trimmed().isEmpty())
        check.bad << QStringLiteral("the question is empty");
    check.record.Question =
        storableText(storedLineBreaks(question), QStringLiteral("question"), check);
    check.record.Answer = storableText(storedLineBreaks(answer), QStringLiteral("answer"), check);
}

void checkDelimited(const ImportRow& row, RowCheck& check)
{
    const QStringList& cols = row.fields;
    if (!row.problem.isEmpty()) {
        check.bad << row.problem;
        return;
    }
    if (!row.withMarks && (cols.size() < 2 || cols.size() > 3)) {
        check.bad << QStringLiteral("%1 column%2, expected 2 or 3 (question, answer, topic)")
                         .arg(cols.size())
                         .arg(cols.size() == 1 ? "" : "s");
        return;
    }
    // A topic column holds a number 1..40 or a name, which the import gives a number.
    const QString topicText = cols.value(2).trimmed();
    int topic = 1;
    if (isDigits(topicText)) {
        if (!topicNumber(topicText, topic))
            check.bad << QStringLiteral("topic \"%1\" is no number from 1 to 40").arg(topicText);
    } else {
        check.topicName = topicText;
    }
    check.record.Topic = QString::number(topic);
    checkTexts(cols[0], cols[1], check);
    if (row.withMarks)
        checkMarks(cols, true, check);
    else
        check.record.WeakMark = check.record.PrintMark = check.record.TestMakerMark = 'F';
}

// A note of a notes export or an entry of a vocabulary file: the first two texts are question
// and answer, the deck or lesson names the topic.
void checkNamed(const ImportRow& row, ImportFormat format, RowCheck& check)
{
    const QStringList& cols = row.fields;
    if (!row.problem.isEmpty()) {
        check.bad << row.problem;
        return;
    }
    if (cols.size() < 2) {
        check.bad << (format == ImportFormat::Kvtml
                          ? QStringLiteral("the entry has %1 translation%2, expected 2")
                          : QStringLiteral("%1 column%2 of question and answer, expected 2"))
                         .arg(cols.size())
                         .arg(cols.size() == 1 ? "" : "s");
        return;
    }
    check.topicName = row.topicName.trimmed();
    check.record.Topic = QStringLiteral("1");
    checkTexts(cols[0], cols[1], check);
    check.record.WeakMark = check.record.PrintMark = check.record.TestMakerMark = 'F';
}

// A topic name as the question file holds it, spaces inside made single; cut says whether the
// field could not hold the whole of it.
QString storableName(const QString& name, bool& cut)
{
    const StoredText stored = storeText(name.simplified(), QaRecord::kTopicWidth);
    cut = stored.cut;
    return fromCp1252(stored.bytes).trimmed();
}

// Gives the topic names a file uses topic numbers. While the rows are checked it notes the
// numbers rows give (a row with neither number nor name is topic 1) and the names in order of
// first appearance; then each name gets the next number no row gave, or the topic the
// database already names so. Names beyond the free numbers share the last one.
class TopicPlan
{
public:
    void note(const RowCheck& check)
    {
        if (check.topicName.isEmpty()) {
            m_used.set(std::size_t(topicNumberOf(check.record)));
            return;
        }
        if (const int at = addName(check.topicName); at >= 0)
            ++m_rows[at];
    }

    // The name's place among the names kept (added when new), -1 when none is kept for it.
    int addName(const QString& name)
    {
        if (name.isEmpty())
            return -1;
        if (const auto at = m_index.constFind(name); at != m_index.constEnd())
            return *at;
        if (m_names.size() >= kNamesKept) {
            m_overflow = true;
            return -1;
        }
        const int at = int(m_names.size());
        m_index.insert(name, at);
        m_names << name;
        m_rows << 0;
        return at;
    }

    void assign(const QString& datafile, const ImportOptions& options, ImportReport& report)
    {
        if (m_names.isEmpty())
            return;
        QStringList existing;
        // Topics that hold Q/As already are no free numbers either.
        std::bitset<kTopicCount + 1> holding;
        QuestionFile file;
        if (!datafile.isEmpty() && file.open(datafile, QuestionFile::Access::ReadOnly) &&
            file.wholeRecords() >= kTopicRecords) {
            for (int t = 1; t <= kTopicCount; ++t)
                existing << file.readTopicName(t).trimmed();
            forEachBlock(file, kFirstQaRecord, ScanDirection::Up, nullptr,
                         [&holding](qint64, qint64 count, char* block) {
                             for (qint64 i = 0; i < count; ++i)
                                 holding.set(
                                     std::size_t(topicNumberAt(block + i * QaRecord::kSize)));
                             return BlockStep::Continue;
                         });
        }
        bool fromTemplate =
            existing.size() == kTopicCount && options.templateTopicNames.size() == kTopicCount;
        for (int t = 0; fromTemplate && t < kTopicCount; ++t)
            fromTemplate = existing[t] == storedTopicName(options.templateTopicNames[t]).trimmed();
        report.namesTopics = fromTemplate;

        std::vector<int> topicOf(std::size_t(m_names.size()), 0);
        std::bitset<kTopicCount + 1> taken = m_used;
        std::vector<bool> matched(topicOf.size(), false);
        if (!fromTemplate && !existing.isEmpty()) {
            for (std::size_t i = 0; i < topicOf.size(); ++i) {
                bool cut = false;
                const QString stored = storableName(m_names[qsizetype(i)], cut);
                for (int t = 1; t <= kTopicCount && !stored.isEmpty(); ++t) {
                    if (existing[t - 1].compare(stored, Qt::CaseInsensitive) == 0) {
                        topicOf[i] = t;
                        matched[i] = true;
                        taken.set(std::size_t(t));
                        break;
                    }
                }
            }
        }
        std::vector<int> free;
        for (int t = 1; t <= kTopicCount; ++t) {
            if (!taken.test(std::size_t(t)) && !holding.test(std::size_t(t)))
                free.push_back(t);
        }
        const auto unmatched = std::count(topicOf.begin(), topicOf.end(), 0) + (m_overflow ? 1 : 0);
        const bool share = std::size_t(unmatched) > free.size();
        const std::size_t own = share ? (free.empty() ? 0 : free.size() - 1) : free.size();
        m_shared = share ? (free.empty() ? kTopicCount : free.back()) : 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < topicOf.size(); ++i) {
            const QString& name = m_names[qsizetype(i)];
            if (topicOf[i] == 0 && next < own)
                topicOf[i] = free[next++];
            if (topicOf[i] == 0) {
                m_topicOf.insert(name, m_shared);
                ++report.sharedCount;
                if (report.sharedNames.size() < ImportReport::kSharedListed)
                    report.sharedNames << name;
                continue;
            }
            m_topicOf.insert(name, topicOf[i]);
            TopicAssignment a{name,
                              topicOf[i],
                              {},
                              false,
                              matched[i],
                              m_rows[qsizetype(i)],
                              existing.value(topicOf[i] - 1)};
            if (fromTemplate) {
                a.topicName = storableName(name, a.cut);
                m_write.emplace_back(a.topic, a.topicName);
            }
            report.topics.push_back(a);
        }
        report.sharedTopic = m_shared;
        // A shared topic no row numbered is named for what it holds.
        if (share && fromTemplate && !free.empty()) {
            report.sharedTopicName = QStringLiteral("Others");
            m_write.emplace_back(m_shared, report.sharedTopicName);
        }
    }

    // The number of a name noted in the first pass; names beyond those kept share.
    int topicOf(const QString& name) const { return m_topicOf.value(name, m_shared); }

    // The names the import gives topics, written in the work file after the records.
    FileError writeNames(AtomicFile& work, FileIo& io) const
    {
        for (const auto& [topic, name] : m_write) {
            const QByteArray bytes = storedFieldBytes(name, QaRecord::kTopicWidth);
            if (!pwriteAll(io, work.fd(), bytes.constData(), std::size_t(bytes.size()),
                           recordOffset(topicRecordNumber(topic))))
                return FileError::fromErrno(errno, work.target());
        }
        return {};
    }

private:
    // Names kept for their numbers; a file naming more shares one topic among the rest.
    static constexpr qsizetype kNamesKept = 10000;
    std::bitset<kTopicCount + 1> m_used;
    QStringList m_names;
    QList<qint64> m_rows; // the Q/As of each name
    QHash<QString, int> m_index;
    bool m_overflow{false};
    QHash<QString, int> m_topicOf;
    int m_shared{0};
    std::vector<std::pair<int, QString>> m_write;
};

bool allowed(const RowCheck& check, const ImportOptions& options)
{
    if (!check.bad.isEmpty())
        return options.skipBad;
    return (check.unstorable.isEmpty() || options.replace) &&
           (check.tooLong.isEmpty() || options.cutLong);
}

// The first pass: every row checked, nothing kept but the report and the topic names. False
// when cancelled.
bool checkAll(ImportReader& reader, const ImportOptions& options, ImportReport& report,
              TopicPlan& plan, JobProgress& progress)
{
    for (const QString& name : reader.declaredTopicNames())
        plan.addName(name);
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
            plan.note(check);
        }
        if (!allowed(check, options))
            report.acceptable = false;
        if ((report.rows & 1023) == 0 && !progress.at(reader.bytesRead()))
            return false;
    }
    // Once more when all is checked: a cancel before the writing, however short the file.
    return progress.at(reader.bytesRead());
}

} // namespace

RowCheck checkRow(const ImportRow& row, ImportFormat format)
{
    RowCheck check;
    if (format == ImportFormat::Escaped)
        checkEscaped(row, check);
    else if (format == ImportFormat::Notes || format == ImportFormat::Kvtml)
        checkNamed(row, format, check);
    else
        checkDelimited(row, check);
    return check;
}

namespace {

// Reads and checks the whole input (again as Windows-1252 when it turns out not to be UTF-8).
// False when the input could not be read or the user cancelled: report.failure says which.
// The job's progress is made once the input's size is known: totalFor gives its units.
bool firstPass(const QString& input, const ImportOptions& options, ProgressSink* sink,
               const std::function<qint64(qint64 inputSize)>& totalFor, const QString& cancelled,
               ImportReport& report, TopicPlan& plan, std::optional<TextEncoding>& encoding,
               std::optional<JobProgress>& progress)
{
    for (;;) {
        report = ImportReport{};
        plan = TopicPlan{};
        ImportReader reader;
        const auto step = [&](qint64 done) {
            if (!progress)
                progress.emplace(sink, totalFor(reader.size()));
            return progress->at(done);
        };
        if (!reader.open(input, options.format, encoding, step)) {
            report.failure =
                reader.cancelled() ? cancelled : input + QStringLiteral(": ") + reader.error();
            return false;
        }
        if (!progress)
            progress.emplace(sink, totalFor(reader.size()));
        report.acceptable = true; // until a row the options do not allow
        if (!checkAll(reader, options, report, plan, *progress)) {
            report.acceptable = false;
            report.failure = cancelled;
            return false;
        }
        if (reader.notUtf8() && !encoding) {
            encoding = TextEncoding::Cp1252;
            continue;
        }
        report.format = reader.format();
        report.encoding = reader.encoding();
        if (!reader.error().isEmpty()) {
            report.acceptable = false;
            report.failure = input + QStringLiteral(": ") + reader.error();
            return false;
        }
        return true;
    }
}

} // namespace

std::optional<QStringList> readTemplateTopicNames(const QString& path)
{
    QuestionFile templ;
    if (!templ.open(path, QuestionFile::Access::ReadOnly) || templ.wholeRecords() < kTopicRecords)
        return std::nullopt;
    QStringList names;
    for (int topic = 1; topic <= kTopicCount; ++topic)
        names << templ.readTopicName(topic);
    return names;
}

ImportReport checkCards(const QString& input, const ImportOptions& options,
                        ProgressSink* progressSink, const QString& datafile)
{
    ImportReport report;
    TopicPlan plan;
    std::optional<TextEncoding> encoding;
    std::optional<JobProgress> progress;
    if (firstPass(
            input, options, progressSink, [](qint64 size) { return size; },
            QStringLiteral("check cancelled"), report, plan, encoding, progress))
        plan.assign(datafile, options, report);
    return report;
}

ImportReport importCards(const QString& datafile, const QString& input,
                         const ImportOptions& options, FileIo& io, ProgressSink* progressSink)
{
    ImportReport report;
    TopicPlan plan;
    const QString cancelled = QStringLiteral("import cancelled; nothing changed");
    std::optional<TextEncoding> encoding;
    // The units: the text checked, the old records copied, the text written, the commit.
    const qint64 keep = QFileInfo(datafile).size() / QaRecord::kSize * QaRecord::kSize;
    std::optional<JobProgress> progress;
    const auto totalFor = [keep](qint64 size) {
        return 2 * size + keep + AtomicFile::kCommitSteps;
    };
    if (!firstPass(input, options, progressSink, totalFor, cancelled, report, plan, encoding,
                   progress))
        return report;
    plan.assign(datafile, options, report);
    report.imported = report.acceptable;
    if (!report.imported)
        return report;

    // The second pass writes: the old records first, then the new ones as they are read.
    ImportReader writer;
    // A file read ahead at open (a vocabulary file's lessons) lets the window paint meanwhile.
    if (!writer.open(input, report.format, encoding, [&](qint64) { return progress->again(); })) {
        report.imported = false;
        report.failure =
            writer.cancelled() ? cancelled : input + QStringLiteral(": ") + writer.error();
        return report;
    }
    bool stopped = false;
    qint64 added = 0;
    QString readFailure; // the input's own error, where reading it failed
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
                RowCheck check = checkRow(row, report.format);
                if (check.bad.isEmpty()) {
                    if (!check.topicName.isEmpty())
                        check.record.Topic = QString::number(plan.topicOf(check.topicName));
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
            if (!writer.error().isEmpty()) {
                readFailure = input + QStringLiteral(": ") + writer.error();
                return FileError::fromErrno(EIO, input);
            }
            progress->at(2 * writer.size() + keep); // all the text is in
            if (FileError e = work.write(batch.data(), batch.size()))
                return e;
            return plan.writeNames(work, io);
        },
        *progress);
    // A new file in place whose folder entry the disk did not confirm is imported all the same.
    report.imported = !error || error.replaced;
    if (report.imported) {
        report.added = added;
        report.notConfirmed = bool(error);
        if (error)
            report.notConfirmedText = error.message();
    } else if (stopped || error.err == ECANCELED) {
        report.failure = cancelled;
    } else if (!readFailure.isEmpty()) {
        report.failure = readFailure;
    } else {
        report.failure = error.message();
    }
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
    if (report.failure.isEmpty()) {
        // Where the file's topic names went; those without Q/As (empty lessons) only counted.
        qint64 empty = 0;
        for (const TopicAssignment& a : report.topics) {
            if (a.rows == 0) {
                empty += !a.topicName.isEmpty();
                continue;
            }
            QString line = QStringLiteral("\"%1\" -> topic %2").arg(a.name).arg(a.topic);
            if (a.matched)
                line += QStringLiteral(", which the database names so");
            else if (!a.topicName.isEmpty())
                line += QStringLiteral(", named \"%1\"").arg(a.topicName) +
                        (a.cut ? QStringLiteral(" (cut to 31 characters)") : QString());
            else if (!a.currentName.isEmpty())
                line += QStringLiteral(", which the database names \"%1\"").arg(a.currentName);
            lines << line;
        }
        if (empty > 0)
            lines << QStringLiteral("%1 topics named after lessons without Q/As").arg(empty);
        if (report.sharedCount > 0) {
            QStringList names;
            for (const QString& n : report.sharedNames)
                names << QLatin1Char('"') + n + QLatin1Char('"');
            if (report.sharedCount > report.sharedNames.size())
                names << QStringLiteral("%1 more").arg(
                    number(report.sharedCount - report.sharedNames.size()));
            lines << QStringLiteral("more names than free topics: %1 names share topic %2%3: %4")
                         .arg(number(report.sharedCount))
                         .arg(report.sharedTopic)
                         .arg(report.sharedTopicName.isEmpty()
                                  ? QString()
                                  : QStringLiteral(", named \"%1\"").arg(report.sharedTopicName))
                         .arg(names.join(QStringLiteral(", ")));
        }
    }
    if (!report.failure.isEmpty())
        lines << report.failure;
    else if (report.imported && report.notConfirmed)
        lines << QStringLiteral("%1 Q/As imported, but the disk did not confirm it: %2")
                     .arg(number(report.added), report.notConfirmedText);
    else if (report.imported)
        lines << QStringLiteral("%1 Q/As imported").arg(number(report.added));
    else
        lines << QStringLiteral("nothing imported");
    return lines;
}

QString checkSummary(const ImportReport& report, const QString& fileName)
{
    if (!report.failure.isEmpty())
        return QStringLiteral("%1 cannot be imported: %2").arg(fileName, report.failure);
    const qint64 qas = report.rows - report.badRows;
    QString text = QStringLiteral("%1 holds %2 Q/A%3 (%4).")
                       .arg(fileName, number(qas), qas == 1 ? QString() : QStringLiteral("s"),
                            importFormatName(report.format));
    QStringList kinds;
    const auto kind = [&kinds](qint64 n, const char* one, const char* many) {
        if (n > 0)
            kinds << number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    kind(report.badRows, "row is no Q/A", "rows are no Q/A");
    kind(report.unstorableRows, "row holds characters Windows-1252 lacks",
         "rows hold characters Windows-1252 lacks");
    kind(report.longRows, "row holds texts longer than 2,816 bytes",
         "rows hold texts longer than 2,816 bytes");
    if (!kinds.isEmpty())
        text +=
            QStringLiteral("\nProblems: ") + kinds.join(QStringLiteral("; ")) + QLatin1Char('.');
    const qint64 named = qint64(report.topics.size()) + report.sharedCount;
    if (named > 0)
        text += (named == 1 ? QStringLiteral("\n%1 topic name becomes a topic%2.")
                            : QStringLiteral("\n%1 topic names become topics%2."))
                    .arg(number(named))
                    .arg(report.sharedCount > 0 ? QStringLiteral(", %1 of them sharing topic %2")
                                                      .arg(number(report.sharedCount))
                                                      .arg(report.sharedTopic)
                                                : QString());
    return text;
}

} // namespace tessaro
