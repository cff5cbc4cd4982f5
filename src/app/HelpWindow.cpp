/*
 * Shows the help pages in a window of their own, with history buttons and a way back to the index
 * page. The constructor wires the browser and buttons together, then loads the index. The browser
 * keeps the history and drives the Back and Forward buttons through its signals. A clicked link
 * goes through follow(), which loads it here or hands it to the shell.
 */
#include "app/HelpWindow.h"

#include "platform/Shell.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tessaro {

// The index is a local file path, not a URL. Qt::Window keeps this a top-level window even when it
// has a parent.
HelpWindow::HelpWindow(const QString& index, Shell& shell, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_shell{shell}, m_index{QUrl::fromLocalFile(index)}
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tessaro Help"));
    setModal(false);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpText"));
    m_browser->setAccessibleName(QStringLiteral("Help page"));
    // Every link comes to follow(): pages of the help open here, others outside.
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::follow);

    const auto button = [this](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default, so Return could otherwise press one while the
        // reader is in the text.
        b->setAutoDefault(false);
        return b;
    };
    m_back = button(QStringLiteral("&Back"), "Back");
    m_forward = button(QStringLiteral("&Forward"), "Forward");
    QPushButton* contents = button(QStringLiteral("&Contents"), "Contents");
    QPushButton* close = button(QStringLiteral("C&lose"), "Close");
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    // Loading the index is a new history step, so Back returns to the page just left.
    connect(contents, &QPushButton::clicked, this, [this] { m_browser->setSource(m_index); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(contents);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);

    m_browser->setSource(m_index);
    resize(760, 600);
}

void HelpWindow::showInFront()
{
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    m_browser->setFocus();
}

void HelpWindow::follow(const QUrl& link)
{
    // Relative links need the current page as base: b.html#x clicked in help/a.html becomes
    // help/b.html#x, still a local file.
    const QUrl url = m_browser->source().resolved(link);
    if (url.isLocalFile() || url.scheme().isEmpty())
        m_browser->setSource(url);
    else
        m_shell.open(url);
}

} // namespace tessaro
