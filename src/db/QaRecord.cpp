/*
 * Turns the fixed-width bytes of a question file's records into text and marks and back, and maps
 * topics to the records that name them. Text goes out through storedFieldBytes, which pads with
 * spaces, and comes back through readText; the padding is trimmed only when a text is asked for.
 * Topic names take their own path: topicNameFields may spread one over two fields, and
 * topicNameFromFields decides which of the two to believe.
 */
#include "db/QaRecord.h"

#include "db/Codepage.h"

#include <cstring>

namespace tessaro {

QString trimTrailingSpaces(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

QByteArray storedFieldBytes(const QString& text, qsizetype width)
{
    // storeText cuts to width, which keeps the copy below inside the buffer.
    const QByteArray stored = storeText(text, width).bytes;
    QByteArray bytes(width, ' ');
    std::memcpy(bytes.data(), stored.constData(), std::size_t(stored.size()));
    return bytes;
}

QString textFromField(const char* bytes, qsizetype width)
{
    return trimTrailingSpaces(readText(bytes, width));
}

QString topicNameCut(const QString& name, bool* cut)
{
    qsizetype characters = 0;
    qsizetype i = 0;
    for (; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Low surrogates and combining marks belong to the character before them, so the cut never
        // separates them: 31 letters with an accent mark after the last are 32 units but come back
        // whole.
        const bool joins = c.isLowSurrogate() || (c.isMark() && i > 0);
        if (!joins && ++characters > kTopicNameLength)
            break;
    }
    if (cut)
        *cut = i < name.size();
    return name.left(i);
}

QByteArray topicNameFields(const QString& whole)
{
    const QString name = topicNameCut(trimTrailingSpaces(whole)); // padding is no part of it
    const StoredText stored = storeText(name, QaRecord::kTopicWidth);
    if (!stored.cut)
        return storedFieldBytes(name, QaRecord::kTopicWidth);
    // Padding to 31 bytes makes the whole name start exactly at the Question field; the result is
    // 31 + 2816 = 2847 bytes and ends where the answer begins.
    QByteArray fields = storeText(name, QaRecord::kTopicWidth, Unstorable::Fallback).bytes;
    fields = fields.leftJustified(QaRecord::kTopicWidth, ' ');
    return fields + storedFieldBytes(name, QaRecord::kTextWidth);
}

QString paddedTopicName(const QString& name)
{
    return name.leftJustified(kTopicNameLength, QLatin1Char(' '));
}

QString topicNameFromFields(const char* fields)
{
    const QString shown = textFromField(fields, QaRecord::kTopicWidth);
    const char* question = fields + QaRecord::kTopicWidth;
    // A name of at most 31 characters is longer than 31 bytes only by its references.
    if (std::memchr(question, '&', QaRecord::kTextWidth) == nullptr)
        return shown;
    const QString whole = textFromField(question, QaRecord::kTextWidth);
    // A text that would fit the Topic field is never put here by topicNameFields, so it is no
    // topic name.
    if (whole.isEmpty() || !storeText(whole, QaRecord::kTopicWidth).cut)
        return shown;
    const QByteArray fallback = topicNameFields(whole);
    return std::memcmp(fallback.constData(), fields, QaRecord::kTopicWidth) == 0 ? whole : shown;
}

QaRecord QaRecord::fromBytes(const char* bytes)
{
    QaRecord r;
    r.Topic = readText(bytes, kTopicWidth);
    r.Question = readText(bytes + kQuestionOffset, kTextWidth);
    r.Answer = readText(bytes + kAnswerOffset, kTextWidth);
    r.WeakMark = bytes[kWeakOffset];
    r.PrintMark = bytes[kPrintOffset];
    r.TestMakerMark = bytes[kTestMakerOffset];
    r.Spare1 = bytes[kSpareOffset];
    r.Spare2 = bytes[kSpareOffset + 1];
    r.Spare3 = bytes[kSpareOffset + 2];
    r.Spare4 = bytes[kSpareOffset + 3];
    return r;
}

QByteArray QaRecord::toBytes() const
{
    QByteArray out;
    out.reserve(kSize);
    // The order of the appends is the file layout: 31 + 2816 + 2816 = 5663, where the seven single
    // bytes start.
    out.append(storedFieldBytes(Topic, kTopicWidth));
    out.append(storedFieldBytes(Question, kTextWidth));
    out.append(storedFieldBytes(Answer, kTextWidth));
    for (char c : {WeakMark, PrintMark, TestMakerMark, Spare1, Spare2, Spare3, Spare4})
        out.append(c);
    return out;
}

QString QaRecord::topicText() const
{
    return trimTrailingSpaces(Topic);
}

QString QaRecord::questionText() const
{
    return trimTrailingSpaces(Question);
}

QString QaRecord::answerText() const
{
    return trimTrailingSpaces(Answer);
}

char QaRecord::markByte(Mark mark) const
{
    return const_cast<QaRecord*>(this)->markByte(mark);
}

char& QaRecord::markByte(Mark mark)
{
    switch (mark) {
    case Mark::Weak:
        return WeakMark;
    case Mark::Print:
        return PrintMark;
    case Mark::TestMaker:
        break;
    }
    return TestMakerMark;
}

qint64 topicRecordNumber(int topic)
{
    // Topic 1 is named in record 21 and topic 21 in record 1, so the same call also turns a record
    // number back into its topic.
    return topic <= 20 ? topic + 20 : topic - 20;
}

bool belongsToTopic(const QaRecord& record, int topic)
{
    return record.topicText() == QString::number(topic);
}

int topicNumberOf(const QaRecord& record)
{
    // The number as QString::number writes it: one or two ASCII digits, no leading zero.
    const QString text = record.topicText();
    if (text.isEmpty() || text.size() > 2 || text.at(0) == QLatin1Char('0'))
        return 0;
    int t = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        t = t * 10 + (c.unicode() - '0');
    }
    // Two digits can reach 99; 41 to 99 are no topics and give 0.
    return t <= kTopicCount ? t : 0;
}

} // namespace tessaro
