// X11 passive button grabs. A grabbed press freezes the pointer: ReplayPointer hands press and release to the
// window below as if no grab existed, AsyncPointer keeps both for us, AsyncPointer with an ungrab lets the
// pointer go while the button is still down (its release then comes as a raw event). The wait is poll() on
// the connection and on a pipe that setButtons() and stop() write to.
#include "input/x11_button_source.h"

#include "input/synthetic_clicks.h"
#include "input/x11_display.h"

#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(buttonSourceLog, "quenmar.input.buttons", QtInfoMsg)

namespace {

struct ButtonRow {
    quint16 pressValue;
    int xButton;
};
// Never the left button, never the wheel.
constexpr ButtonRow kButtons[] = {{RightDown, 3}, {MiddleDown, 2}, {Button4Down, 8}, {Button5Down, 9}};

// Only a press froze the pointer; a release goes where the grab sends it.
bool frozePointer(const ButtonStroke& stroke)
{
    return stroke.state & (RightDown | MiddleDown | Button4Down | Button5Down);
}

quint16 pressValueOf(unsigned int xButton)
{
    for (const ButtonRow& row : kButtons) {
        if (row.xButton == int(xButton))
            return row.pressValue;
    }
    return 0;
}

} // namespace

X11ButtonSource::X11ButtonSource(std::shared_ptr<SyntheticClicks> marks) : m_marks(std::move(marks)) {}

X11ButtonSource::~X11ButtonSource()
{
    if (m_display && m_display->isOpen()) {
        for (const ButtonRow& row : kButtons) {
            if (m_grabbed & row.pressValue)
                XUngrabButton(m_display->get(), unsigned(row.xButton), AnyModifier, m_root);
        }
        XSync(m_display->get(), False);
    }
    m_display.reset();
    for (int fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool X11ButtonSource::open()
{
    if (::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    m_display = std::make_unique<X11Display>();
    if (!m_display->isOpen()) {
        qCWarning(buttonSourceLog) << "no X display: mouse buttons are not remapped";
        return false;
    }
    m_root = DefaultRootWindow(m_display->get());
    // Raw events reach clients that do not hold the pointer from XInput 2.1 on.
    m_xiOpcode = m_display->xinputOpcode(1);
    if (m_xiOpcode == 0)
        qCWarning(buttonSourceLog) << "no XInput 2.1: clicks played while a mapped button is held are lost";
    return true;
}

void X11ButtonSource::selectRawReleases(bool on)
{
    unsigned char bits[XIMaskLen(XI_RawButtonRelease)] = {};
    if (on)
        XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask = {XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_display->get(), m_root, &mask, 1);
}

quint16 X11ButtonSource::freedRelease(_XEvent* event)
{
    XGenericEventCookie* cookie = &event->xcookie;
    if (m_xiOpcode == 0 || cookie->type != GenericEvent || cookie->extension != m_xiOpcode
        || !XGetEventData(m_display->get(), cookie))
        return 0;
    quint16 press = 0;
    if (cookie->evtype == XI_RawButtonRelease) {
        // Raw events carry the device's button number: the pointer mapping gives the one grabs see.
        const int physical = static_cast<XIRawEvent*>(cookie->data)->detail;
        unsigned char map[256];
        const int buttons = XGetPointerMapping(m_display->get(), map, int(sizeof map));
        press = pressValueOf(physical >= 1 && physical <= buttons ? map[physical - 1] : unsigned(physical));
    }
    XFreeEventData(m_display->get(), cookie);
    if (!(m_freed & press))
        return 0;
    m_freed &= quint16(~press);
    if (m_freed == 0)
        selectRawReleases(false);
    return quint16(press << 1);
}

void X11ButtonSource::setButtons(quint16 pressValues)
{
    {
        QMutexLocker lock(&m_mutex);
        m_wanted = pressValues;
        m_settled = false;
    }
    wakeUp();
}

bool X11ButtonSource::settled() const
{
    QMutexLocker lock(&m_mutex);
    return m_settled;
}

void X11ButtonSource::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
    }
    wakeUp();
}

void X11ButtonSource::wakeUp()
{
    if (m_wakePipe[1] < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(m_wakePipe[1], &byte, 1);
}

void X11ButtonSource::applyGrabs()
{
    quint16 wanted = 0;
    {
        QMutexLocker lock(&m_mutex);
        wanted = m_wanted;
    }
    if (wanted != m_grabbed)
        changeGrabs(wanted);
    // A button another program holds is not asked for again until the map changes.
    QMutexLocker lock(&m_mutex);
    if (m_wanted == wanted) {
        m_wanted = m_grabbed;
        m_settled = true;
    }
}

void X11ButtonSource::changeGrabs(quint16 wanted)
{
    Display* display = m_display->get();
    for (const ButtonRow& row : kButtons) {
        const bool want = wanted & row.pressValue;
        const bool have = m_grabbed & row.pressValue;
        if (want == have)
            continue;
        if (!want) {
            XUngrabButton(display, unsigned(row.xButton), AnyModifier, m_root);
            m_grabbed &= quint16(~row.pressValue);
            continue;
        }
        XGrabButton(display, unsigned(row.xButton), AnyModifier, m_root, False, ButtonPressMask | ButtonReleaseMask,
                    GrabModeSync, GrabModeAsync, None, None);
        const std::vector<int> errors = m_display->syncErrors();
        if (std::find(errors.begin(), errors.end(), BadAccess) != errors.end()) {
            // Another program holds this button; it keeps working unmapped.
            qCWarning(buttonSourceLog) << "X button" << row.xButton << "is grabbed by another program";
            continue;
        }
        m_grabbed |= row.pressValue;
    }
    // The grabs are in force before the change counts as settled.
    XSync(display, False);
}

ButtonSource::Wait X11ButtonSource::wait(ButtonStroke* stroke)
{
    if (!m_display || !m_display->isOpen())
        return Wait::Failed;
    Display* display = m_display->get();
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping)
                return Wait::Stopped;
        }
        applyGrabs();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (const quint16 release = freedRelease(&event)) {
                stroke->state = release;
                stroke->synthetic = false;
                return Wait::Stroke;
            }
            if (event.type != ButtonPress && event.type != ButtonRelease)
                continue;
            const quint16 press = pressValueOf(event.xbutton.button);
            if (press == 0) {
                // A left or wheel button seen while one of ours is held: it was never frozen.
                continue;
            }
            // A button released before the pointer was let go: the grab brought its release after all.
            if (event.type == ButtonRelease && (m_freed & press)) {
                m_freed &= quint16(~press);
                if (m_freed == 0)
                    selectRawReleases(false);
            }
            stroke->state = event.type == ButtonPress ? press : quint16(press << 1);
            stroke->synthetic = event.type == ButtonPress && m_marks && m_marks->take(int(event.xbutton.button));
            return Wait::Stroke;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            while (::read(m_wakePipe[0], buffer, sizeof buffer) > 0) {
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            return Wait::Failed;
    }
}

void X11ButtonSource::pass(const ButtonStroke& stroke)
{
    if (!frozePointer(stroke))
        return;
    XAllowEvents(m_display->get(), ReplayPointer, CurrentTime);
    XFlush(m_display->get());
}

void X11ButtonSource::swallow(const ButtonStroke& stroke, Pointer pointer)
{
    if (!frozePointer(stroke))
        return;
    Display* display = m_display->get();
    XAllowEvents(display, AsyncPointer, CurrentTime);
    if (pointer == Pointer::Free && m_xiOpcode != 0) {
        // Asked for before the ungrab, so no release after it is missed.
        selectRawReleases(true);
        XUngrabPointer(display, CurrentTime);
        m_freed |= stroke.state;
    }
    XFlush(display);
}
