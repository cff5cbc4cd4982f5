/*
 * Keeps an append-only text log with one event a line, and reads and merges such logs. For
 * reading, forEachLine cuts the file into whole lines and deliver checks each one and hands its
 * event to a visitor; a line that fails is counted and does not stop the read. For writing, a line
 * is built in memory with a new id and the clock's time and given to an Appender, which is opened,
 * written and committed in that order and otherwise cuts the file back. Merging copies the lines
 * whose ids the log lacks, looking only at their frame.
 */
#include "review/ReviewLog.h"

#include "base/ProgressSink.h"
#include "base/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <random>
#include <string_view>
#include <unordered_set>

namespace tessaro {
namespace {

// Must stay well above 2 * kMaxLine: forEachLine carries up to kMaxLine bytes over to the next
// block and still needs room to read, as a read of no bytes means the end of the file.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// A longer "line" is no line of ours: it is passed over up to its end.
constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
// The merge writes whenever this much text has gathered, so that a large log needs neither one
// huge write nor one write per line.
constexpr std::size_t kMergeChunk = std::size_t{1} << 20;

// ---- Writing lines ----

void appendNumber(QByteArray& out, std::int64_t value)
{
    // A 64-bit value takes at most 20 characters with its sign, so to_chars cannot run out of room
    // and its error code needs no check.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr - digits);
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, so parseDouble gets the exact value again.
void appendDouble(QByteArray& out, double value)
{
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr - digits);
}

// The part all lines share. frame expects exactly 16 hex digits for the id, and deliver expects
// the time as the first field after it.
QByteArray lineStart(const char* tag, std::uint64_t id, std::int64_t time)
{
    QByteArray line;
    line.reserve(128);
    line.append(tag);
    line.append(' ');
    appendHex64(line, id);
    line.append(' ');
    appendNumber(line, time);
    return line;
}

void field(QByteArray& line, std::int64_t value)
{
    line.append(' ');
    appendNumber(line, value);
}

void field(QByteArray& line, const CardKey& key)
{
    line.append(' ');
    line.append(keyText(key));
}

// The closing " ." shows that a line is whole. Without it a line cut from "... 1234" to "... 12"
// would read as valid with a wrong number.
void lineEnd(QByteArray& line)
{
    line.append(" .\n");
}

// ---- Reading lines ----

// The fields of one line between its tag and its closing ".", taken in order.
class Fields
{
public:
    // Works directly on the read buffer, so the views next gives out last only as long as the line
    // they come from.
    Fields(const char* begin, const char* end) : m_p{begin}, m_end{end} {}

    // An empty field is a failure, so a doubled space between two fields makes the whole line
    // count as not understood, as does a field that is missing.
    bool next(std::string_view& f)
    {
        if (m_p >= m_end)
            return false;
        // Fields are short: a plain loop beats a call to memchr.
        const char* e = m_p;
        while (e < m_end && *e != ' ')
            ++e;
        f = std::string_view(m_p, std::size_t(e - m_p));
        m_p = e < m_end ? e + 1 : m_end;
        return !f.empty();
    }
    // Asked last for each kind of line, so that a line with extra fields is refused and not read
    // in part.
    bool done() const { return m_p >= m_end; }

    // The size is tested first because parseHex64 is given a pointer without a length.
    bool hex(std::uint64_t& v)
    {
        std::string_view f;
        return next(f) && f.size() == 16 && parseHex64(f.data(), v);
    }
    bool key(CardKey& k)
    {
        std::string_view f;
        return next(f) && parseKey(f.data(), f.size(), k);
    }
    template <typename Int> bool number(Int& v, Int low, Int high)
    {
        // Decimal digits only, at most 18 of them (below 10^18: no overflow).
        std::string_view f;
        if (!next(f) || f.size() > 18)
            return false;
        std::int64_t n = 0;
        for (const char ch : f) {
            // A character below '0' wraps round to a huge unsigned value, so one test refuses both
            // sides of the digits. A minus sign (45) gives 45 − 48 = 4294967293 and is refused, so
            // no field read here can be negative.
            const unsigned d = unsigned(ch) - '0';
            if (d > 9)
                return false;
            n = n * 10 + d;
        }
        // Compared in 64 bits before narrowing to Int, so a number too large for the type is
        // refused instead of being cut to a wrong value.
        if (n < std::int64_t(low) || n > std::int64_t(high))
            return false;
        v = Int(n);
        return true;
    }
    bool flag(bool& v)
    {
        std::string_view f;
        if (!next(f) || f.size() != 1 || (f[0] != '0' && f[0] != '1'))
            return false;
        v = f[0] == '1';
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

// The whole field must be used up and the result finite: "0.9x", "inf" and "nan" are refused. v is
// written only on success.
bool parseDouble(std::string_view f, double& v)
{
    if (f.empty())
        return false;
    double d = 0;
    const auto r = std::from_chars(f.data(), f.data() + f.size(), d);
    if (r.ec != std::errc{} || r.ptr != f.data() + f.size() || !std::isfinite(d))
        return false;
    v = d;
    return true;
}

constexpr std::int64_t kMaxInt = INT64_MAX;

// The frame every line has, of any version: "TAG ID ... .". On success, body is what lies
// between the id and the closing " ." (maybe empty).
bool frame(const char* begin, const char* end, std::string_view& tag, std::uint64_t& id,
           const char*& bodyBegin, const char*& bodyEnd)
{
    // Lines ending in "\r\n" are accepted too; the "\r" has to go first, or the test for the
    // closing "." would fail.
    if (end > begin && end[-1] == '\r')
        --end;
    if (end - begin < 2 || end[-1] != '.' || end[-2] != ' ')
        return false;
    end -= 2;
    // Any tag of at least one character passes. That lets mergeReviewLog carry over lines of kinds
    // that deliver cannot read.
    const char* space = static_cast<const char*>(std::memchr(begin, ' ', std::size_t(end - begin)));
    if (!space || space == begin)
        return false;
    tag = std::string_view(begin, std::size_t(space - begin));
    const char* idText = space + 1;
    if (end - idText < 16 || !parseHex64(idText, id))
        return false;
    bodyBegin = idText + 16;
    // After the id comes either the end or a space; a 17th digit is refused here instead of being
    // taken for the start of the body.
    if (bodyBegin < end) {
        if (*bodyBegin != ' ')
            return false;
        ++bodyBegin;
    }
    bodyEnd = end;
    return true;
}

// The kind of a line by its tag, read from its first three bytes.
unsigned kindOf(const char* begin, const char* end)
{
    // A cheap test that lets a reader skip unwanted lines without parsing them. "R12 ..." is
    // OtherLines because its third byte is no space, while a damaged line starting "R1 " still
    // counts as a review line and fails later in deliver.
    if (end - begin < 3 || begin[2] != ' ' || begin[1] != '1')
        return OtherLines;
    switch (begin[0]) {
    case 'R':
        return ReviewLines;
    case 'U':
        return UndoLines;
    case 'A':
        return AliasLines;
    case 'S':
        return SettingsLines;
    default:
        return OtherLines;
    }
}

// Reads one line of a known tag into its event and hands it on; false when it is not one.
bool deliver(const char* begin, const char* end, ReviewLogVisitor& visitor)
{
    // Each branch fills a fresh entry and calls the visitor only once all fields have passed, so
    // the visitor never gets half an event.
    std::string_view tag;
    std::uint64_t id = 0;
    const char* b = nullptr;
    const char* e = nullptr;
    if (!frame(begin, end, tag, id, b, e) || tag.size() != 2)
        return false;
    Fields f(b, e);
    std::int64_t time = 0;
    if (!f.number(time, std::int64_t{0}, kMaxInt))
        return false;
    if (tag == "R1") {
        ReviewEntry r;
        r.id = id;
        r.timeUtcMs = time;
        // The order of these tests is the order of the fields in the line and must match
        // append(const ReviewEntry&); the first that fails ends the reading.
        if (!f.key(r.key) || !f.number(r.grade, 1, 4) || !f.number<qint64>(r.record, 1, kMaxInt) ||
            !f.number<qint64>(r.recordCount, 0, kMaxInt) ||
            !f.number(r.answerMs, std::int64_t{0}, kMaxInt) || !f.flag(r.hintUsed) ||
            !f.flag(r.weakBefore) || !f.done())
            return false;
        visitor.review(r);
        return true;
    }
    if (tag == "U1") {
        UndoEntry u;
        u.id = id;
        u.timeUtcMs = time;
        if (!f.hex(u.reviewId) || !f.done())
            return false;
        visitor.undo(u);
        return true;
    }
    if (tag == "A1") {
        AliasEntry a;
        a.id = id;
        a.timeUtcMs = time;
        if (!f.key(a.from) || !f.key(a.to) || !f.number<qint64>(a.record, 1, kMaxInt) ||
            !f.number<qint64>(a.recordCount, 0, kMaxInt) || !f.done())
            return false;
        visitor.alias(a);
        return true;
    }
    if (tag == "S1") {
        SettingsEntry s;
        s.id = id;
        s.timeUtcMs = time;
        std::string_view retention, weights;
        // The retention must lie strictly between 0 and 1: 0.9 passes, 0 and 1 are refused.
        if (!f.next(retention) || !parseDouble(retention, s.settings.desiredRetention) ||
            s.settings.desiredRetention <= 0 || s.settings.desiredRetention >= 1 ||
            !f.number(s.settings.newPerDay, 0, INT32_MAX) ||
            !f.number(s.settings.dayStartHour, 0, 23) || !f.next(weights) || !f.done())
            return false;
        // "-" stands for an empty list, as an empty field would be refused by next.
        if (weights != "-") {
            std::size_t from = 0;
            // For "0.4,1.2" the first turn finds the comma at 3 and reads "0.4", the second starts
            // at 4, finds no comma, reads the rest and ends. An empty piece, as in "1,,2", fails
            // in parseDouble.
            for (;;) {
                const std::size_t comma = weights.find(',', from);
                double w = 0;
                if (!parseDouble(weights.substr(from, comma - from), w))
                    return false;
                s.settings.weights.push_back(w);
                if (comma == std::string_view::npos)
                    break;
                from = comma + 1;
            }
        }
        visitor.settings(s);
        return true;
    }
    return false;
}

// Hands each whole line of an open file that begins in [from, to) to line(begin, end)
// (without its "\n"), a block at a time; a line that begins there is read whole wherever it
// ends, and one begun before `from` belongs to the lines before. Lines longer than kMaxLine go
// to tooLong() instead, whatever the blocks they fall in; a last piece without "\n" sets
// tornTail. False on a read error (errno set).
template <typename Line, typename TooLong>
bool forEachLine(FileIo& io, int fd, bool& tornTail, Line line, TooLong tooLong,
                 const std::function<bool(off_t)>& blockRead = {}, off_t from = 0,
                 off_t to = std::numeric_limits<off_t>::max())
{
    // A piece of the file needs no more than its own bytes and a line beyond them.
    const off_t span = to - from;
    // A small range gets a small buffer: 1000 bytes need 1000 + 131072 = 132072. Ranges from
    // 917504 bytes up, and the open-ended default, use kReadBlock.
    std::vector<char> buffer(span > 0 && std::uint64_t(span) < kReadBlock - 2 * kMaxLine
                                 ? std::size_t(span) + 2 * kMaxLine
                                 : kReadBlock);
    std::size_t have = 0;  // bytes of a line begun in the last block, at the buffer's start
    bool skipping = false; // inside a line too long to keep
    bool foreign = false;  // inside the line begun before `from`
    off_t base = from;     // the file offset of the buffer's first byte
    off_t offset = from;   // where the next block is read from
    tornTail = false;
    // The byte before `from` tells whether a line begins there. If it is no "\n", the first piece
    // belongs to the range before, so neighbouring ranges can be cut at any offset and each line
    // is still handed out by just one of them.
    if (from > 0) {
        char before = 0;
        const ssize_t n = preadFull(io, fd, &before, 1, from - 1);
        if (n < 0)
            return false;
        foreign = n == 1 && before != '\n';
    }
    for (;;) {
        const ssize_t got = preadFull(io, fd, buffer.data() + have, buffer.size() - have, offset);
        if (got < 0)
            return false;
        if (got == 0) {
            // The rest without "\n" is not passed to line(), only reported. A foreign rest is not
            // reported, as its line began before this range.
            tornTail = !foreign && (have > 0 || skipping);
            return true;
        }
        offset += got;
        // Stopping on request is not a read error, so the result is true and the caller has to
        // remember that it stopped.
        if (blockRead && !blockRead(offset))
            return true;
        const char* p = buffer.data();
        const char* end = buffer.data() + have + std::size_t(got);
        while (p < end) {
            // What counts is where a line begins: with `to` at 100, a line begun at 99 is read to
            // its end and one begun at 100 stops the read. While skipping or foreign, the line
            // began earlier and must be finished first.
            if (!skipping && !foreign && base + (p - buffer.data()) >= to)
                return true;
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                break;
            if (foreign) {
                foreign = false;
            } else if (skipping) {
                skipping = false;
                tooLong();
            } else if (std::size_t(nl - p) > kMaxLine) {
                tooLong();
            } else {
                line(p, nl);
            }
            p = nl + 1;
        }
        have = std::size_t(end - p);
        // The rest of the block has no "\n" yet. Bytes of a line that is not wanted are dropped,
        // and a rest already over kMaxLine starts the skipping, so at most kMaxLine bytes are
        // carried on.
        if (skipping || foreign) {
            have = 0;
        } else if (have > kMaxLine) {
            skipping = true;
            have = 0;
        } else if (have > 0) {
            // The rest may overlap its new place at the front, hence memmove and not memcpy.
            std::memmove(buffer.data(), p, have);
        }
        // The buffer starts as many bytes before the next read as were carried over: with offset
        // 1048576 and 76 bytes kept, base is 1048500.
        base = offset - off_t(have);
    }
}

FileError errorAt(int err, const QString& path)
{
    return FileError::fromErrno(err, path);
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// One append: the log opened (created when missing, its folder flushed then), the data
// written after a "\n" when the file does not end with one, flushed; rolled back on failure.
class Appender
{
public:
    Appender(FileIo& io, const QString& path) : m_io{io}, m_path{path} {}
    // Any way out without a successful commit takes the append back, so callers may simply return
    // early.
    ~Appender()
    {
        if (m_fd && !m_committed)
            rollBack();
    }

    bool open()
    {
        const QByteArray name = encoded(m_path);
        // Tried without creating first, so that m_created is true only for a file made here;
        // O_EXCL guarantees it, and rollBack may then delete that file. EEXIST means someone else
        // made the log in between, so it is opened as an existing one.
        int fd = openRegular(m_io, name.constData(), O_RDWR | O_APPEND);
        if (fd < 0 && errno == ENOENT) {
            fd =
                m_io.open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                m_created = true;
            else if (errno == EEXIST)
                fd = openRegular(m_io, name.constData(), O_RDWR | O_APPEND);
        }
        if (fd < 0)
            return fail();
        m_fd = UniqueFd(m_io, fd);
        // The folder must be flushed as well, or a crash could lose the new file's name although
        // its data was written. A new file is empty, so m_size 0 is already right and no newline
        // is needed.
        if (m_created)
            return flushFolder();
        struct stat st = {};
        if (m_io.fstat(fd, &st) != 0)
            return fail();
        m_size = st.st_size;
        m_sizeKnown = true;
        // After a torn last line, new text would be glued to it and be lost with it; the newline
        // keeps the damage to the torn line.
        if (m_size > 0) {
            char last = 0;
            const ssize_t n = preadFull(m_io, fd, &last, 1, m_size - 1);
            // A read that gets no byte without failing sets no errno, so EIO is reported for it.
            if (n != 1)
                return fail(n < 0 ? errno : EIO);
            m_needsNewline = last != '\n';
        }
        return true;
    }

    bool write(const char* data, std::size_t size)
    {
        if (m_needsNewline) {
            if (!writeAll(m_io, m_fd.get(), "\n", 1))
                return fail();
            m_needsNewline = false;
        }
        return writeAll(m_io, m_fd.get(), data, size) || fail();
    }

    bool commit()
    {
        // The append counts only once the flush has succeeded. fdatasync also flushes the new file
        // size, which is needed to read the data back.
        if (m_io.fdatasync(m_fd.get()) != 0)
            return fail();
        m_committed = true;
        m_fd.close(); // the data is on the disk: a failing close changes nothing
        return true;
    }

    const FileError& error() const { return m_error; }

private:
    // The default argument takes errno at the call, before the system calls in rollBack can change
    // it. The first error is kept, and the result is always false so that callers can write
    // "return fail()".
    bool fail(int err = errno)
    {
        if (!m_error)
            m_error = errorAt(err, m_path);
        if (m_fd)
            rollBack();
        return false;
    }

    // m_sizeKnown matters for an existing log: if fstat failed, m_size is still 0 and cutting to
    // it would empty the file. Closing the descriptor keeps the destructor from rolling back a
    // second time.
    void rollBack()
    {
        // What a failed append wrote goes again (a log it made goes whole); were that to fail
        // too, the reader still passes over a cut-off line.
        if (m_created || m_sizeKnown)
            m_io.ftruncate(m_fd.get(), m_size);
        if (m_created)
            m_io.unlink(encoded(m_path).constData());
        m_fd.close();
    }

    bool flushFolder()
    {
        const QByteArray folder = encoded(QFileInfo(m_path).absolutePath());
        const int dfd = m_io.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0)
            return fail();
        UniqueFd dir(m_io, dfd);
        if (m_io.fsync(dfd) != 0)
            return fail();
        return true;
    }

    FileIo& m_io;
    QString m_path;
    UniqueFd m_fd;
    off_t m_size{0};
    bool m_created{false};
    bool m_sizeKnown{false}; // what to cut a failed append back to
    bool m_needsNewline{false};
    bool m_committed{false};
    FileError m_error;
};

// One step of SplitMix64. The state moves on by an odd constant and the mixing is reversible, so
// one sequence repeats no value before 2^64 steps.
std::uint64_t splitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

QString reviewLogPath(const QString& databaseFolder)
{
    return QDir(databaseFolder).filePath(QStringLiteral("datafile.srs"));
}

LogReadResult readReviewLog(const QString& path, ReviewLogVisitor& visitor, FileIo& io)
{
    return readReviewLog(path, visitor, io, LogReadOptions{});
}

LogReadResult readReviewLog(const QString& path, ReviewLogVisitor& visitor, FileIo& io,
                            const LogReadOptions& options)
{
    LogReadResult result;
    const int fd = openRegular(io, encoded(path).constData(), O_RDONLY);
    if (fd < 0) {
        // No log yet is a normal state, reported as missing with the error left empty.
        if (errno == ENOENT)
            result.missing = true;
        else
            result.error = errorAt(errno, path);
        return result;
    }
    UniqueFd file(io, fd);
    std::function<bool(off_t)> blockRead;
    off_t size = 0;
    if (options.progress) {
        struct stat st = {};
        if (io.fstat(fd, &st) == 0)
            size = st.st_size;
        // The log may grow while it is read, so the position is held to the size taken at the
        // start. If fstat failed, both numbers given are 0.
        blockRead = [&](off_t done) {
            if (options.progress->step(qint64(std::min(done, size)), qint64(size)))
                return true;
            result.cancelled = true;
            return false;
        };
    }
    const unsigned kinds = options.kinds;
    const bool ok = forEachLine(
        io, fd, result.tornTail,
        [&](const char* b, const char* e) {
            if (b == e)
                return; // an empty line says nothing
            // A line of a kind not asked for is left out of both counts, so notUnderstood covers
            // only the kinds that were wanted.
            if (kinds != AllLines && !(kindOf(b, e) & kinds))
                return;
            if (deliver(b, e, visitor))
                ++result.events;
            else
                ++result.notUnderstood;
        },
        [&] {
            // The kind of an overlong line is not looked at; it counts as one of OtherLines.
            if (kinds & OtherLines)
                ++result.notUnderstood;
        },
        blockRead, off_t(std::max<qint64>(options.from, 0)),
        options.to < 0 ? std::numeric_limits<off_t>::max() : off_t(options.to));
    if (result.cancelled)
        result.tornTail = false;
    if (!ok)
        result.error = errorAt(errno, path);
    return result;
}

QString notUnderstoodMessage(const QString& path, qint64 count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 line of the review log %1 was not understood and is passed over.")
            .arg(path);
    // The path goes in last, so a "%1" within it is not taken for a place to fill.
    return QStringLiteral("%1 lines of the review log %2 were not understood and are passed over.")
        .arg(count)
        .arg(path);
}

ReviewLog::ReviewLog(const QString& databaseFolder, const Clock& clock, FileIo& io)
    : m_path{reviewLogPath(databaseFolder)}, m_clock{clock}, m_io{io}
{
    std::random_device device;
    // random_device gives 32 bits a call: the first fills the upper half, the second the lower. A
    // random start keeps the ids of different runs and machines apart, which mergeReviewLog relies
    // on.
    m_idState = std::uint64_t{device()} << 32 ^ device();
}

// The mixing gives 0 for just one state, so the loop runs at most twice.
std::uint64_t ReviewLog::newId()
{
    std::uint64_t id = 0;
    while (id == 0)
        id = splitMix(m_idState);
    return id;
}

// The id and time in entry are not used: new ones are made here and returned in Appended. The
// fields must be written in the order deliver reads them.
ReviewLog::Appended ReviewLog::append(const ReviewEntry& entry)
{
    const std::uint64_t id = newId();
    const std::int64_t time = m_clock.nowUtcMs();
    QByteArray line = lineStart("R1", id, time);
    field(line, entry.key);
    field(line, entry.grade);
    field(line, entry.record);
    field(line, entry.recordCount);
    field(line, entry.answerMs);
    field(line, entry.hintUsed ? 1 : 0);
    field(line, entry.weakBefore ? 1 : 0);
    return write(line, id, time);
}

ReviewLog::Appended ReviewLog::append(const UndoEntry& entry)
{
    const std::uint64_t id = newId();
    const std::int64_t time = m_clock.nowUtcMs();
    QByteArray line = lineStart("U1", id, time);
    line.append(' ');
    // Written as hex like the line's own id, because deliver reads it with hex() and not number().
    appendHex64(line, entry.reviewId);
    return write(line, id, time);
}

ReviewLog::Appended ReviewLog::append(const AliasEntry& entry)
{
    const std::uint64_t id = newId();
    const std::int64_t time = m_clock.nowUtcMs();
    QByteArray line = lineStart("A1", id, time);
    field(line, entry.from);
    field(line, entry.to);
    field(line, entry.record);
    field(line, entry.recordCount);
    return write(line, id, time);
}

ReviewLog::Appended ReviewLog::append(const SettingsEntry& entry)
{
    const std::uint64_t id = newId();
    const std::int64_t time = m_clock.nowUtcMs();
    const ReviewSettings& s = entry.settings;
    QByteArray line = lineStart("S1", id, time);
    line.append(' ');
    appendDouble(line, s.desiredRetention);
    field(line, s.newPerDay);
    field(line, s.dayStartHour);
    line.append(' ');
    if (s.weights.empty())
        line.append('-');
    // The weights form one field, joined by commas, since a space would begin the next field.
    for (std::size_t i = 0; i < s.weights.size(); ++i) {
        if (i)
            line.append(',');
        appendDouble(line, s.weights[i]);
    }
    return write(line, id, time);
}

// The log is opened, flushed and closed again for each line, so success means that the line is on
// the disk. A later success clears m_error but not m_failedOnce.
ReviewLog::Appended ReviewLog::write(QByteArray& line, std::uint64_t id, std::int64_t time)
{
    lineEnd(line);
    Appender appender(m_io, m_path);
    if (appender.open() && appender.write(line.constData(), std::size_t(line.size())) &&
        appender.commit()) {
        m_error = {};
        return {true, id, time};
    }
    m_error = appender.error();
    m_failedOnce = true;
    return {};
}

// Gives its text at most once however many appends fail, so the user is not told again after each
// review.
QString ReviewLog::takeNotRecordingMessage()
{
    if (!m_failedOnce || m_messageTaken)
        return {};
    m_messageTaken = true;
    return QStringLiteral("Reviews are not being recorded: %1.").arg(m_error.message());
}

// First gathers the ids the log has, then streams the other log and appends what is new, and
// commits once at the end. The log is opened for writing only when there is something to add, so a
// merge without new lines neither creates nor touches it.
MergeResult mergeReviewLog(const QString& logPath, const QString& otherPath, FileIo& io)
{
    MergeResult result;
    // The ids the log has, lines of any version.
    std::vector<std::uint64_t> have;
    auto idOf = [](const char* b, const char* e, std::uint64_t& id) {
        std::string_view tag;
        const char* bb = nullptr;
        const char* be = nullptr;
        return frame(b, e, tag, id, bb, be);
    };
    {
        const int fd = openRegular(io, encoded(logPath).constData(), O_RDONLY);
        // A missing log counts as an empty one and the Appender creates it if needed; a missing
        // other log is an error further down.
        if (fd < 0 && errno != ENOENT) {
            result.error = errorAt(errno, logPath);
            return result;
        }
        if (fd >= 0) {
            UniqueFd file(io, fd);
            bool torn = false;
            const bool ok = forEachLine(
                io, fd, torn,
                [&](const char* b, const char* e) {
                    std::uint64_t id = 0;
                    if (idOf(b, e, id))
                        have.push_back(id);
                },
                [] {});
            if (!ok) {
                result.error = errorAt(errno, logPath);
                return result;
            }
        }
    }
    std::sort(have.begin(), have.end());

    const int ofd = openRegular(io, encoded(otherPath).constData(), O_RDONLY);
    if (ofd < 0) {
        result.error = errorAt(errno, otherPath);
        return result;
    }
    UniqueFd other(io, ofd);
    Appender appender(io, logPath);
    bool opened = false;
    // have is not extended while merging, so the ids copied in this run are kept here; a line that
    // stands twice in the other log is then copied once.
    std::unordered_set<std::uint64_t> added;
    QByteArray pending;
    bool writeFailed = false;
    auto flushPending = [&] {
        if (pending.isEmpty() || writeFailed)
            return;
        if (!opened) {
            // Remembers that the appender was used, so that the end commits only when there was
            // something to write.
            opened = true;
            if (!appender.open()) {
                writeFailed = true;
                return;
            }
        }
        if (!appender.write(pending.constData(), std::size_t(pending.size())))
            writeFailed = true;
        pending.clear();
    };
    bool torn = false;
    const bool ok = forEachLine(
        io, ofd, torn,
        [&](const char* b, const char* e) {
            std::uint64_t id = 0;
            if (b == e)
                return;
            if (!idOf(b, e, id)) {
                ++result.passedOver;
                return;
            }
            // insert runs only for ids the log lacks. With 5 and 9 in the log, the other log's 5,
            // 7, 7 give one added and two present.
            if (std::binary_search(have.begin(), have.end(), id) || !added.insert(id).second) {
                ++result.present;
                return;
            }
            ++result.added;
            // The line is copied byte for byte but for a "\r", so merged lines end in "\n" alone,
            // like those append writes.
            if (e > b && e[-1] == '\r')
                --e;
            pending.append(b, e - b);
            pending.append('\n');
            if (std::size_t(pending.size()) >= kMergeChunk)
                flushPending();
        },
        [&] { ++result.passedOver; });
    // A last piece without "\n" never reached the line callback, so it is counted here and not
    // copied.
    if (torn)
        ++result.passedOver;
    // After a read error nothing is committed, and the appender's destructor takes back the chunks
    // already written: a merge goes in whole or not at all. Otherwise the last pending lines must
    // be written before the commit.
    if (!ok) {
        result.error = errorAt(errno, otherPath);
    } else {
        flushPending();
        if (!writeFailed && opened && !appender.commit())
            writeFailed = true;
        if (writeFailed)
            result.error = appender.error();
    }
    if (result.error)
        result.added = 0; // the appender took back whatever it wrote
    return result;
}

} // namespace tessaro
