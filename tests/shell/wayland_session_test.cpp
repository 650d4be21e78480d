// The real client in a Wayland session: a headless weston with XWayland. By default the client runs through
// XWayland, where the shadow strips sit on the window's edges; forced onto native Wayland, its window cannot
// be moved by the program (and "MoveWindow" says so), and a minimised window comes back on a second start.
#include "tests/shell/weston_session.h"
#include "tests/support/client_process.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <optional>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using testsupport::waitFor;

namespace {
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A mapped window of the X server: its name, its owner's process id and its place on the screen.
struct XWindowInfo {
    ::Window id = 0;
    bool rootChild = false;
    QString name;
    QRect geometry;
};

QString describe(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Windows come and go while the test looks: an error about a window that just went is no failure.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The viewable windows whose _NET_WM_PID is processId, anywhere in the tree, with root coordinates.
QList<XWindowInfo> windowsOf(Display* display, qint64 processId)
{
    const ::Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QList<XWindowInfo> found;
    const std::function<void(::Window)> walk = [&](::Window window) {
        ::Window rootReturn = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i) {
            const ::Window child = children[i];
            XWindowAttributes attributes;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowAttributes(display, child, &attributes) && attributes.map_state == IsViewable
                && XGetWindowProperty(display, child, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                      &after, &data) == Success
                && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(processId)) {
                XWindowInfo info;
                info.id = child;
                info.rootChild = window == root;
                int x = 0;
                int y = 0;
                ::Window ignored = 0;
                XTranslateCoordinates(display, child, root, 0, 0, &x, &y, &ignored);
                info.geometry = QRect(x, y, attributes.width, attributes.height);
                unsigned char* name = nullptr;
                unsigned long length = 0;
                if (XGetWindowProperty(display, child, nameAtom, 0, 256, False, utf8, &type, &format, &length, &after,
                                       &name) == Success && name) {
                    info.name = QString::fromUtf8(reinterpret_cast<const char*>(name), int(length));
                    XFree(name);
                }
                found << info;
            }
            if (data)
                XFree(data);
            walk(child);
        }
        if (children)
            XFree(children);
    };
    walk(root);
    return found;
}

class WaylandSessionTest : public clienttest::ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        XSetErrorHandler(ignoreXErrors);
        const QString missing = weston.start();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }

    QProcessEnvironment withPlatform(const QString& platform) const
    {
        QProcessEnvironment env = weston.environment();
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        return env;
    }
    // Starts the client with exactly this environment (ClientTest's own additions on top).
    ::testing::AssertionResult startIn(const QProcessEnvironment& env, QProcess& process,
                                       const QStringList& arguments = {})
    {
        QProcessEnvironment full = env;
        full.insert("QUENMAR_EMULATOR_CONTROL", controlSocket());
        full.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        process.setProcessEnvironment(full);
        process.setWorkingDirectory(appDir.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(app("Quenmar"), arguments);
        if (!process.waitForStarted(10000))
            return ::testing::AssertionFailure() << "the client did not start: " << process.errorString().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The client's main window on the XWayland display, once it is mapped there.
    std::optional<XWindowInfo> mainWindowOnX(Display* display)
    {
        for (const XWindowInfo& window : windowsOf(display, client.processId())) {
            if (window.name == QLatin1String("Brisvale"))
                return window;
        }
        return std::nullopt;
    }

    shell_test::WestonSession weston;
};
} // namespace

TEST_F(WaylandSessionTest, TheClientRunsThroughXWaylandByDefault)
{
    ASSERT_TRUE(useShippedPages());
    ASSERT_TRUE(startIn(weston.environment(), client));
    const DisplayPtr display(XOpenDisplay(weston.xDisplay().toLocal8Bit().constData()));
    ASSERT_TRUE(display) << "XWayland did not start on " << weston.xDisplay().toStdString();
    EXPECT_TRUE(waitFor([&] { return mainWindowOnX(display.get()).has_value(); }, 60000))
        << "the client's window never appeared on the XWayland display: it did not run on the X11 platform";
}

TEST_F(WaylandSessionTest, ShadowStripsSitOnTheWindowsEdgesUnderTheXWaylandWindowManager)
{
    ASSERT_TRUE(useShippedPages());
    ASSERT_TRUE(startIn(withPlatform("xcb"), client));
    const DisplayPtr display(XOpenDisplay(weston.xDisplay().toLocal8Bit().constData()));
    ASSERT_TRUE(display);

    // The strips are the client's 12-pixel windows; none is in a manager's frame, and they stand around the
    // window: top and bottom as wide as it, left and right as high as it plus both corners.
    QString seen;
    const bool placed = waitFor([&] {
        const std::optional<XWindowInfo> main = mainWindowOnX(display.get());
        if (!main)
            return false;
        const QRect w = main->geometry;
        const QList<QRect> expected = {QRect(w.x(), w.y() - 12, w.width(), 12), QRect(w.right() + 1, w.y() - 12, 12, w.height() + 24),
                                       QRect(w.x(), w.bottom() + 1, w.width(), 12), QRect(w.x() - 12, w.y() - 12, 12, w.height() + 24)};
        QList<QRect> strips;
        bool outsideFrames = true;
        for (const XWindowInfo& window : windowsOf(display.get(), client.processId())) {
            if (window.geometry.width() == 12 || window.geometry.height() == 12) {
                strips << window.geometry;
                outsideFrames = outsideFrames && window.rootChild;
            }
        }
        seen = "window " + describe(w) + ", strips";
        for (const QRect& strip : strips)
            seen += " " + describe(strip);
        if (!outsideFrames)
            seen += " (some in a manager's frame)";
        for (const QRect& strip : expected) {
            if (!strips.contains(strip))
                return false;
        }
        return outsideFrames && strips.size() == 4;
    }, 60000);
    EXPECT_TRUE(placed) << seen.toStdString();
}

TEST_F(WaylandSessionTest, OnNativeWaylandAMinimisedWindowComesBackOnASecondStart)
{
    const QString plugin = QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    if (!QFileInfo::exists(plugin))
        GTEST_SKIP() << "the Qt Wayland platform plugin is not installed (qtwayland5; scripts/setup installs it)";
    ASSERT_TRUE(packPages(WAYLAND_PAGES_DIR));
    const QProcessEnvironment wayland = withPlatform("wayland");
    ASSERT_TRUE(startIn(wayland, client));

    // The page asked to move the window by itself (no button held, so no drag to hand to the compositor),
    // then minimised it.
    ASSERT_EQ(waitForConfValue("minimised", 60000).toStdString(), "yes") << "the page did not run";
    EXPECT_EQ(waitForConfValue("move", 1000).toStdString(), "failure:MoveWindow failed");
    ASSERT_TRUE(waitFor([&] { return !weston.showsTopLevelOf(client.processId()); }, 30000))
        << weston.sceneGraph().toStdString();

    // A second start asks the first instance for its window and ends.
    QProcess second;
    ASSERT_TRUE(startIn(wayland, second));
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return weston.showsTopLevelOf(client.processId()); }, 30000))
        << "the minimised window did not come back:\n" << weston.sceneGraph().toStdString();
}
