#pragma once

#include "base/AtomicFile.h"
#include "base/FileError.h"
#include "base/FileIo.h"

#include <QIODevice>

namespace tessaro {

// Where a PDF is written: a work file in the target folder (AtomicFile), flushed and renamed
// into place under a name no file has. The PDF engine does not check its
// writes, so the device keeps the first failure and refuses every write after it.
class PdfWorkFile : public QIODevice
{
public:
    explicit PdfWorkFile(FileIo& io = FileIo::system());
    ~PdfWorkFile() override;

    // Creates the folder when missing and the work file in it, and opens the device.
    bool create(const QString& folder);
    const FileError& failure() const { return m_error; }
    // After a commit that placed the file: the folder flush that failed, so the disk has not
    // confirmed the file's name (empty when it has).
    const FileError& notConfirmed() const { return m_notConfirmed; }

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
    bool fail(const FileError& error);

    AtomicFile m_file;
    QString m_folder;
    FileError m_error;
    FileError m_notConfirmed;
};

} // namespace tessaro
