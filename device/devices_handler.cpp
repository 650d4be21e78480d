// devices_handler: run-time binding of libUsbInterface.so and the Windows mouse-setting operations.
#include "device/devices_handler.h"

#include "core/process_state.h"
#include "platform/mouse_settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

namespace {

// Binds the USB library at run time, wraps its entry points in checked calls, and turns the page's
// numbers into mouse settings. The constructor runs bind(), which fills m_exports; each wrapper
// then tests the entries it needs, so a missing one gives a zeroed block, false, 0 or no action.
// Paths are handed over as pointers into the QString's own UTF-16 data, valid only while that
// string lives unchanged. The mouse settings do not use the library but go to
// platform::mouseSettings().
const char16_t* wide(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// Lengths handed to the library never exceed the block it reads or fills.
int blockLength(int length)
{
    // Lengths are cut, not refused: a negative one becomes 0, and a write that is too long sends
    // only the first kBlockSize bytes.
    return length < 0 ? 0 : (length > usbif::kBlockSize ? usbif::kBlockSize : length);
}

// The function type comes from the table field and the cast is unchecked, so the field's signature
// must match the library's. QLibrary gives null for a symbol it cannot find.
template <typename Fn>
void resolve(QLibrary& library, Fn& entry, const char* name)
{
    entry = reinterpret_cast<Fn>(library.resolve(name));
}

// Acceleration presets (threshold 1, threshold 2, acceleration), pointer speeds and double-click times by
// the index the page sends.
const platform::MouseAcceleration kAccelPresets[] = {{{0, 0, 0}}, {{7, 0, 1}}, {{4, 6, 2}}, {{4, 0, 1}}};
// Indexes 0 and 1 both give speed 1; from there the speed rises to 20 at index 11.
const int kPointerSpeeds[] = {1, 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
// Bounds the formula in modifyMouseDoubleClick(), which would fall to zero and below if the index
// could grow freely.
constexpr int kDoubleClickSlots = 12;

} // namespace

devices_handler::devices_handler(QObject* parent)
    : devices_handler(defaultLibraryPath(), parent)
{
}

devices_handler::devices_handler(const QString& libraryPath, QObject* parent)
    : QObject(parent)
{
    bind(libraryPath);
}

// The libraries stay mapped: QLibrary's destructor does not unload them, and input reports may still be
// delivered through code inside them by another instance.
devices_handler::~devices_handler() = default;

QString devices_handler::defaultLibraryPath()
{
    // The file name is appended directly, so this folder must end with a slash; the fallback adds
    // one because applicationDirPath() has none.
    QString folder = appDirectory();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    return folder + QStringLiteral("libUsbInterface.so");
}

void devices_handler::bind(const QString& libraryPath)
{
    m_usbLibrary.setFileName(libraryPath);
    // m_loaded tells only about the USB library; whether the second library loads does not change
    // it.
    m_loaded = m_usbLibrary.load();
    if (m_loaded) {
        ExportTable& e = m_exports;
        // Each string must match the library's symbol letter by letter, odd spellings included. A
        // symbol that is not found affects only its own entry.
        resolve(m_usbLibrary, e.DeviceExist, "DeviceExist");
        resolve(m_usbLibrary, e.dcDevices, "dcDevices");
        resolve(m_usbLibrary, e.DeviceData, "DeviceData");
        resolve(m_usbLibrary, e.Reset, "Reset");
        resolve(m_usbLibrary, e.Notify, "Notify");
        resolve(m_usbLibrary, e.dcReadAddress, "dcReadAddress");
        resolve(m_usbLibrary, e.dcWriteAddress, "dcWriteAddress");
        resolve(m_usbLibrary, e.dcW1WriteAddress, "dcW1WriteAddress");
        resolve(m_usbLibrary, e.dcW1WriteHotKey, "dcW1WriteHotKey");
        resolve(m_usbLibrary, e.dcReadProperty, "dcReadProperty");
        resolve(m_usbLibrary, e.dcWriteProperty, "dcWriteProperty");
        resolve(m_usbLibrary, e.FinishUpdateRom, "FinishUpdateRom");
        resolve(m_usbLibrary, e.BootLoader, "BootLoader");
        resolve(m_usbLibrary, e.dcUpdateVersion, "dcUpdateVersion");
        resolve(m_usbLibrary, e.CheckRom, "CheckRom");
        resolve(m_usbLibrary, e.EraseRom, "EraseRom");
        resolve(m_usbLibrary, e.dcNotifyRGBDevice, "dcNotifyRGBDevice");
        resolve(m_usbLibrary, e.WriteRom, "WriteRom");
        resolve(m_usbLibrary, e.Open_vidpid, "Open_vidpid");
        resolve(m_usbLibrary, e.ColseHandler, "ColseHandler");
        resolve(m_usbLibrary, e.StopDeviceData, "StopDeviceData");
        resolve(m_usbLibrary, e.SetDeviceArrivalCallback, "SetDeviceArrivalCallback");
    }
    // The maker's directory helper is looked up beside the USB library and never called.
    m_dirLibrary.setFileName(QFileInfo(libraryPath).absolutePath() + QStringLiteral("/lib3168DirDll.so"));
    if (m_dirLibrary.load())
        m_exports.DirDllEntry = reinterpret_cast<void*>(m_dirLibrary.resolve("DirDllEntry"));
}

DeviceListBlock devices_handler::dcDevices()
{
    DeviceListBlock block;
    // Clears the count too, so without the export callers see an empty list rather than stray
    // records.
    std::memset(&block, 0, sizeof block);
    if (m_exports.dcDevices) {
        UsagePageFilter filter;
        std::memset(&filter, 0, sizeof filter);
        // Both values lie in the range FF00 to FFFF that the HID standard leaves to vendors. The
        // filter's other entries stay zero.
        filter.entries[0] = {1, 0xFFA0};
        filter.entries[1] = {1, 0xFFAA};
        m_exports.dcDevices(&block, &filter);
    }
    return block;
}

// The block starts as zeros and the call's result is not passed on, so a caller cannot tell a
// missing export from a device that returned zeros.
UsbBlock devices_handler::dcReadProperty(const QString& path, std::uint8_t index, int length)
{
    UsbBlock block{};
    if (m_exports.dcReadProperty)
        m_exports.dcReadProperty(wide(path), block.data(), index, blockLength(length));
    return block;
}

bool devices_handler::dcWriteProperty(const QString& path, const UsbBlock& block, std::uint8_t index, int length)
{
    return m_exports.dcWriteProperty && m_exports.dcWriteProperty(wide(path), block.data(), index, blockLength(length)) != 0;
}

UsbBlock devices_handler::dcReadAddress(const QString& path, int address, int length)
{
    UsbBlock block{};
    if (m_exports.dcReadAddress)
        m_exports.dcReadAddress(wide(path), block.data(), address, blockLength(length));
    return block;
}

bool devices_handler::dcWriteAddress(const QString& path, const UsbBlock& block, int address, int length)
{
    return m_exports.dcWriteAddress && m_exports.dcWriteAddress(wide(path), block.data(), address, blockLength(length)) != 0;
}

// Differs from dcWriteAddress() in the command code, which reaches the library unchanged;
// RestDevice, for instance, sends 9.
bool devices_handler::dcW1WriteAddress(const QString& path, const UsbBlock& block, int address, int length,
                                       std::uint8_t code)
{
    return m_exports.dcW1WriteAddress
        && m_exports.dcW1WriteAddress(wide(path), block.data(), address, blockLength(length), code) != 0;
}

bool devices_handler::reset(const QString& path, std::uint8_t mode, std::uint8_t argument)
{
    return m_exports.Reset && m_exports.Reset(wide(path), mode, argument) != 0;
}

void devices_handler::enterBootLoader(const QString& path)
{
    // The switch is made by Reset with mode 1. BootLoader is only tested for presence, so a
    // library without it gets no reset at all.
    if (m_exports.BootLoader && m_exports.Reset)
        m_exports.Reset(wide(path), 1, 0);
}

bool devices_handler::bootLoaderPresent(const QString& path)
{
    // Static, so the text behind the pointer given to the library lasts beyond this call.
    static const QString bootLoaderId = QStringLiteral("Vid_258a&Pid_ff12");
    return m_exports.DeviceExist && m_exports.DeviceExist(wide(bootLoaderId), wide(path)) != 0;
}

bool devices_handler::eraseRom(const QString& path)
{
    return m_exports.EraseRom && m_exports.EraseRom(wide(path)) != 0;
}

// Only the count is limited to the block; the offset goes through as given. The library's own
// number is returned, and 0 also stands for a missing export.
int devices_handler::writeRom(const QString& path, const UsbBlock& block, int count, int offset)
{
    return m_exports.WriteRom ? m_exports.WriteRom(wide(path), block.data(), blockLength(count), offset) : 0;
}

int devices_handler::checkRom(const QString& path, std::uint32_t size, std::uint32_t check)
{
    return m_exports.CheckRom ? m_exports.CheckRom(wide(path), size, check) : 0;
}

int devices_handler::finishUpdateRom(const QString& path)
{
    return m_exports.FinishUpdateRom ? m_exports.FinishUpdateRom(wide(path)) : 0;
}

bool devices_handler::notifyRgb(const QString& path, const QByteArray& packet)
{
    // The size must match exactly, because the library is told kRgbPacketSize whatever the array
    // holds and would read past the end of a shorter one.
    if (!m_exports.dcNotifyRGBDevice || packet.size() != usbif::kRgbPacketSize)
        return false;
    return m_exports.dcNotifyRGBDevice(wide(path), reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                       usbif::kRgbPacketSize) != 0;
}

// The callback runs on the library's reader thread, so it must not assume the GUI thread.
int devices_handler::deviceData(const DeviceReadSet& set, DeviceDataCallback callback, int count)
{
    if (!m_exports.DeviceData)
        return 0;
    if (count < 0)
        count = 0;
    // Keeps the library within the entries a DeviceReadSet can hold. A count of 0 is still passed
    // on.
    if (count > usbif::kMaxReadDevices)
        count = usbif::kMaxReadDevices;
    return m_exports.DeviceData(&set, callback, count);
}

bool devices_handler::stopDeviceData()
{
    return m_exports.StopDeviceData && m_exports.StopDeviceData() != 0;
}

bool devices_handler::setArrivalCallback(DeviceArrivalCallback callback, void* context)
{
    return m_exports.SetDeviceArrivalCallback && m_exports.SetDeviceArrivalCallback(callback, context) != 0;
}

bool devices_handler::modifyMouseAccel(int presetIndex)
{
    // Checked before the table is read: 0 to 3 are valid, and index 2, for example, sets
    // thresholds 4 and 6 with acceleration 2.
    if (presetIndex < 0 || presetIndex >= int(std::size(kAccelPresets)))
        return false;
    return platform::mouseSettings().setMouseAcceleration(kAccelPresets[presetIndex]);
}

bool devices_handler::modifyWindowAcceleratedSpeed(int speedIndex)
{
    if (speedIndex < 0 || speedIndex >= int(std::size(kPointerSpeeds)))
        return false;
    // The index picks the speed, it is not the speed itself: 5 from the page sets 8.
    return platform::mouseSettings().setMouseSpeed(kPointerSpeeds[speedIndex]);
}

bool devices_handler::modifyMouseScrollLines(int lines)
{
    // 65535 from the page means scrolling by whole pages and is replaced by the platform's own
    // value for that; 3 simply sets three lines.
    const std::uint32_t value = lines == 65535 ? platform::kWheelPageScroll : static_cast<std::uint32_t>(lines);
    return platform::mouseSettings().setWheelScrollLines(value);
}

// Takes the count as it is; 65535 has no special meaning here, unlike in modifyMouseScrollLines().
bool devices_handler::modifyMouseScrollLinesX(int chars)
{
    return platform::mouseSettings().setWheelScrollChars(static_cast<std::uint32_t>(chars));
}

bool devices_handler::modifyMouseDoubleClick(int timeIndex)
{
    if (timeIndex < 0 || timeIndex >= kDoubleClickSlots)
        return false;
    // Each step shortens the time by 70 ms: index 0 gives 970, 6 gives 550 and 11, the last one
    // allowed, gives 200.
    return platform::mouseSettings().setDoubleClickTime(970 - 70 * timeIndex);
}
