// Finding and raising the first instance's window on X11.
#include "instance_window.h"

#include <QRegularExpression>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

// Finds a top-level window by process id and title in the window manager's client list and asks
// for it to be activated. The title test is separate from the X11 work, which opens its own
// display connection for each call. Without a display, the needed atoms or a matching window, the
// call ends quietly.
bool instanceTitleMatches(const QString& title)
{
    static const QRegularExpression pattern(QStringLiteral("^Mervane(\\s*\\(\\d+\\))?$"));
    if (title.isEmpty() || title.size() >= 1024)
        return false;
    return pattern.match(title).hasMatch();
}

namespace {
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
// Property data is allocated by Xlib and must go back through XFree, not delete.
struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

// Reads a window property; returns null when absent.
XData readProperty(Display* display, Window window, Atom property, Atom type, unsigned long& count)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    count = 0;
    // The length is in 32-bit units, so up to 262144 bytes are read. A property of another type
    // still yields Success, but with a count of 0, so callers must look at the count too.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &actualFormat, &count,
                           &remaining, &data) != Success)
        return XData();
    return XData(data);
}
} // namespace

void activateInstanceWindow(quint64 processId)
{
    if (processId == 0)
        return;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return;
    Display* dpy = display.get();
    // True means look up only: an atom nobody has created yet comes back as None, and then no
    // window can carry that property.
    const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", True);
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", True);
    const Atom wmName = XInternAtom(dpy, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", True);
    const Atom activeWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    if (clientList == None || wmPid == None || wmName == None)
        return;

    const Window root = DefaultRootWindow(dpy);
    unsigned long windowCount = 0;
    XData windows = readProperty(dpy, root, clientList, XA_WINDOW, windowCount);
    if (!windows)
        return;
    // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide, so the
    // list and the process id are read in that size.
    const auto* list = reinterpret_cast<const Window*>(windows.get());
    for (unsigned long i = 0; i < windowCount; ++i) {
        unsigned long n = 0;
        XData pid = readProperty(dpy, list[i], wmPid, XA_CARDINAL, n);
        if (!pid || n == 0 || *reinterpret_cast<const unsigned long*>(pid.get()) != processId)
            continue;
        XData name = readProperty(dpy, list[i], wmName, utf8, n);
        // For this text property n is its length in bytes.
        if (!name || !instanceTitleMatches(QString::fromUtf8(reinterpret_cast<const char*>(name.get()), int(n))))
            continue;
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = list[i];
        event.xclient.message_type = activeWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // request from a pager-like source
        // The request goes to the root window with these two masks because that is where a window
        // manager listens for it.
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XRaiseWindow(dpy, list[i]);
        XSetInputFocus(dpy, list[i], RevertToParent, CurrentTime);
        XFlush(dpy);
        return;
    }
}
