// How the client meets the window system it runs on: what the Qt platform lets a program do with its own
// top-level windows, and the platform the client asks for when the user chose none.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace windowsystem {

struct Abilities {
    // The program places its own windows (X11); a Wayland compositor places every window itself.
    bool placesOwnWindows = true;
    // show and activate bring a minimised window back (X11); only the user restores one under Wayland.
    bool restoresMinimised = true;
};

// The abilities on the Qt platform of that name ("xcb", "wayland", "wayland-egl", "offscreen" ...).
Abilities abilities(const QString& platformName);

// The Qt platform to run on when the user chose none (neither QT_QPA_PLATFORM nor a "-platform" argument):
// "xcb" in a Wayland session that has an X server beside it (DISPLAY, XWayland), so the keyboard capture,
// the button remapping and the window shadow work for X11 programs. Empty: Qt's own choice stands.
// environment answers a variable's value (empty when unset); arguments are the command line's.
QByteArray defaultPlatform(const std::function<QByteArray(const char*)>& environment, const QStringList& arguments);

} // namespace windowsystem
