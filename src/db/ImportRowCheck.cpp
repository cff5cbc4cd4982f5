#include "db/ImportRowCheck.h"

#include "db/Codepage.h"
#include "db/TextExchange.h"

#include <QLocale>

#include <algorithm>

namespace tessaro {
namespace {

// The text as a question or answer field stores it, with what that took: the characters
// Windows-1252 lacks, and a cut where the field cannot hold the whole.
QString storableText(const QString& text, const QString& name, RowCheck& check, QByteArray& bytes)
{
    StoredText stored = storeText(text, QaRecord::kTextWidth, check.policy);
    check.references += stored.references;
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
                             .arg(name, importCount(stored.length),
                                  importCount(QaRecord::kTextWidth));
    bytes = std::move(stored.bytes);
    return check.texts == RowTexts::Decoded ? readText(bytes) : QString();
}

// Any line break of a plain text file becomes the CR LF the question file stores.
QString storedLineBreaks(const QString& text)
{
    // The next CR or LF from `from`, -1 for none; a text without CR looks only for LF.
    bool hasCr = text.contains(QLatin1Char('\r'));
    const auto nextBreak = [&text, &hasCr](qsizetype from) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype cr = hasCr ? text.indexOf(QLatin1Char('\r'), from) : -1;
        hasCr = cr >= 0;
        return lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
    };
    qsizetype at = nextBreak(0);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8 + 2);
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    qsizetype plain = 0; // from here to the break the text is taken as it is
    while (at >= 0) {
        out.append(s + plain, at - plain);
        out.append(QLatin1String("\r\n"));
        if (s[at] == QLatin1Char('\r') && at + 1 < n && s[at + 1] == QLatin1Char('\n'))
            ++at;
        plain = at + 1;
        at = nextBreak(plain);
    }
    out.append(s + plain, n - plain);
    return out;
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
    check.record.Question = storableText(texts[0], names[0], check, check.questionBytes);
    check.record.Answer = storableText(texts[1], names[1], check, check.answerBytes);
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
    check.record.Question = storableText(storedLineBreaks(question), QStringLiteral("question"),
                                         check, check.questionBytes);
    check.record.Answer =
        storableText(storedLineBreaks(answer), QStringLiteral("answer"), check, check.answerBytes);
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

} // namespace

QString importCount(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

RowCheck checkRow(const ImportRow& row, ImportFormat format, Unstorable policy, RowTexts texts)
{
    RowCheck check;
    check.policy = policy;
    check.texts = texts;
    if (format == ImportFormat::Escaped)
        checkEscaped(row, check);
    else if (format == ImportFormat::Notes || format == ImportFormat::Kvtml)
        checkNamed(row, format, check);
    else
        checkDelimited(row, check);
    return check;
}

} // namespace tessaro
