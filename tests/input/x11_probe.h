// A probe window on an X connection of its own: focused, under the pointer, it records the keys and buttons
// that reach it. Also an injector that plays the user's mouse through XTest.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <QElapsedTimer>
#include <QThread>

#include <string>
#include <vector>

class ProbeWindow {
public:
    ProbeWindow()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 400, 300, 0,
                                       BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSelectInput(m_display, m_window,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XEvent event;
        do {
            XNextEvent(m_display, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XWarpPointer(m_display, None, m_window, 0, 0, 0, 0, 200, 150);
        XSync(m_display, False);
    }
    ~ProbeWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    // What reached the window within `ms`: "a+" / "a-" for keys (their keysym names), "button 3+" ...
    std::vector<std::string> collect(int ms)
    {
        std::vector<std::string> seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                } else if (event.type == KeyPress || event.type == KeyRelease) {
                    char text[8] = {};
                    KeySym keysym = NoSymbol;
                    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                    const char* name = XKeysymToString(keysym);
                    seen.push_back(std::string(name ? name : "?") + (event.type == KeyPress ? "+" : "-"));
                } else if (event.type == ButtonPress || event.type == ButtonRelease) {
                    seen.push_back("button " + std::to_string(event.xbutton.button)
                                   + (event.type == ButtonPress ? "+" : "-"));
                }
            }
            QThread::msleep(5);
        }
        return seen;
    }

    // The pointer's position on the screen.
    std::pair<int, int> pointer() const
    {
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// The user's mouse: clicks through XTest on a connection of its own.
class UserMouse {
public:
    UserMouse() : m_display(XOpenDisplay(nullptr)) {}
    ~UserMouse()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    void click(unsigned int button)
    {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XSync(m_display, False);
    }
    Display* display() const { return m_display; }

private:
    Display* m_display;
};
