#include "db/KvtmlFile.h"

#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>

namespace tessaro {
namespace {

// Entry ids below this are numbers kept in a vector: two bytes each.
constexpr uint kNumberedIds = 4u << 20;

// Whether an entry id is a plain number (as QString::number writes it) below kNumberedIds,
// whose lesson is kept in a table rather than by name; n is the number.
bool numberedId(const QString& id, uint& n)
{
    bool number = false;
    n = id.toUInt(&number);
    return number && n < kNumberedIds && id == QString::number(n);
}
constexpr int kMaxLessons = 0xFFFF;

// An XML declaration followed by the file from an offset on: a reader starting at the lessons
// reads them without the entries before them, in the document's own encoding.
class Fragment : public QIODevice
{
public:
    Fragment(InputFile& file, qint64 from, const QByteArray& head)
        : m_file{file}, m_from{from}, m_head{head}
    {
    }
    qint64 size() const override { return m_head.size() + m_file.size() - m_from; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 at = pos();
        if (at < m_head.size()) {
            const qint64 n = std::min<qint64>(max, m_head.size() - at);
            std::memcpy(data, m_head.constData() + at, std::size_t(n));
            return n;
        }
        if (!m_file.seek(m_from + at - m_head.size()))
            return -1;
        return m_file.read(data, max);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    InputFile& m_file;
    qint64 m_from;
    QByteArray m_head;
};

constexpr qint64 kScanBlock = 1 << 20;

} // namespace

bool looksLikeKvtml(const QByteArray& head)
{
    qsizetype at = 0;
    // The root element follows the declaration, a document type and comments.
    while ((at = head.indexOf('<', at)) >= 0) {
        const QByteArray next = head.mid(at + 1, 5);
        if (next.startsWith('?') || next.startsWith('!')) {
            ++at;
            continue;
        }
        return next == "kvtml";
    }
    return false;
}

bool KvtmlReader::failed(const QXmlStreamReader& xml)
{
    // A failed read is told as itself, not as the document ending early.
    if (m_file.failed()) {
        if (m_error.isEmpty()) {
            m_error = m_file.errorText();
            m_cancelled = m_file.cancelled();
        }
        return true;
    }
    if (!xml.hasError())
        return false;
    if (m_error.isEmpty())
        m_error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return true;
}

bool KvtmlReader::open(const QString& path, const std::function<bool(qint64)>& step)
{
    m_path = path;
    m_file.setFileIo(m_io);
    m_file.setReadCheck(m_check);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorText();
        return false;
    }
    if (!readLessons(step))
        return false;
    QXmlStreamReader none;
    if (failed(none) || !m_file.seek(0))
        return false;
    m_xml.setDevice(&m_file);
    return true;
}

// Where the lessons element starts: looked for from the end of the file back, a block of raw
// bytes at a time (the lessons follow the entries). -1 when there is none; -2 when cancelled.
qint64 KvtmlReader::findLessons(const std::function<bool(qint64)>& step)
{
    const QByteArray tag = "<lessons";
    const qint64 size = m_file.size();
    for (qint64 end = size; end > 0;) {
        const qint64 start = std::max<qint64>(0, end - kScanBlock);
        if (!m_file.seek(start))
            return -1;
        // The blocks overlap by a tag's length, so that none is missed across a border.
        const QByteArray bytes = m_file.read(std::min(size, end + tag.size()) - start);
        if (m_file.failed())
            return -2;
        for (qsizetype at = bytes.lastIndexOf(tag); at >= 0;
             at = at > 0 ? bytes.lastIndexOf(tag, at - 1) : -1) {
            const char next = at + tag.size() < bytes.size() ? bytes.at(at + tag.size()) : '\0';
            if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' ||
                next == '\r')
                return start + at;
        }
        end = start;
        if (step && !step(size - start))
            return -2;
    }
    return -1;
}

bool KvtmlReader::readLessons(const std::function<bool(qint64)>& step)
{
    QXmlStreamReader head(&m_file);
    if (!head.readNextStartElement() || head.name() != QLatin1String("kvtml")) {
        if (!failed(head))
            m_error = QStringLiteral("no kvtml document");
        return false;
    }
    const QString version = head.attributes().value(QLatin1String("version")).toString();
    if (version.startsWith(QLatin1Char('1'))) {
        m_error = QStringLiteral("kvtml version %1; only version 2 is read").arg(version);
        return false;
    }
    QString encoding = head.documentEncoding().toString();
    if (encoding.isEmpty())
        encoding = QStringLiteral("UTF-8");
    // Text whose tags are plain bytes is searched for its lessons; other text read whole.
    m_file.seek(0);
    const QByteArray start = m_file.read(4);
    if (!start.contains('\0') && !start.startsWith("\xFF\xFE") && !start.startsWith("\xFE\xFF")) {
        const qint64 at = findLessons(step);
        QXmlStreamReader none;
        if (at == -2 && !failed(none)) {
            m_cancelled = true;
            m_error = QStringLiteral("cancelled");
        }
        if (at == -2)
            return false;
        if (at == -1)
            return true;
        Fragment fragment(m_file, at,
                          "<?xml version=\"1.0\" encoding=\"" + encoding.toLatin1() + "\"?>");
        fragment.open(QIODevice::ReadOnly);
        QXmlStreamReader xml(&fragment);
        if (xml.readNextStartElement() && xml.name() == QLatin1String("lessons")) {
            readLessonList(xml);
        }
        if (failed(xml) && m_file.failed())
            return false;
        m_error.clear();
        if (!xml.hasError())
            return true;
        // Not the lessons after all: read the whole document.
        m_lessons.clear();
        m_lessonOfNumber.clear();
        m_lessonOfName.clear();
    }
    m_file.seek(0);
    QXmlStreamReader xml(&m_file);
    xml.readNextStartElement();
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("entries")) {
            // Passed over an entry at a time, so that a cancel is heard in a large file.
            qint64 entries = 0;
            while (xml.readNextStartElement()) {
                xml.skipCurrentElement();
                if ((++entries & 1023) == 0 && step && !step(m_file.pos())) {
                    m_cancelled = true;
                    m_error = QStringLiteral("cancelled");
                    return false;
                }
            }
        } else if (xml.name() == QLatin1String("lessons")) {
            readLessonList(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    return !failed(xml);
}

// The lessons inside <lessons>, each a container.
void KvtmlReader::readLessonList(QXmlStreamReader& xml)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("container"))
            readContainer(xml, {});
        else
            xml.skipCurrentElement();
    }
}

// A lesson: its name, the entries it lists and the lessons inside it. It counts as a topic when
// it lists entries or holds no other lesson (an empty lesson keeps its place in the order).
void KvtmlReader::readContainer(QXmlStreamReader& xml, const QString& path)
{
    QString name;
    QStringList ids;
    bool hasLessons = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("name")) {
            name = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        } else if (xml.name() == QLatin1String("entry")) {
            ids << xml.attributes().value(QLatin1String("id")).toString();
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("container")) {
            hasLessons = true;
            readContainer(xml, path.isEmpty() ? name : path + QStringLiteral(" / ") + name);
        } else {
            xml.skipCurrentElement();
        }
    }
    if ((hasLessons && ids.isEmpty()) || m_lessons.size() >= kMaxLessons)
        return;
    if (name.isEmpty())
        name = QStringLiteral("Lesson %1").arg(m_lessons.size() + 1);
    QString full = path.isEmpty() ? name : path + QStringLiteral(" / ") + name;
    // Two lessons of one name stay two topics.
    if (m_lessons.contains(full)) {
        int n = 2;
        while (m_lessons.contains(full + QStringLiteral(" (%1)").arg(n)))
            ++n;
        full += QStringLiteral(" (%1)").arg(n);
    }
    m_lessons << full;
    const auto lesson = quint16(m_lessons.size());
    // An entry in two lessons belongs to the first.
    for (const QString& id : std::as_const(ids)) {
        uint n = 0;
        if (numberedId(id, n)) {
            if (m_lessonOfNumber.size() <= n)
                m_lessonOfNumber.resize(std::size_t(n) + 1, 0);
            if (m_lessonOfNumber[n] == 0)
                m_lessonOfNumber[n] = lesson;
        } else if (!m_lessonOfName.contains(id)) {
            m_lessonOfName.insert(id, lesson);
        }
    }
}

int KvtmlReader::lessonOf(const QString& id) const
{
    uint n = 0;
    if (numberedId(id, n))
        return n < m_lessonOfNumber.size() ? m_lessonOfNumber[n] : 0;
    return m_lessonOfName.value(id, 0);
}

bool KvtmlReader::next(ImportRow& row)
{
    // Entries sit in <entries> under the root; everything else is passed over.
    while (!m_xml.atEnd() && !m_xml.hasError()) {
        m_xml.readNext();
        if (!m_xml.isStartElement())
            continue;
        const QStringView name = m_xml.name();
        if (name == QLatin1String("kvtml") || name == QLatin1String("entries"))
            continue;
        if (name != QLatin1String("entry")) {
            m_xml.skipCurrentElement();
            continue;
        }
        row.line = m_xml.lineNumber();
        const int lesson = lessonOf(m_xml.attributes().value(QLatin1String("id")).toString());
        row.topicName = lesson > 0 ? m_lessons.value(lesson - 1) : QString();
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("translation")) {
                m_xml.skipCurrentElement();
                continue;
            }
            QString text;
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() == QLatin1String("text"))
                    text = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    m_xml.skipCurrentElement();
            }
            if (row.fields.size() < 2)
                row.fields << text;
        }
        if (failed(m_xml))
            return false;
        // An entry with nothing on either side is passed over as a blank line is.
        if (std::all_of(row.fields.cbegin(), row.fields.cend(),
                        [](const QString& t) { return t.trimmed().isEmpty(); })) {
            ++m_blankEntries;
            row.fields.clear();
            continue;
        }
        return true;
    }
    failed(m_xml);
    return false;
}

bool writeKvtml(QuestionFile& file, QIODevice& out, const QString& title, QString& error,
                ProgressSink* progress)
{
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral(
        "<!DOCTYPE kvtml PUBLIC \"kvtml2.dtd\" \"http://edu.kde.org/kvtml/kvtml2.dtd\">"));
    xml.writeStartElement(QStringLiteral("kvtml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("information"));
    xml.writeTextElement(QStringLiteral("generator"), QStringLiteral("trxdb"));
    xml.writeTextElement(QStringLiteral("title"), title);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("identifiers"));
    for (int i = 0; i < 2; ++i) {
        xml.writeStartElement(QStringLiteral("identifier"));
        xml.writeAttribute(QStringLiteral("id"), QString::number(i));
        xml.writeTextElement(QStringLiteral("name"),
                             i == 0 ? QStringLiteral("Question") : QStringLiteral("Answer"));
        xml.writeTextElement(QStringLiteral("locale"), QStringLiteral("en"));
        xml.writeEndElement();
    }
    xml.writeEndElement();

    // The entries as the file holds them; each topic remembers its entries' numbers.
    std::vector<std::vector<quint32>> lessons(kTopicCount);
    quint32 id = 0;
    const auto text = [](const QString& t) {
        QString s = t;
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // XML 1.0 cannot hold the other control characters.
        for (QChar& c : s) {
            if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
                c = QLatin1Char('?');
        }
        return s;
    };
    xml.writeStartElement(QStringLiteral("entries"));
    const ScanResult outcome = forEachBlock(
        file, kFirstQaRecord, ScanDirection::Up, progress, [&](qint64, qint64 count, char* block) {
            for (qint64 i = 0; i < count; ++i, ++id) {
                const char* bytes = block + i * QaRecord::kSize;
                const QaRecord record = QaRecord::fromBytes(bytes);
                xml.writeStartElement(QStringLiteral("entry"));
                xml.writeAttribute(QStringLiteral("id"), QString::number(id));
                const QString texts[2] = {record.questionText(), record.answerText()};
                for (int t = 0; t < 2; ++t) {
                    xml.writeStartElement(QStringLiteral("translation"));
                    xml.writeAttribute(QStringLiteral("id"), QString::number(t));
                    xml.writeTextElement(QStringLiteral("text"), text(texts[t]));
                    xml.writeEndElement();
                }
                xml.writeEndElement();
                const int topic = topicNumberAt(bytes);
                if (topic > 0)
                    lessons[std::size_t(topic - 1)].push_back(id);
            }
            return xml.hasError() ? BlockStep::Fail : BlockStep::Continue;
        });
    if (outcome.cancelled()) {
        error = QStringLiteral("export cancelled");
        return false;
    }
    if (outcome.failed()) {
        error = xml.hasError() ? QStringLiteral("cannot write the output") : file.error().message();
        return false;
    }
    xml.writeEndElement();

    // Every topic is a lesson, in topic order, so that reading the file back gives each Q/A
    // its topic again.
    xml.writeStartElement(QStringLiteral("lessons"));
    for (int t = 1; t <= kTopicCount; ++t) {
        QString name = file.readTopicName(t).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Topic %1").arg(t);
        xml.writeStartElement(QStringLiteral("container"));
        xml.writeTextElement(QStringLiteral("name"), name);
        xml.writeTextElement(QStringLiteral("inpractice"), QStringLiteral("true"));
        for (quint32 entry : lessons[std::size_t(t - 1)]) {
            xml.writeEmptyElement(QStringLiteral("entry"));
            xml.writeAttribute(QStringLiteral("id"), QString::number(entry));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        error = QStringLiteral("cannot write the output");
        return false;
    }
    return true;
}

} // namespace tessaro
