#include "db/KvtmlFile.h"

#include "base/ProgressSink.h"
#include "db/QaRecord.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TextExchange.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>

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

namespace {

// The XML writer hands over a few bytes at a time; they go out in large pieces, and the entries
// formatted in bytes go out between them, as they come.
class PieceDevice : public QIODevice
{
public:
    explicit PieceDevice(const std::function<bool(const QByteArray&)>& write) : m_write{write}
    {
        open(QIODevice::WriteOnly);
    }
    bool refused() const { return m_refused; }
    bool flushPieces()
    {
        if (!m_refused && !m_buffer.isEmpty() && !m_write(m_buffer))
            m_refused = true;
        m_buffer.resize(0);
        return !m_refused;
    }
    // Bytes written past the XML writer, after what it has written so far.
    bool writePiece(const QByteArray& piece)
    {
        if (!flushPieces() || !m_write(piece))
            m_refused = true;
        return !m_refused;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_refused)
            return -1;
        m_buffer.append(data, size);
        if (m_buffer.size() >= kPiece && !flushPieces())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype kPiece = 1 << 20;
    const std::function<bool(const QByteArray&)>& m_write;
    QByteArray m_buffer;
    bool m_refused{false};
};

void appendNumber(QByteArray& out, quint64 n)
{
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end - digits);
}

// One entry as the XML writer, indenting by one space, writes it inside <entries>, with the
// line break before it.
void appendEntry(QByteArray& out, quint64 id, const char* record)
{
    out.append("\n  <entry id=\"");
    appendNumber(out, id);
    out.append("\">\n   <translation id=\"0\">\n    <text>");
    appendXmlText(out, record + QaRecord::kQuestionOffset, QaRecord::kTextWidth);
    out.append("</text>\n   </translation>\n   <translation id=\"1\">\n    <text>");
    appendXmlText(out, record + QaRecord::kAnswerOffset, QaRecord::kTextWidth);
    out.append("</text>\n   </translation>\n  </entry>");
}

constexpr qsizetype kLessonPiece = 1 << 20;

} // namespace

ExportOutcome writeKvtml(QuestionFile& file, const QString& title,
                         const std::function<bool(const QByteArray&)>& write,
                         ProgressSink* progress)
{
    PieceDevice out(write);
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
    xml.writeTextElement(QStringLiteral("title"), xmlCharacters(title));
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
    xml.writeStartElement(QStringLiteral("entries"));

    // The entries are made from the raw records straight into UTF-8, a block of records on each
    // processor at once, and written a block at a time in the file's order; each topic
    // remembers its entries' numbers (the entry of record 41 is number 0).
    const qint64 total = std::max<qint64>(0, file.wholeRecords() - kTopicRecords);
    std::vector<std::vector<quint32>> lessons(kTopicCount);
    std::mutex lessonsLock;
    std::atomic<qint64> formatted{0};
    bool cancelled = false;
    if (total > 0)
        xml.writeCharacters(QString()); // ends the start tag: the entries follow it
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const ScanResult outcome = formatBlocksInOrder(
        file, threads,
        [&](qint64 first, qint64 count, const char* block, QByteArray& piece) {
            std::vector<std::pair<int, quint32>> topics;
            for (qint64 i = 0; i < count; ++i) {
                const char* record = block + i * QaRecord::kSize;
                const auto id = quint32(first - kFirstQaRecord + i);
                appendEntry(piece, id, record);
                const int topic = topicNumberAt(record);
                if (topic > 0)
                    topics.emplace_back(topic, id);
            }
            formatted += count;
            const std::lock_guard<std::mutex> lock(lessonsLock);
            for (const auto& [topic, id] : topics)
                lessons[std::size_t(topic - 1)].push_back(id);
        },
        [&](const QByteArray& piece) {
            // Pieces come one at a time, so the progress is told from one thread at a time.
            if (progress && !progress->step(std::min<qint64>(formatted, total), total)) {
                cancelled = true;
                return false;
            }
            return out.writePiece(piece);
        });
    if (cancelled)
        return {WorkResult::cancel()};
    // Found: the output refused a piece.
    if (outcome.found() || out.refused())
        return ExportOutcome::failure(ExportOutcome::Fault::WriteRefused);
    if (outcome.failed())
        return ExportOutcome::failure(ExportOutcome::Fault::ReadFailed, outcome.error.message());
    if (total > 0 && !out.writePiece(QByteArrayLiteral("\n ")))
        return ExportOutcome::failure(ExportOutcome::Fault::WriteRefused);
    xml.writeEndElement();

    // Every topic is a lesson, in topic order, so that reading the file back gives each Q/A
    // its topic again. Its entries are written in bytes, as the writer would write them.
    xml.writeStartElement(QStringLiteral("lessons"));
    QByteArray entries;
    for (int t = 1; t <= kTopicCount; ++t) {
        QString name = file.readTopicName(t).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Topic %1").arg(t);
        xml.writeStartElement(QStringLiteral("container"));
        xml.writeTextElement(QStringLiteral("name"), xmlCharacters(name));
        xml.writeTextElement(QStringLiteral("inpractice"), QStringLiteral("true"));
        // Blocks were formatted side by side: their entries joined the lists in any order.
        std::vector<quint32>& ids = lessons[std::size_t(t - 1)];
        std::sort(ids.begin(), ids.end());
        for (std::size_t k = 0; k < ids.size(); ++k) {
            entries.append("\n   <entry id=\"");
            appendNumber(entries, ids[k]);
            entries.append("\"/>");
            const bool last = k + 1 == ids.size();
            if (entries.size() < kLessonPiece && !last)
                continue;
            if (!out.writePiece(entries))
                return ExportOutcome::failure(ExportOutcome::Fault::WriteRefused);
            entries.resize(0);
        }
        std::vector<quint32>().swap(ids);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !out.flushPieces())
        return ExportOutcome::failure(ExportOutcome::Fault::WriteRefused);
    return {};
}

} // namespace tessaro
