#pragma once

#include "db/FileError.h"
#include "db/FileIo.h"

#include <QIODevice>

namespace tessaro {

// Where a PDF is written: a work file in the target folder, written through the FileIo seam,
// flushed and renamed into place under a name no file has. The PDF engine does not check its
// writes, so the device keeps the first failure and refuses every write after it.
class PdfWorkFile : public QIODevice
{
public:
    explicit PdfWorkFile(FileIo& io = FileIo::system());
    ~PdfWorkFile() override;

    // Creates the folder when missing and the work file in it, and opens the device.
    bool create(const QString& folder);
    const FileError& failure() const { return m_error; }

    // Flushes the work file and gives it the name "<baseName>.pdf" in the folder, or
    // "<baseName> (2).pdf" and so on when that is taken. Returns the path; on failure an
    // empty path, with failure() set and no file left behind.
    QString commit(const QString& baseName);
    // Removes the work file.
    void discard();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool fail(int err, const QString& what);

    FileIo& m_io;
    QString m_folder;
    QByteArray m_workName;
    int m_fd{-1};
    FileError m_error;
};

} // namespace tessaro
