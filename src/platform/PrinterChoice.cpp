/*
 * Stores the Page Setup choice as an INI file and works out from it where the next document goes.
 * load() reads the keys and kind names that save() writes, so a change to one needs the same
 * change in the other. resolvePrintTarget() reads no settings and looks up no printers: the caller
 * passes both in, and a choice that cannot be met comes back as an error text.
 */
#include "platform/PrinterChoice.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tessaro {

namespace {

// The program's own file: tessaro.ini is the person's, edited by hand, and never rewritten.
QString choicePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/printer.ini");
}

// Where earlier versions kept the choice; still read until Page Setup is used again.
QString olderPath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/tessaro.ini");
}

} // namespace

PrinterChoice PrinterChoice::load(const QString& programFolder)
{
    PrinterChoice c;
    const QString own = choicePath(programFolder);
    // Only a regular file is read: a pipe by that name would block.
    const QString path = QFileInfo::exists(own) ? own : olderPath(programFolder);
    // With no file to read, the defaults stand: no chosen printer, the printer's own paper,
    // portrait.
    if (!QFileInfo(path).isFile())
        return c;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("printer"));
    // A missing or unknown word leaves the Default kind, which is also how "default" is read back.
    const QString kind = ini.value(QStringLiteral("Kind")).toString();
    if (kind == QLatin1String("printer"))
        c.kind = Kind::Printer;
    else if (kind == QLatin1String("pdf"))
        c.kind = Kind::Pdf;
    c.printerName = ini.value(QStringLiteral("Name")).toString();
    c.pdfFolder = ini.value(QStringLiteral("PdfFolder")).toString();
    c.pageSizeId = ini.value(QStringLiteral("PageSize"), -1).toInt();
    c.landscape = ini.value(QStringLiteral("Landscape"), false).toBool();
    // A printer choice without a name would find no match and stop the printout, so it counts as
    // no choice.
    if (c.kind == Kind::Printer && c.printerName.isEmpty())
        c.kind = Kind::Default;
    return c;
}

namespace {

// A value as the settings reader takes it back: quoted, with backslash escapes.
QByteArray iniString(const QString& value)
{
    // Escaping byte by byte cannot split a character, as the bytes of a multi-byte UTF-8 character
    // are all above the ASCII range. The text a"b becomes "a\"b" with its quotes.
    QByteArray out = "\"";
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

} // namespace

bool PrinterChoice::save(const QString& programFolder) const
{
    // Indexed by the value of Kind, so the order must follow the enum: Default 0, Printer 1, Pdf
    // 2.
    const char* kinds[] = {"default", "printer", "pdf"};
    const QByteArray text = QByteArray("[printer]\n") + "Kind=" + kinds[int(kind)] + "\n" +
                            "Name=" + iniString(printerName) + "\n" +
                            "PdfFolder=" + iniString(pdfFolder) + "\n" +
                            "PageSize=" + QByteArray::number(pageSizeId) + "\n" +
                            "Landscape=" + (landscape ? "true" : "false") + "\n";
    const FileError error = writeFileDurably(choicePath(programFolder), text);
    // An error with replaced set means the new file is in place, so the choice counts as saved.
    return !error || error.replaced;
}

PrintTarget resolvePrintTarget(const PrinterChoice& choice, const QStringList& printers,
                               const QString& defaultPrinter, const QString& documentsFolder)
{
    PrintTarget t;
    const QString documents = documentsFolder.isEmpty()
                                  ? QDir::homePath() + QStringLiteral("/Documents")
                                  : documentsFolder;
    switch (choice.kind) {
    case PrinterChoice::Kind::Pdf:
        t.pdf = true;
        t.folder = choice.pdfFolder.isEmpty() ? documents : choice.pdfFolder;
        return t;
    case PrinterChoice::Kind::Printer:
        // A chosen printer that is not in the list is never swapped for another: the error is set
        // and printerName stays empty.
        if (printers.contains(choice.printerName)) {
            t.printerName = choice.printerName;
        } else {
            t.error = QStringLiteral("The printer \"") + choice.printerName +
                      QStringLiteral("\" chosen in Page Setup is not available.\n\nChoose "
                                     "another printer, or \"Print to File (PDF)\", with \"Setup "
                                     "Printer\" in the Print Questions window (Testing/Printing "
                                     "menu).");
        }
        return t;
    case PrinterChoice::Kind::Default:
        break;
    }
    // Without a choice, a system with no printers gets a PDF. With printers A and B and a default
    // that is not among them, A is taken.
    if (printers.isEmpty()) {
        t.pdf = true;
        t.folder = documents;
    } else {
        t.printerName = printers.contains(defaultPrinter) ? defaultPrinter : printers.first();
    }
    return t;
}

} // namespace tessaro
