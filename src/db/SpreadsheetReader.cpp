/*
 * Reads the first worksheet of an .ods or .xlsx workbook as rows of text, parsing the sheet while
 * it unpacks. open finds libzip, opens the archive, settles the format from the archive's contents
 * and leaves m_xml at the start of the sheet's part; next then drives the parser to the end of one
 * row that holds text. Bytes come from InputFile through ArchiveSource into libzip, and out of it
 * through ZipEntryDevice into m_xml. Failures meet in fail, which keeps the first message and ends
 * the rows, so open has to succeed before next is called.
 */
#include "db/SpreadsheetReader.h"

#include "base/ZipLibrary.h"
#include "db/InputFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

namespace tessaro {
namespace {

// libzip's functions, once opening a spreadsheet has found them.
const ZipLibrary& lz()
{
    // The pointer is not tested here. open calls ZipLibrary::get first and gives up on null, and
    // the archive and entry handles that the other callers work on exist only after that.
    return *ZipLibrary::get(nullptr);
}

// Elements are matched by namespace URI and local name, so the prefix a document binds to a
// namespace makes no difference.
constexpr auto kOfficeNs = QLatin1String("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
constexpr auto kTableNs = QLatin1String("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
constexpr auto kTextNs = QLatin1String("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
constexpr auto kDrawNs = QLatin1String("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
constexpr auto kManifestNs = QLatin1String("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
constexpr auto kOdsType = QLatin1String("application/vnd.oasis.opendocument.spreadsheet");

// The content types of a workbook's main part: a workbook, a template, with macros.
bool isWorkbookType(QStringView type)
{
    // Only the end of the type is compared, because the vendor part in front differs between plain
    // and macro-enabled workbooks.
    return type.endsWith(QLatin1String(".sheet.main+xml")) ||
           type.endsWith(QLatin1String(".template.main+xml")) ||
           type.endsWith(QLatin1String(".sheet.macroEnabled.main+xml"));
}

QString bytes(qint64 n)
{
    // The English locale groups digits the same way on every system: 1048576 reads 1,048,576 in a
    // message.
    return QLocale(QLocale::English).toString(n);
}

// A number as a spreadsheet shows it in a cell of no particular format: up to 15 digits.
QString shownNumber(const QString& value)
{
    // Fifteen digits hide the tail of a binary fraction: a stored 0.30000000000000004 comes out as
    // 0.3. Text that does not parse as a number is returned as it is.
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? QString::number(number, 'G', 15) : value;
}

// The column of a cell reference ("C7" is 2), -1 when the reference names none.
qint64 columnOf(QStringView ref)
{
    // The letters are digits in base 26 with A as 1 and Z as 26, and one is taken off at the end
    // to count from 0. "AB12" gives 1, then 1 * 26 + 2 = 28, so column 27. At most four letters
    // are read, which keeps the result at 475253 or less however long the reference is. Lower-case
    // letters do not count as a column.
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && i < 4 && ref.at(i) >= u'A' && ref.at(i) <= u'Z'; ++i)
        column = column * 26 + (ref.at(i).unicode() - u'A' + 1);
    return i == 0 ? -1 : column - 1;
}

// Text past kMaxCellText is cut off without an error, so callers can go on appending to a full
// cell and need no test of their own.
void appendBounded(QString& text, QStringView more)
{
    const qsizetype room = SpreadsheetReader::kMaxCellText - text.size();
    if (room > 0)
        text.append(more.left(room));
}

} // namespace

// One entry of the archive as a device the XML reader reads from as it parses: it stops with
// a problem where the entry's data is damaged or unpacks to more than it says.
class ZipEntryDevice : public QIODevice
{
public:
    // Takes over file, which the destructor closes. size is the unpacked size the archive states
    // for the entry, and readData holds the data to it. The device opens itself, so it can be
    // handed to the XML reader at once.
    ZipEntryDevice(zip_file_t* file, const QString& name, qint64 size)
        : m_file{file}, m_name{name}, m_size{size}
    {
        open(QIODevice::ReadOnly);
    }
    ~ZipEntryDevice() override { lz().zip_fclose(m_file); }
    bool isSequential() const override { return true; }
    qint64 unpacked() const { return m_unpacked; }
    const QString& problem() const { return m_problem; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // A problem is final: later reads fail too, and the first message stays for xmlFailed and
        // readPart to report.
        if (!m_problem.isEmpty())
            return -1;
        // The device asks for nothing once its buffer is full: no end of the entry.
        if (max <= 0)
            return 0;
        const zip_int64_t got = lz().zip_fread(m_file, data, zip_uint64_t(max));
        if (got < 0) {
            m_problem = QStringLiteral("%1 in the archive is damaged (%2)")
                            .arg(m_name, QString::fromUtf8(lz().zip_file_strerror(m_file)));
            return -1;
        }
        // The count is raised before the test, so the block just read is included. With 100 bytes
        // stated, a total of 101 is a problem and so is an end after 90, while an end at exactly
        // 100 returns 0. As openStream has already held the stated size to its bound, unpacking
        // also stops at the first read that goes beyond that bound.
        m_unpacked += got;
        if (m_unpacked > m_size || (got == 0 && m_unpacked < m_size)) {
            m_problem = QStringLiteral("%1 in the archive is damaged (it does not unpack to the %2 "
                                       "bytes it names)")
                            .arg(m_name, bytes(m_size));
            return -1;
        }
        return got;
    }
    // QIODevice requires this method; an entry is only read, so a write is refused.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_file;
    QString m_name;
    qint64 m_size;
    qint64 m_unpacked{0};
    QString m_problem;
};

// The workbook's file as a seekable source of libzip, every read going through the file layer
// (InputFile): a failed read or a cancel ends the file, and libzip sees a read error.
class ArchiveSource
{
public:
    // The file is only set up here, not opened. SpreadsheetReader::open opens it itself, so that a
    // file that cannot be opened is reported with its own error and not with libzip's.
    ArchiveSource(const QString& path, FileIo* io, std::function<bool()> check)
    {
        m_file.setFileIo(io);
        m_file.setFileName(path);
        m_file.setReadCheck(std::move(check));
    }
    InputFile& file() { return m_file; }

    // libzip takes a plain function and a pointer. self is the ArchiveSource given to
    // zip_source_function_create, so that object must stay where it is for as long as the archive
    // is open.
    static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<ArchiveSource*>(self)->handle(data, length, command);
    }

private:
    // The -1 only says that a command failed. libzip fetches the two codes kept here with a
    // ZIP_SOURCE_ERROR command afterwards.
    zip_int64_t failed(int zipError, int systemError)
    {
        m_zipError = zipError;
        m_systemError = systemError;
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // The file is normally open already, and a source can be opened more than once, so
            // this step mostly just rewinds to the start.
            if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
                return failed(ZIP_ER_OPEN, m_file.error().err);
            m_offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // The length is unsigned and 64 bits wide while the file's read takes a signed count.
            // A request is cut to what a qint32 holds; a short read is allowed and libzip asks
            // again.
            const qint64 want = qint64(
                std::min<zip_uint64_t>(length, zip_uint64_t(std::numeric_limits<qint32>::max())));
            // The position is kept in m_offset and set before each read, so the read does not
            // depend on where the file was left.
            const qint64 got =
                m_file.seek(m_offset) ? m_file.read(static_cast<char*>(data), want) : -1;
            // Where the file recorded no failure of its own, as when only the seek was refused,
            // EIO stands in as the system error.
            if (got < 0)
                return failed(ZIP_ER_READ, m_file.failed() ? m_file.error().err : EIO);
            m_offset += got;
            return got;
        }
        // Nothing is released on close or free. The file stays open for the next ZIP_SOURCE_OPEN,
        // and SpreadsheetReader owns this object and still asks its file for errors after libzip
        // has let go.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // The structure is filled only when the caller's buffer can hold it whole.
            if (length < sizeof(zip_stat_t))
                return failed(ZIP_ER_INVAL, 0);
            auto* st = static_cast<zip_stat_t*>(data);
            lz().zip_stat_init(st);
            st->size = zip_uint64_t(m_file.size());
            // Only the size is marked valid, so libzip does not take the other fields for facts
            // about the file.
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            // This returns -1 directly instead of through failed, which would overwrite the very
            // codes being asked for.
            if (length < 2 * sizeof(int))
                return -1;
            int* codes = static_cast<int*>(data);
            codes[0] = m_zipError;
            codes[1] = m_systemError;
            return 2 * sizeof(int);
        }
        case ZIP_SOURCE_SEEK: {
            if (length < sizeof(zip_source_args_seek_t))
                return failed(ZIP_ER_INVAL, 0);
            const auto* args = static_cast<const zip_source_args_seek_t*>(data);
            // The target is the base for whence plus a signed offset: in a file of 1000 bytes,
            // SEEK_END with -22 leads to 978. An unknown whence gives a base of -1, which the test
            // below refuses.
            const qint64 base = args->whence == SEEK_SET   ? 0
                                : args->whence == SEEK_CUR ? m_offset
                                : args->whence == SEEK_END ? m_file.size()
                                                           : -1;
            const qint64 to = base + args->offset;
            // The end of the file itself is a valid position; a read there returns 0 bytes. A
            // refused seek leaves m_offset as it was.
            if (base < 0 || to < 0 || to > m_file.size())
                return failed(ZIP_ER_INVAL, 0);
            m_offset = to;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return m_offset;
        case ZIP_SOURCE_SUPPORTS:
            // This is libzip's mask for a source that can be read and seeked but not written. The
            // write commands end in the default case.
            return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default:
            return failed(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    InputFile m_file;
    qint64 m_offset{0};
    int m_zipError{ZIP_ER_OK};
    int m_systemError{0};
};

// A ZIP archive begins with the header of its first entry or, when it has no entries, with its end
// record. Only the first four bytes are looked at, so this is a quick guess and open can still
// refuse the file.
bool looksLikeZip(const QByteArray& head)
{
    return head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06");
}

void SpreadsheetReader::ZipCloser::operator()(zip* z) const
{
    // Discarding closes the archive without writing anything back, which suits one opened with
    // ZIP_RDONLY.
    lz().zip_discard(z);
}

SpreadsheetReader::SpreadsheetReader() = default;

bool SpreadsheetReader::failedRead() const
{
    return m_source && m_source->file().failed();
}

const FileError& SpreadsheetReader::readError() const
{
    // The method returns a reference, so before open has made a source there must be an object
    // that outlives the call.
    static const FileError none;
    return m_source ? m_source->file().error() : none;
}

SpreadsheetReader::~SpreadsheetReader()
{
    // m_xml holds a plain pointer to the device in m_stream. Letting go of it first means that the
    // order in which the members are destroyed cannot leave the parser with a device that is gone.
    m_xml.setDevice(nullptr);
}

// Returns false so that a caller can report and leave in one statement. The first message wins: a
// caller further out may call fail again with a vaguer one and changes nothing.
bool SpreadsheetReader::fail(const QString& message)
{
    // What libzip or the XML reader make of a read that failed is the failed read.
    if (failedRead()) {
        // A cancel that came through the read check shows up here as a failed read. It is noted
        // separately so that it can be told from an error.
        m_cancelled = m_cancelled || m_source->file().cancelled();
        if (m_error.isEmpty())
            m_error = m_source->file().errorText();
    }
    if (m_error.isEmpty())
        m_error = message;
    // With m_done set, next gives out no more parsed rows.
    m_done = true;
    return false;
}

// The reader stopped: the entry's own problem where it has one, else what is wrong with the XML.
bool SpreadsheetReader::xmlFailed(const QString& part)
{
    // The device is asked first: when it stops on damaged data, the parser sees only a document
    // that ends too soon and would name that instead of the cause.
    if (m_stream && !m_stream->problem().isEmpty())
        return fail(m_stream->problem());
    if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return fail(QStringLiteral("%1 in the archive ends before its last element").arg(part));
    return fail(QStringLiteral("%1 in the archive, line %2: %3")
                    .arg(part)
                    .arg(m_xml.lineNumber())
                    .arg(m_xml.errorString()));
}

qint64 SpreadsheetReader::bytesRead() const
{
    // m_before holds the size of the shared strings once they are read, and the open entry adds
    // what it has unpacked so far. For an .ods nothing is read ahead, so the entry's count is the
    // whole of it. m_size is the total this runs towards.
    return m_before + (m_stream ? m_stream->unpacked() : 0);
}

// Returns -1 both for an entry that is not there and for one whose size the archive does not
// state. Names are compared without regard to case.
qint64 SpreadsheetReader::partSize(const QString& name) const
{
    zip_stat_t st;
    lz().zip_stat_init(&st);
    if (lz().zip_stat(m_zip.get(), QFile::encodeName(name).constData(), ZIP_FL_NOCASE, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return -1;
    return qint64(st.size);
}

// Opens an entry to be read as it is parsed; one whose size is beyond bound is refused before a
// byte of it is unpacked.
bool SpreadsheetReader::openStream(const QString& name, qint64 bound)
{
    // The parser lets go of the old device before that device is destroyed. Setting a device also
    // resets the parser, so one m_xml serves the shared strings and then the sheet.
    m_xml.setDevice(nullptr);
    m_stream.reset();
    const zip_int64_t index =
        lz().zip_name_locate(m_zip.get(), QFile::encodeName(name).constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return fail(QStringLiteral("%1 is missing from the archive").arg(name));
    // This is the size the archive claims, known without unpacking. An entry of unknown size (-1)
    // is refused as well, since ZipEntryDevice would have nothing to hold it to.
    const qint64 size = partSize(name);
    if (size < 0 || size > bound)
        return fail(QStringLiteral("%1 in the archive unpacks to more than %2 bytes; refused")
                        .arg(name, bytes(bound)));
    zip_file_t* file = lz().zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0);
    if (!file) {
        // An encrypted entry gets its own message, because the user can cure that by saving the
        // workbook again.
        if (lz().zip_error_code_zip(lz().zip_get_error(m_zip.get())) == ZIP_ER_NOPASSWD)
            return fail(QStringLiteral("the spreadsheet is saved with a password; save it "
                                       "without one to import it"));
        return fail(QStringLiteral("%1 in the archive cannot be read (%2)")
                        .arg(name, QString::fromUtf8(lz().zip_strerror(m_zip.get()))));
    }
    // From here the device owns file and closes it when m_stream is reset.
    m_stream = std::make_unique<ZipEntryDevice>(file, name, size);
    m_xml.setDevice(m_stream.get());
    return true;
}

// A small entry read whole; a missing one that is not required leaves out empty.
bool SpreadsheetReader::readPart(const QString& name, qint64 bound, QByteArray& out, bool required)
{
    out.clear();
    if (!required &&
        lz().zip_name_locate(m_zip.get(), QFile::encodeName(name).constData(), ZIP_FL_NOCASE) < 0)
        return true;
    if (!openStream(name, bound))
        return false;
    // openStream has also attached m_xml to the device, but the parser has read nothing yet, so
    // readAll starts at the entry's first byte.
    out = m_stream->readAll();
    const bool ok = m_stream->problem().isEmpty();
    // The problem text lives in the device, so it has to be passed on before m_stream is reset
    // below.
    if (!ok)
        fail(m_stream->problem());
    m_xml.setDevice(nullptr);
    m_stream.reset();
    return ok;
}

bool SpreadsheetReader::skipElement()
{
    // Afterwards the reader stands on the element's own end tag. Callers that count depth
    // therefore leave their count alone for a skipped element.
    m_xml.skipCurrentElement();
    return !m_xml.hasError();
}

bool SpreadsheetReader::open(const QString& path, ImportFormat kind,
                             const std::function<bool(qint64)>& step)
{
    QString missing;
    // This has to come before anything that uses lz().
    if (!ZipLibrary::get(&missing))
        return fail(missing);
    // The source is made before the file is opened, so that fail can already ask it about a failed
    // read or a cancel.
    m_source = std::make_unique<ArchiveSource>(path, m_io, m_check);
    InputFile& file = m_source->file();
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorText());
    zip_error_t error;
    lz().zip_error_init_with_code(&error, ZIP_ER_OK);
    zip_source_t* source =
        lz().zip_source_function_create(&ArchiveSource::call, m_source.get(), &error);
    if (source) {
        m_zip.reset(lz().zip_open_from_source(source, ZIP_RDONLY, &error));
        // An archive that opened owns the source and frees it. After a failed open it is still the
        // caller's to free.
        if (!m_zip)
            lz().zip_source_free(source);
    }
    // The text belongs to the error structure, so it is copied before zip_error_fini releases it.
    const QString why = QString::fromUtf8(lz().zip_error_strerror(&error));
    lz().zip_error_fini(&error);
    if (!m_zip) {
        return fail(QStringLiteral("not a readable ZIP archive (%1); .ods and .xlsx "
                                   "spreadsheets are ZIP archives")
                        .arg(why));
    }
    if (!recognise(kind))
        return false;
    // Only an .xlsx has a part to read ahead, its shared strings, so only openXlsx needs step to
    // report progress.
    return m_kind == ImportFormat::Ods ? openOds() : openXlsx(step);
}

// Which workbook the archive holds, from what it says of itself rather than its name.
bool SpreadsheetReader::recognise(ImportFormat wanted)
{
    QByteArray mimetype;
    QByteArray manifest;
    // Both parts are optional: an .xlsx has neither, and an .ods without its mimetype entry can
    // still be known by its manifest.
    if (!readPart(QStringLiteral("mimetype"), kMaxPartSize, mimetype, false) ||
        !readPart(QStringLiteral("META-INF/manifest.xml"), kMaxPartSize, manifest, false))
        return false;
    QString odfType = QString::fromUtf8(mimetype).trimmed();
    if (odfType.isEmpty() && !manifest.isEmpty()) {
        // The manifest names the type of the whole document as its entry "/".
        QXmlStreamReader xml(manifest);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"file-entry" &&
                xml.attributes().value(kManifestNs, QLatin1String("full-path")) == u"/")
                odfType =
                    xml.attributes().value(kManifestNs, QLatin1String("media-type")).toString();
        }
    }
    if (odfType == kOdsType || odfType.startsWith(kOdsType + QLatin1String("-template"))) {
        m_kind = ImportFormat::Ods;
        // OpenDocument encrypts the entries itself and notes it in the manifest, not by ZIP
        // encryption. libzip would open such an entry without complaint and the parser would then
        // meet scrambled bytes, so the manifest is searched here.
        if (manifest.contains("encryption-data"))
            return fail(QStringLiteral("the spreadsheet is saved with a password; save it "
                                       "without one to import it"));
    } else if (odfType.isEmpty()) {
        // Only an archive that names no OpenDocument type is tried as an .xlsx. A text document,
        // for one, skips both branches and is refused below with m_kind still Auto.
        QByteArray types;
        if (!readPart(QStringLiteral("[Content_Types].xml"), kMaxPartSize, types, false))
            return false;
        QXmlStreamReader xml(types);
        while (!xml.atEnd() && m_xlsxWorkbook.isEmpty()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Override" &&
                isWorkbookType(xml.attributes().value(QLatin1String("ContentType"))))
                m_xlsxWorkbook = xml.attributes().value(QLatin1String("PartName")).toString();
        }
        // Part names start with a slash and ZIP entry names do not: "/xl/workbook.xml" is looked
        // up as "xl/workbook.xml".
        if (m_xlsxWorkbook.startsWith(QLatin1Char('/')))
            m_xlsxWorkbook.remove(0, 1);
        if (!m_xlsxWorkbook.isEmpty())
            m_kind = ImportFormat::Xlsx;
    }
    if (m_kind == ImportFormat::Auto)
        return fail(QStringLiteral("a ZIP archive, but no OpenDocument (.ods) or Office Open "
                                   "XML (.xlsx) spreadsheet"));
    // Auto accepts either format. Otherwise the message names the format that was found, so that
    // the user can choose the right one.
    if (wanted != ImportFormat::Auto && wanted != m_kind)
        return fail(m_kind == ImportFormat::Ods
                        ? QStringLiteral("an OpenDocument spreadsheet (.ods), not an Office Open "
                                         "XML workbook (.xlsx)")
                        : QStringLiteral("an Office Open XML workbook (.xlsx), not an "
                                         "OpenDocument spreadsheet (.ods)"));
    return true;
}

bool SpreadsheetReader::openOds()
{
    m_sheetName = QStringLiteral("content.xml");
    // An unknown size counts as 0 for the progress total; refusing the entry is left to
    // openStream.
    m_size = std::max<qint64>(0, partSize(m_sheetName));
    return openStream(m_sheetName, kMaxSheetSize);
}

// The workbook lists its sheets in order, each by a relationship that names its part; the first
// worksheet among them is read (a chart sheet holds no cells).
bool SpreadsheetReader::openXlsx(const std::function<bool(qint64)>& step)
{
    QByteArray workbook;
    if (!readPart(m_xlsxWorkbook, kMaxPartSize, workbook))
        return false;
    QStringList sheetIds;
    {
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                // The sheet's relationship is the id attribute in a relationships namespace. The
                // strict and transitional forms of the format use different URIs for it, and both
                // contain this word.
                if (a.name() == u"id" && a.namespaceUri().contains(u"relationships"))
                    sheetIds << a.value().toString();
            }
        }
        if (xml.hasError())
            return fail(QStringLiteral("%1 in the archive, line %2: %3")
                            .arg(m_xlsxWorkbook)
                            .arg(xml.lineNumber())
                            .arg(xml.errorString()));
    }
    // For "xl/workbook.xml" the folder is "xl/" and the relationships are in
    // "xl/_rels/workbook.xml.rels". Without a slash the index is -1, the folder is empty and the
    // whole string is the file name.
    const qsizetype slash = m_xlsxWorkbook.lastIndexOf(QLatin1Char('/'));
    const QString folder = m_xlsxWorkbook.left(slash + 1);
    QByteArray rels;
    if (!readPart(folder + QStringLiteral("_rels/") + m_xlsxWorkbook.mid(slash + 1) +
                      QStringLiteral(".rels"),
                  kMaxPartSize, rels))
        return false;
    // A target is relative to the workbook's folder unless it starts with a slash:
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". cleanPath resolves any ".." on
    // the way, which an entry name would not match.
    const auto resolve = [&folder](const QString& target) {
        return target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                   : QDir::cleanPath(folder + target);
    };
    QHash<QString, QString> worksheets;
    QString sharedStrings;
    {
        QXmlStreamReader xml(rels);
        while (!xml.atEnd()) {
            // An external target lies outside the archive, so it cannot name one of its entries.
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship" ||
                xml.attributes().value(QLatin1String("TargetMode")) == u"External")
                continue;
            const QStringView type = xml.attributes().value(QLatin1String("Type"));
            const QString target =
                resolve(xml.attributes().value(QLatin1String("Target")).toString());
            if (type.endsWith(u"/worksheet"))
                worksheets.insert(xml.attributes().value(QLatin1String("Id")).toString(), target);
            else if (type.endsWith(u"/sharedStrings"))
                sharedStrings = target;
        }
    }
    // The order comes from the workbook's own list, since the hash has none. An id that belongs to
    // no worksheet yields an empty name and the next one is tried.
    for (const QString& id : sheetIds) {
        m_sheetName = worksheets.value(id);
        if (!m_sheetName.isEmpty())
            break;
    }
    if (m_sheetName.isEmpty())
        return fail(QStringLiteral("the workbook holds no worksheet"));
    m_size = std::max<qint64>(0, partSize(m_sheetName)) +
             (sharedStrings.isEmpty() ? 0 : std::max<qint64>(0, partSize(sharedStrings)));
    // The strings come before the sheet because cells refer to them by index, and because m_xml
    // and m_stream can serve only one entry at a time.
    if (!sharedStrings.isEmpty() && !readSharedStrings(sharedStrings, step))
        return false;
    return openStream(m_sheetName, kMaxSheetSize);
}

bool SpreadsheetReader::readSharedStrings(const QString& name,
                                          const std::function<bool(qint64)>& step)
{
    if (!openStream(name, kMaxSharedStringsSize))
        return false;
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement || m_xml.name() != u"si")
            continue;
        if (qsizetype(m_sharedStarts.size()) >= kMaxSharedStrings)
            return fail(QStringLiteral("the workbook has more than %1 shared strings")
                            .arg(bytes(kMaxSharedStrings)));
        // All strings sit in one text, and each item records where it starts. Items "ab", "" and
        // "c" give the text "abc" with starts 0, 2 and 2. An empty item still gets its start, or
        // the indexes after it would be off by one.
        m_sharedStarts.push_back(m_sharedText.size());
        m_sharedText.append(richText());
        // The mask is zero at 1024, 2048 and so on, so step is called once in 1024 strings.
        if ((m_sharedStarts.size() & 1023) == 0 && step && !step(bytesRead())) {
            m_cancelled = true;
            return fail(QStringLiteral("cancelled"));
        }
    }
    if (m_xml.hasError())
        return xmlFailed(name);
    // The count is saved now because openStream destroys this device when it goes on to the sheet.
    m_before = m_stream->unpacked();
    m_sharedText.squeeze();
    return true;
}

// The text of a string item or an inline string: its runs joined, phonetic guides left out.
QString SpreadsheetReader::richText()
{
    QString text;
    // The reader is already inside the item, hence depth 1. A run raises it to 2 and its end
    // lowers it again, while a text or a skipped guide consumes its own end tag and leaves it
    // alone. Two runs holding "a" and "b" give "ab". On an XML error the loop ends with the text
    // so far, and the callers test for the error.
    int depth = 1;
    while (depth > 0 && !m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (m_xml.name() == u"t")
                appendBounded(text, m_xml.readElementText(QXmlStreamReader::SkipChildElements));
            else if (m_xml.name() == u"rPh")
                skipElement();
            else
                ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return text;
}

bool SpreadsheetReader::next(ImportRow& row)
{
    // Copies of a repeated row go out before the parser moves on, or rows would leave the sheet's
    // order.
    if (m_repeats > 0)
        return nextRepeated(row);
    if (m_done)
        return false;
    return m_kind == ImportFormat::Ods ? nextOdsRow(row) : nextXlsxRow(row);
}

bool SpreadsheetReader::nextRepeated(ImportRow& row)
{
    // The limit is tested for each copy, since a row inside the limit may repeat past it.
    if (m_repeatedLine > kMaxRows)
        return fail(
            QStringLiteral("the sheet has rows of text beyond row %1").arg(bytes(kMaxRows)));
    row.line = m_repeatedLine++;
    // The fields are copied, not moved, as the copies still to come need them.
    row.fields = m_repeated;
    row.problem = m_repeatedProblem;
    --m_repeats;
    return true;
}

bool SpreadsheetReader::rowsBeyondLimit()
{
    return fail(QStringLiteral("the sheet has rows of text beyond row %1").arg(bytes(kMaxRows)));
}

// The cells of the row the reader is in, to the row's end: each text at its column.
bool SpreadsheetReader::readOdsCells(QStringList& fields, QString& problem)
{
    qint64 column = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        if (t == QXmlStreamReader::Invalid)
            return xmlFailed(m_sheetName);
        if (t == QXmlStreamReader::EndElement)
            break; // the row's own end: each cell is read to its end below
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.namespaceUri() != kTableNs ||
            (m_xml.name() != u"table-cell" && m_xml.name() != u"covered-table-cell")) {
            // A foreign element is skipped whole, so that an end tag inside it is not taken for
            // the end of the row.
            if (!skipElement())
                return xmlFailed(m_sheetName);
            continue;
        }
        // A missing or unreadable count converts to 0, which becomes a single cell.
        const qint64 span = std::max(
            1,
            m_xml.attributes().value(kTableNs, QLatin1String("number-columns-repeated")).toInt());
        // A cell a merged one covers keeps a place, but what it holds is not shown.
        const bool covered = m_xml.name() == u"covered-table-cell";
        const QString text = covered ? QString() : odsCellText();
        if ((covered && !skipElement()) || m_xml.hasError())
            return xmlFailed(m_sheetName);
        if (!text.isEmpty()) {
            // The test comes before fields grows, so a text repeated a huge number of times is not
            // stored. The cell becomes the row's problem and the rest of the row is still read,
            // which leaves the reader at the row's end.
            if (column + span > kMaxColumns) {
                problem = QStringLiteral("a cell lies beyond column %1").arg(bytes(kMaxColumns));
            } else {
                // Skipped columns are filled in only when a later text needs them. "a", an empty
                // cell repeated 3 times and "b" put "b" at column 4 behind three empty fields.
                while (fields.size() < column)
                    fields.append(QString());
                for (qint64 i = 0; i < span; ++i)
                    fields.append(text);
            }
        }
        column += span;
    }
    return true;
}

// Rows and cells say how often they repeat: empty ones only move the count on, so the empty
// rows and columns a sheet ends with cost nothing.
bool SpreadsheetReader::nextOdsRow(ImportRow& row)
{
    while (!m_done) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::Invalid)
            return xmlFailed(m_sheetName);
        if (token == QXmlStreamReader::EndDocument ||
            (token == QXmlStreamReader::EndElement && m_inSheet &&
             m_xml.namespaceUri() == kTableNs && m_xml.name() == u"table")) {
            m_done = true; // the sheets after the first are not read
            break;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.namespaceUri() == kTableNs && m_xml.name() == u"table") {
            m_inSheet = true;
            continue;
        }
        // Elements between the table and its rows, such as row groups, are passed over but not
        // skipped, so the rows inside them are found too.
        if (!m_inSheet || m_xml.namespaceUri() != kTableNs || m_xml.name() != u"table-row")
            continue;
        const qint64 repeat = std::max(
            1, m_xml.attributes().value(kTableNs, QLatin1String("number-rows-repeated")).toInt());
        QStringList fields;
        QString problem;
        if (!readOdsCells(fields, problem))
            return false;
        // With m_line at 4 and a repeat of 3, this row is 5 and m_line becomes 7. Rows 6 and 7 are
        // left to nextRepeated.
        const qint64 line = m_line + 1;
        m_line += repeat;
        if (fields.isEmpty() && problem.isEmpty())
            continue;
        // Only a row with text or a problem gets this far, so blank rows past the limit do no
        // harm.
        if (line > kMaxRows)
            return rowsBeyondLimit();
        if (repeat > 1) {
            // The copies are taken before fields and problem are moved into row below.
            m_repeated = fields;
            m_repeatedProblem = problem;
            m_repeats = repeat - 1;
            m_repeatedLine = line + 1;
        }
        row.line = line;
        row.fields = std::move(fields);
        row.problem = std::move(problem);
        return true;
    }
    return false;
}

namespace {

// A cell's text as the document format collapses white space: runs of it become one space
// between words, none at the start of a paragraph.
class CollapsedText
{
public:
    // Writes text as it stands, after the one space that earlier white space left pending.
    // Explicit spaces and tabs also come through here and are therefore not collapsed.
    void put(QStringView more)
    {
        if (m_pendingSpace && !m_atStart)
            appendBounded(m_text, u" ");
        m_pendingSpace = false;
        m_atStart = false;
        appendBounded(m_text, more);
    }
    // Text can arrive in several pieces, so white space is only remembered and written when more
    // text follows: "a " and then " b" give "a b". White space at the end of a paragraph is
    // dropped the same way. A no-break space is not in the list and counts as text.
    void characters(QStringView chars)
    {
        const auto space = [](QChar c) {
            return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        };
        qsizetype i = 0;
        while (i < chars.size()) {
            const bool blank = space(chars.at(i));
            qsizetype end = i;
            while (end < chars.size() && space(chars.at(end)) == blank)
                ++end;
            if (blank)
                m_pendingSpace = true;
            else
                put(chars.mid(i, end - i));
            i = end;
        }
    }
    void paragraph()
    {
        // The line feed goes between paragraphs, not after each, so an empty paragraph in the
        // middle leaves an empty line.
        if (m_paragraphs)
            appendBounded(m_text, u"\n");
        m_paragraphs = true;
        m_atStart = true;
        // This drops the white space that ended the last paragraph or that only indents the XML
        // between the two.
        m_pendingSpace = false;
    }
    void lineBreak()
    {
        put(u"\n");
        // White space right after a break is treated like that at the start of a paragraph.
        m_atStart = true;
    }
    bool hasParagraphs() const { return m_paragraphs; }
    qsizetype size() const { return m_text.size(); }
    QString take() { return std::move(m_text); }

private:
    QString m_text;
    bool m_paragraphs{false};
    bool m_atStart{true}; // no text yet in this paragraph: white space there is dropped
    bool m_pendingSpace{false};
};

// What a cell without paragraphs shows: its value.
QString odsValueText(const QXmlStreamAttributes& attributes)
{
    const QStringView type = attributes.value(kOfficeNs, QLatin1String("value-type"));
    if (type == u"boolean")
        return attributes.value(kOfficeNs, QLatin1String("boolean-value")) == u"true"
                   ? QStringLiteral("TRUE")
                   : QStringLiteral("FALSE");
    // The first attribute present wins. Its content is returned as the file writes it; numbers are
    // not shortened here.
    for (const char* name : {"string-value", "date-value", "time-value", "value"}) {
        if (attributes.hasAttribute(kOfficeNs, QLatin1String(name)))
            return attributes.value(kOfficeNs, QLatin1String(name)).toString();
    }
    return {};
}

} // namespace

// What a cell shows: its paragraphs, one a line, spans and links joined, white space as the
// document format collapses it; notes and drawings in the cell are left out. A cell without
// paragraphs shows its value.
QString SpreadsheetReader::odsCellText()
{
    // The attributes are copied now, because reading on replaces them and they are needed at the
    // end if the cell has no paragraphs.
    const QXmlStreamAttributes attributes = m_xml.attributes();
    CollapsedText text;
    int depth = 1;
    while (depth > 0) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        // The empty text is no result by itself; readOdsCells tests the reader for an error after
        // the call.
        if (t == QXmlStreamReader::Invalid)
            return {};
        if (t == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (t == QXmlStreamReader::Characters) {
            text.characters(m_xml.text());
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView ns = m_xml.namespaceUri();
        const QStringView name = m_xml.name();
        if (ns == kOfficeNs || ns == kDrawNs ||
            (ns == kTextNs && (name == u"note" || name == u"ruby-text"))) {
            if (!skipElement())
                return {};
            continue;
        }
        // The depth rises for elements of other namespaces too, since their end tags are counted
        // above.
        ++depth;
        if (ns != kTextNs)
            continue;
        if (name == u"p" || name == u"h") {
            text.paragraph();
        } else if (name == u"s") {
            // No more spaces are made than the cell keeps.
            const qsizetype room = std::max<qsizetype>(1, kMaxCellText - text.size());
            // A missing count converts to 0 and is raised to 1. The upper bound is at least 1 even
            // in a full cell, because clamp needs its bounds in order.
            const qsizetype count = std::clamp<qsizetype>(
                m_xml.attributes().value(kTextNs, QLatin1String("c")).toInt(), 1, room);
            text.put(QString(count, QLatin1Char(' ')));
        } else if (name == u"tab") {
            text.put(u"\t");
        } else if (name == u"line-break") {
            text.lineBreak();
        }
    }
    return text.hasParagraphs() ? text.take() : odsValueText(attributes);
}

// The cells of the row the reader is in, to the row's end: each text at the column its place
// names, or after the last.
bool SpreadsheetReader::readXlsxCells(QStringList& fields, QString& problem)
{
    qint64 column = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        if (t == QXmlStreamReader::Invalid)
            return xmlFailed(m_sheetName);
        if (t == QXmlStreamReader::EndElement)
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.name() != u"c") {
            if (!skipElement())
                return xmlFailed(m_sheetName);
            continue;
        }
        const QXmlStreamAttributes attributes = m_xml.attributes();
        // "C7" sets column 2. The row number in the reference is ignored, since the row states its
        // own place.
        if (attributes.hasAttribute(QLatin1String("r")))
            column = columnOf(attributes.value(QLatin1String("r")));
        const QString text = xlsxCellText(attributes.value(QLatin1String("t")).toString());
        if (m_xml.hasError())
            return xmlFailed(m_sheetName);
        // A shared string that does not exist is reported through fail while the XML is in order,
        // so the error text has to be tested as well.
        if (!m_error.isEmpty())
            return false;
        if (!text.isEmpty()) {
            // A reference without a readable column (-1) is reported in the same way as one past
            // the limit.
            if (column < 0 || column >= kMaxColumns) {
                problem = QStringLiteral("a cell lies beyond column %1").arg(bytes(kMaxColumns));
            } else {
                // The list is padded up to and including the column, then the place is set. Texts
                // in A and D give "a", two empty fields and "d". A cell that names an earlier
                // column still lands there, and the later of two for the same column stays.
                while (fields.size() <= column)
                    fields.append(QString());
                fields[column] = text;
            }
        }
        // An unreadable place stays -1, so cells after it that name none are not counted on from
        // column 0.
        column = column < 0 ? column : column + 1;
    }
    return true;
}

bool SpreadsheetReader::nextXlsxRow(ImportRow& row)
{
    while (!m_done) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::Invalid)
            return xmlFailed(m_sheetName);
        if (token == QXmlStreamReader::EndDocument ||
            (token == QXmlStreamReader::EndElement && m_inSheet && m_xml.name() == u"sheetData")) {
            m_done = true;
            break;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // What comes before the sheet's data, such as column widths, is passed over until
        // sheetData begins.
        if (!m_inSheet) {
            m_inSheet = m_xml.name() == u"sheetData";
            continue;
        }
        if (m_xml.name() != u"row") {
            if (!skipElement())
                return xmlFailed(m_sheetName);
            continue;
        }
        // Rows and cells name their place ("r"); where they do not, they follow the last.
        bool numbered = false;
        const qint64 number = m_xml.attributes().value(QLatin1String("r")).toLongLong(&numbered);
        // Row 7 straight after row 3 keeps its number 7, and the rows between are not given out. A
        // missing, unreadable or non-positive number falls back to the row after the last.
        const qint64 line = numbered && number > 0 ? number : m_line + 1;
        QStringList fields;
        QString problem;
        if (!readXlsxCells(fields, problem))
            return false;
        // The place moves on for empty rows as well, so that a row without a number is counted
        // from the right one.
        m_line = line;
        if (fields.isEmpty() && problem.isEmpty())
            continue;
        if (line > kMaxRows)
            return rowsBeyondLimit();
        row.line = line;
        row.fields = std::move(fields);
        row.problem = std::move(problem);
        return true;
    }
    return false;
}

// The text a cell shows, by its type: a shared or inline string, a boolean, a formula's text
// or error, else a number.
QString SpreadsheetReader::xlsxCellText(const QString& type)
{
    QString value;
    QString inlineText;
    int depth = 1;
    while (depth > 0) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        if (t == QXmlStreamReader::Invalid)
            return {};
        if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::StartElement) {
            // Only the value and the inline string are taken. The formula and other children are
            // skipped, so a formula cell shows the result stored with it.
            if (m_xml.name() == u"v")
                value = m_xml.readElementText(QXmlStreamReader::SkipChildElements);
            else if (m_xml.name() == u"is")
                inlineText = richText();
            else if (!skipElement())
                return {};
        }
    }
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = value.toLongLong(&ok);
        // An index outside the list ends the import instead of giving an empty cell, which would
        // lose text silently.
        if (!ok || index < 0 || index >= qsizetype(m_sharedStarts.size())) {
            fail(QStringLiteral("%1 in the archive names shared string %2, which the workbook "
                                "lacks")
                     .arg(m_sheetName, value));
            return {};
        }
        // A string ends where the next one starts, and the last at the end of the text. With "abc"
        // and starts 0, 2 and 2, index 0 is "ab", index 1 is empty and index 2 is "c".
        const qsizetype start = m_sharedStarts[std::size_t(index)];
        const qsizetype end = std::size_t(index) + 1 < m_sharedStarts.size()
                                  ? m_sharedStarts[std::size_t(index) + 1]
                                  : m_sharedText.size();
        return m_sharedText.mid(start, end - start);
    }
    if (type == u"inlineStr")
        return inlineText;
    if (type == u"b")
        return value.isEmpty() ? QString()
               : value == u"1" ? QStringLiteral("TRUE")
                               : QStringLiteral("FALSE");
    if (type == u"str" || type == u"e" || type == u"d")
        return value;
    // The cell's style is not consulted, so a date stored as a plain number comes out as that
    // number.
    return value.isEmpty() ? value : shownNumber(value);
}

} // namespace tessaro
