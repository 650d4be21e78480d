// The window system's abilities and the default platform; see window_system.h.
#include "core/window_system.h"

#include <QLatin1String>

namespace windowsystem {

namespace {
// Platforms by the start of their name; any other platform has the X11 abilities.
struct PlatformFamily {
    const char* prefix;
    Abilities abilities;
};
constexpr PlatformFamily families[] = {
    {"wayland", {false, false}},
};
} // namespace

Abilities abilities(const QString& platformName)
{
    for (const PlatformFamily& family : families) {
        if (platformName.startsWith(QLatin1String(family.prefix)))
            return family.abilities;
    }
    return {};
}

QByteArray defaultPlatform(const std::function<QByteArray(const char*)>& environment, const QStringList& arguments)
{
    if (!environment("QT_QPA_PLATFORM").isEmpty())
        return {};
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return {};
    }
    if (environment("XDG_SESSION_TYPE") == "wayland" && !environment("DISPLAY").isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

} // namespace windowsystem
