// uinput and XTest sinks, and the system side of the choice between them: the X server's device list,
// followed through XInput hierarchy events.
#include "input/system_sinks.h"

#include "input/sink_choice.h"
#include "input/x11_display.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>

namespace {

// Turns key, button, motion and wheel calls into either kernel uinput events or XTest requests,
// and supplies what chooseSink() needs to pick between them. openSystemSink() hands it a
// LinuxSinkPlatform, which notes the X server's devices of this name, creates the uinput device
// and then waits for a new id to appear. The device name ties these steps together: it is given to
// uinput and searched for in the server's list. The platform watches on its own X connection,
// while an XTest sink opens and owns a separate one.
constexpr char kDeviceName[] = "Quenmar virtual HID device";
constexpr int kVendor = 0x001F;
constexpr int kProduct = 0xBA1C;
// How long the X server may take to list a new uinput device (udev, then its hot-plug).
constexpr std::chrono::milliseconds kListedWithin(1500);
// X keycodes are evdev codes shifted by 8 on every X server that reads evdev devices.
constexpr int kXKeycodeOffset = 8;

class UinputSink : public InputSink {
public:
    // Takes ownership of the device: the destructor destroys it, and the deleted copy operations
    // keep that from happening twice.
    explicit UinputSink(libevdev_uinput* device) : m_device(device) {}
    ~UinputSink() override { libevdev_uinput_destroy(m_device); }
    UinputSink(const UinputSink&) = delete;
    UinputSink& operator=(const UinputSink&) = delete;

    void key(int evdevCode, bool down) override { emit(EV_KEY, evdevCode, down ? 1 : 0); }
    void button(PointerButton button, bool down) override { emit(EV_KEY, buttonCode(button), down ? 1 : 0); }
    void motion(int dx, int dy) override
    {
        if (dx)
            emit(EV_REL, REL_X, dx);
        if (dy)
            emit(EV_REL, REL_Y, dy);
    }
    void wheel(int notches) override { emit(EV_REL, REL_WHEEL, notches); }
    // SYN_REPORT closes the group of events written since the last one. Readers of the device act
    // on the group as a whole, so events without a flush would stay pending.
    void flush() override { emit(EV_SYN, SYN_REPORT, 0); }

private:
    static int buttonCode(PointerButton button)
    {
        switch (button) {
        case PointerButton::Left:
            return BTN_LEFT;
        case PointerButton::Right:
            return BTN_RIGHT;
        case PointerButton::Middle:
            return BTN_MIDDLE;
        case PointerButton::Back:
            return BTN_SIDE;
        case PointerButton::Forward:
            return BTN_EXTRA;
        }
        return BTN_LEFT;
    }
    void emit(unsigned int type, unsigned int code, int value)
    {
        libevdev_uinput_write_event(m_device, type, code, value);
    }

    libevdev_uinput* m_device;
};

class XTestSink : public InputSink {
public:
    explicit XTestSink(std::unique_ptr<X11Display> display) : m_display(std::move(display)) {}

    void key(int evdevCode, bool down) override
    {
        // XTest takes X keycodes, so KEY_A, evdev code 30, is sent as 38.
        XTestFakeKeyEvent(dpy(), unsigned(evdevCode + kXKeycodeOffset), down ? True : False, CurrentTime);
    }
    void button(PointerButton button, bool down) override
    {
        XTestFakeButtonEvent(dpy(), unsigned(xButtonNumber(button)), down ? True : False, CurrentTime);
    }
    void motion(int dx, int dy) override { XTestFakeRelativeMotionEvent(dpy(), dx, dy, CurrentTime); }
    // A notch is a press and release of button 4 (up) or 5 (down).
    void wheel(int notches) override
    {
        const unsigned button = notches > 0 ? 4 : 5;
        // The sign picks the button and the size gives the repeats: -3 sends three press and
        // release pairs of button 5, and 0 sends nothing.
        for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
            XTestFakeButtonEvent(dpy(), button, True, CurrentTime);
            XTestFakeButtonEvent(dpy(), button, False, CurrentTime);
        }
    }
    // The server has taken the report's events when it returns, so whatever is sent afterwards, by the
    // player or by another program, comes after them.
    void flush() override { XSync(dpy(), False); }

private:
    Display* dpy() const { return m_display->get(); }
    std::unique_ptr<X11Display> m_display;
};

std::unique_ptr<InputSink> openUinputSink()
{
    // A trial open, so that a missing or forbidden node gives null before any libevdev work. The
    // descriptor is not kept, because LIBEVDEV_UINPUT_OPEN_MANAGED below makes libevdev open and
    // close its own.
    const int fd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    ::close(fd);
    libevdev* description = libevdev_new();
    libevdev_set_name(description, kDeviceName);
    libevdev_set_id_bustype(description, BUS_VIRTUAL);
    libevdev_set_id_vendor(description, kVendor);
    libevdev_set_id_product(description, kProduct);
    libevdev_enable_event_type(description, EV_KEY);
    // The codes from BTN_MISC up to KEY_OK are button codes, so the two key loops go round them
    // and the five mouse buttons are added by name. The kernel drops events whose code was not
    // enabled here.
    for (unsigned int code = KEY_ESC; code < BTN_MISC; ++code)
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    for (unsigned int code = KEY_OK; code <= KEY_MAX; ++code)
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    for (unsigned int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
        libevdev_enable_event_code(description, EV_KEY, code, nullptr);
    libevdev_enable_event_type(description, EV_REL);
    for (unsigned int code : {REL_X, REL_Y, REL_WHEEL})
        libevdev_enable_event_code(description, EV_REL, code, nullptr);
    libevdev_uinput* device = nullptr;
    const int rc = libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    // The description is only a template: it is freed on success and failure alike, and the
    // created device lives on without it.
    libevdev_free(description);
    if (rc != 0)
        return nullptr;
    return std::make_unique<UinputSink>(device);
}

// The X server's input devices named as ours, and the hierarchy changes that add more.
class LinuxSinkPlatform : public SinkPlatform {
public:
    LinuxSinkPlatform() : m_display(std::make_unique<X11Display>()) {}

    bool hasXDisplay() override { return m_display->isOpen(); }
    std::unique_ptr<InputSink> openUinput() override
    {
        // What the server lists before the device exists, so the new one is told from an older namesake.
        if (hasXDisplay() && watchHierarchy())
            m_before = listedDevices();
        // The device is created even if the watch could not be set up, since chooseSink() takes it
        // without further questions when no X display runs.
        return openUinputSink();
    }
    bool xServerSeesUinput() override;
    std::unique_ptr<InputSink> openXTest() override { return openXTestSink(); }

private:
    bool watchHierarchy();
    std::set<int> listedDevices();

    std::unique_ptr<X11Display> m_display;
    bool m_watching = false;
    // Device ids that had our name before openUinput() made its device. If it holds 12 and a later
    // listing gives 12 and 14, 14 is the new device.
    std::set<int> m_before;
};

bool LinuxSinkPlatform::watchHierarchy()
{
    Display* display = m_display->get();
    // An opcode of 0 counts as no usable XInput, which leaves m_watching false.
    if (m_display->xinputOpcode(0) == 0)
        return false;
    unsigned char bits[XIMaskLen(XI_HierarchyChanged)] = {};
    XISetMask(bits, XI_HierarchyChanged);
    // Hierarchy events can be selected only for XIAllDevices, not for a single device.
    XIEventMask mask = {XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // A refused selection comes back as an asynchronous X error, so success is known only after
    // syncErrors() returns an empty result.
    m_watching = m_display->syncErrors().empty();
    return m_watching;
}

std::set<int> LinuxSinkPlatform::listedDevices()
{
    std::set<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_display->get(), XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(devices[i].name, kDeviceName) == 0)
            ids.insert(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return ids;
}

bool LinuxSinkPlatform::xServerSeesUinput()
{
    // Without the watch nothing would signal a change, so the answer is false at once and
    // chooseSink() goes on to XTest.
    if (!m_watching)
        return false;
    Display* display = m_display->get();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kListedWithin;
    // Each round lists the devices, empties the event queue and sleeps until the connection has
    // data or time runs out.
    for (;;) {
        for (int id : listedDevices()) {
            if (!m_before.count(id))
                return true;
        }
        // The listing read every event sent before it: what comes now is a later change.
        while (XPending(display) > 0) {
            // The content of an event does not matter: it only wakes the loop, and the next round
            // asks for the list again.
            XEvent event;
            XNextEvent(display, &event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The listing comes before this check, so a wait that uses up the whole time is still
        // followed by one last look.
        if (left.count() <= 0)
            return false;
        // The wait covers only the time left: woken after 400 ms, the next poll gets at most 1100
        // ms, so unrelated events cannot stretch the total.
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, int(left.count()));
    }
}

} // namespace

std::unique_ptr<InputSink> openXTestSink()
{
    auto display = std::make_unique<X11Display>();
    if (!display->isOpen())
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // The call needs all four outputs, but only its result is used.
    if (!XTestQueryExtension(display->get(), &eventBase, &errorBase, &major, &minor))
        return nullptr;
    return std::make_unique<XTestSink>(std::move(display));
}

std::unique_ptr<InputSink> openSystemSink()
{
    // The platform and its watching connection end with this function; the returned sink owns
    // everything it needs.
    LinuxSinkPlatform platform;
    return chooseSink(platform);
}
