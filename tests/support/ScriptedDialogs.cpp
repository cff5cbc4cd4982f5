/*
 * Plays the user in tests: a box is first recorded, then passed to the shown handler, and then
 * answered from the front of its queue. message, input and chooseFile have a queue each; logon
 * goes through input, so its answers must be queued among the input answers in the order the boxes
 * appear. An empty queue reports to the unexpected handler, if one is set, and yields the default
 * button or a cancel.
 */
#include "support/ScriptedDialogs.h"

#include <QStringList>

namespace tessaro {

QStringList ScriptedDialogs::titles() const
{
    QStringList out;
    for (const Shown& s : m_shown)
        out << s.box.title;
    return out;
}

MsgAnswer ScriptedDialogs::message(const MessageBoxSpec& box)
{
    m_shown.append({false, box});
    if (m_onShown)
        m_onShown(m_shown.last());
    // Returns before the queue is looked at, so a notice never uses up the answer meant for the
    // next question.
    if (box.buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    if (m_answers.empty()) {
        if (m_unexpected)
            m_unexpected(QStringLiteral("unexpected question box: ") + box.title);
        return box.defaultButton;
    }
    const MsgAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

std::optional<QString> ScriptedDialogs::input(const QString& title, const QString& prompt,
                                              const QString& defaultText)
{
    Q_UNUSED(defaultText);
    m_shown.append({true, {title, prompt, MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok}});
    if (m_onShown)
        m_onShown(m_shown.last());
    if (m_inputs.empty()) {
        if (m_unexpected)
            m_unexpected(QStringLiteral("unexpected input box: ") + title);
        return std::nullopt;
    }
    // Noted before the pop, which destroys the entry; a queued nullopt is a planned Cancel and
    // raises no report.
    const bool cancelled = !m_inputs.front().has_value();
    const QString text = m_inputs.front().value_or(QString());
    m_inputs.pop_front();
    if (cancelled)
        return std::nullopt;
    return text;
}

std::optional<QString> ScriptedDialogs::logon(const LogonRequest& request)
{
    logons.append(request);
    return input(QStringLiteral("Mail Server Logon"), request.server);
}

std::optional<FileChoice> ScriptedDialogs::chooseFile(const FileRequest& request)
{
    fileRequests.append(request);
    Shown shown{false,
                {request.title, request.filters.join(QLatin1Char('\n')), MsgIcon::None,
                 MsgButtons::Ok, MsgAnswer::Ok},
                true};
    m_shown.append(shown);
    if (m_onShown)
        m_onShown(m_shown.last());
    if (m_files.empty()) {
        if (m_unexpected)
            m_unexpected(QStringLiteral("unexpected file chooser: ") + request.title);
        return std::nullopt;
    }
    const bool cancelled = !m_files.front().has_value();
    const FileChoice choice = m_files.front().value_or(FileChoice{});
    m_files.pop_front();
    if (cancelled)
        return std::nullopt;
    return choice;
}

} // namespace tessaro
