#pragma once

#include <QString>

namespace tessaro {

// Failures of file operations, told apart by kind.
enum class FileErrorKind {
    None,
    FileNotFound,
    PathNotFound,
    AccessError, // path or file access error
    DiskFull,
    DiskNotReady,
    Other,
};

FileErrorKind classifyErrno(int err);

struct FileError {
    FileErrorKind kind{FileErrorKind::None};
    int err{0};
    QString what; // the operation and the file, for messages
    // A rewrite whose new content is in place, but that could not be confirmed on disk
    // (or the file could not be opened again): the change happened.
    bool replaced{false};
    // What the failure left behind and what the user can do about it, when the data may be
    // damaged; a paragraph of its own after the reason.
    QString consequence;
    // The failure in words where no error number says it (a file of the wrong shape): told in
    // place of the kind.
    QString reason;

    explicit operator bool() const { return kind != FileErrorKind::None; }
    QString message() const;
    static FileError fromErrno(int err, const QString& what);
};

} // namespace tessaro
