// The platform the client asks for when the user chose none, and the window system's abilities by platform.
#include "core/window_system.h"

#include <QMap>

#include <gtest/gtest.h>

// Checks two lookups row by row: which platform name is proposed from the environment and the
// command line, and what a platform name says about placing and restoring windows. The first test
// hands the environment over as a lookup function, so it does not depend on the variables of the
// session it runs in. An empty expected platform means that nothing is proposed.
TEST(WindowSystemTest, AWaylandSessionRunsThroughXWaylandUnlessTheUserChose)
{
    using Environment = QMap<QByteArray, QByteArray>;
    const Environment wayland = {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}};
    // Takes the environment by value, so each row changes one variable in its own copy and the
    // shared Wayland baseline stays intact for the other rows.
    const auto with = [&](Environment environment, const QByteArray& name, const QByteArray& value) {
        environment[name] = value;
        return environment;
    };
    const struct {
        const char* name;
        Environment environment;
        QStringList arguments;
        QByteArray platform;
    } cases[] = {
        {"Wayland session with XWayland", wayland, {"Quenmar"}, "xcb"},
        {"the user's QT_QPA_PLATFORM", with(wayland, "QT_QPA_PLATFORM", "wayland"), {"Quenmar"}, ""},
        {"the user's -platform", wayland, {"Quenmar", "-platform", "wayland"}, ""},
        {"the user's --platform", wayland, {"Quenmar", "--platform", "wayland"}, ""},
        {"no X server beside the compositor", with(wayland, "DISPLAY", ""), {"Quenmar"}, ""},
        {"X11 session", with(wayland, "XDG_SESSION_TYPE", "x11"), {"Quenmar"}, ""},
        {"no session type", with(wayland, "XDG_SESSION_TYPE", ""), {"Quenmar", "-autostart"}, ""},
    };
    for (const auto& c : cases) {
        // QMap::value answers an empty QByteArray for an absent name, so an unset variable and an
        // empty one look the same to the tested function.
        const auto environment = [&](const char* name) { return c.environment.value(name); };
        EXPECT_EQ(windowsystem::defaultPlatform(environment, c.arguments), c.platform) << c.name;
    }
}

TEST(WindowSystemTest, OnlyWaylandPlatformsPlaceAndRestoreWindowsThemselves)
{
    for (const char* x11 : {"xcb", "offscreen", "minimal"}) {
        EXPECT_TRUE(windowsystem::abilities(x11).placesOwnWindows) << x11;
        EXPECT_TRUE(windowsystem::abilities(x11).restoresMinimised) << x11;
    }
    // The names with a suffix must get the same answers as plain "wayland", so an exact comparison
    // with that one word would fail here.
    for (const char* wayland : {"wayland", "wayland-egl", "wayland-xcomposite-glx"}) {
        EXPECT_FALSE(windowsystem::abilities(wayland).placesOwnWindows) << wayland;
        EXPECT_FALSE(windowsystem::abilities(wayland).restoresMinimised) << wayland;
    }
}
