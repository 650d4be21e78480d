// DevicePageFunctions: device list, reset, DPI and mouse configuration reads, and the mouse settings.
#include "device/device_page_functions.h"

#include "core/device_key.h"
#include "core/page_arguments.h"

#include "core/process_state.h"
#include "device/device_functions.h"
#include "device/device_page_texts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

// Looks up a page function by name and runs the member that reads its arguments, does the work and
// answers through the callback. call() finds the member in table(); resets and reads go to
// m_functions, while the mouse settings share mouseSetting() and go to the manager that a hook
// supplies. The constructor fills hooks left empty, so the entries call them without a test. Only
// a reference to the device functions is kept, so they must outlive this object. An empty device
// list or a missing "Num" ends an entry without any reply.
DevicePageFunctions::DevicePageFunctions(DeviceFunctions& functions, Hooks hooks)
    : m_functions(functions)
    , m_hooks(std::move(hooks))
{
    // The default holds this object's address, so the object must stay where it is for as long as
    // the hook may run.
    if (!m_hooks.refreshDeviceList)
        m_hooks.refreshDeviceList = [this] { return m_functions.getDevicesList(); };
    // Asked anew on each call rather than stored, so a manager that is created or removed later is
    // noticed.
    if (!m_hooks.deviceManager)
        m_hooks.deviceManager = [] { return ::deviceManager(); };
}

// Built on the first call and shared by names() and call(), so a new entry needs only its line
// here. The strings are what the page sends and are compared exactly, mixed capitals included.
const QMap<QString, DevicePageFunctions::Entry>& DevicePageFunctions::table()
{
    static const QMap<QString, Entry> entries = {
        {QStringLiteral("GetDevicesList"), &DevicePageFunctions::GetDevicesList},
        {QStringLiteral("RestDevice"), &DevicePageFunctions::RestDevice},
        {QStringLiteral("ReadDevicesDpiVal"), &DevicePageFunctions::ReadDevicesDpiVal},
        {QStringLiteral("modifyMouseAcce"), &DevicePageFunctions::modifyMouseAcce},
        {QStringLiteral("ModifyWindowAcceleratedSpeed"), &DevicePageFunctions::ModifyWindowAcceleratedSpeed},
        {QStringLiteral("ModifyMouseScrollLines"), &DevicePageFunctions::ModifyMouseScrollLines},
        {QStringLiteral("modifyMouseScrollLinesX"), &DevicePageFunctions::modifyMouseScrollLinesX},
        {QStringLiteral("modifyMouseDoubleClick"), &DevicePageFunctions::modifyMouseDoubleClick},
        {QStringLiteral("GetWindowsMouseConfig"), &DevicePageFunctions::GetWindowsMouseConfig},
        {QStringLiteral("GetWindowsKeyboreadConfig"), &DevicePageFunctions::GetWindowsKeyboreadConfig},
    };
    return entries;
}

// The names come in QMap's key order, which puts upper-case initials before lower-case ones, not
// in the order of the table.
QStringList DevicePageFunctions::names()
{
    return table().keys();
}

// True means that an entry was run, not that it succeeded or replied; the callback alone carries
// the outcome.
bool DevicePageFunctions::call(const QString& funcName, const QVariantMap& args, const QueryCallbackPtr& callback)
{
    const auto it = table().constFind(funcName);
    if (it == table().constEnd())
        return false;
    (this->*it.value())(args, callback);
    return true;
}

void DevicePageFunctions::GetDevicesList(const QVariantMap&, const QueryCallbackPtr& callback)
{
    const DeviceRegistry registry = m_hooks.refreshDeviceList();
    // Must follow the refresh, because startReadDevices takes its devices from readDeviceMap(),
    // which getDevicesList() rebuilds. It also runs when the list turns out empty.
    m_functions.startReadDevices();
    QJsonArray devices;
    for (const QJsonObject& device : registry)
        devices.append(device);
    if (devices.isEmpty())
        return;
    callback->Success(QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact)));
}

void DevicePageFunctions::RestDevice(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    const QString version = pagearg::text(args, QStringLiteral("Version"));
    // Keys of the address-written range are reset by writing one zero byte to address 0 with
    // command code 9; other keys use the library's reset call. An unknown key makes either one
    // return false, which ends in the failure reply.
    const bool ok = isAddressWrittenKey(version)
        ? m_functions.w1WriteAddress(version, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), 9)
        : m_functions.resetDevice(version);
    if (ok)
        callback->Success(devicetexts::kRestDeviceSuccess);
    else
        callback->Failure(0, devicetexts::kRestDeviceFailed);
}

void DevicePageFunctions::ReadDevicesDpiVal(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    const QByteArray dpi = m_functions.readDevicesDpiVal(pagearg::text(args, QStringLiteral("Version")),
                                                         pagearg::text(args, QStringLiteral("DpiIndex")));
    // Success is sent whatever was read, so the page has to judge the content itself.
    callback->Success(QString::fromUtf8(dpi));
}

// The setting is passed as a member pointer, so the entries differ only in the operation and the
// two reply texts they name.
void DevicePageFunctions::mouseSetting(const QVariantMap& args, const QueryCallbackPtr& callback,
                                       bool (devices_handler::*op)(int), const QString& success, const QString& failure)
{
    if (!args.contains(QStringLiteral("Num")))
        return;
    // No range check here: the operations that take an index refuse one outside their table by
    // returning false, which becomes the failure reply.
    const int n = pagearg::integer(args, QStringLiteral("Num"));
    devices_handler* manager = m_hooks.deviceManager();
    // Without a device manager nothing can be changed: an honest failure rather than a crash.
    if (manager && (manager->*op)(n))
        callback->Success(success);
    else
        callback->Failure(0, failure);
}

void DevicePageFunctions::modifyMouseAcce(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    mouseSetting(args, callback, &devices_handler::modifyMouseAccel, devicetexts::kModifyMouseAccelSuccess,
                 devicetexts::kModifyMouseAccelFailed);
}

void DevicePageFunctions::ModifyWindowAcceleratedSpeed(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    mouseSetting(args, callback, &devices_handler::modifyWindowAcceleratedSpeed, devicetexts::kModifySpeedSuccess,
                 devicetexts::kModifySpeedFailed);
}

// Here "Num" is the line count itself, not an index into a table as for acceleration, speed and
// double-click.
void DevicePageFunctions::ModifyMouseScrollLines(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    mouseSetting(args, callback, &devices_handler::modifyMouseScrollLines, devicetexts::kScrollLinesSuccess,
                 devicetexts::kScrollLinesFailed);
}

void DevicePageFunctions::modifyMouseScrollLinesX(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    mouseSetting(args, callback, &devices_handler::modifyMouseScrollLinesX, devicetexts::kScrollLinesXSuccess,
                 devicetexts::kScrollLinesXFailed);
}

void DevicePageFunctions::modifyMouseDoubleClick(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    mouseSetting(args, callback, &devices_handler::modifyMouseDoubleClick, devicetexts::kDoubleClickSuccess,
                 devicetexts::kDoubleClickFailed);
}

void DevicePageFunctions::GetWindowsMouseConfig(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    callback->Success(m_functions.getWindowsMouseConfig(pagearg::text(args, QStringLiteral("Version"))));
}

// Without a key, or for a device that is not listed, the page gets Success with an empty text.
void DevicePageFunctions::GetWindowsKeyboreadConfig(const QVariantMap& args, const QueryCallbackPtr& callback)
{
    callback->Success(m_functions.getWindowsKeyboreadConfig(pagearg::text(args, QStringLiteral("Version"))));
}
