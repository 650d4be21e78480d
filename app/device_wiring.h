// The device side of the main window: the device thread with its data handler and Driver maps, the device
// page functions, the page-file source of the setting writes, and the input-report sender.
#pragma once

#include <QString>

#include <memory>

class DevicePageFunctions;
class QThread;
class Window;
class device_data_handler;
struct SubsystemHooks;

class DeviceWiring {
public:
    DeviceWiring();
    ~DeviceWiring();
    DeviceWiring(const DeviceWiring&) = delete;
    DeviceWiring& operator=(const DeviceWiring&) = delete;

    // Fills the window's device hooks (device thread and handler, device list, keep-alive write); they run
    // while the window is being constructed.
    void fillHooks(SubsystemHooks& hooks);
    // After construction: the page functions of the device family, "WriteDevice", "UnPackFile", the
    // setting-write result and the page files the writer reads.
    void attach(Window* window);

    device_data_handler* handler() const { return m_handler; }

    // Stops the input-report reader and the device thread; nothing is sent to the page afterwards.
    void shutdown();

private:
    void startDeviceHandler();

    QThread* m_thread = nullptr;
    device_data_handler* m_handler = nullptr;
    std::unique_ptr<DevicePageFunctions> m_pageFunctions;
};
