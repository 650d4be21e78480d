// The mouse-setting operations in Windows units and the INI-backed Linux settings.
#include "device/devices_handler.h"
#include "platform/mouse_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs each mouse operation through `devices_handler` against an in-memory fake and checks which
// Windows value reaches it. The fake is installed process-wide with `setMouseSettings`, so the
// handler and the test body see the same object, and a test reads the outcome from
// `settings->values`. The Linux test at the end uses neither fake nor handler: it writes an INI
// file through one settings object and reads it back through another.
class MouseOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_shared<platform::FakeMouseSettings>();
        platform::setMouseSettings(settings);
    }
    void TearDown() override { platform::setMouseSettings(nullptr); }

    std::shared_ptr<platform::FakeMouseSettings> settings;
    // Built with the fixture, before `SetUp` installs the fake, so the tests rely on the handler
    // looking up the current settings at call time.
    devices_handler handler{QStringLiteral("/nonexistent/libUsbInterface.so"), nullptr};
};

TEST_F(MouseOperations, DoubleClickIndexesToMilliseconds)
{
    // The three rows lie on one line, 970 - 70 * index: index 3 gives 970 - 210 = 760 and index 11
    // gives 200.
    const std::pair<int, int> table[] = {{0, 970}, {3, 760}, {11, 200}};
    for (const auto& [index, ms] : table) {
        EXPECT_TRUE(handler.modifyMouseDoubleClick(index));
        EXPECT_EQ(settings->values.doubleClickMs, ms);
    }
    // Taken before the refused indexes; an unchanged count shows they were turned away before the
    // settings were called at all.
    const int calls = settings->setCalls;
    EXPECT_FALSE(handler.modifyMouseDoubleClick(12));
    EXPECT_FALSE(handler.modifyMouseDoubleClick(-1));
    EXPECT_EQ(settings->values.doubleClickMs, 200);
    EXPECT_EQ(settings->setCalls, calls);
}

TEST_F(MouseOperations, SpeedAccelerationAndWheel)
{
    // From index 2 on these rows equal 2 * (index - 1), so 6 gives 10 and 11 gives 20; indexes 0
    // and 1 both give the lowest speed, 1.
    const std::pair<int, int> speeds[] = {{0, 1}, {1, 1}, {2, 2}, {6, 10}, {11, 20}};
    for (const auto& [index, speed] : speeds) {
        EXPECT_TRUE(handler.modifyWindowAcceleratedSpeed(index));
        EXPECT_EQ(settings->values.speed, speed);
    }
    EXPECT_FALSE(handler.modifyWindowAcceleratedSpeed(12));

    const std::pair<int, platform::MouseAcceleration> presets[] = {
        {0, {{0, 0, 0}}}, {1, {{7, 0, 1}}}, {2, {{4, 6, 2}}}, {3, {{4, 0, 1}}}};
    for (const auto& [index, preset] : presets) {
        EXPECT_TRUE(handler.modifyMouseAccel(index));
        EXPECT_EQ(settings->values.acceleration, preset);
    }
    EXPECT_FALSE(handler.modifyMouseAccel(4));

    EXPECT_TRUE(handler.modifyMouseScrollLines(65535));
    EXPECT_EQ(settings->values.scrollLines, platform::kWheelPageScroll);
    EXPECT_TRUE(handler.modifyMouseScrollLines(3));
    EXPECT_EQ(settings->values.scrollLines, 3u);
    EXPECT_TRUE(handler.modifyMouseScrollLinesX(65535));  // only the vertical wheel knows "one screen"
    EXPECT_EQ(settings->values.scrollChars, 65535u);

    // The value 3 was accepted above, so this false can only come from the store: its failure must
    // reach the caller.
    settings->setFailing(true);
    EXPECT_FALSE(handler.modifyMouseScrollLines(3));
}

TEST(LinuxMouseSettings, ValuesPersistInWindowsUnits)
{
    // Without a display: setting the acceleration must not reach the X server of whoever runs the tests.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QTemporaryDir dir;
    // The directory "sub" does not exist yet, so saving has to create it.
    const QString file = dir.filePath("sub/mouse-settings.ini");
    {
        platform::LinuxMouseSettings settings(file);
        int speed = 0;
        ASSERT_TRUE(settings.mouseSpeed(speed));
        EXPECT_EQ(speed, 10);
        EXPECT_EQ(settings.doubleClickTime(), 500);
        EXPECT_TRUE(settings.setMouseSpeed(14));
        // Refused as out of range, and it must leave the stored 14 alone, which the second object
        // confirms.
        EXPECT_FALSE(settings.setMouseSpeed(21));
        EXPECT_TRUE(settings.setMouseAcceleration({{4, 6, 2}}));
        EXPECT_TRUE(settings.setWheelScrollLines(platform::kWheelPageScroll));
        EXPECT_TRUE(settings.setWheelScrollChars(7));
        EXPECT_TRUE(settings.setDoubleClickTime(410));
    }
    // The first object is gone by now, so these values can only come from the file.
    platform::LinuxMouseSettings again(file);
    int speed = 0;
    platform::MouseAcceleration accel{};
    std::uint32_t lines = 0;
    std::uint32_t chars = 0;
    ASSERT_TRUE(again.mouseSpeed(speed) && again.mouseAcceleration(accel) && again.wheelScrollLines(lines)
                && again.wheelScrollChars(chars));
    EXPECT_EQ(speed, 14);
    EXPECT_EQ(accel, (platform::MouseAcceleration{{4, 6, 2}}));
    EXPECT_EQ(lines, platform::kWheelPageScroll);
    EXPECT_EQ(chars, 7u);
    EXPECT_EQ(again.doubleClickTime(), 410);
    // Null means the variable was not set at the start, so nothing is put back.
    if (!display.isNull())
        qputenv("DISPLAY", display);
}

} // namespace
