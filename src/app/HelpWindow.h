#pragma once

#include <QDialog>
#include <QUrl>

class QPushButton;
class QTextBrowser;

namespace tessaro {

class Shell;

// The program's own HTML help in a window of the program: its pages and their links, with the
// pages seen so far to go back and forth through. A window of its own beside the others, never
// modal; Escape closes it. Links out of the help (web pages, mail) go to
// the user's programs through the shell.
class HelpWindow : public QDialog
{
    Q_OBJECT
public:
    HelpWindow(const QString& index, Shell& shell, QWidget* parent = nullptr);

    // Shows the window in front, on the page it was left on.
    void showInFront();
    QTextBrowser* browser() const { return m_browser; }

private:
    void follow(const QUrl& link);

    Shell& m_shell;
    QUrl m_index;
    QTextBrowser* m_browser{};
    QPushButton* m_back{};
    QPushButton* m_forward{};
};

} // namespace tessaro
