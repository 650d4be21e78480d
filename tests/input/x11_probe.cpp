// The probe window and the user's mouse on Xlib and XTest.
#include "tests/input/x11_probe.h"

#include <QElapsedTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

// Opens two separate X connections: one owns a window and reads the key and button events that
// reach it, the other injects input through XTest. The probe's constructor returns only once its
// window is mapped and focused. From then on its collecting methods drain the connection's queue
// through readEvent, which gives an empty string for whatever is not recorded, and differ in when
// they stop. The injecting methods end in XSync, so the server has handled the input when they
// return. Either connection stays null if the display cannot be opened, and has to be checked
// before anything else is called.
ProbeWindow::ProbeWindow()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    const int screen = DefaultScreen(m_display);
    m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 400, 300, 0,
                                   BlackPixel(m_display, screen), WhitePixel(m_display, screen));
    // StructureNotifyMask is what brings the MapNotify awaited below; without it the constructor
    // would block forever.
    XSelectInput(m_display, m_window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapRaised(m_display, m_window);
    XEvent event;
    // The X server refuses focus to a window that is not viewable, so takeFocus has to wait for
    // the mapping.
    do {
        XNextEvent(m_display, &event);
    } while (event.type != MapNotify);
    takeFocus();
}

void ProbeWindow::takeFocus()
{
    XRaiseWindow(m_display, m_window);
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    // With None as source the pointer moves from wherever it is; 200, 150 is the middle of the 400
    // by 300 window.
    XWarpPointer(m_display, None, m_window, 0, 0, 0, 0, 200, 150);
    XSync(m_display, False);
}

ProbeWindow::~ProbeWindow()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::string ProbeWindow::readEvent()
{
    XEvent event;
    XNextEvent(m_display, &event);
    // The server sends this to every client whatever its event mask; without the refresh, later
    // keys would be named by the old layout.
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
    } else if (event.type == KeyPress || event.type == KeyRelease) {
        char text[8] = {};
        KeySym keysym = NoSymbol;
        // The lookup applies the modifiers in the event, so "a" typed with Shift held is recorded
        // as "A+".
        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        const char* name = XKeysymToString(keysym);
        return std::string(name ? name : "?") + (event.type == KeyPress ? "+" : "-");
    } else if (event.type == ButtonPress || event.type == ButtonRelease) {
        return "button " + std::to_string(event.xbutton.button) + (event.type == ButtonPress ? "+" : "-");
    }
    return {};
}

std::vector<std::string> ProbeWindow::collect(int ms)
{
    std::vector<std::string> seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // XPending does not block, and a count above zero means that XNextEvent in readEvent
        // returns at once.
        while (XPending(m_display) > 0) {
            const std::string name = readEvent();
            if (!name.empty())
                seen.push_back(name);
        }
        QThread::msleep(5);
    }
    return seen;
}

bool ProbeWindow::waitFor(const std::string& wanted, int timeoutMs)
{
    const std::vector<std::string> seen = collectUntil(
        [&wanted](const std::vector<std::string>& events) { return !events.empty() && events.back() == wanted; },
        timeoutMs);
    return !seen.empty() && seen.back() == wanted;
}

std::vector<std::string> ProbeWindow::collectUntil(
    const std::function<bool(const std::vector<std::string>&)>& done, int timeoutMs)
{
    std::vector<std::string> seen;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        while (XPending(m_display) > 0) {
            const std::string name = readEvent();
            if (name.empty())
                continue;
            seen.push_back(name);
            // Later events stay in the queue for the next call.
            if (done(seen))
                return seen;
        }
        // Checked only after the queue is drained, so a timeout of 0 still sees events that had
        // already arrived.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return seen;
        // Sleeps on the socket itself; that works because XPending has just emptied Xlib's own
        // queue, which poll cannot see.
        pollfd fd = {ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}

std::vector<std::string> ProbeWindow::collectUntil(const std::string& last, int timeoutMs)
{
    return collectUntil([&last](const std::vector<std::string>& events) { return events.back() == last; },
                        timeoutMs);
}

std::pair<int, int> ProbeWindow::pointer() const
{
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

namespace {
constexpr unsigned long kClickHoldMs = 120;
}

UserMouse::UserMouse() : m_display(XOpenDisplay(nullptr)) {}

UserMouse::~UserMouse()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void UserMouse::click(unsigned int button)
{
    press(button, true);
    // A hand's click: the command player starts its task before the release can stop it.
    QThread::msleep(kClickHoldMs);
    press(button, false);
}

void UserMouse::press(unsigned int button, bool down)
{
    XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void UserMouse::tapKey(const char* keysymName)
{
    // Only the key is sent, without modifiers: "A" presses the same key as "a".
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
}

void UserMouse::grabButton(unsigned int button, bool grab)
{
    if (grab)
        XGrabButton(m_display, button, AnyModifier, DefaultRootWindow(m_display), False, ButtonPressMask,
                    GrabModeAsync, GrabModeAsync, None, None);
    else
        XUngrabButton(m_display, button, AnyModifier, DefaultRootWindow(m_display));
    XSync(m_display, False);
}
