#pragma once

#include "platform/Dialogs.h"

#include <QList>

#include <deque>
#include <functional>

namespace tessaro {

// Stands in for the user: records every box and answers from a queue. OK-only boxes need no
// scripted answer; a question or input box with nothing queued is unexpected.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown {
        bool isInput{false};
        MessageBoxSpec box; // for an input box: title and prompt (as text)
        bool isFile{false}; // a file chooser: box holds its title, and its filters a line each
    };

    void answer(MsgAnswer a) { m_answers.push_back(a); }
    void answerInput(std::optional<QString> text) { m_inputs.push_back(std::move(text)); }
    // The next file chooser's answer: a path and the filter chosen, or nullopt for Cancel.
    void answerFile(std::optional<FileChoice> choice) { m_files.push_back(std::move(choice)); }
    void onUnexpected(std::function<void(const QString&)> handler)
    {
        m_unexpected = std::move(handler);
    }
    // Called for every box as it is shown (a test can look at the window at that moment).
    void onShown(std::function<void(const Shown&)> handler) { m_onShown = std::move(handler); }

    const QList<Shown>& shown() const { return m_shown; }
    QStringList titles() const;
    void clear() { m_shown.clear(); }
    bool allAnswersUsed() const { return m_answers.empty() && m_inputs.empty() && m_files.empty(); }

    MsgAnswer message(const MessageBoxSpec& box) override;
    std::optional<QString> input(const QString& title, const QString& prompt,
                                 const QString& defaultText = {}) override;
    // Answered from the input queue; shown with the title "Mail Server Logon".
    std::optional<QString> logon(const LogonRequest& request) override;
    QList<LogonRequest> logons; // every logon dialog shown
    // Answered from the file queue; a chooser with nothing queued is unexpected.
    std::optional<FileChoice> chooseFile(const FileRequest& request) override;
    QList<FileRequest> fileRequests; // every file chooser shown

private:
    std::deque<MsgAnswer> m_answers;
    std::deque<std::optional<QString>> m_inputs;
    std::deque<std::optional<FileChoice>> m_files;
    QList<Shown> m_shown;
    std::function<void(const QString&)> m_unexpected;
    std::function<void(const Shown&)> m_onShown;
};

} // namespace tessaro
