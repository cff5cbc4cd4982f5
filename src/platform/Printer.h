#pragma once

#include <QString>

namespace tessaro {

// How a document ended: success, or the reason it failed; the PDF file written, if any.
struct DocumentResult {
    bool ok{true};
    QString error;
    QString pdfPath;
    // The PDF is in place, but the disk did not confirm its name: why (empty when it did).
    QString notConfirmed;
};

// The printer object the print routines write to, one line at a time. A document starts with
// its first line (a document without lines makes no job and no file) and ends with endDoc().
class Printer
{
public:
    virtual ~Printer() = default;

    virtual void setFont(const QString& name, double pointSize) = 0;
    // Names the next document ("BIBLE TEST KEY"); a PDF file is named after it.
    virtual void setDocumentName(const QString& name) = 0;
    // False once the document has failed; error() then says why.
    virtual bool printLine(const QString& line) = 0;
    virtual QString error() const = 0;
    virtual DocumentResult endDoc() = 0;
    // Abandons the document in progress: the job is cancelled, a partial PDF removed.
    virtual void abortDoc() = 0;

    // The "Page Setup" dialog; false when the user cancels. The choice serves every later
    // document.
    virtual bool setup() = 0;
};

// Takes every line and prints nothing: for work that runs a printout's job without a printer.
class NullPrinter final : public Printer
{
public:
    void setFont(const QString&, double) override {}
    void setDocumentName(const QString&) override {}
    bool printLine(const QString&) override { return true; }
    QString error() const override { return {}; }
    DocumentResult endDoc() override { return {}; }
    void abortDoc() override {}
    bool setup() override { return false; }
};

} // namespace tessaro
