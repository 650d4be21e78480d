// The frameless window with a window manager (openbox) and a compositing manager (xcompmgr) on the test's
// X server: the shadow comes on by itself, a press on a grip hands the resize to the window manager,
// maximising or minimising hides the shadow until the window is restored, and the page's maximise command
// maximises the main window after the login switch. Every step waits for what the X server and the window
// manager did, never for a time.
#include "tests/shell/managed_display.h"
#include "tests/support/wait_for.h"
#include "tests/window/window_fixture.h"

#include "shell/main_window_shadow.h"
#include "shell/ps_event_filter.h"
#include "shell/ps_main_window.h"
#include "shell/shadow_strip.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using shell_test::ManagedDisplay;
using testsupport::waitFor;
using namespace shadow_paint;

namespace {
// How long a condition may take to come true: generous, as the managers share a loaded machine. Every wait
// ends as soon as its condition holds.
constexpr int boundMs = 30000;

// The managers of the whole test program (see main), and why they are missing when they are.
ManagedDisplay* managedDisplay = nullptr;
QString managersMissing;

QString describe(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!managedDisplay)
            GTEST_SKIP() << managersMissing.toStdString();
        auto owned = std::make_unique<MainWindowShadow>(&window);
        shadow = owned.get();
        window.setShadow(std::move(owned));
        installNativeEventFilter(QCoreApplication::instance(), [this] { return &window; });
        window.applyFramelessFlags();
        window.applyMinimumSize();
        window.resize(600, 400);
        window.showFirstTime(false);
        // Requests made before the window manager took the window in would be lost.
        ASSERT_TRUE(waitFor([&] { return window.windowHandle()->isExposed() && managedDisplay->managed(window.winId()); },
                            boundMs));
    }
    void TearDown() override { removeNativeEventFilter(QCoreApplication::instance()); }

    // The window's place as the X server has it: what Qt believes can be wrong when a window manager's
    // reports are.
    QRect onScreen() const { return managedDisplay->placeOnScreen(window.winId()); }
    bool shadowAroundWindow() const { return shadow->shadowRect() == onScreen().adjusted(-12, -12, 12, 12); }
    std::string shadowState() const
    {
        return ("hidden " + QString::number(shadow->hidden()) + ", shadow " + describe(shadow->shadowRect())
                + ", window " + describe(onScreen()))
            .toStdString();
    }

    PsMainWindow window;
    MainWindowShadow* shadow = nullptr;
};
} // namespace

TEST_F(WindowManagerTest, TheShadowFollowsAndItsGripsResizeThroughTheWindowManager)
{
    ASSERT_TRUE(shadow->active()) << "a compositing manager runs: the shadow is on";
    EXPECT_TRUE(waitFor([&] { return !shadow->hidden() && shadowAroundWindow(); }, boundMs)) << shadowState();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(shadow->strip(i)->isVisible()) << i;
        EXPECT_FALSE(managedDisplay->managed(shadow->strip(i)->winId())) << "strip " << i << " has a manager's frame";
    }

    // The right strip's middle: the window manager resizes the right edge while the button is held.
    const QRect before = onScreen();
    ShadowStrip* right = shadow->strip(Right);
    const auto grip = [&] { return right->geometry().center(); };
    const bool grown = managedDisplay->dragGrip(right->winId(), grip, grip() + QPoint(60, 0),
                                                [&] { return onScreen().width() >= before.width() + 40; },
                                                2 * boundMs);
    EXPECT_TRUE(grown) << before.width() << " -> " << onScreen().width();
    EXPECT_EQ(onScreen().left(), before.left());
    EXPECT_TRUE(waitFor([&] { return shadowAroundWindow(); }, boundMs)) << shadowState();
}

TEST_F(WindowManagerTest, TheShadowFollowsMovesTheWindowManagerMakes)
{
    ASSERT_TRUE(shadow->active());
    ASSERT_TRUE(waitFor([&] { return !shadow->hidden() && shadowAroundWindow(); }, boundMs)) << shadowState();
    // A move the program asks for is made by the window manager later; the shadow follows when it is made.
    const QPoint target = onScreen().topLeft() + QPoint(50, 40);
    window.move(target);
    EXPECT_TRUE(waitFor([&] { return onScreen().topLeft() == target && shadowAroundWindow(); }, boundMs))
        << shadowState();
}

TEST_F(WindowManagerTest, MaximisingAndMinimisingHideTheShadowUntilRestored)
{
    ASSERT_TRUE(shadow->active());
    window.showMaximized();
    EXPECT_TRUE(waitFor([&] { return window.isMaximized() && shadow->hidden(); }, boundMs));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(waitFor([&] { return onScreen() == work; }, boundMs))
        << describe(onScreen()).toStdString() << " in " << describe(work).toStdString();
    window.showNormal();
    EXPECT_TRUE(waitFor([&] { return !window.isMaximized() && !shadow->hidden(); }, boundMs));
    window.showMinimized();
    EXPECT_TRUE(waitFor([&] { return shadow->hidden(); }, boundMs));
}

// The main window on the window tests' fakes, under the same managers.
class ManagedMainWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (!managedDisplay)
            GTEST_SKIP() << managersMissing.toStdString();
    }
};

TEST_F(ManagedMainWindowTest, ThePagesMaximiseMaximisesTheMainWindowAfterTheLoginSwitch)
{
    // An edition smaller than the main page the login switch asks for.
    makeWindow({{"Name", "Brisvale"}, {"ClientSize", "500,400"}, {"LoadPath", "http://pages.example/local/login.html"}});
    window->initFrameless();
    window->initGeometry(false);
    // The window has settled once the manager shows it at that size and Qt's geometry is the server's (the
    // page's login switch comes after the first show has settled). On a loaded machine Qt can read the
    // window's place before the manager has moved it there and keep that; telling Qt the place corrects it.
    const auto onScreen = [&] { return managedDisplay->placeOnScreen(window->winId()); };
    const auto settled = [&](const QSize& size) {
        const QRect server = onScreen();
        if (!window->isVisible() || !managedDisplay->managed(window->winId()) || server.size() != size)
            return false;
        if (window->geometry() != server)
            window->setGeometry(server);
        return window->geometry() == server;
    };
    ASSERT_TRUE(waitFor([&] { return settled(QSize(500, 400)); }, boundMs))
        << describe(window->geometry()).toStdString() << " on the screen " << describe(onScreen()).toStdString();
    call("LoginMain", {{"Url", "http://pages.example/local/main.html"}, {"width", "1000"}, {"height", "680"}});
    ASSERT_TRUE(waitFor([&] { return settled(QSize(1000, 680)); }, boundMs))
        << describe(window->geometry()).toStdString() << " on the screen " << describe(onScreen()).toStdString();
    const QRect normal = onScreen();

    browser->setMainWindow(window.get());
    send("maxsizeWindow");
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QStringList maximised = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
    const auto maximisedByTheManager = [&] {
        const QStringList state = managedDisplay->netWmState(window->winId());
        return state.contains(maximised[0]) && state.contains(maximised[1]);
    };
    EXPECT_TRUE(waitFor([&] {
        return maximisedByTheManager() && window->isMaximized() && onScreen() == work && window->geometry() == work;
    }, boundMs)) << "the window manager did not maximise: " << describe(onScreen()).toStdString()
               << " in " << describe(work).toStdString();

    send("restoreWindow");
    EXPECT_TRUE(waitFor([&] {
        return !maximisedByTheManager() && !window->isMaximized() && onScreen() == normal;
    }, boundMs)) << describe(onScreen()).toStdString() << ", was " << describe(normal).toStdString();
    EXPECT_EQ(window->maximumSize(), QSize(1000, 680));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 680));
}

int main(int argc, char** argv)
{
    // Qt reads what the window manager supports when it connects to the display: the managers start first.
    ManagedDisplay managers;
    managersMissing = managers.start();
    if (managersMissing.isEmpty())
        managedDisplay = &managers;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
