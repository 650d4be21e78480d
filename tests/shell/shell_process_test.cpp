// The real client under Xvfb: a start with "-autostart" and the shipped pages keeps its window unmapped,
// SIGTERM or SIGHUP ends it with exit code 0 after the page's files are on disk, and the page's keyboard
// capture takes the keys from the program that holds the focus.
#include "tests/support/client_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

// Xlib last: its macros would clash with the headers above.
#include "tests/shell/x_probe.h"

namespace {
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(100);
    return done();
}

// How many top-level windows of at least 300 x 200 pixels are mapped on the display.
int mappedLargeWindows()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    int mapped = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
                && attributes.width >= 300 && attributes.height >= 200)
                ++mapped;
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return mapped;
}

class ClientProcess : public clienttest::ClientTest {
protected:
    // Sends the signal and expects an orderly exit with code 0.
    void endWith(int signal)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(client.processId()), signal), 0);
        ASSERT_TRUE(client.waitForFinished(20000));
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(client.exitCode(), 0) << "signal " << signal;
    }

    QByteArray appFile(const QString& name) const
    {
        QFile file(app(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
} // namespace

TEST_F(ClientProcess, AutostartKeepsTheWindowUnmappedThroughTheLoginSwitch)
{
    ASSERT_TRUE(useShippedPages());
    ASSERT_EQ(mappedLargeWindows(), 0);

    // Without "-autostart" the window comes up: the check below can see it.
    ASSERT_TRUE(start());
    EXPECT_TRUE(waitUntil([] { return mappedLargeWindows() > 0; }, 30000));
    endWith(SIGTERM);
    ASSERT_TRUE(waitUntil([] { return mappedLargeWindows() == 0; }, 5000));

    // The shipped login page switches to the main page, whose timer would show the window a second later.
    ASSERT_TRUE(start({"-autostart"}));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && client.state() == QProcess::Running) {
        ASSERT_EQ(mappedLargeWindows(), 0) << "a hidden start showed its window";
        QThread::msleep(250);
    }
    ASSERT_EQ(client.state(), QProcess::Running);
    endWith(SIGTERM);
}

TEST_F(ClientProcess, TerminationSignalsEndTheClientAfterThePageFilesAreWritten)
{
    ASSERT_TRUE(packPages(TEST_PAGES_DIR));
    for (const int signal : {SIGTERM, SIGHUP}) {
        QFile::remove(app("session_end.xml"));
        ASSERT_TRUE(start());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(app("session_end.xml")); }, 60000))
            << "the page stored no file";
        endWith(signal);
        QFile file(app("session_end.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("<Saved>yes</Saved>"));
    }
}

TEST_F(ClientProcess, ThePagesKeyboardCaptureTakesTheKeysFromTheFocusedProgram)
{
    ASSERT_TRUE(packPages(CAPTURE_PAGES_DIR));
    shell_test::ProbeClient probe;
    ASSERT_NE(probe.display, nullptr);
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(app("capture_reply.xml")); }, 60000)) << "the page stored no answer";
    EXPECT_TRUE(appFile("capture_reply.xml").contains("success:mouseTracks success")) << appFile("capture_reply.xml").constData();

    probe.takeFocus();
    probe.type(XK_a);
    probe.type(XK_b);
    probe.type(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(app("captured.xml")); }, 10000));
    EXPECT_TRUE(appFile("captured.xml").contains("KeyA KeyB Escape")) << appFile("captured.xml").constData();
    EXPECT_EQ(probe.takeKeyPresses(), 0);

    // The page stopped the capture after three keys: typing reaches the focused program again.
    EXPECT_TRUE(waitUntil([&] {
        probe.takeFocus();
        probe.type(XK_z);
        return probe.takeKeyPresses() > 0;
    }, 10000));
    endWith(SIGTERM);
}
