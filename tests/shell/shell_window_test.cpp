// The main window's shell behaviour on recording fakes under Xvfb: a hidden start that the login switch does
// not undo, closing without a tray host and a refused keyboard capture.
#include "core/process_state.h"
#include "tests/window/window_fixture.h"

#include <QSystemTrayIcon>
#include <QTest>

class ShellWindowTest : public WindowFixture {
protected:
    ClientConfig edition()
    {
        return {{"Name", "Brisvale"}, {"ClientSize", "800,600"}, {"LoadPath", "http://pages.example/local/login.html"}};
    }
    void login()
    {
        call("LoginMain", {{"Url", "http://pages.example/local/main.html"}, {"width", "1000"}, {"height", "680"}});
    }
};

TEST_F(ShellWindowTest, AHiddenStartStaysHiddenUntilTheUserAsks)
{
    makeWindow(edition());
    window->initFrameless();
    window->initGeometry(true);
    EXPECT_FALSE(window->isVisible());
    login();
    QTest::qWait(1500);
    EXPECT_FALSE(window->isVisible()) << "the login switch showed a hidden start";

    // The tray asks for the window: from then on the login switch shows it again.
    trayMode() = "EnableTray";
    window->onSystemtrayActive(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    login();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }, 3000));
}

TEST_F(ShellWindowTest, AStartWithoutAutostartShowsTheWindow)
{
    makeWindow(edition());
    window->initFrameless();
    window->initGeometry(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(500, 400));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(ShellWindowTest, WithoutATrayHostClosingMinimisesInsteadOfHiding)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "bare Xvfb has no tray host";
    makeWindow(edition());
    window->initFrameless();
    window->initGeometry(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    window->close();
    EXPECT_FALSE(window->isHidden());
    EXPECT_TRUE(window->isMinimized());

    window->showNormal();
    config["CloseFunc"] = "Hide";
    EXPECT_EQ(call("CloseX"), Reply::success("modify conf sucess"));
    EXPECT_FALSE(window->isHidden());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(isQuitting());
}

TEST_F(ShellWindowTest, TheLoginSwitchNeverSetsAMinimumAboveTheMaximum)
{
    // An edition smaller than the main page: the maximum follows the login switch's larger size.
    ClientConfig small = edition();
    small["ClientSize"] = "500,400";
    makeWindow(small);
    window->initFrameless();
    EXPECT_EQ(window->maximumSize(), QSize(500, 400));
    login();
    EXPECT_EQ(window->minimumSize(), QSize(1000, 680));
    EXPECT_EQ(window->maximumSize(), QSize(1000, 680));

    // A larger edition keeps its own limit.
    makeWindow(edition());
    call("LoginMain", {{"Url", "http://pages.example/local/main.html"}, {"width", "640"}, {"height", "480"}});
    EXPECT_EQ(window->minimumSize(), QSize(640, 480));
    EXPECT_EQ(window->maximumSize(), QSize(800, 600));
}

TEST_F(ShellWindowTest, ARefusedCaptureAnswersFailure)
{
    makeWindow(edition());
    keyboard->refuse = true;
    EXPECT_EQ(call("mouseTracks", {{"status", QString::fromUtf8("开始")}}), Reply::failure("mouseTracks failed"));
    keyboard->refuse = false;
    EXPECT_EQ(call("mouseTracks", {{"status", QString::fromUtf8("开始")}}), Reply::success("mouseTracks success"));
    EXPECT_EQ(call("mouseTracks", {{"status", QString::fromUtf8("停止")}}), Reply::success(""));
}
