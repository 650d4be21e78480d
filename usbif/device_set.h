// EmulatedDeviceSet: the emulated devices, their plugging, the boot-loader round trip of a firmware update,
// and the queue of input reports waiting for the reader thread.
#pragma once

#include "usbif/emulated_device.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace usbif {

// One interface of a present device as the transports see it: a node ("emu3.1": device 3, interface 1).
struct NodeInfo {
    std::string id;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    int interfaceNumber = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> collections;
};

enum class PlugEvent { Arrival = 0, RemovePending = 1, RemoveComplete = 2 };

class EmulatedDeviceSet {
public:
    using PlugListener = std::function<void(PlugEvent, const NodeInfo& node)>;

    EmulatedDeviceSet();
    ~EmulatedDeviceSet();
    EmulatedDeviceSet(const EmulatedDeviceSet&) = delete;
    EmulatedDeviceSet& operator=(const EmulatedDeviceSet&) = delete;

    // One device of each Driver family; the W1.0 mouse is in the address-written id range.
    static std::vector<DeviceIdentity> defaultIdentities();
    // {"bootDelayMs": 1000, "devices": [{"name":..,"version":..,"vid":"258a","pid":"1011","driver":"M1.0",
    //  "sn":..,"mask":..,"lastVersionNum":..,"interfaces":[{"number":1,"collections":5}]}]}
    static bool parseConfig(const std::string& json, std::vector<DeviceIdentity>& devices, int& bootDelayMs,
                            std::string& error);

    // Replaces every device (all present); no plug events.
    void load(std::vector<DeviceIdentity> devices);
    void setBootDelay(int milliseconds);

    std::vector<NodeInfo> nodes() const;
    // The device behind a node; null when the node is gone. bootLoader tells whether it is the boot loader.
    std::shared_ptr<EmulatedDevice> deviceOfNode(const std::string& node, bool* bootLoader = nullptr) const;

    // Devices by version text, or "#n" for the n-th device; -1 when none.
    int find(const std::string& selector) const;
    int count() const;
    std::shared_ptr<EmulatedDevice> device(int index) const;
    bool present(int index) const;
    bool inBootLoader(int index) const;
    std::vector<std::string> nodesOf(int index) const;

    bool plug(int index);
    bool unplug(int index);
    // Pulls out the device behind node (as unplug); false when no present device has that node.
    bool unplugNode(const std::string& node);
    int add(DeviceIdentity identity);

    // The device behind node restarts into its boot loader (258A:FF12) after the boot delay; finishing
    // brings it back as itself after the same delay. Any number of devices may wait in their boot loaders.
    void enterBootLoader(const std::string& node);
    void leaveBootLoader(const std::string& node);
    // The same for the device at index; false when it is not present or already in its boot loader.
    bool enterBootLoader(int index);
    // Every restart still under way completes now, all in one step: a listing sees all of them or none.
    void settle();

    // Input reports. Reports of devices outside the read set are dropped at once; the queue holds at most
    // kMaxQueuedReports (the oldest go first). A new read set drops the waiting reports of the devices that
    // leave it and keeps those of the devices that stay.
    static constexpr std::size_t kMaxQueuedReports = 8192;
    bool inject(int index, const std::vector<std::uint8_t>& report);
    void setReadNodes(const std::vector<std::string>& nodes);
    // The oldest queued report; false after timeoutMs (none when negative) or a wake.
    bool waitReport(std::vector<std::uint8_t>& report, int timeoutMs);
    void wake();

    void setPlugListener(PlugListener listener);

private:
    struct Slot {
        std::shared_ptr<EmulatedDevice> device;
        int serial = 0;
        bool present = true;
        bool bootLoader = false;
    };
    struct Event {
        PlugEvent kind;
        NodeInfo node;
    };

    std::vector<NodeInfo> nodesOfSlot(const Slot& slot) const;
    bool restart(int slotIndex, bool intoBootLoader);
    int slotOfNode(const std::string& node) const;   // with the lock held
    int indexOfNode(const std::string& node) const;  // takes the lock
    void fire(const std::vector<Event>& events);
    void schedule(int delayMs, std::function<std::vector<Event>()> change);
    void timerLoop();

    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    int m_nextSerial = 1;
    int m_bootDelayMs = 1000;
    PlugListener m_listener;

    struct QueuedReport {
        int serial;  // the slot's serial: which device sent it
        std::vector<std::uint8_t> bytes;
    };
    std::set<int> m_readSerials;
    std::deque<QueuedReport> m_reports;
    std::condition_variable m_reportReady;
    bool m_woken = false;

    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::function<std::vector<Event>()> change;
    };
    std::vector<Timed> m_timed;
    std::condition_variable m_timerWake;
    bool m_stopping = false;
    std::thread m_timer;
};

} // namespace usbif
