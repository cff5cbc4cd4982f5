#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tessaro {

enum class MsgIcon { None, Information, Warning, Question, Critical };
enum class MsgButtons { Ok, YesNo, OkCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// What a mail server logon dialog shows; the password itself is only ever returned.
struct LogonRequest {
    QString server;
    int port{0};
    QString user;
    bool encrypted{false};
};

struct MessageBoxSpec {
    QString title;
    QString text;
    MsgIcon icon{MsgIcon::None};
    MsgButtons buttons{MsgButtons::Ok};
    MsgAnswer defaultButton{MsgAnswer::Ok};
};

// A file chooser: a file to open, or a name to save under.
struct FileRequest {
    enum class Kind { Open, Save };
    Kind kind{Kind::Open};
    QString title;
    QString start;       // the folder shown first, or for Save the suggested path
    QStringList filters; // "Name (*.a *.b)", the first one chosen at first
};

struct FileChoice {
    QString path;
    int filter{0}; // the index in FileRequest::filters the user had chosen
};

// Modal message and input boxes. The program's windows ask through this, so tests can
// answer for the user.
class Dialogs
{
public:
    static inline const QString kProgramTitle = QStringLiteral("Tessaro");

    virtual ~Dialogs() = default;
    virtual MsgAnswer message(const MessageBoxSpec& box) = 0;
    // std::nullopt when the user cancels.
    virtual std::optional<QString> input(const QString& title, const QString& prompt,
                                         const QString& defaultText = {}) = 0;
    // Asks for the password of a mail server login; std::nullopt when the user cancels.
    virtual std::optional<QString> logon(const LogonRequest& request) = 0;
    // A file chooser; std::nullopt when the user cancels.
    virtual std::optional<FileChoice> chooseFile(const FileRequest& request) = 0;

    // An OK-only box without icon.
    void notice(const QString& title, const QString& text)
    {
        message({title, text, MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok});
    }
    void warning(const QString& title, const QString& text)
    {
        message({title, text, MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok});
    }
    bool askYesNo(const QString& title, const QString& text, MsgAnswer defaultButton)
    {
        return message({title, text, MsgIcon::Question, MsgButtons::YesNo, defaultButton}) ==
               MsgAnswer::Yes;
    }
};

} // namespace tessaro
