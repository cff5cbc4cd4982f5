#pragma once

#include "base/FileIo.h"
#include "platform/Printer.h"
#include "platform/PrinterChoice.h"

#include <QFont>
#include <QPainter>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;
class QTemporaryFile;
class QWidget;

namespace tessaro {

class PdfWorkFile;

// The printer in use (through CUPS: each document goes as a PDF job whose acceptance is
// checked), or PDF files when there is none or PDF was chosen in Page Setup. Lines are laid out in
// the document's font from the top left of the printable area; a new page starts when the next line
// would not fit, and a line wider than the page goes on over the next line.
class QtPrinter : public Printer
{
public:
    QtPrinter(PrinterChoiceStore choices, const QString& documentsFolder,
              QWidget* dialogParent = nullptr);
    ~QtPrinter() override;

    void setFileIo(FileIo* io) { m_io = io; }
    void setDialogParent(QWidget* parent) { m_parent = parent; }
    // Shows the printer dialog over the printer to set up; false when cancelled. Tests answer
    // in place of the user.
    using SetupDialog = std::function<bool(QPrinter&, QWidget* parent)>;
    void setSetupDialog(SetupDialog dialog) { m_setupDialog = std::move(dialog); }

    void setFont(const QString& name, double pointSize) override;
    void setDocumentName(const QString& name) override;
    bool printLine(const QString& text) override;
    QString error() const override { return m_error; }
    DocumentResult endDoc() override;
    void abortDoc() override;
    bool setup() override;

private:
    bool begin();
    bool fail(const QString& reason);
    bool pdfFailed();
    bool newPage();
    void reset();

    PrinterChoiceStore m_choices;
    QString m_documentsFolder;
    QWidget* m_parent;
    FileIo* m_io{&FileIo::system()};
    SetupDialog m_setupDialog;

    QFont m_font;
    QString m_documentName;
    QString m_error;
    bool m_active{false};
    bool m_failed{false};

    std::unique_ptr<QTemporaryFile> m_spool; // a printer's document, sent at its end
    QString m_printerName;
    std::unique_ptr<PdfWorkFile> m_pdfFile;
    std::unique_ptr<QPdfWriter> m_pdf;
    QPagedPaintDevice* m_device{};
    QPainter m_painter;
    QString m_baseName;
    double m_y{0};
    double m_lineHeight{0};
    double m_ascent{0};
    double m_pageHeight{0};
    double m_lineWidth{0};
};

} // namespace tessaro
