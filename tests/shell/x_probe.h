// A probe X client for the shell tests: a mapped window that holds the input focus, counts the key presses it
// gets, types through XTest and can hold the keyboard itself. Include it last: Xlib's macros clash with
// other headers.
#pragma once

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace shell_test {

// Another X client: a mapped window that holds the input focus and counts the key presses it gets.
class ProbeClient {
public:
    ProbeClient()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 80, 80, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
        XMapWindow(display, window);
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != MapNotify);
    }
    ~ProbeClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    void takeFocus()
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    // Presses and releases a key through XTest.
    void type(KeySym key)
    {
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    // Key presses received since the last call, after giving the server a moment.
    int takeKeyPresses()
    {
        QTest::qWait(150);
        XSync(display, False);
        int presses = 0;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress)
                ++presses;
        }
        return presses;
    }
    bool grabKeyboard()
    {
        return XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    void ungrabKeyboard()
    {
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
    }

    Display* display = nullptr;
    Window window = 0;
};

} // namespace shell_test
