#pragma once

#include <QByteArray>
#include <QString>

namespace tessaro {

enum class Mark { Weak, Print, TestMaker };

// One 5670-byte record of datafile.dat. Text fields hold what was read, padding included;
// the *Text() accessors give them with trailing spaces removed, as every reader uses them.
struct QaRecord {
    static constexpr int kSize = 5670;
    static constexpr int kTopicWidth = 31;
    static constexpr int kTextWidth = 2816;
    static constexpr int kQuestionOffset = 31;
    static constexpr int kAnswerOffset = 2847;
    static constexpr int kWeakOffset = 5663;
    static constexpr int kPrintOffset = 5664;
    static constexpr int kTestMakerOffset = 5665;
    static constexpr int kSpareOffset = 5666;

    QString Topic;
    QString Question;
    QString Answer;
    char WeakMark{' '};
    char PrintMark{' '};
    char TestMakerMark{' '};
    char Spare1{' '};
    char Spare2{' '};
    char Spare3{' '};
    char Spare4{' '};

    static QaRecord fromBytes(const char* bytes); // exactly kSize bytes
    QByteArray toBytes() const;                   // exactly kSize bytes

    QString topicText() const;
    QString questionText() const;
    QString answerText() const;

    bool isSet(Mark mark) const { return markByte(mark) == 'T'; }
    void setMark(Mark mark, bool on) { markByte(mark) = on ? 'T' : 'F'; }
    char markByte(Mark mark) const;
    char& markByte(Mark mark);
};

QString trimTrailingSpaces(const QString& text);

// The bytes a field of width bytes stores for text: the text by storeText's rule, cut to the
// width there, padded with spaces. Every writer of the file makes its fields here.
QByteArray storedFieldBytes(const QString& text, qsizetype width);
// The text a field's bytes give back: decoded, trailing spaces removed.
QString textFromField(const char* bytes, qsizetype width);
inline QString textFromField(const QByteArray& bytes)
{
    return textFromField(bytes.constData(), bytes.size());
}
// The text as a field of that width keeps it.
inline QString storedFieldText(const QString& text, qsizetype width)
{
    return textFromField(storedFieldBytes(text, width));
}

// A topic name holds at most this many characters (a character with its combining marks
// counting one); the name cut to them, and whether it was longer.
constexpr int kTopicNameLength = 31;
QString topicNameCut(const QString& name, bool* cut = nullptr);

// The bytes a topic name is written as, from the start of its topic record. A name whose stored
// form fits in the Topic field is that field alone (31 bytes); a longer one (a name in Greek or
// Hebrew, whose letters are references) has its fallback in the Topic field (storeText's Fallback,
// what another copy shows) and the whole name in the Question field, which nothing else reads.
QByteArray topicNameFields(const QString& whole);
// The name the first kTopicWidth + kTextWidth bytes of a topic record give: the whole name only
// while the Topic field still holds its fallback, so the 31 bytes another copy writes when it
// renames the topic win.
QString topicNameFromFields(const char* fields);
// A name as the program keeps it once read: padded with spaces to 31 characters.
QString paddedTopicName(const QString& name);

// Topic t (1..40) is named in record t + 20 (t <= 20) or t - 20 (t > 20).
qint64 topicRecordNumber(int topic);

// Does the Topic field, trailing spaces removed, equal the decimal text of topic exactly?
bool belongsToTopic(const QaRecord& record, int topic);

// The Topic field as a topic number 1..40, or 0 when it holds anything else.
int topicNumberOf(const QaRecord& record);

// Bytes of record n (1-based) start here.
constexpr qint64 recordOffset(qint64 n)
{
    return (n - 1) * QaRecord::kSize;
}

constexpr qint64 kFirstQaRecord = 41;
constexpr qint64 kTopicRecords = 40;
constexpr int kTopicCount = 40;

} // namespace tessaro
