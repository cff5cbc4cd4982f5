#pragma once

#include <QString>
#include <QStringList>

namespace tessaro {

// The printer chosen in Page Setup, kept in printer.ini in the program folder for every later
// printout (a [printer] section in tessaro.ini, where earlier versions kept it, is read while
// there is no printer.ini).
struct PrinterChoice {
    enum class Kind { Default, Printer, Pdf };
    Kind kind{Kind::Default};
    QString printerName;
    QString pdfFolder;  // empty: the documents folder
    int pageSizeId{-1}; // a QPageSize id; -1 leaves the printer's own paper
    bool landscape{false};

    static PrinterChoice load(const QString& programFolder);
    bool save(const QString& programFolder) const;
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
