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

QByteArray encodeField(const QString& value, int width)
{
    QByteArray bytes = toCp1252(value);
    if (bytes.size() > width)
        bytes.truncate(width);
    else if (bytes.size() < width)
        bytes.append(width - bytes.size(), ' ');
    return bytes;
}

QaRecord QaRecord::fromBytes(const char* bytes)
{
    QaRecord r;
    r.Topic = fromCp1252(bytes, kTopicWidth);
    r.Question = fromCp1252(bytes + kQuestionOffset, kTextWidth);
    r.Answer = fromCp1252(bytes + kAnswerOffset, kTextWidth);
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
    out.append(encodeField(Topic, kTopicWidth));
    out.append(encodeField(Question, kTextWidth));
    out.append(encodeField(Answer, kTextWidth));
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
    return topic <= 20 ? topic + 20 : topic - 20;
}

bool belongsToTopic(const QaRecord& record, int topic)
{
    return record.topicText() == QString::number(topic);
}

int topicNumberOf(const QaRecord& record)
{
    const QString text = record.topicText();
    for (int t = 1; t <= kTopicCount; ++t) {
        if (text == QString::number(t))
            return t;
    }
    return 0;
}

} // namespace tessaro
