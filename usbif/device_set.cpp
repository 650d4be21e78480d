// EmulatedDeviceSet: device set, plugging, boot-loader round trips and the input-report queue.
#include "usbif/device_set.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace usbif {

namespace {

// A slot in its boot loader shows these ids whatever its own identity says, so several devices in
// that state differ only by their node names.
constexpr std::uint16_t kBootVid = 0x258A;
constexpr std::uint16_t kBootPid = 0xFF12;

// Interface 0 carries the boot keyboard or mouse (one collection, so it is not listed by collection);
// interface 1 the vendor collections, the last of them the input-report collection.
std::vector<InterfaceDescription> standardInterfaces(int vendorCollections)
{
    InterfaceDescription boot{0, {{0x0001, 0x0002}}};
    InterfaceDescription vendor{1, {}};
    vendor.collections.push_back({0xFFA0, 0x0001});
    // The 0xFFA0 entry counts as the first collection, so the loop starts at 1: a count of 5 gives
    // 0xFFA0 and then 0xFF01 to 0xFF04.
    for (int i = 1; i < vendorCollections; ++i)
        vendor.collections.push_back({std::uint16_t(0xFF00 + i), 0x0001});
    return {boot, vendor};
}

DeviceIdentity makeIdentity(const char* name, std::uint16_t vid, std::uint16_t pid, const char* driver,
                            const char* sn, int collections)
{
    DeviceIdentity id;
    id.name = name;
    id.vid = vid;
    id.pid = pid;
    char version[16];
    // Eight upper-case digits, vid first: 0x258A and 0x1011 give "258A1011". find() compares
    // selectors with this text exactly, case included.
    std::snprintf(version, sizeof version, "%04X%04X", vid, pid);
    id.versionText = version;
    id.sn = sn;
    id.mask = "1";
    id.lastVersionNum = "01";
    id.driver = driver;
    id.interfaces = standardInterfaces(collections);
    return id;
}

// A JSON number is taken by value, while a string is read as hexadecimal: "258a" gives 0x258A, but
// the number 258 stays decimal 258. A missing or unreadable field gives 0, which parseConfig
// refuses only when both ids are 0.
std::uint16_t hexField(const QJsonValue& value)
{
    if (value.isDouble())
        return std::uint16_t(value.toInt());
    bool ok = false;
    const uint v = value.toString().toUInt(&ok, 16);
    return ok ? std::uint16_t(v) : 0;
}

} // namespace

EmulatedDeviceSet::EmulatedDeviceSet()
{
    load(defaultIdentities());
    m_timer = std::thread([this] { timerLoop(); });
}

EmulatedDeviceSet::~EmulatedDeviceSet()
{
    {
        // Both flags change under the lock, so a thread that has just tested them and is about to
        // wait cannot miss the notification. The join comes before the members the timer thread
        // uses are destroyed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_woken = true;
    }
    m_timerWake.notify_all();
    m_reportReady.notify_all();
    if (m_timer.joinable())
        m_timer.join();
}

std::vector<DeviceIdentity> EmulatedDeviceSet::defaultIdentities()
{
    return {
        makeIdentity("Quenmar M1 Mouse", 0x258A, 0x1011, "M1.0", "M1SN000001", 5),
        makeIdentity("Quenmar M2 Mouse", 0x258A, 0x2021, "M2.0", "M2SN000001", 5),
        makeIdentity("Quenmar M4 Mouse", 0x258A, 0x4041, "M4.0", "M4SN000001", 5),
        makeIdentity("Quenmar K1 Keyboard", 0x258A, 0xB101, "K1.0", "K1SN000001", 5),
        makeIdentity("Quenmar K2 Keyboard", 0x258A, 0xB202, "K2.0", "K2SN000001", 5),
        makeIdentity("Quenmar W1 Wireless Mouse", 0x25A7, 0xFA91, "W1.0", "W1SN000001", 7),
    };
}

// Fills devices entry by entry. When an entry is refused, bootDelayMs may already be changed and
// devices holds the entries before it, so a caller should use the outputs only on true. Text that
// is not a JSON object leaves both untouched.
bool EmulatedDeviceSet::parseConfig(const std::string& json, std::vector<DeviceIdentity>& devices, int& bootDelayMs,
                                    std::string& error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (!doc.isObject()) {
        error = "not a JSON object: " + parseError.errorString().toStdString();
        return false;
    }
    const QJsonObject root = doc.object();
    // Without the key the caller's value stays; a negative delay becomes 0.
    if (root.contains(QStringLiteral("bootDelayMs")))
        bootDelayMs = std::max(0, root.value(QStringLiteral("bootDelayMs")).toInt());
    devices.clear();
    for (const QJsonValue& entry : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject o = entry.toObject();
        DeviceIdentity id;
        id.name = o.value(QStringLiteral("name")).toString().toStdString();
        id.vid = hexField(o.value(QStringLiteral("vid")));
        id.pid = hexField(o.value(QStringLiteral("pid")));
        id.driver = o.value(QStringLiteral("driver")).toString(QStringLiteral("M1.0")).toStdString();
        // Tests for the key, not for empty text: a version given as an empty string stays empty,
        // and only a missing one is built from vid and pid.
        if (o.contains(QStringLiteral("version"))) {
            id.versionText = o.value(QStringLiteral("version")).toString().toStdString();
        } else {
            char version[16];
            std::snprintf(version, sizeof version, "%04X%04X", id.vid, id.pid);
            id.versionText = version;
        }
        id.sn = o.value(QStringLiteral("sn")).toString().toStdString();
        id.mask = o.value(QStringLiteral("mask")).toString(QStringLiteral("1")).toStdString();
        id.lastVersionNum = o.value(QStringLiteral("lastVersionNum")).toString(QStringLiteral("01")).toStdString();
        const QJsonArray interfaces = o.value(QStringLiteral("interfaces")).toArray();
        // A missing list and an empty one both get the standard pair of interfaces; the loop below
        // then has nothing to add.
        if (interfaces.isEmpty()) {
            id.interfaces = standardInterfaces(o.value(QStringLiteral("collections")).toInt(5));
        }
        for (const QJsonValue& iv : interfaces) {
            const QJsonObject io = iv.toObject();
            InterfaceDescription description;
            description.number = io.value(QStringLiteral("number")).toInt();
            // The upper bound keeps the pages distinct: 99 collections end at 0xFF00 + 98 =
            // 0xFF62, below the 0xFFA0 of the first entry.
            const int n = std::clamp(io.value(QStringLiteral("collections")).toInt(1), 1, 99);
            description.collections.push_back({0xFFA0, 0x0001});
            for (int i = 1; i < n; ++i)
                description.collections.push_back({std::uint16_t(0xFF00 + i), 0x0001});
            id.interfaces.push_back(description);
        }
        if (id.vid == 0 && id.pid == 0) {
            error = "device without vid and pid";
            return false;
        }
        devices.push_back(std::move(id));
    }
    return true;
}

// Read set, queued reports and pending restarts refer to devices by serial, so they go together
// with the old slots. m_nextSerial keeps counting: if the first load used serials 1 to 6, the next
// one starts at 7, and a node name from before the load cannot reach a new device.
void EmulatedDeviceSet::load(std::vector<DeviceIdentity> devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slots.clear();
    m_reports.clear();
    m_readSerials.clear();
    m_timed.clear();
    for (DeviceIdentity& id : devices)
        m_slots.push_back({std::make_shared<EmulatedDevice>(std::move(id)), m_nextSerial++, true, false});
}

void EmulatedDeviceSet::setBootDelay(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // restart() copies the delay when it begins, so a restart already under way keeps its old
    // time.
    m_bootDelayMs = std::max(0, milliseconds);
}

// Expects the caller to hold m_mutex. A present slot yields at least one node, in its boot loader
// or with no interfaces described too; the callers that take front() depend on this. An absent
// slot yields none.
std::vector<NodeInfo> EmulatedDeviceSet::nodesOfSlot(const Slot& slot) const
{
    std::vector<NodeInfo> out;
    if (!slot.present)
        return out;
    const std::string base = "emu" + std::to_string(slot.serial);
    if (slot.bootLoader) {
        out.push_back({base + ".boot", kBootVid, kBootPid, 0, {{0xFFA0, 0x0001}}});
        return out;
    }
    const DeviceIdentity& id = slot.device->identity();
    if (id.interfaces.empty())
        out.push_back({base + ".0", id.vid, id.pid, 0, {{0xFFA0, 0x0001}}});
    for (const InterfaceDescription& description : id.interfaces)
        out.push_back({base + "." + std::to_string(description.number), id.vid, id.pid, description.number, description.collections});
    return out;
}

std::vector<NodeInfo> EmulatedDeviceSet::nodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<NodeInfo> out;
    for (const Slot& slot : m_slots) {
        std::vector<NodeInfo> n = nodesOfSlot(slot);
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

int EmulatedDeviceSet::slotOfNode(const std::string& node) const
{
    // "emu<serial>.<interface>" or "emu<serial>.boot"
    if (node.compare(0, 3, "emu") != 0)
        return -1;
    const std::size_t dot = node.find('.');
    if (dot == std::string::npos)
        return -1;
    // For "emu3.1" the dot is at 4, so one character from position 3 is read and the serial is 3.
    const int serial = std::atoi(node.substr(3, dot - 3).c_str());
    const bool boot = node.compare(dot + 1, std::string::npos, "boot") == 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& slot = m_slots[i];
        // The mode must match as well: once device 3 is in its boot loader, "emu3.1" no longer
        // resolves and only "emu3.boot" does, and the reverse holds after it leaves.
        if (slot.serial == serial && slot.present && slot.bootLoader == boot)
            return int(i);
    }
    return -1;
}

// The shared pointer keeps the device object alive for the caller even if load() replaces the
// slots meanwhile. bootLoader is written only when a device is found.
std::shared_ptr<EmulatedDevice> EmulatedDeviceSet::deviceOfNode(const std::string& node, bool* bootLoader) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int i = slotOfNode(node);
    if (i < 0)
        return nullptr;
    if (bootLoader)
        *bootLoader = m_slots[std::size_t(i)].bootLoader;
    return m_slots[std::size_t(i)].device;
}

// Unplugged devices are found too, so that plug() can be given their index. An index stays valid
// until the next load(), because slots are otherwise only appended. "#0" is the first device; the
// text form compares the version text and the sn, and the lowest index wins when several match.
int EmulatedDeviceSet::find(const std::string& selector) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!selector.empty() && selector[0] == '#') {
        const int n = std::atoi(selector.c_str() + 1);
        return n >= 0 && n < int(m_slots.size()) ? n : -1;
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const DeviceIdentity& id = m_slots[i].device->identity();
        if (id.versionText == selector || id.sn == selector)
            return int(i);
    }
    return -1;
}

int EmulatedDeviceSet::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_slots.size());
}

std::shared_ptr<EmulatedDevice> EmulatedDeviceSet::device(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index >= 0 && index < int(m_slots.size()) ? m_slots[std::size_t(index)].device : nullptr;
}

bool EmulatedDeviceSet::present(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index >= 0 && index < int(m_slots.size()) && m_slots[std::size_t(index)].present;
}

bool EmulatedDeviceSet::inBootLoader(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index >= 0 && index < int(m_slots.size()) && m_slots[std::size_t(index)].bootLoader;
}

std::vector<std::string> EmulatedDeviceSet::nodesOf(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    if (index >= 0 && index < int(m_slots.size()))
        for (const NodeInfo& n : nodesOfSlot(m_slots[std::size_t(index)]))
            out.push_back(n.id);
    return out;
}

// The change and its event are made under the lock, but fire() is called after the block because
// it locks the same non-recursive mutex. unplug(), add(), restart() and settle() follow this
// pattern.
bool EmulatedDeviceSet::plug(int index)
{
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= int(m_slots.size()) || m_slots[std::size_t(index)].present)
            return false;
        Slot& slot = m_slots[std::size_t(index)];
        slot.present = true;
        // A device pulled out while in its boot loader comes back as itself.
        slot.bootLoader = false;
        // One event stands for the whole device and carries its first node, however many
        // interfaces it has.
        events.push_back({PlugEvent::Arrival, nodesOfSlot(slot).front()});
    }
    fire(events);
    return true;
}

bool EmulatedDeviceSet::unplug(int index)
{
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= int(m_slots.size()) || !m_slots[std::size_t(index)].present)
            return false;
        Slot& slot = m_slots[std::size_t(index)];
        // The node has to be taken while the slot is still present, since nodesOfSlot() returns
        // nothing afterwards and front() would have no element.
        events.push_back({PlugEvent::RemoveComplete, nodesOfSlot(slot).front()});
        slot.present = false;
    }
    fire(events);
    return true;
}

int EmulatedDeviceSet::indexOfNode(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return slotOfNode(node);
}

bool EmulatedDeviceSet::unplugNode(const std::string& node)
{
    // The lock is released between the lookup and unplug(), which therefore checks range and
    // presence again. A node that is gone gives -1 and false.
    const int index = indexOfNode(node);
    return index >= 0 && unplug(index);
}

int EmulatedDeviceSet::add(DeviceIdentity identity)
{
    std::vector<Event> events;
    int index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots.push_back({std::make_shared<EmulatedDevice>(std::move(identity)), m_nextSerial++, true, false});
        index = int(m_slots.size()) - 1;
        events.push_back({PlugEvent::Arrival, nodesOfSlot(m_slots.back()).front()});
    }
    fire(events);
    return index;
}

void EmulatedDeviceSet::enterBootLoader(const std::string& node)
{
    // An unknown node becomes index -1, which restart() refuses, so the call then has no effect.
    restart(indexOfNode(node), true);
}

void EmulatedDeviceSet::leaveBootLoader(const std::string& node)
{
    restart(indexOfNode(node), false);
}

bool EmulatedDeviceSet::enterBootLoader(int index)
{
    return restart(index, true);
}

// The device at slotIndex leaves at once and comes back after the boot delay, in its boot loader or out of it.
bool EmulatedDeviceSet::restart(int slotIndex, bool intoBootLoader)
{
    std::vector<Event> events;
    int serial = 0;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (slotIndex < 0 || slotIndex >= int(m_slots.size()))
            return false;
        Slot& slot = m_slots[std::size_t(slotIndex)];
        // A device waiting out its delay is not present, so a second request during the restart is
        // refused, as is one for the mode it is already in.
        if (!slot.present || slot.bootLoader == intoBootLoader)
            return false;
        events.push_back({PlugEvent::RemoveComplete, nodesOfSlot(slot).front()});
        slot.present = false;
        // The delayed change keeps the serial rather than an index or reference: if load()
        // replaces the slots in between, no slot matches and nothing happens.
        serial = slot.serial;
        delay = m_bootDelayMs;
    }
    // The removal is announced before the return is scheduled, so the listener hears it first even
    // with a delay of 0.
    fire(events);
    // Runs later from timerLoop() or settle(), both of which already hold m_mutex. It must
    // therefore neither lock nor fire, and hands its events back to be fired once the lock is
    // released.
    schedule(delay, [this, serial, intoBootLoader] {
        std::vector<Event> arrived;
        for (Slot& slot : m_slots) {
            // If plug() brought the device back during the delay, it is present here and is left
            // as it is.
            if (slot.serial == serial && !slot.present) {
                slot.present = true;
                slot.bootLoader = intoBootLoader;
                arrived.push_back({PlugEvent::Arrival, nodesOfSlot(slot).front()});
            }
        }
        return arrived;
    });
    return true;
}

void EmulatedDeviceSet::settle()
{
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Timed> pending;
        // Taking the whole list leaves the timer thread nothing to run a second time. The lock is
        // held until the last change is done, which is what makes the step appear as one to
        // nodes().
        pending.swap(m_timed);
        // Changes run in the order they would have come due; the stable sort keeps the order of
        // scheduling for equal times.
        std::stable_sort(pending.begin(), pending.end(), [](const Timed& a, const Timed& b) { return a.due < b.due; });
        for (Timed& timed : pending) {
            std::vector<Event> changed = timed.change();
            events.insert(events.end(), changed.begin(), changed.end());
        }
    }
    fire(events);
}

// False means the device could not have sent the report: bad index, unplugged, in its boot loader,
// or no bytes. True does not promise that a reader will get it.
bool EmulatedDeviceSet::inject(int index, const std::vector<std::uint8_t>& report)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= int(m_slots.size()))
            return false;
        const Slot& slot = m_slots[std::size_t(index)];
        if (!slot.present || slot.bootLoader || report.empty())
            return false;
        if (!m_readSerials.count(slot.serial))
            return true;  // nobody reads this device: the report is gone, as on the wire
        // Making room before the push keeps the queue from exceeding the limit: with 8192 waiting,
        // the oldest goes and the new one takes its place.
        if (m_reports.size() >= kMaxQueuedReports)
            m_reports.pop_front();
        m_reports.push_back({slot.serial, report});
    }
    m_reportReady.notify_one();
    return true;
}

// Nodes are reduced to serials, so "emu3.0" and "emu3.1" together select device 3 once, and nodes
// that no longer resolve are skipped. A serial survives unplugging and restarts, so a device that
// returns is still read without another call.
void EmulatedDeviceSet::setReadNodes(const std::vector<std::string>& nodes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readSerials.clear();
    for (const std::string& node : nodes) {
        const int i = slotOfNode(node);
        if (i >= 0)
            m_readSerials.insert(m_slots[std::size_t(i)].serial);
    }
    // A new read set keeps what waits for the devices that stay in it; only the others' reports go.
    m_reports.erase(std::remove_if(m_reports.begin(), m_reports.end(),
                                   [this](const QueuedReport& queued) { return !m_readSerials.count(queued.serial); }),
                    m_reports.end());
}

// Waits for a report or a wake. The condition is tested before sleeping, so a wake() sent while
// nobody waits ends the next call at once, and a timeout of 0 only looks.
bool EmulatedDeviceSet::waitReport(std::vector<std::uint8_t>& report, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return !m_reports.empty() || m_woken; };
    if (timeoutMs < 0)
        m_reportReady.wait(lock, ready);
    else
        m_reportReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // A wake is used up by the first call that gets past the wait. During shutdown the flag stays
    // set instead, so later calls do not block either.
    m_woken = m_stopping;
    if (m_reports.empty())
        return false;
    report = std::move(m_reports.front().bytes);
    m_reports.pop_front();
    return true;
}

void EmulatedDeviceSet::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_reportReady.notify_all();
}

void EmulatedDeviceSet::setPlugListener(PlugListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}

// Must be called without m_mutex. The listener is copied under the lock and called outside it, so
// it may call back into this object or replace itself. It runs on the thread that made the change,
// which for a delayed restart is the timer thread.
void EmulatedDeviceSet::fire(const std::vector<Event>& events)
{
    PlugListener listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listener = m_listener;
    }
    if (!listener)
        return;
    for (const Event& e : events)
        listener(e.kind, e.node);
}

// Takes the lock itself, so callers must have released it. The notification makes timerLoop()
// choose again, as the new entry may be due before the one it is waiting for.
void EmulatedDeviceSet::schedule(int delayMs, std::function<std::vector<Event>()> change)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The steady clock keeps the delay right when the system time is changed.
        m_timed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(change)});
    }
    m_timerWake.notify_all();
}

// Holds the lock except while waiting and while firing events. After each wait it starts over
// instead of trusting the reason it woke: it may be a stop, an emptied list or an earlier entry.
// Waiting for one due in 1000 ms, it is woken by one due in 200 ms and takes that first. Changes
// still pending at a stop are not run.
void EmulatedDeviceSet::timerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_timed.empty()) {
            m_timerWake.wait(lock);
            continue;
        }
        auto next = std::min_element(m_timed.begin(), m_timed.end(),
                                     [](const Timed& a, const Timed& b) { return a.due < b.due; });
        // The wait takes a copy of the time: the list may change (and move) while the lock is released.
        const std::chrono::steady_clock::time_point due = next->due;
        if (std::chrono::steady_clock::now() < due) {
            m_timerWake.wait_until(lock, due);
            continue;
        }
        // The change runs under the lock; its events are fired without it.
        std::function<std::vector<Event>()> change = std::move(next->change);
        // The entry leaves the list before the lock is released, so settle() cannot run the same
        // change again. The function was moved out first because erasing destroys the entry and
        // invalidates next.
        m_timed.erase(next);
        std::vector<Event> events = change();
        lock.unlock();
        fire(events);
        // The lock is taken back before the loop tests m_stopping and reads m_timed again.
        lock.lock();
    }
}

} // namespace usbif
