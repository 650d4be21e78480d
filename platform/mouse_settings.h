// The desktop's mouse settings in Windows units: acceleration thresholds, pointer speed, wheel lines and
// characters, double-click time. An interface with a Linux implementation and an in-memory fake.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace platform {

// The three integers of the mouse acceleration setting: two thresholds and the acceleration level (0 off,
// 1 doubling past threshold 1, 2 also quadrupling past threshold 2).
using MouseAcceleration = std::array<int, 3>;

// "One screen per notch" as the vertical wheel setting.
constexpr std::uint32_t kWheelPageScroll = 0xFFFFFFFFu;

class MouseSettings {
public:
    virtual ~MouseSettings() = default;

    // Each getter answers false when the value cannot be read; the caller keeps its own starting value then.
    virtual bool mouseAcceleration(MouseAcceleration& out) const = 0;
    virtual bool setMouseAcceleration(const MouseAcceleration& value) = 0;
    // Pointer speed 1 .. 20.
    virtual bool mouseSpeed(int& out) const = 0;
    virtual bool setMouseSpeed(int speed) = 0;
    // Lines per vertical wheel notch; kWheelPageScroll means one screen.
    virtual bool wheelScrollLines(std::uint32_t& out) const = 0;
    virtual bool setWheelScrollLines(std::uint32_t lines) = 0;
    // Characters per horizontal wheel notch.
    virtual bool wheelScrollChars(std::uint32_t& out) const = 0;
    virtual bool setWheelScrollChars(std::uint32_t chars) = 0;
    // Milliseconds.
    virtual int doubleClickTime() const = 0;
    virtual bool setDoubleClickTime(int milliseconds) = 0;
};

// The values a fresh desktop has: acceleration (6, 10, 1), speed 10, 3 lines, 3 characters, 500 ms.
struct MouseSettingsValues {
    MouseAcceleration acceleration{{6, 10, 1}};
    int speed = 10;
    std::uint32_t scrollLines = 3;
    std::uint32_t scrollChars = 3;
    int doubleClickMs = 500;
};

// Linux: every value is kept in an INI file (Windows units) so it reads back as written; the acceleration is
// also applied to the X server's core pointer when a display can be opened.
class LinuxMouseSettings : public MouseSettings {
public:
    // filePath empty: "mouse-settings.ini" in the user's configuration folder for this program.
    explicit LinuxMouseSettings(const QString& filePath = QString());

    bool mouseAcceleration(MouseAcceleration& out) const override;
    bool setMouseAcceleration(const MouseAcceleration& value) override;
    bool mouseSpeed(int& out) const override;
    bool setMouseSpeed(int speed) override;
    bool wheelScrollLines(std::uint32_t& out) const override;
    bool setWheelScrollLines(std::uint32_t lines) override;
    bool wheelScrollChars(std::uint32_t& out) const override;
    bool setWheelScrollChars(std::uint32_t chars) override;
    int doubleClickTime() const override;
    bool setDoubleClickTime(int milliseconds) override;

    QString filePath() const { return m_path; }

private:
    MouseSettingsValues load() const;
    bool store(const MouseSettingsValues& values);

    QString m_path;
};

// Remembers what it was told; setFailing(true) makes every call fail and change nothing.
class FakeMouseSettings : public MouseSettings {
public:
    bool mouseAcceleration(MouseAcceleration& out) const override;
    bool setMouseAcceleration(const MouseAcceleration& value) override;
    bool mouseSpeed(int& out) const override;
    bool setMouseSpeed(int speed) override;
    bool wheelScrollLines(std::uint32_t& out) const override;
    bool setWheelScrollLines(std::uint32_t lines) override;
    bool wheelScrollChars(std::uint32_t& out) const override;
    bool setWheelScrollChars(std::uint32_t chars) override;
    int doubleClickTime() const override;
    bool setDoubleClickTime(int milliseconds) override;

    void setFailing(bool failing) { m_failing = failing; }
    MouseSettingsValues values;
    int setCalls = 0;

private:
    template <typename T>
    bool get(const T& stored, T& out) const;
    template <typename T>
    bool set(T& stored, const T& value);

    bool m_failing = false;
};

// The process's settings object: a LinuxMouseSettings made on first use unless one was installed.
MouseSettings& mouseSettings();
// Installs another implementation (tests install a fake); null returns to the default.
void setMouseSettings(std::shared_ptr<MouseSettings> settings);

// Applies the Windows acceleration triple to the X server's core pointer; false without a display.
bool applyX11PointerAcceleration(const MouseAcceleration& value);

} // namespace platform
