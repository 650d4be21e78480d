// DevicePageFunctions: the work and the replies of the page functions for devices and mouse settings, for
// the main window's dispatcher to call by name.
#pragma once

#include "core/query_callback.h"
#include "device/device_registry.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>

class DeviceFunctions;
class devices_handler;

class DevicePageFunctions {
public:
    struct Hooks {
        // Rebuilds the main window's device map and returns it (Window::GetDeviceList); by default the
        // registry is rebuilt through the device functions.
        std::function<DeviceRegistry()> refreshDeviceList;
        // The application's device manager, which carries the mouse settings; by default deviceManager().
        std::function<devices_handler*()> deviceManager;
    };

    explicit DevicePageFunctions(DeviceFunctions& functions, Hooks hooks = Hooks());

    // Runs the entry of that page function and answers through callback; false when the name is not one
    // of this family (nothing done). Names compare exactly.
    bool call(const QString& funcName, const QVariantMap& args, const QueryCallbackPtr& callback);
    static QStringList names();

    // The entries. Each reads its arguments and answers as the page expects (or not at all).
    void GetDevicesList(const QVariantMap& args, const QueryCallbackPtr& callback);
    void RestDevice(const QVariantMap& args, const QueryCallbackPtr& callback);
    void ReadDevicesDpiVal(const QVariantMap& args, const QueryCallbackPtr& callback);
    void modifyMouseAcce(const QVariantMap& args, const QueryCallbackPtr& callback);
    void ModifyWindowAcceleratedSpeed(const QVariantMap& args, const QueryCallbackPtr& callback);
    void ModifyMouseScrollLines(const QVariantMap& args, const QueryCallbackPtr& callback);
    void modifyMouseScrollLinesX(const QVariantMap& args, const QueryCallbackPtr& callback);
    void modifyMouseDoubleClick(const QVariantMap& args, const QueryCallbackPtr& callback);
    void GetWindowsMouseConfig(const QVariantMap& args, const QueryCallbackPtr& callback);
    void GetWindowsKeyboreadConfig(const QVariantMap& args, const QueryCallbackPtr& callback);


private:
    using Entry = void (DevicePageFunctions::*)(const QVariantMap&, const QueryCallbackPtr&);
    static const QMap<QString, Entry>& table();
    // The mouse-setting entries: "Num" required; the operation's result picks the reply.
    void mouseSetting(const QVariantMap& args, const QueryCallbackPtr& callback, bool (devices_handler::*op)(int),
                      const QString& success, const QString& failure);

    DeviceFunctions& m_functions;
    Hooks m_hooks;
};
