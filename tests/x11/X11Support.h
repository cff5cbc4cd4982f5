#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QRect>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tessaro::test {

// Answers the program's real message boxes as a user would: when a modal box is up, it notes
// its title and text and clicks its OK (or given) button with the mouse.
class BoxClicker : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
    };

    BoxClicker();
    QList<Seen> seen;
    QMessageBox::StandardButton button{QMessageBox::Ok};

    // Waits until count boxes in all have been answered; false on time-out.
    bool waitFor(qsizetype count, int timeoutMs = 5000);

private:
    void poll();
    QTimer m_timer;
};

// Clicks a point of a widget with the mouse through the platform's input path.
void clickAt(QWidget* widget, QPoint pos);

} // namespace tessaro::test

namespace tessaro::test {

// Real input through the X server (its XTEST extension): a click goes to the window under
// the pointer, a key to the window the window manager gave the input focus. Each call waits
// until the program has taken the event (false on time-out).
bool realClick(QWidget* widget, QPoint pos);
inline bool realClick(QWidget* widget)
{
    return realClick(widget, widget->rect().center());
}
bool realDoubleClick(QWidget* widget, QPoint pos);
// Presses and releases one key (an X keysym, e.g. XK_Return) with the given modifier keys
// held; returns the widget the press reached first (null when none did).
QWidget* realKey(unsigned long keysym, const QList<unsigned long>& held = {});
// Types plain ASCII letters and digits.
bool realType(const QString& text);
// Waits until window is the program's active window and the X server sends keys to it; false on
// time-out. Qt may call a window active before the window manager has moved the focus.
bool waitForFocus(QWidget* window, int timeoutMs = 3000);
// The X window that has the input focus now (0 when none), whichever program it belongs to.
unsigned long focusedXWindow();
// Presses and releases one key through the X server, to whichever window has the focus (also
// another program's); does not wait for anyone to take it.
void realKeyToAnyone(unsigned long keysym);
// Asks the window manager to close a window, as its close button or keystroke does.
void windowManagerClose(QWidget* window);

// Runs script on the first visible top-level window that match accepts, from inside the
// event loop that window runs (a modal window blocks its caller until it closes). done is
// set once the script has returned.
class WhenShown : public QObject
{
public:
    WhenShown(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> script);
    bool done{false};
    bool started{false};

private:
    void poll();
    std::function<bool(QWidget*)> m_match;
    std::function<void(QWidget*)> m_script;
    QTimer m_timer;
};

// Asks the window manager to minimise a window, as its button, menu or keystroke does.
void windowManagerMinimise(QWidget* window);

// The top-level window's frame rectangle as the window manager has placed it.
QRect frameOnScreen(QWidget* window);
// Whether the X server shows any of the window: mapped, and its frame at least partly on the
// screen.
bool visibleOnScreen(QWidget* window);

} // namespace tessaro::test

namespace tessaro::test {

// From a thread and an X connection of its own, covers a part of the screen (area, in screen
// coordinates) with a window of a colour the program never shows, uncovers it, and measures
// how long until none of the uncovered pixels shows that colour any more: the time the
// program took to paint the hole. Cycles until stopped.
class Uncoverer
{
public:
    explicit Uncoverer(QRect area) : m_area{area} {}
    ~Uncoverer() { stop(); }
    Uncoverer(const Uncoverer&) = delete;
    Uncoverer& operator=(const Uncoverer&) = delete;

    void start();
    void stop();
    // Milliseconds from each uncovering to its repaint; -1 when none came within a second.
    // Read after stop().
    std::vector<int> latencies;
    QString failure;

private:
    void cycle();

    QRect m_area;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tessaro::test
