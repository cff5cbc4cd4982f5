#pragma once

#include "base/FileError.h"
#include "base/FileIo.h"

#include <QIODevice>
#include <QString>

#include <cerrno>
#include <functional>
#include <utility>

namespace tessaro {

// A file read through the file layer, as a device the readers and the XML reader take. The
// first failed read ends it: every read after returns -1, atEnd() is true, and error() says
// what failed, so no reader can take a failing disk for the end of its text.
class InputFile : public QIODevice
{
public:
    InputFile() = default;
    ~InputFile() override;
    void setFileIo(FileIo* io) { m_io = io; }
    void setFileName(const QString& path) { m_path = path; }
    // Asked before every read whether the work still wants it: false ends the file as a
    // failed read with ECANCELED (a cancel heard in every loop that reads).
    void setReadCheck(std::function<bool()> check) { m_check = std::move(check); }
    QString fileName() const { return m_path; }

    // Read-only; false with error() set when the file cannot be opened or is no regular file.
    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override { return m_size; }
    bool isSequential() const override { return false; }
    bool atEnd() const override { return failed() || QIODevice::atEnd(); }

    bool failed() const { return bool(m_error); }
    bool cancelled() const { return m_error.err == ECANCELED; }
    const FileError& error() const { return m_error; }
    // The failure as the import's messages say it: "cannot read: Disk not ready".
    QString errorText() const;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    FileIo* m_io{&FileIo::system()};
    std::function<bool()> m_check;
    QString m_path;
    int m_fd{-1};
    qint64 m_size{0};
    bool m_opening{false};
    FileError m_error;
};

} // namespace tessaro
