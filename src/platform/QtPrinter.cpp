#include "platform/QtPrinter.h"

#include "platform/Geometry.h"
#include "platform/PdfWorkFile.h"
#include "platform/PrinterChoice.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include <cmath>

namespace tessaro {

namespace {

constexpr double kMarginInch = 0.4;

QString fileSafe(QString name)
{
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

} // namespace

QtPrinter::QtPrinter(const QString& programFolder, const QString& documentsFolder,
                     QWidget* dialogParent)
    : m_programFolder{programFolder}, m_documentsFolder{documentsFolder}, m_parent{dialogParent},
      m_setupDialog{[](QPrinter& printer, QWidget* parent) {
          QPrintDialog dialog(&printer, parent);
          dialog.setWindowTitle(QStringLiteral("Page Setup"));
          dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                            QAbstractPrintDialog::PrintShowPageSize);
          // The dialog chooses; nothing is printed from it.
          for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
              if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
                  ok->setText(QStringLiteral("OK"));
          }
          return dialog.exec() == QDialog::Accepted;
      }},
      m_font{designFont(QStringLiteral("Courier New"), 12)}
{
}

QtPrinter::~QtPrinter()
{
    if (m_active)
        abortDoc();
}

void QtPrinter::setFont(const QString& name, double pointSize)
{
    m_font = designFont(name, pointSize);
}

void QtPrinter::setDocumentName(const QString& name)
{
    if (m_active)
        abortDoc();
    reset();
    m_documentName = name;
}

void QtPrinter::reset()
{
    if (m_painter.isActive())
        m_painter.end();
    m_pdf.reset();
    m_pdfFile.reset();
    m_printer.reset();
    m_device = nullptr;
    m_active = false;
    m_failed = false;
    m_error.clear();
}

bool QtPrinter::fail(const QString& reason)
{
    if (!m_failed) {
        m_failed = true;
        m_error = reason;
    }
    return false;
}

bool QtPrinter::begin()
{
    const PrinterChoice choice = PrinterChoice::load(m_programFolder);
    const PrintTarget target =
        resolvePrintTarget(choice, QPrinterInfo::availablePrinterNames(),
                           QPrinterInfo::defaultPrinterName(), m_documentsFolder);
    if (!target.error.isEmpty())
        return fail(target.error);

    const QPageSize pageSize =
        choice.pageSizeId >= 0 ? QPageSize(QPageSize::PageSizeId(choice.pageSizeId)) : QPageSize();
    const QPageLayout::Orientation orientation =
        choice.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QMarginsF margins(kMarginInch, kMarginInch, kMarginInch, kMarginInch);

    if (target.pdf) {
        m_pdfFile = std::make_unique<PdfWorkFile>(*m_io);
        if (!m_pdfFile->create(target.folder))
            return fail(m_pdfFile->failure().message());
        m_pdf = std::make_unique<QPdfWriter>(m_pdfFile.get());
        m_pdf->setTitle(m_documentName);
        m_pdf->setCreator(QStringLiteral("Tessaro"));
        m_pdf->setResolution(600);
        if (pageSize.isValid())
            m_pdf->setPageSize(pageSize);
        m_pdf->setPageOrientation(orientation);
        m_pdf->setPageMargins(margins, QPageLayout::Inch);
        m_device = m_pdf.get();
        m_baseName = fileSafe(m_documentName) + QLatin1Char(' ') +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    } else {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setPrinterName(target.printerName);
        if (!m_printer->isValid())
            return fail(QStringLiteral("The printer \"") + target.printerName +
                        QStringLiteral("\" cannot be used."));
        m_printer->setDocName(m_documentName);
        if (pageSize.isValid())
            m_printer->setPageSize(pageSize);
        m_printer->setPageOrientation(orientation);
        // The printer's own minimum wins where it is wider.
        if (!m_printer->setPageMargins(margins, QPageLayout::Inch))
            m_printer->setPageMargins(m_printer->pageLayout().minimumMargins(),
                                      m_printer->pageLayout().units());
        m_device = m_printer.get();
    }

    if (!m_painter.begin(m_device)) {
        return fail(target.pdf ? (m_pdfFile->failure() ? m_pdfFile->failure().message()
                                                       : QStringLiteral("The PDF file could not "
                                                                        "be started."))
                               : QStringLiteral("The printer \"") + target.printerName +
                                     QStringLiteral("\" could not be started."));
    }
    m_painter.setFont(m_font);
    m_painter.setPen(Qt::black);
    const QFontMetricsF metrics(m_font, m_device);
    const QRectF area = m_device->pageLayout().paintRectPixels(m_device->logicalDpiX());
    m_lineHeight = metrics.lineSpacing();
    m_ascent = metrics.ascent();
    m_pageHeight = area.height();
    m_columns = std::max<qsizetype>(
        1, qsizetype(std::floor(area.width() / metrics.horizontalAdvance(QLatin1Char('M')))));
    m_y = 0;
    m_active = true;
    return true;
}

bool QtPrinter::pdfFailed()
{
    if (m_pdfFile && m_pdfFile->failure())
        return !fail(m_pdfFile->failure().message());
    return false;
}

bool QtPrinter::newPage()
{
    const bool ok = m_pdf ? m_pdf->newPage() : m_printer->newPage();
    if (pdfFailed())
        return false;
    if (!ok || (m_printer && m_printer->printerState() == QPrinter::Error))
        return fail(QStringLiteral("The printer could not start a new page."));
    m_y = 0;
    return true;
}

bool QtPrinter::printLine(const QString& text)
{
    if (m_failed || (!m_active && !begin()))
        return false;
    QString line = text;
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    qsizetype pos = 0;
    do {
        if (m_y > 0 && m_y + m_lineHeight > m_pageHeight && !newPage())
            return false;
        const QString part = line.mid(pos, m_columns);
        if (!part.isEmpty())
            m_painter.drawText(QPointF(0, m_y + m_ascent), part);
        m_y += m_lineHeight;
        pos += m_columns;
    } while (pos < line.size());
    return !pdfFailed();
}

DocumentResult QtPrinter::endDoc()
{
    DocumentResult result;
    if (m_failed) {
        result = {false, m_error, {}};
        abortDoc();
        return result;
    }
    if (!m_active) {
        reset(); // nothing was printed: no job, no file
        return result;
    }
    m_painter.end();
    m_pdf.reset();
    if (m_pdfFile) {
        if (pdfFailed()) {
            m_pdfFile->discard();
        } else {
            result.pdfPath = m_pdfFile->commit(m_baseName);
            if (result.pdfPath.isEmpty())
                fail(m_pdfFile->failure().message());
        }
    } else if (m_printer->printerState() == QPrinter::Error) {
        fail(QStringLiteral("The printer \"") + m_printer->printerName() +
             QStringLiteral("\" reported an error."));
    }
    if (m_failed)
        result = {false, m_error, {}};
    const QString error = m_error;
    reset();
    m_error = error;
    return result;
}

void QtPrinter::abortDoc()
{
    if (m_printer && m_active)
        m_printer->abort();
    if (m_painter.isActive())
        m_painter.end();
    m_pdf.reset();
    if (m_pdfFile)
        m_pdfFile->discard();
    const QString error = m_error;
    reset();
    m_error = error;
}

bool QtPrinter::setup()
{
    PrinterChoice choice = PrinterChoice::load(m_programFolder);
    const PrintTarget target =
        resolvePrintTarget(choice, QPrinterInfo::availablePrinterNames(),
                           QPrinterInfo::defaultPrinterName(), m_documentsFolder);
    QPrinter printer;
    if (target.pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target.folder + QStringLiteral("/Tessaro.pdf"));
    } else if (!target.printerName.isEmpty()) {
        printer.setPrinterName(target.printerName);
    }
    if (choice.pageSizeId >= 0)
        printer.setPageSize(QPageSize(QPageSize::PageSizeId(choice.pageSizeId)));
    printer.setPageOrientation(choice.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);

    if (!m_setupDialog(printer, m_parent))
        return false;

    if (printer.outputFormat() == QPrinter::PdfFormat) {
        choice.kind = PrinterChoice::Kind::Pdf;
        const QString file = printer.outputFileName();
        choice.pdfFolder = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
    } else {
        choice.kind = PrinterChoice::Kind::Printer;
        choice.printerName = printer.printerName();
    }
    choice.pageSizeId = int(printer.pageLayout().pageSize().id());
    choice.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    choice.save(m_programFolder);
    return true;
}

} // namespace tessaro
