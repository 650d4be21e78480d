// A headless Wayland compositor (weston) with XWayland beside it, started for a test: the environment of a
// program in that Wayland session, and the compositor's scene graph (the windows it shows and where).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace shell_test {

class WestonSession {
public:
    WestonSession() = default;
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // Starts weston and waits until it serves Wayland clients and listens for X clients; empty when it
    // does, else why not. Needs XDG_RUNTIME_DIR.
    QString start();

    // A program's environment in this session: XDG_SESSION_TYPE "wayland", WAYLAND_DISPLAY and DISPLAY (the
    // XWayland display), over the test's own environment without QT_QPA_PLATFORM (the user chose none).
    QProcessEnvironment environment() const;
    QString xDisplay() const { return m_xDisplay; }

    // The compositor's scene graph as weston-debug prints it; empty when it could not be read.
    QString sceneGraph() const;
    // Whether the compositor shows a top-level window of that process (a minimised one it does not show).
    bool showsTopLevelOf(qint64 processId) const;

private:
    // weston ends with the test even when the test is killed: its XWayland and its clients end with it.
    class CompositorProcess : public QProcess {
    protected:
        void setupChildProcess() override;
    };

    QTemporaryDir m_dir;
    CompositorProcess m_weston;
    QString m_socket;
    QString m_xDisplay;
};

} // namespace shell_test
