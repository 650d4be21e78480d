// One Xlib connection of our own, closed with its owner, with a trap that collects the X errors of this
// connection instead of ending the program.
#pragma once

#include <QString>

#include <vector>

struct _XDisplay;
typedef struct _XDisplay Display;

class X11Display {
public:
    // Opens the display named by DISPLAY; isOpen() tells whether it worked.
    X11Display();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    Display* get() const { return m_display; }

    // Waits for the server to handle every request sent so far and answers the error codes it reported for
    // them since the last call (BadAccess for a button another client grabbed, for example).
    std::vector<int> syncErrors();

    // The XInput extension's major opcode when the server has version 2.<minor> or later, else 0.
    int xinputOpcode(int minor);

private:
    Display* m_display = nullptr;
};
