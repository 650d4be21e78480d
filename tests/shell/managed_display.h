// A window manager (openbox) and a compositing manager (xcompmgr) on the test's X server, with a connection of
// the test's own to look at what the server and the managers did and to give real pointer input (XTest).
// Qt reads what the window manager supports once, when it connects to the display: the managers are started
// before the test's QApplication exists. No Xlib type appears here, so tests that include the main window's
// header can use it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace shell_test {

// A program started for the test and ended (SIGTERM) with it.
class ChildProgram {
public:
    ChildProgram(const char* program, const std::vector<const char*>& arguments);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    bool running();

private:
    pid_t m_pid = -1;
};

class ManagedDisplay {
public:
    ManagedDisplay() = default;
    ~ManagedDisplay();
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // Starts both managers and waits until they work; empty when they do, else why not. Needs no Qt
    // application: it runs before there is one.
    QString start();

    // Whether the window manager has put the window into a frame of its own.
    bool managed(WId window) const;
    // The window's place on the screen as the server has it now.
    QRect placeOnScreen(WId window) const;
    // The names in the window's _NET_WM_STATE, as the window manager set them.
    QStringList netWmState(WId window) const;

    // Real pointer input; each returns once the server has acted on it.
    void pointerTo(const QPoint& at) const;
    void button(bool press) const;

    // Drags the left button from from() towards to on the grip window until done() holds or boundMs pass
    // (the Qt event loop runs meanwhile). The window manager takes a resize over after the client asked for
    // it, on its own time: each attempt waits for that (the manager's pointer grab takes the pointer from the
    // grip: a leave notice with the grab mode), then moves the pointer and keeps moving it until the window
    // follows. An attempt the manager did not take up is released and made again.
    bool dragGrip(WId grip, const std::function<QPoint()>& from, const QPoint& to,
                  const std::function<bool()>& done, int boundMs) const;

private:
    // Runs drive() and looks at done() until it holds or boundMs pass, woken by the display's events.
    bool waitOnDisplay(const std::function<bool()>& done, int boundMs, const std::function<void()>& drive) const;
    bool windowManagerReady() const;
    bool compositorReady() const;
    // Reads the test connection's queued events; true when one was the pointer leaving the grip for a grab.
    bool takeGrabNotice(WId grip) const;

    _XDisplay* m_display = nullptr;
    std::unique_ptr<ChildProgram> m_windowManager;
    std::unique_ptr<ChildProgram> m_compositor;
};

} // namespace shell_test
