// Mouse settings in Windows units: the INI-backed Linux implementation with X11 pointer control, and the fake.
#include "platform/mouse_settings.h"

#include "core/atomic_file.h"
#include "core/ini_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <X11/Xlib.h>

#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

namespace {

// The process-wide settings object and the mutex that guards replacing it; current stays null
// until someone asks for it or sets it.
struct SettingsSlot {
    std::mutex mutex;
    std::shared_ptr<MouseSettings> current;
};

SettingsSlot& slot()
{
    static SettingsSlot s;
    return s;
}

QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/quenmar/mouse-settings.ini");
}

} // namespace

// Changes the running X server only and stores nothing. The value holds threshold 1, threshold 2
// and the level, in that order. False means no display could be reached.
bool applyX11PointerAcceleration(const MouseAcceleration& value)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The core pointer knows one threshold and one factor: level 1 doubles past threshold 1, level 2
    // quadruples past threshold 2 (threshold 1 when 2 is unset), level 0 turns acceleration off.
    int numerator = 1;
    // Level 0 or below keeps the factor 1/1, which leaves motion unscaled.
    int threshold = 0;
    // {6, 10, 1} gives factor 2 past 6, {6, 10, 2} gives factor 4 past 10, and {6, 0, 2} gives
    // factor 4 past 6.
    if (value[2] == 1) {
        numerator = 2;
        threshold = value[0];
    } else if (value[2] >= 2) {
        numerator = 4;
        threshold = value[1] > 0 ? value[1] : value[0];
    }
    // The two True flags make the server take both the factor and the threshold.
    XChangePointerControl(display, True, True, numerator, 1, threshold);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// An empty path selects the per-user default. Nothing is read here; each getter and setter loads
// the file itself.
LinuxMouseSettings::LinuxMouseSettings(const QString& filePath)
    : m_path(filePath.isEmpty() ? defaultFilePath() : filePath)
{
}

namespace {

const QString kGroup = QStringLiteral("Mouse");

// Overwrites value only with a number that fits T; a missing, malformed or out-of-range entry
// leaves the caller's default in place.
template <typename T>
void readNumber(const QByteArray& text, const char* key, T& value)
{
    const auto stored = initext::value(text, kGroup, QLatin1String(key));
    if (!stored)
        return;
    bool ok = false;
    // Parsed in 64 bits and then range-checked, so 4294967296 for a 32-bit unsigned field is
    // refused instead of wrapping to 0.
    const qlonglong number = stored->trimmed().toLongLong(&ok);
    if (ok && number >= qlonglong(std::numeric_limits<T>::min()) && number <= qlonglong(std::numeric_limits<T>::max()))
        value = T(number);
}

} // namespace

// Starts from the defaults of MouseSettingsValues and replaces them key by key. Content that can't
// be obtained counts as empty text, so the result is then all defaults.
MouseSettingsValues LinuxMouseSettings::load() const
{
    MouseSettingsValues v;
    const QByteArray text = atomicfile::currentContent(m_path).value_or(QByteArray());
    readNumber(text, "Threshold1", v.acceleration[0]);
    readNumber(text, "Threshold2", v.acceleration[1]);
    readNumber(text, "Acceleration", v.acceleration[2]);
    readNumber(text, "Speed", v.speed);
    readNumber(text, "WheelScrollLines", v.scrollLines);
    readNumber(text, "WheelScrollChars", v.scrollChars);
    readNumber(text, "DoubleClickTime", v.doubleClickMs);
    return v;
}

// Writes every value at once through the checked replacement of the whole file: on a full disk the old file
// stays whole and the answer is false.
bool LinuxMouseSettings::store(const MouseSettingsValues& v)
{
    // The folder may not exist on the first store.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const auto current = atomicfile::currentContent(m_path);
    // Unlike load(), this doesn't go on with empty text: writing that back would replace the
    // file's content with our keys alone.
    if (!current)
        return false;
    // qlonglong holds the signed and the unsigned 32-bit fields without loss. The keys must match
    // those load() reads.
    const std::pair<const char*, qlonglong> values[] = {
        {"Threshold1", v.acceleration[0]}, {"Threshold2", v.acceleration[1]},
        {"Acceleration", v.acceleration[2]}, {"Speed", v.speed},
        {"WheelScrollLines", v.scrollLines}, {"WheelScrollChars", v.scrollChars},
        {"DoubleClickTime", v.doubleClickMs},
    };
    // Each pass edits the result of the one before, in memory; the file is replaced once, after
    // the last key.
    QByteArray text = *current;
    for (const auto& value : values)
        text = initext::withValue(text, kGroup, QLatin1String(value.first), QString::number(value.second));
    return atomicfile::replaceFile(m_path, text);
}

// Answers true even when the file has no such entry, since load() then supplies the default. The
// other getters here do the same.
bool LinuxMouseSettings::mouseAcceleration(MouseAcceleration& out) const
{
    out = load().acceleration;
    return true;
}

bool LinuxMouseSettings::setMouseAcceleration(const MouseAcceleration& value)
{
    // store() writes all the values, so the present ones are loaded first and only the
    // acceleration changes.
    MouseSettingsValues v = load();
    v.acceleration = value;
    if (!store(v))
        return false;
    // Applied only after a successful store, so a failed write leaves the pointer as it was. The
    // result is ignored: without a display the setting still counts as set.
    applyX11PointerAcceleration(value);
    return true;
}

bool LinuxMouseSettings::mouseSpeed(int& out) const
{
    out = load().speed;
    return true;
}

bool LinuxMouseSettings::setMouseSpeed(int speed)
{
    // Speeds outside 1 to 20 are refused before the file is touched. An accepted speed is only
    // stored, not sent to the X server.
    if (speed < 1 || speed > 20)
        return false;
    MouseSettingsValues v = load();
    v.speed = speed;
    return store(v);
}

bool LinuxMouseSettings::wheelScrollLines(std::uint32_t& out) const
{
    out = load().scrollLines;
    return true;
}

// There is no range check: the full 32-bit range is stored and passes the check in readNumber
// again.
bool LinuxMouseSettings::setWheelScrollLines(std::uint32_t lines)
{
    MouseSettingsValues v = load();
    v.scrollLines = lines;
    return store(v);
}

bool LinuxMouseSettings::wheelScrollChars(std::uint32_t& out) const
{
    out = load().scrollChars;
    return true;
}

bool LinuxMouseSettings::setWheelScrollChars(std::uint32_t chars)
{
    MouseSettingsValues v = load();
    v.scrollChars = chars;
    return store(v);
}

int LinuxMouseSettings::doubleClickTime() const { return load().doubleClickMs; }

// Stored as given, without a range check, and not applied to the X server.
bool LinuxMouseSettings::setDoubleClickTime(int milliseconds)
{
    MouseSettingsValues v = load();
    v.doubleClickMs = milliseconds;
    return store(v);
}

// A simulated failure leaves out untouched.
template <typename T>
bool FakeMouseSettings::get(const T& stored, T& out) const
{
    if (m_failing)
        return false;
    out = stored;
    return true;
}

template <typename T>
bool FakeMouseSettings::set(T& stored, const T& value)
{
    // Counted before the failure check, so setCalls includes refused attempts.
    ++setCalls;
    if (m_failing)
        return false;
    stored = value;
    return true;
}

bool FakeMouseSettings::mouseAcceleration(MouseAcceleration& out) const { return get(values.acceleration, out); }
bool FakeMouseSettings::setMouseAcceleration(const MouseAcceleration& value) { return set(values.acceleration, value); }
bool FakeMouseSettings::mouseSpeed(int& out) const { return get(values.speed, out); }
bool FakeMouseSettings::setMouseSpeed(int speed) { return set(values.speed, speed); }
bool FakeMouseSettings::wheelScrollLines(std::uint32_t& out) const { return get(values.scrollLines, out); }
bool FakeMouseSettings::setWheelScrollLines(std::uint32_t lines) { return set(values.scrollLines, lines); }
bool FakeMouseSettings::wheelScrollChars(std::uint32_t& out) const { return get(values.scrollChars, out); }
bool FakeMouseSettings::setWheelScrollChars(std::uint32_t chars) { return set(values.scrollChars, chars); }
// Has no way to report failure, so it returns the stored value even while m_failing is set.
int FakeMouseSettings::doubleClickTime() const { return values.doubleClickMs; }
bool FakeMouseSettings::setDoubleClickTime(int milliseconds) { return set(values.doubleClickMs, milliseconds); }

// Creates the Linux implementation on first use. The lock covers picking the object, not the calls
// made on it, and the reference doesn't keep the object alive once setMouseSettings() replaces it.
MouseSettings& mouseSettings()
{
    SettingsSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.current)
        s.current = std::make_shared<LinuxMouseSettings>();
    return *s.current;
}

// Passing null empties the slot, and the next mouseSettings() call creates a new
// LinuxMouseSettings.
void setMouseSettings(std::shared_ptr<MouseSettings> settings)
{
    SettingsSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.current = std::move(settings);
}

} // namespace platform
