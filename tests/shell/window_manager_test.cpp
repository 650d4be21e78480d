// The frameless window with a window manager (openbox) and a compositing manager (xcompmgr) on the test's
// X server: the shadow comes on by itself, a press on a grip hands the resize to the window manager, and
// maximising or minimising hides the shadow until the window is restored.
#include "tests/support/wait_for.h"

#include "shell/main_window_shadow.h"
#include "shell/ps_event_filter.h"
#include "shell/ps_main_window.h"
#include "shell/shadow_strip.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QX11Info>

#include <gtest/gtest.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using testsupport::waitFor;
using namespace shadow_paint;

namespace {
// A helper program on the test's display, ended with the test.
class Helper {
public:
    explicit Helper(const QString& program, const QStringList& arguments = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        process.waitForStarted(5000);
    }
    ~Helper()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    bool running() const { return process.state() == QProcess::Running; }
    QProcess process;
};

// Real pointer input through XTest: the window manager sees the button held.
void pointer(Display* display, const QPoint& at)
{
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XSync(display, False);
    QTest::qWait(50);
}
void button(Display* display, bool press)
{
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    XSync(display, False);
    QTest::qWait(100);
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("xcompmgr").isEmpty())
            GTEST_SKIP() << "openbox or xcompmgr is not installed (scripts/setup installs them)";
        windowManager = std::make_unique<Helper>("openbox", QStringList{"--sm-disable"});
        compositor = std::make_unique<Helper>("xcompmgr");
        ASSERT_TRUE(windowManager->running());
        ASSERT_TRUE(compositor->running());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(waitFor([&] { return windowManagerReady(); }, 10000));
        ASSERT_TRUE(waitFor([] { return MainWindowShadow::compositingRunning(); }, 10000));

        auto owned = std::make_unique<MainWindowShadow>(&window);
        shadow = owned.get();
        window.setShadow(std::move(owned));
        installNativeEventFilter(QCoreApplication::instance(), [this] { return &window; });
        window.applyFramelessFlags();
        window.applyMinimumSize();
        window.resize(600, 400);
        window.showFirstTime(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Requests made before the window manager took the window in would be lost.
        ASSERT_TRUE(waitFor([&] { return managed(); }, 5000));
    }
    void TearDown() override
    {
        removeNativeEventFilter(QCoreApplication::instance());
        if (display)
            XCloseDisplay(display);
    }

    // Whether a window manager announces itself on the root window.
    bool windowManagerReady() const
    {
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                              &type, &format, &items, &after, &data) == Success
                           && items == 1;
        if (data)
            XFree(data);
        return found;
    }

    // Whether the window manager has taken the window into a frame of its own.
    bool managed() const
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, static_cast<::Window>(window.winId()), &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return parent != root;
    }

    std::unique_ptr<Helper> windowManager;
    std::unique_ptr<Helper> compositor;
    Display* display = nullptr;
    PsMainWindow window;
    MainWindowShadow* shadow = nullptr;
};
} // namespace

TEST_F(WindowManagerTest, TheShadowFollowsAndItsGripsResizeThroughTheWindowManager)
{
    ASSERT_TRUE(shadow->active()) << "a compositing manager runs: the shadow is on";
    EXPECT_TRUE(waitFor([&] {
        return !shadow->hidden() && shadow->shadowRect() == window.frameGeometry().adjusted(-12, -12, 12, 12);
    }, 10000)) << "hidden " << shadow->hidden() << ", shadow " << shadow->shadowRect().x() << ","
               << shadow->shadowRect().y() << " " << shadow->shadowRect().width() << "x"
               << shadow->shadowRect().height() << ", window " << window.frameGeometry().x() << ","
               << window.frameGeometry().y() << " " << window.frameGeometry().width() << "x"
               << window.frameGeometry().height();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(shadow->strip(i)->isVisible()) << i;

    // The right strip's middle: the window manager resizes the right edge while the button is held.
    const QRect before = window.frameGeometry();
    ShadowStrip* right = shadow->strip(Right);
    const QPoint grip = right->geometry().center();
    // The window manager takes the drag over asynchronously; on a busy machine the first gesture can end
    // before it started, so the gesture is tried again, each time giving the manager longer, and the pointer
    // moves in steps and once more at the end so that motion reaches the manager after it took the drag.
    bool grown = false;
    for (int attempt = 0; attempt < 3 && !grown; ++attempt) {
        pointer(display, grip);
        button(display, true);
        QTest::qWait(200 + 400 * attempt);
        for (int dx = 10; dx <= 60; dx += 10) {
            pointer(display, grip + QPoint(dx, 0));
            QTest::qWait(20);
        }
        QTest::qWait(200);
        pointer(display, grip + QPoint(61, 0));
        pointer(display, grip + QPoint(60, 0));
        QTest::qWait(100);
        button(display, false);
        grown = waitFor([&] { return window.frameGeometry().width() >= before.width() + 40; }, 5000);
    }
    EXPECT_TRUE(grown) << before.width() << " -> " << window.frameGeometry().width();
    EXPECT_EQ(window.frameGeometry().left(), before.left());
    EXPECT_TRUE(waitFor([&] { return shadow->shadowRect() == window.frameGeometry().adjusted(-12, -12, 12, 12); }));
}

TEST_F(WindowManagerTest, MaximisingAndMinimisingHideTheShadowUntilRestored)
{
    ASSERT_TRUE(shadow->active());
    window.showMaximized();
    EXPECT_TRUE(waitFor([&] { return window.isMaximized() && shadow->hidden(); }, 5000));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(waitFor([&] { return window.frameGeometry() == work; }, 5000))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height() << " in " << work.width() << "x" << work.height();
    window.showNormal();
    EXPECT_TRUE(waitFor([&] { return !window.isMaximized() && !shadow->hidden(); }, 5000));
    window.showMinimized();
    EXPECT_TRUE(waitFor([&] { return shadow->hidden(); }, 5000));
}
