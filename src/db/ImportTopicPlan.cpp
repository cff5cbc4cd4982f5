/*
 * Turns the topic names met in an import into topic numbers. Checked rows go one at a time through
 * note, which collects the numbers used and the distinct names; assign then reads the database and
 * settles a number for each name; topicOf and topicAt answer from that result, and writeNames
 * stores the names assign queued. The order matters: before assign has run, the lookups give 0 and
 * there is nothing to write.
 */
#include "db/ImportTopicPlan.h"

#include "db/Codepage.h"
#include "db/QuestionFile.h"
#include "db/RecordScan.h"
#include "db/TopicNames.h"

#include <algorithm>
#include <cerrno>

namespace tessaro {
namespace {

// A topic name as the question file holds it, spaces inside made single; cut says whether the
// field could not hold the whole of it.
QString storableName(const QString& name, bool& cut)
{
    return topicNameCut(name.simplified(), &cut).trimmed();
}

// The database's topic names (none when it has no topic records, or there is no database) and
// the topics its Q/As are in.
FileError readTopics(const QString& datafile, FileIo& io, QStringList& names,
                     std::bitset<kTopicCount + 1>& holding)
{
    if (datafile.isEmpty())
        return {};
    QuestionFile file;
    file.setFileIo(&io);
    if (!file.open(datafile, QuestionFile::Access::ReadOnly))
        return file.error();
    // With the list left empty, assign neither matches names nor takes the database for an
    // unchanged template.
    if (file.wholeRecords() < kTopicRecords)
        return {};
    for (int t = 1; t <= kTopicCount; ++t)
        names << file.readTopicName(t).trimmed();
    // Reading a name returns only text, so a failure is asked for once after the loop; otherwise
    // unread names would pass for empty ones.
    if (file.readFailed())
        return file.error();
    const ScanResult scan =
        forEachBlock(file, kFirstQaRecord, ScanDirection::Up, nullptr,
                     [&holding](qint64, qint64 count, char* block) {
                         // The set has a bit 0 besides those of the topics, so a number of 0 would
                         // still fit; the search for free numbers starts at 1.
                         for (qint64 i = 0; i < count; ++i)
                             holding.set(std::size_t(topicNumberAt(block + i * QaRecord::kSize)));
                         return BlockStep::Continue;
                     });
    if (scan.failed())
        return file.error();
    return {};
}

// Whether every topic still has the name the template gives it.
bool namedAsTemplate(const QStringList& existing, const ImportOptions& options)
{
    if (existing.size() != kTopicCount || options.templateTopicNames.size() != kTopicCount)
        return false;
    for (int t = 0; t < kTopicCount; ++t) {
        // The template's name is compared in its stored form, since the database can only give
        // back what the field kept.
        if (existing[t] != storedTopicName(options.templateTopicNames[t]).trimmed())
            return false;
    }
    return true;
}

// The first topic (1..kTopicCount) the database names so, case aside; 0 for none or no name.
int topicNamed(const QStringList& existing, const QString& stored)
{
    // An empty name ends the loop at once; otherwise it would match the first unnamed topic.
    for (int t = 1; t <= kTopicCount && !stored.isEmpty(); ++t) {
        if (existing[t - 1].compare(stored, Qt::CaseInsensitive) == 0)
            return t;
    }
    return 0;
}

} // namespace

int TopicPlan::note(const RowCheck& check)
{
    if (check.topicName.isEmpty()) {
        // Marking the number keeps assign from handing it to a name as a free one.
        m_used.set(std::size_t(topicNumberOf(check.record)));
        return -1;
    }
    const int at = addName(check.topicName);
    if (at >= 0)
        ++m_rows[at];
    return at;
}

int TopicPlan::addName(const QString& name)
{
    if (name.isEmpty())
        return -1;
    // This lookup heeds case while topicNamed does not: "Verbs" and "verbs" keep two places here,
    // yet both can match one database topic.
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

FileError TopicPlan::assign(const QString& datafile, const ImportOptions& options,
                            ImportReport& report, FileIo& io)
{
    if (m_names.isEmpty())
        return {};
    QStringList existing;
    // Topics that hold Q/As already are no free numbers either.
    std::bitset<kTopicCount + 1> holding;
    if (const FileError error = readTopics(datafile, io, existing, holding))
        return error;
    const bool fromTemplate = namedAsTemplate(existing, options);
    report.namesTopics = fromTemplate;

    std::vector<int> topicOf(std::size_t(m_names.size()), 0);
    std::bitset<kTopicCount + 1> taken = m_used;
    std::vector<bool> matched(topicOf.size(), false);
    // Template names are not matched, because assign replaces them with the names of the import.
    if (!fromTemplate && !existing.isEmpty()) {
        for (std::size_t i = 0; i < topicOf.size(); ++i) {
            bool cut = false;
            // The name is compared as the field would hold it, so one too long still finds the
            // topic that stores its shortened form.
            const int t = topicNamed(existing, storableName(m_names[qsizetype(i)], cut));
            if (t == 0)
                continue;
            topicOf[i] = t;
            matched[i] = true;
            taken.set(std::size_t(t));
        }
    }
    std::vector<int> free;
    for (int t = 1; t <= kTopicCount; ++t) {
        if (!taken.test(std::size_t(t)) && !holding.test(std::size_t(t)))
            free.push_back(t);
    }
    // Names beyond those kept count as one more, since together they need a single number.
    const auto unmatched = std::count(topicOf.begin(), topicOf.end(), 0) + (m_overflow ? 1 : 0);
    const bool share = std::size_t(unmatched) > free.size();
    // When numbers run short the last free one is set aside for sharing: with 5, 6 and 7 free and
    // five names unmatched, the first two get 5 and 6, the other three share 7. With none free,
    // topic kTopicCount is shared.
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
    return {};
}

int TopicPlan::topicOf(const QString& name) const
{
    return m_topicOf.value(name, m_shared);
}

int TopicPlan::topicAt(int place) const
{
    // A row with its own number also gets -1 from note, so the caller must tell it apart before
    // asking here.
    return place < 0 ? m_shared : topicOf(m_names[place]);
}

FileError TopicPlan::writeNames(AtomicFile& work, FileIo& io) const
{
    // Names are queued only for a database that still had the template's names; for others this
    // writes nothing and succeeds.
    for (const auto& [topic, name] : m_write) {
        const QByteArray bytes = topicNameFields(name);
        if (!pwriteAll(io, work.fd(), bytes.constData(), std::size_t(bytes.size()),
                       recordOffset(topicRecordNumber(topic))))
            return FileError::fromErrno(errno, work.target());
    }
    return {};
}

} // namespace tessaro
