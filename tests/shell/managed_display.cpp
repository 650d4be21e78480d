// The managed test display; see managed_display.h.
#include "tests/shell/managed_display.h"

#include "tests/support/wait_for.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Runs openbox and xcompmgr as child processes on the X server and watches and drives them over
// one separate Xlib connection. start() opens that connection, spawns both programs and returns an
// empty string once a probe window has been framed; the query and pointer methods use m_display
// unchecked, so they need a start() that succeeded. Waiting during start() polls the X socket,
// while dragGrip() waits through waitFor. The connection's event queue is shared state:
// waitOnDisplay() and takeGrabNotice() both empty it, so an event read by one is gone for the
// other.
extern char** environ;

namespace shell_test {

using testsupport::waitFor;

namespace {
// Xlib allocates property data, so it has to go back through XFree rather than delete; unique_ptr
// skips the deleter for null.
struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

// A window property's items (of 32-bit format) or null when absent.
XData property(Display* display, ::Window window, const char* name, Atom type, unsigned long& items)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    items = 0;
    // Reads at most 64 items and ignores how much is left. A property of another type still gives
    // Success, with zero items, so callers look at the count as well as the pointer.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actualType, &format,
                           &items, &after, &data) != Success)
        return XData();
    return XData(data);
}
} // namespace

ChildProgram::ChildProgram(const char* program, const std::vector<const char*>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    // posix_spawnp returns an error number, not -1, and leaves the pid unspecified on failure,
    // hence the reset that the other methods test for.
    if (posix_spawnp(&m_pid, program, nullptr, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
}

ChildProgram::~ChildProgram()
{
    // This guard matters: kill() with 0 or -1 would signal the whole process group or every
    // process it may reach. The wait after SIGTERM blocks until the child has exited and leaves no
    // zombie.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

bool ChildProgram::running()
{
    if (m_pid <= 0)
        return false;
    // Zero means the child is still alive. Any other result has reaped it or found no such child,
    // so the pid is forgotten and the destructor cannot signal a process that later got the same
    // number.
    if (::waitpid(m_pid, nullptr, WNOHANG) == 0)
        return true;
    m_pid = -1;
    return false;
}

ManagedDisplay::~ManagedDisplay()
{
    // Members would otherwise be destroyed after this body, with the display already closed. Both
    // pointers may be null when start() gave up early.
    m_compositor.reset();
    m_windowManager.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

bool ManagedDisplay::waitOnDisplay(const std::function<bool()>& done, int boundMs,
                                   const std::function<void()>& drive) const
{
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
        if (drive)
            drive();
        // Pushes out what drive() requested and waits until the server has processed it, so done()
        // sees the effect. It may also move events from the socket into Xlib's queue, where poll()
        // cannot see them; the 10 ms cap keeps that from delaying the next look.
        XSync(m_display, False);
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        // Events of the display end the wait early; without any, drive() runs again shortly.
        pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(qMin<qint64>(deadline.remainingTime(), 10)));
        // The events serve as a wake-up and are dropped; done() asks the server for the state
        // itself.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }
}

QString ManagedDisplay::start()
{
    if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("xcompmgr").isEmpty())
        return "openbox or xcompmgr is not installed (scripts/setup installs them)";
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return "the test's display cannot be opened";
    const ::Window root = DefaultRootWindow(m_display);
    // The manager's announcement is a property on the root window, so its change wakes the wait
    // below. A new selection owner sends no such event and is found by the repeated look.
    XSelectInput(m_display, root, PropertyChangeMask);
    m_windowManager = std::make_unique<ChildProgram>("openbox", std::vector<const char*>{"--sm-disable"});
    m_compositor = std::make_unique<ChildProgram>("xcompmgr", std::vector<const char*>{});
    if (!m_windowManager->running() || !m_compositor->running())
        return "openbox or xcompmgr did not start";
    if (!waitOnDisplay([&] { return windowManagerReady() && compositorReady(); }, 30000, {}))
        return "openbox or xcompmgr never announced itself";

    // The manager announces itself before it handles windows, and a request it read while starting waits
    // until the next event wakes it. It is ready once it has framed a window of the test's own; a property
    // change on the root window (which it watches) wakes it meanwhile.
    const ::Window probe = XCreateSimpleWindow(m_display, root, 0, 0, 10, 10, 0, 0, 0);
    // The reparenting into a frame is reported to this connection and ends a poll early.
    XSelectInput(m_display, probe, StructureNotifyMask);
    XMapWindow(m_display, probe);
    const Atom wake = XInternAtom(m_display, "QUENMAR_TEST_WAKE", False);
    const bool framed = waitOnDisplay([&] { return managed(probe); }, 30000, [&] {
        XChangeProperty(m_display, root, wake, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
    });
    XDestroyWindow(m_display, probe);
    // From here on no root window events fill the queue that takeGrabNotice() reads.
    XSelectInput(m_display, root, NoEventMask);
    XSync(m_display, False);
    if (!framed)
        return "openbox never took a window in";
    return {};
}

bool ManagedDisplay::windowManagerReady() const
{
    unsigned long items = 0;
    return property(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, items) && items == 1;
}

bool ManagedDisplay::compositorReady() const
{
    // The selection is named per screen, such as _NET_WM_CM_S0 for screen 0, and has an owner
    // while a compositor runs.
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, XInternAtom(m_display, selection.constData(), False)) != None;
}

bool ManagedDisplay::managed(WId window) const
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, static_cast<::Window>(window), &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    // A framed window hangs below the manager's frame; an unframed top-level window is still a
    // direct child of the root.
    return parent != root;
}

QRect ManagedDisplay::placeOnScreen(WId window) const
{
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which is the frame, so the window's
    // own origin is translated to the root: at (1, 20) in a frame whose origin is (100, 50) it is
    // (101, 70). Width and height leave the frame out.
    if (!XGetWindowAttributes(m_display, static_cast<::Window>(window), &attributes)
        || !XTranslateCoordinates(m_display, static_cast<::Window>(window), DefaultRootWindow(m_display), 0, 0, &x, &y,
                                  &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

QStringList ManagedDisplay::netWmState(WId window) const
{
    unsigned long items = 0;
    const XData data = property(m_display, static_cast<::Window>(window), "_NET_WM_STATE", XA_ATOM, items);
    QStringList names;
    for (unsigned long i = 0; data && i < items; ++i) {
        // Items of format 32 arrive as C longs, also where a long has 64 bits, so they are indexed
        // as Atom and not as 32-bit integers.
        char* name = XGetAtomName(m_display, reinterpret_cast<const Atom*>(data.get())[i]);
        names << QString::fromLatin1(name);
        XFree(name);
    }
    return names;
}

void ManagedDisplay::pointerTo(const QPoint& at) const
{
    XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
    XSync(m_display, False);
}

void ManagedDisplay::button(bool press) const
{
    XTestFakeButtonEvent(m_display, 1, press ? True : False, CurrentTime);
    XSync(m_display, False);
}

bool ManagedDisplay::takeGrabNotice(WId grip) const
{
    bool grabbed = false;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        // The grab mode tells this leave from one caused by plain pointer motion. The loop goes on
        // after a match, so no older notice is left for a later call.
        if (event.type == LeaveNotify && event.xcrossing.window == static_cast<::Window>(grip)
            && event.xcrossing.mode == NotifyGrab)
            grabbed = true;
    }
    return grabbed;
}

bool ManagedDisplay::dragGrip(WId grip, const std::function<QPoint()>& from, const QPoint& to,
                              const std::function<bool()>& done, int boundMs) const
{
    XSelectInput(m_display, static_cast<::Window>(grip), LeaveWindowMask);
    const QDeadlineTimer deadline(boundMs);
    // The bound is checked between attempts, so a call can outlast it by one attempt's waits of 5
    // and 10 seconds and the closing 5. from() is asked again each time because the window may
    // have moved.
    while (!done() && !deadline.hasExpired()) {
        const QPoint start = from();
        const QPoint end = to;
        pointerTo(start);
        // Drops notices left by an earlier attempt; it must come before the press, or an old one
        // would pass for this attempt's grab.
        takeGrabNotice(grip);
        button(true);
        // The notice is read once: the flag keeps it for the helper's last look.
        bool grabbed = false;
        if (waitFor([&] { return grabbed = grabbed || takeGrabNotice(grip); }, 5000)) {
            // Four equal steps: from x 100 to 140 the pointer visits 110, 120, 130 and 140.
            for (int step = 1; step <= 4; ++step)
                pointerTo(start + (end - start) * step / 4);
            // Motion the manager read before it took the resize is lost: nudge the pointer by one pixel and
            // back until the window has followed it.
            bool nudged = false;
            waitFor([&] {
                nudged = !nudged;
                pointerTo(end + QPoint(nudged ? 1 : 0, 0));
                return done();
            }, 10000);
            // The nudging may have stopped one pixel to the right.
            pointerTo(end);
        }
        button(false);
    }
    XSelectInput(m_display, static_cast<::Window>(grip), NoEventMask);
    return waitFor(done, 5000);
}

} // namespace shell_test
