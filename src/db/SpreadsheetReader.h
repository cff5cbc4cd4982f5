#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"
#include "db/ImportReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct zip;

namespace tessaro {

class ArchiveSource;
class ZipEntryDevice;

// Do the first bytes of a file look like a ZIP archive (as .ods and .xlsx workbooks are)?
bool looksLikeZip(const QByteArray& head);

// Reads the first sheet of a workbook, row by row: an OpenDocument spreadsheet (.ods) or an
// Office Open XML workbook (.xlsx), both ZIP archives of XML. Which one it is comes from the
// archive: its "mimetype" entry (or manifest) for the one, its "[Content_Types].xml" for the
// other. The sheet is read from the archive as it is parsed, so memory stays flat however long
// it is; only an .xlsx workbook's table of shared strings is held whole. Each row that holds
// text yields its cells' shown text, empty cells keeping the columns of those after them and
// empty cells at the end left off; empty rows are passed over.
class SpreadsheetReader
{
public:
    // Bounds against archives that unpack to far more than they hold (as extraction has them).
    static constexpr qint64 kMaxSheetSize = qint64(1) << 30;
    static constexpr qint64 kMaxSharedStringsSize = qint64(128) << 20;
    static constexpr qint64 kMaxPartSize = qint64(16) << 20;
    // The largest sheets spreadsheet programs make.
    static constexpr qint64 kMaxRows = qint64(1) << 24;
    static constexpr qint64 kMaxColumns = 16384;
    static constexpr qsizetype kMaxSharedStrings = qsizetype(1) << 22;
    // A cell's text is kept up to this length (far beyond what a Q/A holds).
    static constexpr qsizetype kMaxCellText = 1 << 20;

    SpreadsheetReader();
    ~SpreadsheetReader();

    // The file layer the archive is read through (before open()): a failed read stops the
    // reader with that failure (failedRead()), not as a damaged archive.
    void setFileIo(FileIo* io) { m_io = io; }
    // Asked before every read of the archive: false stops the reader (cancelled()).
    void setReadCheck(std::function<bool()> check) { m_check = std::move(check); }
    bool failedRead() const;
    const FileError& readError() const;

    // Opens the first sheet of the workbook at path. kind is ImportFormat::Ods or
    // ImportFormat::Xlsx, or Auto to take whichever the archive is. step is told the bytes
    // unpacked while open() reads ahead (the shared strings); false from it cancels.
    bool open(const QString& path, ImportFormat kind, const std::function<bool(qint64)>& step = {});
    bool cancelled() const { return m_cancelled; }
    ImportFormat kind() const { return m_kind; }

    // The next row that holds text; its line is its row number in the sheet. False at the end
    // or on an error (error() says which).
    bool next(ImportRow& row);

    QString error() const { return m_error; }
    // Bytes of XML unpacked so far, and in all (the shared strings and the sheet).
    qint64 bytesRead() const;
    qint64 size() const { return m_size; }

private:
    struct ZipCloser {
        void operator()(zip* z) const;
    };

    bool fail(const QString& message);
    bool xmlFailed(const QString& part);
    bool readPart(const QString& name, qint64 bound, QByteArray& out, bool required = true);
    bool openStream(const QString& name, qint64 bound);
    qint64 partSize(const QString& name) const;
    bool recognise(ImportFormat wanted);
    bool openXlsx(const std::function<bool(qint64)>& step);
    bool openOds();
    bool readSharedStrings(const QString& name, const std::function<bool(qint64)>& step);
    bool nextRepeated(ImportRow& row);
    QString richText();
    bool skipElement();
    bool nextOdsRow(ImportRow& row);
    bool readOdsCells(QStringList& fields, QString& problem);
    bool readXlsxCells(QStringList& fields, QString& problem);
    bool rowsBeyondLimit();
    bool nextXlsxRow(ImportRow& row);
    QString odsCellText();
    QString xlsxCellText(const QString& type);

    FileIo* m_io{&FileIo::system()};
    std::function<bool()> m_check;
    // The archive's bytes as libzip reads them, through the file layer; it outlives m_zip.
    std::unique_ptr<ArchiveSource> m_source;
    std::unique_ptr<zip, ZipCloser> m_zip;
    std::unique_ptr<ZipEntryDevice> m_stream;
    QXmlStreamReader m_xml;
    ImportFormat m_kind{ImportFormat::Auto};
    QString m_sheetName; // the sheet's entry in the archive
    QString m_xlsxWorkbook;
    // The shared strings, one after another in one text: string i runs from m_sharedStarts[i]
    // to the next start.
    QString m_sharedText;
    std::vector<qsizetype> m_sharedStarts;
    qint64 m_before{0}; // bytes of the parts read whole before the sheet
    qint64 m_size{0};
    qint64 m_line{0}; // the row number of the last row read
    bool m_inSheet{false};
    bool m_done{false};
    bool m_cancelled{false};
    QString m_error;
    // A row of text the sheet repeats: the copies still to yield.
    QStringList m_repeated;
    QString m_repeatedProblem;
    qint64 m_repeats{0};
    qint64 m_repeatedLine{0};
};

} // namespace tessaro
