// Xlib connections with a per-connection error trap. Xlib has one error handler per process: ours keeps the
// errors of our connections and hands every other one to the handler that was there before.
#include "input/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <mutex>

namespace {

std::mutex& trapMutex()
{
    static std::mutex mutex;
    return mutex;
}
// A key in this map marks a connection as ours, even while its error list is empty.
std::map<Display*, std::vector<int>>& trappedErrors()
{
    static std::map<Display*, std::vector<int>> errors;
    return errors;
}
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

// Runs inside whichever Xlib call reads the error. The lock is dropped before the previous handler
// is called, so that handler never runs under our mutex.
int trapHandler(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard<std::mutex> lock(trapMutex());
        auto it = trappedErrors().find(display);
        if (it != trappedErrors().end()) {
            it->second.push_back(event->error_code);
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

} // namespace

X11Display::X11Display()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    std::lock_guard<std::mutex> lock(trapMutex());
    trappedErrors()[m_display];
    // Installed once per process: a second XSetErrorHandler would return trapHandler itself as the
    // previous handler, and errors of foreign connections would then recurse without end.
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(trapHandler);
        handlerInstalled = true;
    }
}

X11Display::~X11Display()
{
    if (!m_display)
        return;
    // Closing can still deliver errors, so the map entry must outlive it. The mutex is taken only
    // afterwards because trapHandler locks it too.
    XCloseDisplay(m_display);
    std::lock_guard<std::mutex> lock(trapMutex());
    trappedErrors().erase(m_display);
}

std::vector<int> X11Display::syncErrors()
{
    if (!m_display)
        return {};
    // Must run without the mutex: trapHandler is called from within XSync on this thread and would
    // deadlock.
    XSync(m_display, False);
    std::lock_guard<std::mutex> lock(trapMutex());
    std::vector<int> errors;
    // The swap leaves an empty list behind, so the next call reports only newer errors.
    errors.swap(trappedErrors()[m_display]);
    return errors;
}

int X11Display::xinputOpcode(int minor)
{
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!m_display || !XQueryExtension(m_display, "XInputExtension", &opcode, &firstEvent, &firstError))
        return 0;
    // In: the version we ask for. Out: the version the server answers with. With minor 1, an
    // answer of 2.0 is refused.
    int serverMajor = 2;
    int serverMinor = minor;
    if (XIQueryVersion(m_display, &serverMajor, &serverMinor) != Success
        || (serverMajor == 2 && serverMinor < minor))
        return 0;
    return opcode;
}
