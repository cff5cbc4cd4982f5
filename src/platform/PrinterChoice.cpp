/*
 * Decides where a document goes from the kept choice and the printers present, touching neither
 * printer nor disk. The caller must look at error first: when it is set, neither a printer nor a
 * folder is given.
 */
#include "platform/PrinterChoice.h"

#include <QDir>

namespace tessaro {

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
        // A printer chosen by name is never swapped for another; when it is missing, the user is
        // told.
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
    // Without any printer the document becomes a PDF in the documents folder; choice.pdfFolder is
    // not consulted here.
    if (printers.isEmpty()) {
        t.pdf = true;
        t.folder = documents;
    } else {
        // The default may be empty or missing from the list; the first printer then serves.
        t.printerName = printers.contains(defaultPrinter) ? defaultPrinter : printers.first();
    }
    return t;
}

} // namespace tessaro
