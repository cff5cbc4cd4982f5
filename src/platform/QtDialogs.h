/*
 * Declares the Qt form of the Dialogs interface, whose message, input, logon and file dialogs
 * share one parent widget.
 */
#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace tessaro {

class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent{parent} {}
    void setParent(QWidget* parent) { m_parent = parent; }

    MsgAnswer message(const MessageBoxSpec& box) override;
    std::optional<QString> input(const QString& title, const QString& prompt,
                                 const QString& defaultText = {}) override;
    std::optional<QString> logon(const LogonRequest& request) override;
    std::optional<FileChoice> chooseFile(const FileRequest& request) override;

private:
    // Held as a plain pointer and not owned here; null until a parent is given.
    QWidget* m_parent;
};

} // namespace tessaro
