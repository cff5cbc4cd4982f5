/*
 * Drives a Qt program's windows from inside its own process, either with events made by Qt or with
 * fake XTEST input that goes through the X server and comes back as real input. The server-side
 * helpers share one display connection, separate from Qt's, and the real clicks and realKey send
 * input only after a Delivery filter is watching, then run the event loop until it arrives.
 * BoxClicker and WhenShown poll by timer, so they also work inside the nested loop of a modal
 * window. Focus, frame and visibility are asked of the X server. Uncoverer measures from its own
 * thread on a connection of its own.
 */
#include "x11/X11Support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <cstdio>

namespace tessaro::test {

BoxClicker::BoxClicker()
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &BoxClicker::poll);
    m_timer.start();
}

// Handles at most one box per tick. An answered box may still be up at the next tick, so a
// property on the box itself marks it as done; a box object shown again is therefore not answered
// twice.
void BoxClicker::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("tessaroAnswered").toBool())
        return;
    // A box without the wanted button stays open, unrecorded and unmarked, so waitFor() runs into
    // its time-out while that box is up.
    QAbstractButton* b = box->button(button);
    if (!b)
        return;
    box->setProperty("tessaroAnswered", true);
    // Recorded before the click, because code that the click runs may already look at seen, and
    // the box may be gone afterwards.
    seen.append({box->windowTitle(), box->text()});
    // Pressed and released here and now: a click that let events run first could start a
    // test's script waiting for this very box, while this timer cannot fire again.
    const QPointF at = b->rect().center();
    const QPointF global = b->mapToGlobal(at);
    // The last button argument is the state after the event: left held after the press, none after
    // the release.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(b, &press);
    QCoreApplication::sendEvent(b, &release);
}

// The count is the total since seen was last emptied, not the number of new boxes. It also waits
// until no modal window is left, so the program has control again when this returns true.
bool BoxClicker::waitFor(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return seen.size() >= count && !QApplication::activeModalWidget(); }, timeoutMs);
}

void clickAt(QWidget* widget, QPoint pos)
{
    QTest::mouseMove(widget, pos);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

} // namespace tessaro::test

// Xlib's headers define names (None, Bool, KeyPress...) that clash with Qt's; they come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress
#undef KeyRelease

namespace tessaro::test {
namespace {

// Our own connection to the X server the program runs on, for the fake input.
Display* display()
{
    // Opened at the first call and kept until the process ends. A failure aborts through qFatal,
    // so callers need no null check.
    static Display* d = [] {
        Display* opened = XOpenDisplay(nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!opened || !XTestQueryExtension(opened, &event, &error, &major, &minor))
            qFatal("The X server offers no XTEST extension for real input");
        return opened;
    }();
    return d;
}

// Watches the program's event delivery: the first widget a key press or mouse press reaches,
// and whether the matching release has arrived.
class Delivery : public QObject
{
public:
    Delivery(QEvent::Type press, QEvent::Type release) : m_press{press}, m_release{release}
    {
        // A filter on the application sees each event before its receiver does. The object must
        // exist before the input is sent, or the press could be missed.
        qApp->installEventFilter(this);
    }
    ~Delivery() override { qApp->removeEventFilter(this); }
    // Becomes null when the widget is deleted. Together with gotPress this tells a widget
    // destroyed by its press from a press that never came.
    QPointer<QWidget> pressed;
    bool gotPress{false};
    bool blocked{false};
    int releases{0};

    // The program has the press and count releases, or no release can come: the press
    // closed its window, or opened a modal window over it (the release then goes to a blocked
    // window and is dropped).
    bool taken(int count) const
    {
        return releases >= count || (gotPress && (blocked || !pressed || !pressed->isVisible()));
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Qt sends WindowBlocked itself, so this test stands outside the spontaneous branch below.
        // Only the window that took the press counts.
        if (widget && gotPress && e->type() == QEvent::WindowBlocked && pressed &&
            widget == pressed->window())
            blocked = true;
        // Events passed to sendEvent, such as BoxClicker's, are not spontaneous and do not count.
        // The widget test leaves out the delivery of the same input to the QWindow.
        if (widget && e->spontaneous()) {
            if (e->type() == m_press && !gotPress) {
                gotPress = true;
                pressed = widget;
            } else if (e->type() == m_release)
                ++releases;
        }
        return false;
    }

private:
    QEvent::Type m_press;
    QEvent::Type m_release;
};

// Waits until the program has read the release; an event handler may open a modal window
// meanwhile, whose event loop then delivers the rest.
bool waitForRelease(Delivery& delivery, int count)
{
    return QTest::qWaitFor([&] { return delivery.taken(count); }, 3000);
}

void movePointer(QWidget* widget, QPoint pos)
{
    // XTEST takes positions on the screen, not in the widget, so Qt's global coordinates must
    // match X pixels here. Screen -1 means the one the pointer is on.
    const QPoint global = widget->mapToGlobal(pos);
    XTestFakeMotionEvent(display(), -1, global.x(), global.y(), CurrentTime);
    // XSync sends the buffered requests and returns once the server has handled them; False keeps
    // queued events.
    XSync(display(), False);
}

void pressButton()
{
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
}

} // namespace

bool realClick(QWidget* widget, QPoint pos)
{
    Delivery delivery(QEvent::MouseButtonPress, QEvent::MouseButtonRelease);
    movePointer(widget, pos);
    QTest::qWait(20); // enter and hover, as a moving hand gives them
    pressButton();
    return waitForRelease(delivery, 1);
}

bool realDoubleClick(QWidget* widget, QPoint pos)
{
    Delivery delivery(QEvent::MouseButtonPress, QEvent::MouseButtonRelease);
    movePointer(widget, pos);
    QTest::qWait(20);
    pressButton();
    // No wait between the clicks, so they fall within the double-click interval. Qt reports the
    // second press as MouseButtonDblClick, which Delivery does not watch; the two releases are
    // what is counted.
    pressButton();
    return waitForRelease(delivery, 2);
}

QWidget* realKey(unsigned long keysym, const QList<unsigned long>& held)
{
    Delivery delivery(QEvent::KeyPress, QEvent::KeyRelease);
    Display* d = display();
    for (unsigned long k : held)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    // A keycode names a key, not a character: a capital letter needs Shift in held as well.
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    // Modifiers are released in reverse order. The signed index lets the loop end at -1, and an
    // empty list skips it.
    for (qsizetype i = held.size() - 1; i >= 0; --i)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, held[i]), False, CurrentTime);
    XSync(d, False);
    waitForRelease(delivery, 1);
    // With modifiers held, the first press seen is that of the first modifier. The result is also
    // null when the widget was deleted meanwhile.
    return delivery.pressed;
}

// Letters and digits are their own keysym names, so "Ab1" becomes Shift+a, b, 1. A space has no
// such name and gives false, with the characters before it already typed. Empty text gives true.
bool realType(const QString& text)
{
    for (QChar c : text) {
        const bool upper = c.isUpper();
        const QByteArray name = QString(c.toLower()).toLatin1();
        const KeySym sym = XStringToKeysym(name.constData());
        if (sym == NoSymbol ||
            !realKey(sym, upper ? QList<unsigned long>{XK_Shift_L} : QList<unsigned long>{}))
            return false;
    }
    return true;
}

bool waitForFocus(QWidget* window, int timeoutMs)
{
    Display* d = display();
    const auto target = Window(window->winId());
    // Climbs from the focused X window towards the root: true on meeting the target, false on
    // reaching the root first. No focus and PointerRoot are not windows with parents, so the loop
    // stops at them.
    const auto xFocused = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // The focus may be on the window or on one of its own X windows.
        while (focus != 0 && focus != PointerRoot && focus != target) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(d, focus, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            if (parent == root)
                return false;
            focus = parent;
        }
        return focus == target;
    };
    if (QTest::qWaitFor([&] { return QApplication::activeWindow() == window && xFocused(); },
                        timeoutMs))
        return true;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Only for the message: map state 0 is unmapped, 1 is mapped under an unmapped ancestor, 2 is
    // viewable.
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, target, &attributes);
    QWidget* active = QApplication::activeWindow();
    std::fprintf(
        stderr,
        "waitForFocus: %s (0x%lx, map state %d) not active; active window %s, X focus 0x%lx\n",
        qPrintable(window->objectName()), target, attributes.map_state,
        active ? qPrintable(active->objectName()) : "none", focus);
    return false;
}

unsigned long focusedXWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

void realKeyToAnyone(unsigned long keysym)
{
    Display* d = display();
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void windowManagerClose(QWidget* window)
{
    Display* d = display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window->winId());
    e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2; // from a pager or the user's own tools
    // Window managers listen on the root window with these masks, so the request goes there and
    // not to the window itself. The XSync below does not wait for the closing; the caller must.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XSync(d, False);
}

void windowManagerMinimise(QWidget* window)
{
    Display* d = display();
    XIconifyWindow(d, Window(window->winId()), DefaultScreen(d));
    XSync(d, False);
}

QRect frameOnScreen(QWidget* window)
{
    Display* d = display();
    Window w = Window(window->winId());
    const Window root = DefaultRootWindow(d);
    // Climb to the window manager's frame: the ancestor just below the root.
    for (;;) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        // Under a window manager that adds no frame, the window is already a child of the root and
        // its own rectangle is returned.
        if (parent == root || parent == 0)
            break;
        w = parent;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a))
        return {};
    // The position is relative to the parent, here the root, so it is a screen position. The width
    // leaves out the border: 300 with a border of 1 gives 302.
    return QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
}

bool visibleOnScreen(QWidget* window)
{
    Display* d = display();
    XWindowAttributes a{};
    // IsViewable needs all ancestors mapped too. Windows lying on top are not considered, and an
    // empty frame from a failed query intersects nothing, giving false.
    if (!XGetWindowAttributes(d, Window(window->winId()), &a) || a.map_state != IsViewable)
        return false;
    XWindowAttributes root{};
    XGetWindowAttributes(d, DefaultRootWindow(d), &root);
    return frameOnScreen(window).intersects(QRect(0, 0, root.width, root.height));
}

WhenShown::WhenShown(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> script)
    : m_match{std::move(match)}, m_script{std::move(script)}
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &WhenShown::poll);
    m_timer.start();
}

void WhenShown::poll()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !m_match(w) || !w->windowHandle() || !w->windowHandle()->isExposed())
            continue;
        // Stopped before the script, whose own waiting runs the event loop and would otherwise
        // enter poll() again.
        m_timer.stop();
        started = true;
        m_script(w);
        done = true;
        // Leaves the loop at once, as the script may have deleted widgets in this list.
        return;
    }
}

} // namespace tessaro::test

namespace tessaro::test {
namespace {

// Whether any pixel of area (sampled every fourth) on the screen has the given value.
bool showsPixel(Display* d, Window root, QRect area, unsigned long pixel)
{
    XImage* image = XGetImage(d, root, area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), AllPlanes, ZPixmap);
    // An unreadable screen counts as still covered, so the caller keeps polling until its limit.
    if (!image)
        return true;
    bool shows = false;
    for (int y = 0; y < area.height() && !shows; y += 4) {
        for (int x = 0; x < area.width() && !shows; x += 4)
            shows = XGetPixel(image, x, y) == pixel;
    }
    XDestroyImage(image);
    return shows;
}

} // namespace

void Uncoverer::start()
{
    // Reset here so that a stopped object can start again, adding to the old latencies. Call
    // stop() first if it is running: assigning over a joinable std::thread ends the process.
    m_stop = false;
    m_thread = std::thread([this] { cycle(); });
}

// May be called again, as the destructor does. The join is what makes latencies and failure
// readable from the calling thread.
void Uncoverer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void Uncoverer::cycle()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        failure = QStringLiteral("no X connection");
        return;
    }
    const Window root = DefaultRootWindow(d);
    XColor magenta, exact;
    if (!XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), "magenta", &magenta, &exact)) {
        failure = QStringLiteral("no colour for the cover");
        XCloseDisplay(d);
        return;
    }
    XSetWindowAttributes attributes{};
    // Keeps the window manager from framing or moving the cover, so it lies exactly on the area.
    attributes.override_redirect = True;
    attributes.background_pixel = magenta.pixel;
    const Window cover = XCreateWindow(
        d, root, m_area.x(), m_area.y(), unsigned(m_area.width()), unsigned(m_area.height()), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    using Clock = std::chrono::steady_clock;
    while (!m_stop) {
        XMapRaised(d, cover);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XUnmapWindow(d, cover);
        XSync(d, False);
        // Taken after XSync, when the server has unmapped the cover, so the time of the request
        // itself is not measured.
        const auto uncovered = Clock::now();
        int latency = -1;
        for (;;) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - uncovered)
                    .count();
            if (waited > 1000 || m_stop)
                break;
            if (!showsPixel(d, root, m_area, magenta.pixel)) {
                latency = int(waited);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A wait cut short by stop() (which blocks the program's thread) measures nothing.
        if (latency >= 0 || !m_stop)
            latencies.push_back(latency);
    }
    XDestroyWindow(d, cover);
    XCloseDisplay(d);
}

} // namespace tessaro::test
