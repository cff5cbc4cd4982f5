/*
 * Lays out lines of text as a PDF, which is either kept as a file or sent to the print server as
 * one job. The calls go setFont, setDocumentName, printLine for each line, then endDoc or
 * abortDoc; nothing is opened until the first printLine calls begin(). A failure sticks: the first
 * reason is kept and later lines are refused until the document is ended, abandoned or replaced.
 * Wherever a document is closed, the painter ends before its PDF writer goes, and the writer goes
 * before the file it writes to.
 */
#include "platform/QtPrinter.h"

#include "platform/CupsJob.h"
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
#include <QTemporaryFile>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tessaro {

namespace {

constexpr double kMarginInch = 0.4;

// The name becomes part of a file name, where a slash would be taken for a folder: "Unit 1/2"
// becomes "Unit 1-2".
QString fileSafe(QString name)
{
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

} // namespace

// The standard dialog is stored as a function so that setSetupDialog can replace it. It hands its
// answer back by changing the QPrinter it is given, which setup() then reads.
QtPrinter::QtPrinter(PrinterChoiceStore choices, const QString& documentsFolder,
                     QWidget* dialogParent)
    : m_choices{std::move(choices)}, m_documentsFolder{documentsFolder}, m_parent{dialogParent},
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

// Defined here because the header only forward-declares the types its unique_ptr members delete.
// An unfinished document is abandoned, so its work file is discarded and not committed.
QtPrinter::~QtPrinter()
{
    if (m_active)
        abortDoc();
}

// Belongs between documents: begin() gives the font to the painter and takes the line height from
// it, while printLine measures with m_font.
void QtPrinter::setFont(const QString& name, double pointSize)
{
    m_font = designFont(name, pointSize);
}

void QtPrinter::setDocumentName(const QString& name)
{
    if (m_active)
        abortDoc();
    // Also clears the error that endDoc and abortDoc leave readable, so each document starts
    // without one.
    reset();
    m_documentName = name;
}

// The order matters: a QPainter must end before its device is destroyed, and the writer must go
// before the file below it. The font, the document name and the stored choices stay.
void QtPrinter::reset()
{
    if (m_painter.isActive())
        m_painter.end();
    m_pdf.reset();
    m_pdfFile.reset();
    m_spool.reset();
    m_printerName.clear();
    m_device = nullptr;
    m_active = false;
    m_failed = false;
    m_error.clear();
}

// Later failures are often results of the first, so only the first reason is kept. It returns
// false so that callers can write "return fail(...)".
bool QtPrinter::fail(const QString& reason)
{
    if (!m_failed) {
        m_failed = true;
        m_error = reason;
    }
    return false;
}

// Opens the output for the document. m_active is set only at the very end; an earlier return
// leaves m_failed set instead, so printLine does not try again for every further line.
bool QtPrinter::begin()
{
    const PrinterChoice choice = m_choices.load();
    const PrintTarget target =
        resolvePrintTarget(choice, QPrinterInfo::availablePrinterNames(),
                           QPrinterInfo::defaultPrinterName(), m_documentsFolder);
    if (!target.error.isEmpty())
        return fail(target.error);

    // A negative id means that no paper was chosen; the invalid QPageSize then leaves the writer's
    // or printer's own default in place.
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
        // The printer's paper, orientation and margins, laid out on a PDF that is handed to
        // the print server as one job at the end, so that its answer is seen (Qt's own print
        // engine drops a refusal).
        QPrinter printer(QPrinter::HighResolution);
        // This QPrinter is never painted on. It only works out a page layout the printer can
        // accept, which the PDF writer takes over below.
        printer.setPrinterName(target.printerName);
        if (!printer.isValid())
            return fail(QStringLiteral("The printer \"") + target.printerName +
                        QStringLiteral("\" cannot be used."));
        // Paper and orientation come before the margins, since the smallest margins a printer
        // allows depend on the page.
        if (pageSize.isValid())
            printer.setPageSize(pageSize);
        printer.setPageOrientation(orientation);
        // The printer's own minimum wins where it is wider.
        if (!printer.setPageMargins(margins, QPageLayout::Inch))
            printer.setPageMargins(printer.pageLayout().minimumMargins(),
                                   printer.pageLayout().units());
        m_spool = std::make_unique<QTemporaryFile>();
        if (!m_spool->open())
            return fail(QStringLiteral("The printout could not be prepared: ") +
                        m_spool->errorString());
        m_pdf = std::make_unique<QPdfWriter>(m_spool.get());
        m_pdf->setTitle(m_documentName);
        m_pdf->setCreator(QStringLiteral("Tessaro"));
        m_pdf->setResolution(600);
        m_pdf->setPageLayout(printer.pageLayout());
        m_device = m_pdf.get();
        m_printerName = target.printerName;
    }

    // For a PDF file the work file's own failure is preferred, because it says why the start
    // failed.
    if (!m_painter.begin(m_device)) {
        return fail(target.pdf
                        ? (m_pdfFile->failure() ? m_pdfFile->failure().message()
                                                : QStringLiteral("The PDF file could not "
                                                                 "be started."))
                        : QStringLiteral("The printout for the printer \"") + target.printerName +
                              QStringLiteral("\" could not be started."));
    }
    m_painter.setFont(m_font);
    m_painter.setPen(Qt::black);
    const QFontMetricsF metrics(m_font, m_device);
    // Sizes are in device pixels at the writer's 600 per inch. Letter paper upright with 0.4 inch
    // margins gives 7.7 by 10.2 inches, so 4620 by 6120. The painter's origin is the corner of
    // this area, so m_y starts at 0.
    const QRectF area = m_device->pageLayout().paintRectPixels(m_device->logicalDpiX());
    m_lineHeight = metrics.lineSpacing();
    m_ascent = metrics.ascent();
    m_pageHeight = area.height();
    m_lineWidth = area.width();
    m_y = 0;
    m_active = true;
    return true;
}

// Drawing calls return no result, so write errors are picked up from the work file. True means
// failed: fail() returns false and is turned round here. A spooled document has no work file and
// gives false.
bool QtPrinter::pdfFailed()
{
    if (m_pdfFile && m_pdfFile->failure())
        return !fail(m_pdfFile->failure().message());
    return false;
}

bool QtPrinter::newPage()
{
    // The work file is asked before ok is looked at, so that its precise reason is recorded and
    // not the general one below.
    const bool ok = m_pdf->newPage();
    if (pdfFailed())
        return false;
    if (!ok)
        return fail(QStringLiteral("The printout could not start a new page."));
    m_y = 0;
    return true;
}

bool QtPrinter::printLine(const QString& text)
{
    // m_failed is tested first, so a document that could not be started is not started again.
    if (m_failed || (!m_active && !begin()))
        return false;
    QString line = text;
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // A line wider than the page goes on over the next, broken between characters as a reader
    // sees them (a letter keeps its marks; a Chinese character is two columns wide). A line
    // that begins right to left (Hebrew, Arabic) stands at the right edge.
    const QFontMetricsF metrics(m_font, m_device);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
    qsizetype pos = 0;
    // The body runs at least once, so an empty text still moves down one line.
    do {
        if (m_y > 0 && m_y + m_lineHeight > m_pageHeight && !newPage())
            return false;
        qsizetype end = line.size();
        if (metrics.horizontalAdvance(line.mid(pos)) > m_lineWidth) {
            // The first character is taken whatever its width, so pos moves on even when one
            // character is wider than the page. After that, characters are added while the part
            // still fits; toNextBoundary returns -1 at the end of the text.
            characters.setPosition(pos);
            end = characters.toNextBoundary();
            for (qsizetype next = characters.toNextBoundary();
                 next > 0 && metrics.horizontalAdvance(line.mid(pos, next - pos)) <= m_lineWidth;
                 next = characters.toNextBoundary())
                end = next;
        }
        const QString part = line.mid(pos, end - pos);
        if (!part.isEmpty()) {
            const double x = part.isRightToLeft()
                                 ? std::max(0.0, m_lineWidth - metrics.horizontalAdvance(part))
                                 : 0.0;
            // drawText places the baseline, so the ascent is added to the top of the line.
            m_painter.drawText(QPointF(x, m_y + m_ascent), part);
        }
        m_y += m_lineHeight;
        pos = end;
    } while (pos < line.size());
    return !pdfFailed();
}

// Finishes the document and reports how it went; whatever the result, the printer is ready for
// another document afterwards.
DocumentResult QtPrinter::endDoc()
{
    DocumentResult result;
    if (m_failed) {
        result = {false, m_error, {}, {}};
        abortDoc();
        return result;
    }
    if (!m_active) {
        reset(); // nothing was printed: no job, no file
        return result;
    }
    // Ending the painter completes the PDF, so this has to come before the file is committed or
    // the spool is sent.
    m_painter.end();
    m_pdf.reset();
    if (m_pdfFile) {
        if (pdfFailed()) {
            m_pdfFile->discard();
        } else {
            // An empty path means the commit failed. notConfirmed is a separate remark on a file
            // that was saved.
            result.pdfPath = m_pdfFile->commit(m_baseName);
            if (result.pdfPath.isEmpty())
                fail(m_pdfFile->failure().message());
            else
                result.notConfirmed = m_pdfFile->notConfirmed().message();
        }
    } else if (m_spool) {
        // The writer leaves the spool positioned at its end, so it is flushed and set back to the
        // start before it is handed over.
        const CupsAnswer answer = m_spool->flush() && m_spool->seek(0)
                                      ? submitPdfToCups(m_printerName, m_documentName, *m_spool)
                                      : CupsAnswer{false, 0, m_spool->errorString()};
        // The reason begins in lower case because PrintReport::failureText puts it after a colon.
        if (!answer.accepted)
            fail(QStringLiteral("the printer \"") + m_printerName +
                 QStringLiteral("\" refused it. The print server said: ") + answer.reason);
    }
    if (m_failed)
        result = {false, m_error, {}, {}};
    // reset() clears the error, so it is put back for callers that ask error() after the document
    // has ended.
    const QString error = m_error;
    reset();
    m_error = error;
    return result;
}

// Harmless when nothing is open, which matters because a print job that fails before its first
// line also calls it. The error is kept, as in endDoc.
void QtPrinter::abortDoc()
{
    // Nothing has reached the print server before endDoc; the spool file just goes.
    if (m_painter.isActive())
        m_painter.end();
    m_pdf.reset();
    if (m_pdfFile)
        m_pdfFile->discard();
    const QString error = m_error;
    reset();
    m_error = error;
}

// Saves the user's choice of target, paper and orientation; a cancelled dialog leaves the stored
// choice as it was. begin() loads the choice afresh, so a new one counts from the next document.
bool QtPrinter::setup()
{
    PrinterChoice choice = m_choices.load();
    const PrintTarget target =
        resolvePrintTarget(choice, QPrinterInfo::availablePrinterNames(),
                           QPrinterInfo::defaultPrinterName(), m_documentsFolder);
    // "Print to File" proposes a file in the folder PDF files go to, whichever target is chosen
    // now; left empty, the dialog would propose (and keep) the home folder. The file name comes
    // first: a printer name set after it keeps the printer as the dialog's choice.
    PrinterChoice asFile = choice;
    asFile.kind = PrinterChoice::Kind::Pdf;
    const QString fileFolder = resolvePrintTarget(asFile, {}, {}, m_documentsFolder).folder;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileFolder + QStringLiteral("/Tessaro.pdf"));
    if (!target.pdf && !target.printerName.isEmpty())
        printer.setPrinterName(target.printerName);
    if (choice.pageSizeId >= 0)
        printer.setPageSize(QPageSize(QPageSize::PageSizeId(choice.pageSizeId)));
    printer.setPageOrientation(choice.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);

    if (!m_setupDialog(printer, m_parent))
        return false;

    // Only the fields of the chosen kind change: choosing PDF keeps the stored printer name, and
    // choosing a printer keeps the stored PDF folder.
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
    m_choices.save(choice);
    return true;
}

} // namespace tessaro
