// A probe window on an X connection of its own: focused, under the pointer, it records the keys and buttons
// that reach it. Also an injector that plays the user's mouse through XTest. No Xlib header leaks from here,
// so tests can use it beside the main window's class.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

class ProbeWindow {
public:
    ProbeWindow();
    ~ProbeWindow();
    ProbeWindow(const ProbeWindow&) = delete;
    ProbeWindow& operator=(const ProbeWindow&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    _XDisplay* display() const { return m_display; }
    // What reached the window within `ms`: "a+" / "a-" for keys (their keysym names), "button 3+" ...
    std::vector<std::string> collect(int ms);
    // The pointer's position on the screen.
    std::pair<int, int> pointer() const;
    // Raises the window, gives it the keyboard focus and puts the pointer on it again.
    void takeFocus();
    // Waits, without polling by time slices, for the next event named as collect() names them; false when
    // it has not come within timeoutMs. Events before it are dropped.
    bool waitFor(const std::string& event, int timeoutMs);
    // The events that reach the window until `done` holds for them (checked after each one) or timeoutMs
    // have passed.
    std::vector<std::string> collectUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                          int timeoutMs);
    // ... until the event `last` has come.
    std::vector<std::string> collectUntil(const std::string& last, int timeoutMs);

private:
    // The name of an event as collect() gives it; empty for events it does not record.
    std::string readEvent();

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
};

// The user's mouse: clicks through XTest on a connection of its own.
class UserMouse {
public:
    UserMouse();
    ~UserMouse();
    UserMouse(const UserMouse&) = delete;
    UserMouse& operator=(const UserMouse&) = delete;

    // Press, a short hold, release.
    void click(unsigned int button);
    void press(unsigned int button, bool down);
    // Presses and releases the key of a keysym ("F12"), as a marker that comes after everything sent before.
    void tapKey(const char* keysymName);
    // Another program's passive grab of a button on the root window, or its end.
    void grabButton(unsigned int button, bool grab);
    _XDisplay* display() const { return m_display; }

private:
    _XDisplay* m_display;
};
