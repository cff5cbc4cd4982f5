#include "db/TextExchange.h"

#include "db/Codepage.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"

#include <QFileInfo>

namespace tessaro {
namespace {

std::optional<QString> unescape(const QString& text, QString& error)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (++i == text.size()) {
            error = QStringLiteral("a backslash ends the text");
            return std::nullopt;
        }
        switch (text.at(i).unicode()) {
        case 'n':
            out.append(QStringLiteral("\r\n"));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            error = QStringLiteral("unknown escape \\") + text.at(i);
            return std::nullopt;
        }
    }
    return out;
}

QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            out.append(QStringLiteral("\\n"));
            ++i;
        } else if (c == QLatin1Char('\n')) {
            out.append(QStringLiteral("\\n"));
        } else if (c == QLatin1Char('\r')) {
            out.append(QStringLiteral("\\r"));
        } else if (c == QLatin1Char('\t')) {
            out.append(QStringLiteral("\\t"));
        } else if (c == QLatin1Char('\\')) {
            out.append(QStringLiteral("\\\\"));
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<char> parseMark(const QString& text)
{
    if (text == QLatin1String("T"))
        return 'T';
    if (text == QLatin1String("F"))
        return 'F';
    return std::nullopt;
}

bool storable(const QString& text)
{
    return fromCp1252(toCp1252(text)) == text;
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString formatCsvLine(const QaRecord& record)
{
    auto mark = [&record](Mark m) {
        return record.isSet(m) ? QStringLiteral(",T") : QStringLiteral(",F");
    };
    return csvField(record.questionText()) + QLatin1Char(',') + csvField(record.answerText()) +
           QLatin1Char(',') + csvField(record.topicText()) + mark(Mark::Weak) + mark(Mark::Print) +
           mark(Mark::TestMaker);
}

QString csvHeader()
{
    return QStringLiteral("question,answer,topic,weak,print,testmaker");
}

std::optional<QString> unescapeQaText(const QString& text, QString& error)
{
    return unescape(text, error);
}

ParsedLine parseQaLine(const QString& line)
{
    const QStringList cols = line.split(QLatin1Char('\t'));
    if (cols.size() != 6)
        return {std::nullopt,
                QStringLiteral("expected 6 tab-separated columns, found %1").arg(cols.size())};
    bool isNumber = false;
    const int topic = cols[0].toInt(&isNumber);
    if (!isNumber || topic < 1 || topic > kTopicCount || cols[0] != QString::number(topic))
        return {std::nullopt,
                QStringLiteral("topic \"%1\" is no number from 1 to 40").arg(cols[0])};

    QaRecord record;
    record.Topic = cols[0];
    QString error;
    const auto question = unescape(cols[1], error);
    if (!question)
        return {std::nullopt, QStringLiteral("question: ") + error};
    const auto answer = unescape(cols[2], error);
    if (!answer)
        return {std::nullopt, QStringLiteral("answer: ") + error};
    for (const auto& [name, text] : {std::pair{QStringLiteral("question"), *question},
                                     std::pair{QStringLiteral("answer"), *answer}}) {
        if (text.size() > QaRecord::kTextWidth)
            return {
                std::nullopt,
                QStringLiteral("%1 longer than %2 characters").arg(name).arg(QaRecord::kTextWidth)};
        if (!storable(text))
            return {std::nullopt,
                    name + QStringLiteral(" has characters the question file cannot hold")};
    }
    record.Question = *question;
    record.Answer = *answer;

    const char* names[] = {"weak", "print", "TestMaker"};
    char* marks[] = {&record.WeakMark, &record.PrintMark, &record.TestMakerMark};
    for (int i = 0; i < 3; ++i) {
        const auto mark = parseMark(cols[3 + i]);
        if (!mark)
            return {std::nullopt, QStringLiteral("%1 mark \"%2\" is neither T nor F")
                                      .arg(QLatin1String(names[i]), cols[3 + i])};
        *marks[i] = *mark;
    }
    return {record, {}};
}

QString formatQaLine(const QaRecord& record)
{
    auto mark = [](bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); };
    return QStringList{escape(record.topicText()),      escape(record.questionText()),
                       escape(record.answerText()),     mark(record.isSet(Mark::Weak)),
                       mark(record.isSet(Mark::Print)), mark(record.isSet(Mark::TestMaker))}
        .join(QLatin1Char('\t'));
}

QStringList checkQuestionFile(const QString& path)
{
    QStringList problems;
    // The problems never name the file: the caller does, once.
    if (!QFileInfo(path).isFile())
        return {QStringLiteral("no such file")};
    QuestionFile file;
    if (!file.open(path, QuestionFile::Access::ReadOnly)) {
        FileError reason = file.error();
        reason.what.clear();
        return {reason.message()};
    }
    const qint64 length = file.length();
    if (length % QaRecord::kSize != 0)
        problems << QStringLiteral("length %1 is no multiple of %2 (%3 bytes left over)")
                        .arg(length)
                        .arg(QaRecord::kSize)
                        .arg(length % QaRecord::kSize);
    if (file.wholeRecords() < kTopicRecords)
        problems << QStringLiteral("only %1 of the 40 topic records").arg(file.wholeRecords());
    const ScanOutcome outcome = forEachBlock(
        file, kFirstQaRecord, ScanDirection::Up, nullptr,
        [&problems](qint64 first, qint64 count, char* block) {
            for (qint64 i = 0; i < count; ++i) {
                const QaRecord record = QaRecord::fromBytes(block + i * QaRecord::kSize);
                const qint64 qa = first + i - kTopicRecords;
                if (topicNumberOf(record) == 0)
                    problems << QStringLiteral("Q/A %1: topic \"%2\" is no number from 1 to 40")
                                    .arg(qa)
                                    .arg(record.topicText());
                const char* names[] = {"weak", "print", "TestMaker"};
                const Mark marks[] = {Mark::Weak, Mark::Print, Mark::TestMaker};
                for (int m = 0; m < 3; ++m) {
                    const char b = record.markByte(marks[m]);
                    if (b != 'T' && b != 'F' && b != ' ' && b != '\0')
                        problems << QStringLiteral("Q/A %1: %2 mark holds byte 0x%3")
                                        .arg(qa)
                                        .arg(QLatin1String(names[m]))
                                        .arg(static_cast<unsigned char>(b), 2, 16,
                                             QLatin1Char('0'));
                }
            }
            return BlockStep::Continue;
        });
    // A read error leaves the rest unchecked: that is a problem in itself.
    if (outcome == ScanOutcome::Failed) {
        FileError reason = file.error();
        reason.what.clear(); // the caller names the file
        problems << QStringLiteral("cannot be read to the end: ") + reason.message();
    }
    return problems;
}

} // namespace tessaro
