#include "archive/cUnzip.h"

#include "base/AtomicFile.h"
#include "base/UniqueFd.h"
#include "base/ZipLibrary.h"
#include "db/Codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaro {
namespace {

constexpr quint32 kUnixFileTypeMask = 0170000;
constexpr quint32 kUnixSymlink = 0120000;

// Only made once libzip is loaded.
struct ZipCloser {
    void operator()(zip_t* z) const { ZipLibrary::get(nullptr)->zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { ZipLibrary::get(nullptr)->zip_fclose(f); }
};

// Names are UTF-8 when they decode as such (the UTF-8 flag or plain ASCII), otherwise
// taken as the Windows code page the packages were made with.
QString decodeName(const char* raw)
{
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() has to be asked after it.
    // The bytes 63 61 66 E9 end in an incomplete sequence, which the stateless decoder reports as
    // an error, and the name becomes "café" through code page 1252.
    const QString text = utf8(bytes);
    return utf8.hasError() ? fromCp1252(bytes) : text;
}

bool isSymlink(const ZipLibrary& lz, zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (lz.zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymlink;
}

struct Entry {
    zip_uint64_t index;
    QString relativePath;
    bool isFolder;
    qint64 size;
};

// A problem of the archive itself (unreadable, refused or damaged entries), told in its message.
FileError archiveProblem(const QString& message)
{
    return FileError::fromErrno(EBADMSG, message);
}

quint64 littleEndian(const char* p, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// The indexes (in the central directory's order, which is libzip's) of the entries whose stored
// name holds a NUL byte. libzip hands names out as C strings, never as stored when they hold a
// NUL, so the names are read here from the central directory. False when it cannot be read.
bool namesHoldingNul(FileIo& io, const QString& zipFile, std::vector<zip_uint64_t>& found)
{
    const int fd = openRegular(io, QFile::encodeName(zipFile).constData());
    if (fd < 0)
        return false;
    const UniqueFd guard(io, fd);
    struct stat st = {};
    if (io.fstat(fd, &st) != 0)
        return false;
    auto readAt = [&](quint64 offset, quint64 size, QByteArray& out) {
        if (offset + size > quint64(st.st_size) || size > (quint64(1) << 30))
            return false;
        out.resize(qsizetype(size));
        return preadFull(io, fd, out.data(), std::size_t(size), off_t(offset)) == ssize_t(size);
    };
    // The end record: its signature within the last 64 KiB and 22 bytes.
    const quint64 tailSize = std::min<quint64>(quint64(st.st_size), 65557);
    QByteArray tail;
    if (!readAt(quint64(st.st_size) - tailSize, tailSize, tail))
        return false;
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > tail.size())
        return false;
    quint64 entries = littleEndian(tail.constData() + end + 10, 2);
    quint64 size = littleEndian(tail.constData() + end + 12, 4);
    quint64 offset = littleEndian(tail.constData() + end + 16, 4);
    const qsizetype locator = end - 20;
    if ((offset == 0xffffffff || entries == 0xffff || size == 0xffffffff) && locator >= 0 &&
        tail.mid(locator, 4) == QByteArray("PK\x06\x07", 4)) {
        QByteArray zip64;
        if (!readAt(littleEndian(tail.constData() + locator + 8, 8), 56, zip64) ||
            !zip64.startsWith(QByteArray("PK\x06\x06", 4)))
            return false;
        entries = littleEndian(zip64.constData() + 32, 8);
        size = littleEndian(zip64.constData() + 40, 8);
        offset = littleEndian(zip64.constData() + 48, 8);
    }
    QByteArray directory;
    if (!readAt(offset, size, directory))
        return false;
    qsizetype at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        if (at + 46 > directory.size() || directory.mid(at, 4) != QByteArray("PK\x01\x02", 4))
            return false;
        const auto nameLength = qsizetype(littleEndian(directory.constData() + at + 28, 2));
        const auto extraLength = qsizetype(littleEndian(directory.constData() + at + 30, 2));
        const auto commentLength = qsizetype(littleEndian(directory.constData() + at + 32, 2));
        if (at + 46 + nameLength > directory.size())
            return false;
        if (QByteArrayView(directory.constData() + at + 46, nameLength).contains('\0'))
            found.push_back(i);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

// The problems of one extraction, in its messages; the first is what the extraction fails with.
struct Problems {
    QStringList& messages;
    FileError first;

    void add(const QString& message, const FileError& error = {})
    {
        messages << message;
        if (!first)
            first = error ? error : archiveProblem(message);
    }
};

// Why an entry is not extracted while the others are ("Refused (...): name"), or an empty
// string when nothing stands against it.
QString refusal(const ZipLibrary& lz, zip_t* archive, const zip_stat_t& st, zip_uint64_t index,
                const std::vector<zip_uint64_t>& cutNames, const QString& stored,
                const QString& path, bool isFolder)
{
    // A name cut at a NUL byte would write a file under another name than the one stored.
    if (std::find(cutNames.begin(), cutNames.end(), index) != cutNames.end())
        return QStringLiteral("Refused (a NUL byte in its name): ") + stored;
    if (path.isEmpty() && !isFolder)
        return QStringLiteral("Refused (leaves the folder): ") + stored;
    if (isSymlink(lz, archive, index))
        return QStringLiteral("Refused (symbolic link): ") + stored;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return QStringLiteral("Skipped (encrypted): ") + stored;
    return {};
}

// Checks every entry before anything is written, and gives those to extract. False where the
// whole extraction is refused (an entry that cannot be read, or sizes beyond the bounds).
bool listEntries(const ZipLibrary& lz, zip_t* archive, const std::vector<zip_uint64_t>& cutNames,
                 qint64 maxEntrySize, qint64 maxTotalSize, Problems& problems,
                 std::vector<Entry>& entries)
{
    qint64 total = 0;
    const zip_int64_t count = lz.zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        lz.zip_stat_init(&st);
        if (lz.zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0) {
            problems.add(QStringLiteral("Entry %1 cannot be read").arg(i));
            return false;
        }
        const QString stored = decodeName(st.name);
        const bool isFolder =
            stored.endsWith(QLatin1Char('/')) || stored.endsWith(QLatin1Char('\\'));
        const QString path = safeEntryPath(stored);
        if (const QString why = refusal(lz, archive, st, index, cutNames, stored, path, isFolder);
            !why.isEmpty()) {
            problems.add(why);
            continue;
        }
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        if (size > maxEntrySize) {
            problems.add(QStringLiteral("Refused (too large): ") + stored);
            return false;
        }
        total += size;
        if (total > maxTotalSize) {
            problems.add(QStringLiteral("Refused: the archive unpacks to more than %1 bytes")
                             .arg(maxTotalSize));
            return false;
        }
        if (!path.isEmpty())
            entries.push_back({index, path, isFolder, size});
    }
    return true;
}

// Whether a path lies inside the target folder (its real path, empty when there is none). A
// folder already in the target that links elsewhere is not followed out of it: the nearest
// existing folder on the way must lie inside the target.
bool staysInside(const QString& realTarget, QString path)
{
    while (!QFileInfo::exists(path) && path.contains(QLatin1Char('/')))
        path = path.section(QLatin1Char('/'), 0, -2);
    const QString real = QFileInfo(path).canonicalFilePath();
    return !realTarget.isEmpty() &&
           (real == realTarget || real.startsWith(realTarget + QLatin1Char('/')));
}

// Copies an entry's data into its work file and commits it; false (the work file discarded)
// when the data is damaged, differs from its stated size or cannot be written, writeError
// then holding what the file layer told, if it was that.
bool copyEntryData(const ZipLibrary& lz, zip_file_t* in, AtomicFile& out, qint64 expected,
                   qint64 maxEntrySize, std::vector<char>& buffer, FileError& writeError)
{
    bool ok = true;
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = lz.zip_fread(in, buffer.data(), buffer.size());
        if (got < 0) {
            ok = false; // damaged data, CRC mismatch or truncated archive
            break;
        }
        if (got == 0)
            break;
        written += got;
        if (written > maxEntrySize || written > expected) {
            ok = false;
            break;
        }
        writeError = out.write(buffer.data(), std::size_t(got));
        if (writeError) {
            ok = false;
            break;
        }
    }
    ok = ok && written == expected;
    if (!ok) {
        out.discard();
        return false;
    }
    writeError = out.commit();
    return !writeError || writeError.replaced;
}

} // namespace

QString safeEntryPath(const QString& storedName)
{
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        return {};
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return {}; // a drive letter
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A ".." part is refused even where the path would stay inside, so "a/../b" gives an empty
        // string, while "a\.\b//c.txt" becomes "a/b/c.txt".
        if (part == QLatin1String(".."))
            return {};
        if (part == QLatin1String("."))
            continue;
        if (part.contains(QChar(0)))
            return {};
        parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

WorkResult cUnzip::Unzip()
{
    m_messages.clear();
    m_extracted.clear();
    if (ZipFile.isEmpty())
        return {};
    Problems problems{m_messages, {}}; // the extraction goes on past what it can

    QString why;
    const ZipLibrary* zipLibrary = ZipLibrary::get(&why);
    if (!zipLibrary) {
        problems.add(why, FileError::fromErrno(ELIBACC, why));
        return WorkResult::failure(problems.first);
    }
    const ZipLibrary& lz = *zipLibrary;
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> archive{
        lz.zip_open(QFile::encodeName(ZipFile).constData(), ZIP_RDONLY, &zerr)};
    if (!archive) {
        zip_error_t error;
        lz.zip_error_init_with_code(&error, zerr);
        problems.add(ZipFile + QStringLiteral(": ") +
                     QString::fromUtf8(lz.zip_error_strerror(&error)));
        lz.zip_error_fini(&error);
        return WorkResult::failure(problems.first);
    }
    std::vector<zip_uint64_t> cutNames;
    if (!namesHoldingNul(*Io, ZipFile, cutNames)) {
        problems.add(ZipFile + QStringLiteral(": the list of entries cannot be read"));
        return WorkResult::failure(problems.first);
    }
    std::vector<Entry> entries;
    if (!listEntries(lz, archive.get(), cutNames, MaxEntrySize, MaxTotalSize, problems, entries))
        return WorkResult::failure(problems.first);

    const QDir target(UnzipFolder);
    QDir().mkpath(UnzipFolder);
    const QString realTarget = QFileInfo(UnzipFolder).canonicalFilePath();
    std::vector<char> buffer(1 << 16);
    for (const Entry& entry : entries) {
        const QString outPath = target.filePath(entry.relativePath);
        if (entry.isFolder) {
            if (!staysInside(realTarget, outPath) || !target.mkpath(entry.relativePath))
                problems.add(QStringLiteral("Cannot create folder inside the target: ") + outPath,
                             FileError::fromErrno(EACCES, outPath));
            continue;
        }
        std::unique_ptr<zip_file_t, ZipFileCloser> in{
            lz.zip_fopen_index(archive.get(), entry.index, 0)};
        if (!in) {
            problems.add(QStringLiteral("Cannot read entry: ") + entry.relativePath +
                         QStringLiteral(" (") + QString::fromUtf8(lz.zip_strerror(archive.get())) +
                         QLatin1Char(')'));
            continue;
        }

        // Each entry is written as a whole through a work file beside it, or not at all.
        AtomicFile out(*Io);
        const QString folder = QFileInfo(outPath).absolutePath();
        if (!staysInside(realTarget, folder) || !QDir().mkpath(folder)) {
            problems.add(QStringLiteral("Cannot create folder inside the target: ") + folder,
                         FileError::fromErrno(EACCES, folder));
            continue;
        }
        if (const FileError error = out.create(outPath, 0644)) {
            problems.add(QStringLiteral("Cannot write into: ") + folder, error);
            continue;
        }
        FileError writeError; // a write or commit that failed, as the file layer told it
        if (!copyEntryData(lz, in.get(), out, entry.size, MaxEntrySize, buffer, writeError)) {
            problems.add(QStringLiteral("Damaged entry, not extracted: ") + entry.relativePath,
                         writeError);
            continue;
        }
        m_extracted << entry.relativePath;
    }
    return problems.first ? WorkResult::failure(problems.first) : WorkResult{};
}

} // namespace tessaro
