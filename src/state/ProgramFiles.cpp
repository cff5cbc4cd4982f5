/*
 * Reads and writes the small files of the program folder: the settings, the printer choice, the
 * selected database, the tutor option and the first-run marker. Names are resolved through file(),
 * whatever their case on disk, and the readers here take regular files only. Saving builds the
 * whole new content first and hands it to writeFileDurably; an error whose replaced flag is set
 * still means that the new content is in place. The printer choice is saved by editing the old
 * text, so lines it does not own survive.
 */
#include "state/ProgramFiles.h"

#include "base/AtomicFile.h"
#include "base/FileNameCase.h"
#include "base/Log.h"
#include "base/UniqueFd.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <sys/stat.h>

namespace tessaro {

const QString ProgramFiles::kSettings = QStringLiteral("tessaro.ini");
const QString ProgramFiles::kPrinterChoice = QStringLiteral("printer.ini");
const QString ProgramFiles::kSelectedDatabase = QStringLiteral("path.inf");
const QString ProgramFiles::kTutorOption = QStringLiteral("tutor.tgl");
const QString ProgramFiles::kFirstRunMarker = QStringLiteral("firsttim.tgl");
const QString ProgramFiles::kProgramArchive = QStringLiteral("Trxw10.cmp");
const QString ProgramFiles::kMoreDatabases = QStringLiteral("datafil.cmp");
const QString ProgramFiles::kDocumentsNote = QStringLiteral("DontDelete-Tessaro.ini");

namespace {

const QString kPrinterGroup = QStringLiteral("printer");
// Saving indexes this table by the value of PrinterChoice::Kind, and loading compares with its
// entries, so the order must follow the enum. The words are stored in the file: after a change of
// one, files saved earlier no longer match it.
const char* const kPrinterKinds[] = {"default", "printer", "pdf"};

// The whole of a small file, when it is a regular one (a pipe by its name would block).
QByteArray readSmallFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    // A file that is missing or cannot be opened gives empty text, from which withIniValues()
    // builds a new group.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The group a line opens ("[printer]" opens "printer"); nothing for any other line.
std::optional<QString> groupOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[') || !t.contains(']'))
        return std::nullopt;
    // In "[printer]" the bracket closes at index 8, so 7 characters are taken from index 1. "[]"
    // gives an empty name rather than nothing, so it still ends the group before it.
    return QString::fromUtf8(t.mid(1, t.indexOf(']') - 1)).trimmed();
}

// The key before the first "=", or an empty string for a comment, a line without "=" or one with
// nothing before it; withIniValues() copies such lines unchanged.
QString keyOf(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    const QByteArray t = line.trimmed();
    if (eq < 0 || t.startsWith(';') || t.startsWith('#'))
        return {};
    return QString::fromUtf8(line.left(eq).trimmed());
}

} // namespace

// Quotes a value so that QSettings reads it back as one string: a bare comma would split it into a
// list, and the backslash in C:\new would be taken with the n as a line break.
QByteArray iniText(const QString& value)
{
    QByteArray out = "\"";
    // Going byte by byte is sound in UTF-8: the bytes of a character outside ASCII are all 0x80 or
    // above and match no case here.
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Replaces the keys already in the group where they stand and adds the others at its end, creating
// the group if it is absent. Values go in as given, so text must have passed through iniText().
// Group and key names are compared with case.
QByteArray withIniValues(const QByteArray& text, const QString& group,
                         const QList<IniValue>& values)
{
    // Lines with their own line ends, so that what is not changed is copied as it was.
    QList<QByteArray> lines;
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype lf = text.indexOf('\n', from);
        const qsizetype end = lf < 0 ? text.size() : lf + 1;
        lines.append(text.mid(from, end - from));
        from = end;
    }
    // Used for added lines only; a replaced line keeps its own end. One CR LF anywhere makes the
    // added lines end in CR LF.
    const QByteArray newline = text.contains("\r\n") ? "\r\n" : "\n";
    auto lineFor = [&](const IniValue& v) { return v.key.toUtf8() + '=' + v.value + newline; };

    QList<bool> written(values.size(), false);
    QString current;
    // Staying at -1 means the group was not found. In "[printer]", "Kind=pdf", a blank line, "[x]"
    // it ends at 2, so a missing key goes in before the blank line and not under [x].
    qsizetype groupEnd = -1; // after the last key line of the group (or its header)
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto opened = groupOf(lines[i])) {
            current = *opened;
            if (current == group)
                groupEnd = i + 1;
            continue;
        }
        if (current != group)
            continue;
        const QString key = keyOf(lines[i]);
        if (key.isEmpty())
            continue;
        groupEnd = i + 1;
        for (qsizetype v = 0; v < values.size(); ++v) {
            if (values[v].key == key) {
                const QByteArray& old = lines[i];
                // The right side is complete before the assignment, which matters because old
                // refers to the very line being replaced. A key that stands twice is replaced both
                // times.
                lines[i] = values[v].key.toUtf8() + '=' + values[v].value +
                           (old.endsWith("\r\n") ? "\r\n"
                            : old.endsWith('\n') ? "\n"
                                                 : "");
                written[v] = true;
            }
        }
    }

    QList<QByteArray> missing;
    for (qsizetype v = 0; v < values.size(); ++v) {
        if (!written[v])
            missing.append(lineFor(values[v]));
    }
    if (groupEnd < 0) {
        if (!lines.isEmpty() && !lines.last().endsWith('\n'))
            lines.last() += newline;
        lines.append('[' + group.toUtf8() + ']' + newline);
        groupEnd = lines.size();
    } else if (!missing.isEmpty() && !lines[groupEnd - 1].endsWith('\n')) {
        // Without this a file ending in "Kind=pdf" and no line end would run on into the first
        // added key.
        lines[groupEnd - 1] += newline;
    }
    for (qsizetype m = 0; m < missing.size(); ++m)
        lines.insert(groupEnd + m, missing[m]);
    return lines.join();
}

// ok tells only whether the file could be opened: an empty file, or one whose read fails, gives an
// empty string with ok true.
QString readFirstLine(const QString& path, bool* ok)
{
    // Not blocking on a pipe in the file's place: that would stop the start before any window.
    FileIo& io = FileIo::system();
    const int fd = openRegular(io, QFile::encodeName(path).constData());
    if (ok)
        *ok = fd >= 0;
    if (fd < 0)
        return {};
    const UniqueFd file(io, fd);
    // At most 64 KiB are read, so a longer first line is cut there.
    QByteArray line(qsizetype{64} * 1024, Qt::Uninitialized);
    const ssize_t got = preadFull(io, fd, line.data(), std::size_t(line.size()), 0);
    line.truncate(got < 0 ? 0 : got);
    // The line ends at CR LF, a lone CR or a lone LF.
    const qsizetype end = line.indexOf('\n');
    const qsizetype cr = line.indexOf('\r');
    if (cr >= 0 && (end < 0 || cr < end))
        line.truncate(cr);
    else if (end >= 0)
        line.truncate(end);
    return QString::fromUtf8(line);
}

bool writeOneLine(const QString& path, const QString& line, FileIo& io)
{
    const FileError error = writeFileDurably(path, line.toUtf8() + "\r\n", io);
    if (error && !error.replaced) {
        qCWarning(lcFiles) << "not written, the old file kept:" << error.message();
        return false;
    }
    return true;
}

ProgramFiles::ProgramFiles(QString folder, FileIo& io) : m_folder{std::move(folder)}, m_io{io} {}

QString ProgramFiles::file(const QString& name) const
{
    return findFileNoCase(m_folder, name);
}

Settings ProgramFiles::settings() const
{
    const QString path = settingsPath();
    // Only a regular file is read: a pipe by that name would block the start.
    if (!QFileInfo(path).isFile())
        return Settings::defaults();
    const QSettings ini(path, QSettings::IniFormat);
    // The lambda holds ini by reference and is good only during this call. A key that is absent
    // reaches Settings::read as an empty string.
    return Settings::read([&ini](const QString& key) { return ini.value(key).toString(); });
}

PrinterChoice ProgramFiles::printerChoice() const
{
    PrinterChoice c;
    const QString own = file(kPrinterChoice);
    // Until printer.ini exists the choice comes from the settings file. The two are never merged,
    // which is why savePrinterChoice() writes all five keys.
    const QString path = QFileInfo::exists(own) ? own : settingsPath();
    if (!QFileInfo(path).isFile())
        return c;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(kPrinterGroup);
    const QString kind = ini.value(QStringLiteral("Kind")).toString();
    // Any other word, or none, leaves the kind that a new PrinterChoice starts with.
    if (kind == QLatin1String(kPrinterKinds[int(PrinterChoice::Kind::Printer)]))
        c.kind = PrinterChoice::Kind::Printer;
    else if (kind == QLatin1String(kPrinterKinds[int(PrinterChoice::Kind::Pdf)]))
        c.kind = PrinterChoice::Kind::Pdf;
    c.printerName = ini.value(QStringLiteral("Name")).toString();
    c.pdfFolder = ini.value(QStringLiteral("PdfFolder")).toString();
    c.pageSizeId = ini.value(QStringLiteral("PageSize"), -1).toInt();
    c.landscape = ini.value(QStringLiteral("Landscape"), false).toBool();
    // A printer without a name cannot be looked up, so the choice falls back to the default one.
    if (c.kind == PrinterChoice::Kind::Printer && c.printerName.isEmpty())
        c.kind = PrinterChoice::Kind::Default;
    return c;
}

bool ProgramFiles::savePrinterChoice(const PrinterChoice& choice) const
{
    // printer.ini is the program's own; the person's tessaro.ini is never written here.
    const QString path = file(kPrinterChoice);
    const QByteArray text =
        withIniValues(readSmallFile(path), kPrinterGroup,
                      {{QStringLiteral("Kind"), kPrinterKinds[int(choice.kind)]},
                       {QStringLiteral("Name"), iniText(choice.printerName)},
                       {QStringLiteral("PdfFolder"), iniText(choice.pdfFolder)},
                       {QStringLiteral("PageSize"), QByteArray::number(choice.pageSizeId)},
                       {QStringLiteral("Landscape"), choice.landscape ? "true" : "false"}});
    const FileError error = writeFileDurably(path, text, m_io);
    return !error || error.replaced;
}

// Each function holds its own copy of this object, so the store stays usable after the object it
// came from is gone.
PrinterChoiceStore ProgramFiles::printerChoiceStore() const
{
    return {
        [files = *this] { return files.printerChoice(); },
        [files = *this](const PrinterChoice& choice) { return files.savePrinterChoice(choice); }};
}

QString ProgramFiles::selectedDatabase(bool* exists) const
{
    return readFirstLine(file(kSelectedDatabase), exists);
}

// Logs nothing and returns the error as it is; the caller must look at replaced to know whether
// the old path still stands.
FileError ProgramFiles::saveSelectedDatabase(const QString& databaseFolder) const
{
    return writeFileDurably(file(kSelectedDatabase), databaseFolder.toUtf8() + "\r\n", m_io);
}

// The match is exact, case included. A missing file or any other text gives no value, so the
// caller can tell "not set" from "off".
std::optional<bool> ProgramFiles::tutorOption() const
{
    const QString tutor = readFirstLine(file(kTutorOption));
    if (tutor == QLatin1String("True"))
        return true;
    if (tutor == QLatin1String("False"))
        return false;
    return std::nullopt;
}

// failure is filled only when the result is false; otherwise it is left untouched.
bool ProgramFiles::saveTutorOption(bool on, FileError* failure) const
{
    const FileError error =
        writeFileDurably(file(kTutorOption),
                         on ? QByteArrayLiteral("True\r\n") : QByteArrayLiteral("False\r\n"), m_io);
    // In place but not confirmed on disk: written all the same.
    if (!error || error.replaced)
        return true;
    qCWarning(lcFiles) << "not written, the old file kept:" << error.message();
    if (failure)
        *failure = error;
    return false;
}

bool ProgramFiles::isFirstRun() const
{
    // Only "does not exist" means an ordinary start.
    struct stat st = {};
    // lstat does not follow links, so a dangling link by this name counts as a marker. errno is
    // looked at only after lstat has failed, when it holds that call's reason.
    return m_io.lstat(QFile::encodeName(file(kFirstRunMarker)).constData(), &st) == 0 ||
           errno != ENOENT;
}

// Also false when there is no marker to remove. While the marker remains, isFirstRun() stays true
// at the next start.
bool ProgramFiles::removeFirstRunMarker() const
{
    const QString marker = file(kFirstRunMarker);
    if (QFile::remove(marker))
        return true;
    qCWarning(lcFiles) << "the first-run marker could not be removed:" << marker;
    return false;
}

} // namespace tessaro
