// The library's process-wide state behind the exports: the backend chosen at first use, the emulator, the
// call journal, the input-report reader thread and the emulator's control channel.
#pragma once

#include "usbif/backend.h"
#include "usbif/device_set.h"
#include "usbif/usb_interface.h"

#include <QJsonObject>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace usbif {

class ControlServer;

class Library {
public:
    // Environment: QUENMAR_USB_BACKEND ("emulator" by default, "hidraw" for real devices),
    // QUENMAR_EMULATED_DEVICES (JSON device set), QUENMAR_EMULATOR_CONTROL ("off", or the control socket path).
    static Library& instance();
    ~Library();

    // Every export holds this while it works: callers on several threads are served one at a time.
    std::recursive_mutex& api() { return m_api; }

    DeviceBackend& backend() { return *m_backend; }
    EmulatedDeviceSet* emulator() { return m_emulator.get(); }
    bool hidraw() const { return m_hidraw; }

    void journal(QJsonObject entry);

    // Starts (or re-targets) the reader thread; paths are copied.
    int startReading(const DeviceReadSet& set, DeviceDataCallback callback, int count);
    // Stops the reader; returns when no callback runs any more (unless called from the callback itself).
    void stopReading();

    void setArrivalCallback(DeviceArrivalCallback callback, void* context);

    // One emulator control request (JSON object text) -> reply (JSON text). Used by the extra export, the
    // control socket and usbctl.
    std::string command(const std::string& request);

private:
    Library();
    void readerLoop();
    void onPlug(PlugEvent kind, const NodeInfo& node);
    QJsonObject deviceState(int index, bool full);

    std::recursive_mutex m_api;
    bool m_hidraw = false;
    std::unique_ptr<EmulatedDeviceSet> m_emulator;
    std::unique_ptr<DeviceBackend> m_backend;

    std::mutex m_journalMutex;
    std::deque<QJsonObject> m_journal;

    std::thread m_reader;
    std::atomic<bool> m_stopReader{false};
    std::recursive_mutex m_callbackMutex;  // held while a report is delivered
    DeviceDataCallback m_callback = nullptr;

    std::mutex m_arrivalMutex;
    DeviceArrivalCallback m_arrival = nullptr;
    void* m_arrivalContext = nullptr;

    std::unique_ptr<ControlServer> m_control;
};

} // namespace usbif
