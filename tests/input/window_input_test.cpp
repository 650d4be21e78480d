// The main window's remapping part with the real input wiring under Xvfb: "RefreshVirtualDrive" answers by
// whether a button filter exists, a mapped click plays its macro, and closing the window mid-macro joins the
// threads and leaves no key held.
#include "app/input_wiring.h"
#include "input/input_texts.h"
#include "tests/input/x11_probe.h"
#include "tests/window/window_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class WindowInput : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Stands in for the key code lookup with the two keys the macro uses; any other name gives
        // an empty string.
        wiring = std::make_shared<InputWiring>([](const QString& key) {
            static const QMap<QString, QString> codes = {{"A", "04"}, {"B", "05"}};
            return codes.value(key);
        });
        wiring->fillHooks(hooks);
    }
    void TearDown() override
    {
        // The base fixture is torn down first, while the wiring that filled its hooks still
        // exists.
        WindowFixture::TearDown();
        wiring.reset();
    }
    // Kept out of SetUp so that a test can change the environment before the window is made.
    Window& start()
    {
        Window& w = makeWindow();
        wiring->attach(&w);
        return w;
    }
    Reply refresh(const QString& map) { return call("RefreshVirtualDrive", {{"VirtualStr", map}}); }

    std::shared_ptr<InputWiring> wiring;
};

// A is pressed and released within a short delay, then B goes down before a delay far longer than
// the test runs. That leaves B held at the moment the window is closed.
const QString kRightToMacro = QString::fromUtf8(
    "<map><k scancode='4' flag='10' type='Macro' playtype='1' playcount='1' playdelay='0'>"
    "<c value='按下(A)延迟(20)弹起(A)按下(B)延迟(60000)弹起(B)'/></k></map>");

TEST_F(WindowInput, RefreshAnswersByWhetherTheFilterExists)
{
    Window& w = start();
    ASSERT_TRUE(w.GetVirtualDeviceStatus()) << "XTest makes the virtual device present";
    EXPECT_EQ(refresh("<map/>").text, QString(input_texts::refreshFailed)) << "no filter yet";
    EXPECT_EQ(refresh("<map/>").kind, Reply::Failure);

    w.startDeviceFilter();
    ASSERT_TRUE(w.hasDeviceFilter());
    // The same call that failed before now succeeds, and the started filter is the difference.
    // After that the map itself decides: another root element is a failure with code 0.
    const Reply ok = refresh(kRightToMacro);
    EXPECT_EQ(ok.kind, Reply::Success);
    EXPECT_EQ(ok.text, QString(input_texts::refreshSuccess));
    const Reply bad = refresh("<keyboard/>");
    EXPECT_EQ(bad.kind, Reply::Failure);
    EXPECT_EQ(bad.code, 0);
    EXPECT_EQ(refresh("").kind, Reply::None) << "an empty map is not answered";
}

TEST_F(WindowInput, WithoutAVirtualDeviceTheMapIsRefused)
{
    // No display to inject into (and no /dev/uinput on these machines): the device is absent.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", "");
    Window& w = start();
    // DISPLAY is empty only while the window starts. Restoring it before the skip check means that
    // leaving the test early can't pass the empty value on to later tests.
    qputenv("DISPLAY", display);
    if (QFile::exists("/dev/uinput"))
        GTEST_SKIP() << "uinput makes the virtual device present here";
    EXPECT_FALSE(w.GetVirtualDeviceStatus());
    const Reply reply = refresh(kRightToMacro);
    EXPECT_EQ(reply.kind, Reply::Failure);
    EXPECT_EQ(reply.text, QString(input_texts::refreshFailed));
}

TEST_F(WindowInput, ClosingMidMacroReleasesTheHeldKeyAndJoinsTheThreads)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.isOpen());
    UserMouse user;
    Window& w = start();
    w.startDeviceFilter();
    ASSERT_EQ(refresh(kRightToMacro).kind, Reply::Success);
    QThread::msleep(200);

    user.press(3, true);  // held: the macro plays on
    EXPECT_EQ(probe.collect(300), (std::vector<std::string>{"a+", "a-", "b+"})) << "B is held over a long delay";

    QElapsedTimer timer;
    timer.start();
    // Destroys the window while the macro waits in its long delay and the user's button is still
    // down. The release of B must therefore come from the shutdown, which is why the button is let
    // go only after the last check.
    window.reset();
    EXPECT_LT(timer.elapsed(), 3000) << "the player's delay does not hold up the quit";
    EXPECT_EQ(probe.collect(200), (std::vector<std::string>{"b-"}));
    user.press(3, false);
}

} // namespace
