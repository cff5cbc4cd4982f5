#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tessaro {

// The printer chosen in Page Setup, kept for every later printout (the program folder's files
// keep it; the printer is handed the ways to read and keep it).
struct PrinterChoice {
    enum class Kind { Default, Printer, Pdf };
    Kind kind{Kind::Default};
    QString printerName;
    QString pdfFolder;  // empty: the documents folder
    int pageSizeId{-1}; // a QPageSize id; -1 leaves the printer's own paper
    bool landscape{false};
};

// Where the choice is read from and kept.
struct PrinterChoiceStore {
    std::function<PrinterChoice()> load;
    std::function<bool(const PrinterChoice&)> save;
};

// Where the next document goes.
struct PrintTarget {
    bool pdf{false};
    QString printerName; // a printer
    QString folder;      // PDF files
    QString error;       // the kept printer has gone; nothing is printed
};

PrintTarget resolvePrintTarget(const PrinterChoice& choice, const QStringList& printers,
                               const QString& defaultPrinter, const QString& documentsFolder);

} // namespace tessaro
