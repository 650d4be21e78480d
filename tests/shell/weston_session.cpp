// The test's Wayland session; see weston_session.h.
#include "tests/shell/weston_session.h"

#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace shell_test {

using testsupport::waitFor;

// QProcess calls this in the child between fork and exec, so the request applies to weston and not
// to the test. The setting survives the exec.
void WestonSession::CompositorProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

WestonSession::~WestonSession()
{
    // Also the way out when start() returned before it launched anything.
    if (m_weston.state() == QProcess::NotRunning)
        return;
    m_weston.terminate();
    // SIGTERM lets weston close down in order; only one still running after ten seconds is killed.
    // The last wait collects the process before the members are destroyed.
    if (!waitFor([&] { return m_weston.state() == QProcess::NotRunning; }, 10000))
        m_weston.kill();
    m_weston.waitForFinished(10000);
}

// A failure after the launch leaves weston running until the destructor ends it.
QString WestonSession::start()
{
    // weston-debug is checked here too, since sceneGraph() depends on it.
    if (QStandardPaths::findExecutable("weston").isEmpty() || QStandardPaths::findExecutable("Xwayland").isEmpty()
        || QStandardPaths::findExecutable("weston-debug").isEmpty())
        return "weston or Xwayland is not installed (scripts/setup installs them)";
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !m_dir.isValid())
        return "no runtime folder for a Wayland socket";
    // The process id keeps test programs that run side by side on separate sockets: process 4321
    // gets "quenmar-test-4321".
    m_socket = QStringLiteral("quenmar-test-%1").arg(QCoreApplication::applicationPid());
    const QString log = m_dir.filePath("weston.log");
    m_weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_weston.start("weston", {"--backend=headless-backend.so", "--width=1280", "--height=1024", "--xwayland",
                              "--debug", "--idle-time=0", "--socket=" + m_socket, "--log=" + log});
    if (!m_weston.waitForStarted(10000))
        return "weston did not start: " + m_weston.errorString();

    // Ready once its socket exists and its log names the X display it listens on.
    const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    // Each round reads the whole log again, as the line may arrive at any time. "xserver listening
    // on display :1" yields ":1", which later rounds keep while they wait for the socket.
    const bool ready = waitFor([&] {
        QFile file(log);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        const QRegularExpressionMatch match = listening.match(text);
        if (match.hasMatch())
            m_xDisplay = match.captured(1);
        return !m_xDisplay.isEmpty() && QFileInfo::exists(runtime + '/' + m_socket);
    }, 30000);
    if (!ready) {
        QFile file(log);
        return "weston with XWayland did not come up: "
               + (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(600)) : QString());
    }
    return {};
}

// Call it after start() has succeeded: until then the socket and display names are empty.
QProcessEnvironment WestonSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("WAYLAND_DISPLAY", m_socket);
    env.insert("DISPLAY", m_xDisplay);
    return env;
}

QString WestonSession::sceneGraph() const
{
    QProcess debug;
    // weston-debug finds this compositor through WAYLAND_DISPLAY; with the test's own environment
    // it could reach another session.
    debug.setProcessEnvironment(environment());
    debug.start("weston-debug", {"scene-graph"});
    if (!debug.waitForFinished(10000)) {
        debug.kill();
        debug.waitForFinished(10000);
        return {};
    }
    return QString::fromUtf8(debug.readAllStandardOutput());
}

// Each call runs weston-debug anew, so a caller can poll it for a change. An unreadable scene
// graph also gives false.
bool WestonSession::showsTopLevelOf(qint64 processId) const
{
    // One line per view: "View 0 (role xdg_toplevel, PID 1234, surface ID 22, top-level window 'Name' ...".
    const QString owner = QStringLiteral("PID %1,").arg(processId);
    for (const QString& line : sceneGraph().split('\n')) {
        // The comma ends the number: "PID 123," does not match a line with "PID 1234,". Both texts
        // must stand on the same line, so that the top-level window belongs to that process.
        if (line.contains(owner) && line.contains(QLatin1String("top-level window")))
            return true;
    }
    return false;
}

} // namespace shell_test
