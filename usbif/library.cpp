// Library: backend choice, journal, reader thread, arrival notices and the emulator's control requests.
#include "usbif/library.h"

#include "usbif/control_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace usbif {

namespace {

constexpr std::size_t kJournalLimit = 10000;  // oldest entries go first
// Passed on to poll() in the hidraw provider, where a negative timeout means to sleep until a
// descriptor is ready.
constexpr int kWaitWithoutLimit = -1;

// An unset variable and an empty one give the same result, so callers cannot tell them apart.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

QString hexBytes(const std::uint8_t* data, std::size_t length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), int(length)).toHex(' '));
}

QString hexBytes(const std::vector<std::uint8_t>& bytes) { return hexBytes(bytes.data(), bytes.size()); }

// "05 00 1a", "05,00,1a", "05001a" or [5, 0, 26].
std::vector<std::uint8_t> parseBytes(const QJsonValue& value)
{
    std::vector<std::uint8_t> out;
    if (value.isArray()) {
        // Each element is cut to its low byte, so 256 becomes 0; an element that is not a number
        // counts as 0.
        for (const QJsonValue& v : value.toArray())
            out.push_back(std::uint8_t(v.toInt()));
        return out;
    }
    QString text = value.toString();
    // With the separators gone the digits are read in pairs, so each byte needs two: "05 00 1a"
    // gives three bytes, but "5 0 1a" turns into "501a" and gives 50 1a.
    text.remove(QLatin1Char(' ')).remove(QLatin1Char(',')).remove(QLatin1Char(':'));
    const QByteArray raw = QByteArray::fromHex(text.toLatin1());
    out.assign(raw.begin(), raw.end());
    return out;
}

// Takes 26, "26" and "0x1A" alike. An absent value or a text that is no number gives 0, so callers
// cannot distinguish it from a real 0.
std::uint32_t parseNumber(const QJsonValue& value)
{
    if (value.isDouble())
        return std::uint32_t(value.toDouble());
    QString text = value.toString();
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text = text.mid(2);
        base = 16;
    }
    return text.toUInt(nullptr, base);
}

std::string reply(QJsonObject object)
{
    // Success is the default; failure puts in its own false beforehand, which must not be
    // overwritten.
    if (!object.contains(QStringLiteral("ok")))
        object.insert(QStringLiteral("ok"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string failure(const QString& error)
{
    return reply(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

QString utf8(const std::u16string& text) { return QString::fromUtf16(text.data(), int(text.size())); }

} // namespace

// Built on the first call from any thread, with the language making other threads wait until the
// constructor is done. Code run by the constructor must therefore not come back through here.
Library& Library::instance()
{
    static Library library;
    return library;
}

Library::Library()
{
    // Any value other than exactly "hidraw" selects the emulator. With hidraw the constructor ends
    // early: m_emulator stays null, which command and UsbEmuInjectReport test for, and there is no
    // control server.
    m_hidraw = env("QUENMAR_USB_BACKEND") == "hidraw";
    if (m_hidraw) {
        m_backend = std::make_unique<DeviceBackend>(makeHidrawProvider());
        return;
    }
    m_emulator = std::make_unique<EmulatedDeviceSet>();
    const std::string file = env("QUENMAR_EMULATED_DEVICES");
    if (!file.empty()) {
        QFile f(QString::fromStdString(file));
        std::vector<DeviceIdentity> devices;
        int bootDelay = 1000;
        // Set in advance for the case that open fails: parseConfig is then not called and this
        // text is what gets printed.
        std::string error = "cannot open the file";
        if (f.open(QIODevice::ReadOnly) && EmulatedDeviceSet::parseConfig(f.readAll().toStdString(), devices, bootDelay, error)) {
            m_emulator->load(std::move(devices));
            m_emulator->setBootDelay(bootDelay);
        } else {
            std::fprintf(stderr, "UsbInterface: emulated device set %s not used (%s); built-in set instead\n",
                         file.c_str(), error.c_str());
        }
    }
    // Set after the load, so the devices of the file are present from the start without passing
    // through onPlug.
    m_emulator->setPlugListener([this](PlugEvent kind, const NodeInfo& node) { onPlug(kind, node); });
    m_backend = std::make_unique<DeviceBackend>(std::make_unique<EmulatorProvider>(*m_emulator));

    const std::string control = env("QUENMAR_EMULATOR_CONTROL");
    // "off" gives no control server, an empty or unset variable the default path, and any other
    // text is itself the path.
    if (control != "off") {
        const std::string path = control.empty() ? ControlServer::defaultPath() : control;
        // Comes last because a request runs command, which needs the emulator to be set up.
        m_control = std::make_unique<ControlServer>(path, [this](const std::string& request) { return command(request); });
    }
}

// The order matters. The control server goes first so that no request arrives during the teardown,
// then the reader, which uses the backend. The plug listener holds this and is removed before the
// members go, and the backend, whose provider was made on the emulator, is destroyed ahead of it.
Library::~Library()
{
    m_control.reset();
    stopReading();
    if (m_emulator)
        m_emulator->setPlugListener(nullptr);
    m_backend.reset();
    m_emulator.reset();
}

void Library::journal(QJsonObject entry)
{
    std::lock_guard<std::mutex> lock(m_journalMutex);
    // Dropping the oldest entry before adding keeps the journal at 10000 entries at most. It has
    // its own mutex; where both are needed, the API lock is taken first, as in command.
    if (m_journal.size() >= kJournalLimit)
        m_journal.pop_front();
    m_journal.push_back(std::move(entry));
}

// Replaces the whole read set and the callback, and starts the reader thread if none is running. A
// count of 0 or less leaves an empty set, with the reader asleep in its wait.
int Library::startReading(const DeviceReadSet& set, DeviceDataCallback callback, int count)
{
    count = std::clamp(count, 0, kMaxReadDevices);
    std::vector<std::string> nodes;
    for (int i = 0; i < count; ++i) {
        const char16_t* path = set.paths[i];
        if (!path)
            continue;
        const std::u16string text(path, std::find(path, path + kPathUnits, u'\0'));
        const std::string node = m_backend->nodeOfPath(text);
        // The collections of one interface have different paths but share a node, which is read
        // once. Three paths, two of them on the same node, give a result of 2.
        if (!node.empty() && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    {
        // The callback is changed before the nodes, so that the first report of a new node cannot
        // reach the old one.
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_callback = callback;
    }
    m_backend->provider().setReadNodes(nodes);
    // When the report callback itself stopped the reading, stopReading could not join the thread
    // and left it ended but still joinable. It is joined here, because assigning a new thread to a
    // joinable std::thread ends the program. A reader that was not stopped is kept and takes up
    // the new nodes.
    if (m_reader.joinable() && m_stopReader && m_reader.get_id() != std::this_thread::get_id())
        m_reader.join();
    if (!m_reader.joinable()) {
        // Cleared before the thread starts, otherwise its loop would end at once.
        m_stopReader = false;
        m_reader = std::thread([this] { readerLoop(); });
    }
    return int(nodes.size());
}

void Library::stopReading()
{
    // The flag is set before the wake below: a reader that wakes up must find it, or it would go
    // back to sleep and the join would not return.
    m_stopReader = true;
    {
        // Waits for a callback running on another thread. The mutex is recursive because the
        // callback may itself stop the reading while readerLoop holds it.
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_callback = nullptr;
    }
    if (!m_backend)
        return;
    m_backend->provider().wake();
    // A thread cannot join itself. Called from the report callback, this leaves the loop to end by
    // the flag, and the next startReading or stopReading from another thread does the join.
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id())
        m_reader.join();
}

void Library::readerLoop()
{
    std::vector<std::uint8_t> report;
    while (!m_stopReader) {
        // A report ends the wait, and so does a wake (stopping; a new read set of hidraw nodes), which each
        // provider keeps until the next wait: an idle reader sleeps until one of them comes.
        if (!m_backend->provider().waitReport(report, kWaitWithoutLimit))
            continue;
        // Held during the callback, so that stopReading and startReading wait for it to finish.
        // The flag and the callback are tested again under the lock, since a stop may have come
        // between the wait and this line. The report's bytes are valid until the callback returns;
        // the next wait reuses the buffer.
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        if (m_callback && !m_stopReader)
            m_callback(report.data(), std::uint32_t(report.size()));
    }
}

void Library::setArrivalCallback(DeviceArrivalCallback callback, void* context)
{
    // Callback and context change together under the mutex, so onPlug cannot pair one with the
    // other's predecessor.
    std::lock_guard<std::mutex> lock(m_arrivalMutex);
    m_arrival = callback;
    m_arrivalContext = context;
}

void Library::onPlug(PlugEvent kind, const NodeInfo& node)
{
    // Held while the callback runs, and not recursive: a callback that set another one from within
    // would lock up here.
    std::lock_guard<std::mutex> lock(m_arrivalMutex);
    if (!m_arrival)
        return;
    // A notice comes per node, not per collection, and names the path of collection 0. The text
    // lives until the callback returns, so a receiver that needs it longer must copy it.
    const std::u16string path = windowsDevicePath(node, 0);
    m_arrival(int(kind), path.c_str(), m_arrivalContext);
}

// Gives the short form for the "devices" list, and with full also the stored values and counters
// for "state". The index must be a valid one; it is not checked here.
QJsonObject Library::deviceState(int index, bool full)
{
    const std::shared_ptr<EmulatedDevice> device = m_emulator->device(index);
    const DeviceIdentity& id = device->identity();
    // The ids are hexadecimal without leading zeros: 0x00A1 appears as "a1".
    QJsonObject o{
        {QStringLiteral("index"), index},
        {QStringLiteral("name"), QString::fromStdString(id.name)},
        {QStringLiteral("version"), QString::fromStdString(id.versionText)},
        {QStringLiteral("driver"), QString::fromStdString(id.driver)},
        {QStringLiteral("sn"), QString::fromStdString(id.sn)},
        {QStringLiteral("vid"), QString::number(id.vid, 16)},
        {QStringLiteral("pid"), QString::number(id.pid, 16)},
        {QStringLiteral("present"), m_emulator->present(index)},
        {QStringLiteral("bootLoader"), m_emulator->inBootLoader(index)},
    };
    QJsonArray paths;
    const std::vector<std::string> own = m_emulator->nodesOf(index);
    for (const NodeInfo& node : m_emulator->nodes()) {
        if (std::find(own.begin(), own.end(), node.id) == own.end())
            continue;
        // One path per collection; a node that lists none still gets a path, for collection 0.
        for (std::size_t c = 0; c < std::max<std::size_t>(node.collections.size(), 1); ++c)
            paths.append(utf8(windowsDevicePath(node, int(c))));
    }
    o.insert(QStringLiteral("paths"), paths);
    if (!full)
        return o;
    QJsonObject properties;
    // Keys are decimal texts and values hex texts: the factory lighting of a mouse appears as "42"
    // with "01 03 02 ff 00 80 01 00 00 00".
    for (const auto& p : device->properties())
        properties.insert(QString::number(p.first), hexBytes(p.second));
    o.insert(QStringLiteral("properties"), properties);
    o.insert(QStringLiteral("rgb"), hexBytes(device->rgbPacket()));
    o.insert(QStringLiteral("keepAlives"), device->keepAliveCount());
    o.insert(QStringLiteral("resets"), device->resetCount());
    o.insert(QStringLiteral("firmwareUpdates"), device->firmwareUpdates());
    return o;
}

// Handles requests in three groups: first those on the journal, which also work with the hidraw
// backend, then those on the whole emulated set, and last those on one device. The API lock is
// held throughout, so a request does not mix with an export that takes the same lock.
std::string Library::command(const std::string& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_api);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request));
    if (!doc.isObject())
        return failure(QStringLiteral("request is not a JSON object"));
    const QJsonObject r = doc.object();
    const QString cmd = r.value(QStringLiteral("cmd")).toString();

    if (cmd == QLatin1String("journal")) {
        std::lock_guard<std::mutex> journalLock(m_journalMutex);
        QJsonArray entries;
        for (const QJsonObject& e : m_journal)
            entries.append(e);
        return reply({{QStringLiteral("journal"), entries}});
    }
    if (cmd == QLatin1String("clearJournal")) {
        std::lock_guard<std::mutex> journalLock(m_journalMutex);
        m_journal.clear();
        return reply({});
    }
    if (!m_emulator)
        return failure(QStringLiteral("the emulator is not in use"));

    if (cmd == QLatin1String("devices")) {
        QJsonArray devices;
        for (int i = 0; i < m_emulator->count(); ++i)
            devices.append(deviceState(i, false));
        return reply({{QStringLiteral("devices"), devices}});
    }
    // Without a "devices" list the built-in identities are loaded. With one, the whole request is
    // parsed like a configuration file, and an error returns before the current set is touched.
    if (cmd == QLatin1String("load")) {
        std::vector<DeviceIdentity> devices = EmulatedDeviceSet::defaultIdentities();
        int bootDelay = 1000;
        if (r.contains(QStringLiteral("devices"))) {
            std::string error;
            if (!EmulatedDeviceSet::parseConfig(QJsonDocument(r).toJson().toStdString(), devices, bootDelay, error))
                return failure(QString::fromStdString(error));
        }
        // Read after the parsing, so this value wins over the one parseConfig left; negative
        // delays become 0.
        if (r.contains(QStringLiteral("bootDelayMs")))
            bootDelay = std::max(0, r.value(QStringLiteral("bootDelayMs")).toInt());
        m_emulator->load(std::move(devices));
        m_emulator->setBootDelay(bootDelay);
        return reply({{QStringLiteral("count"), m_emulator->count()}});
    }
    if (cmd == QLatin1String("add")) {
        std::vector<DeviceIdentity> devices;
        int unused = 0;
        std::string error;
        // The single device is wrapped in a list so that it passes through the same parser as a
        // configuration file. The boot delay the parser needs a place for is discarded.
        const QJsonObject wrapper{{QStringLiteral("devices"), QJsonArray{r.value(QStringLiteral("device"))}}};
        if (!EmulatedDeviceSet::parseConfig(QJsonDocument(wrapper).toJson().toStdString(), devices, unused, error)
            || devices.size() != 1)
            return failure(error.empty() ? QStringLiteral("no device") : QString::fromStdString(error));
        return reply({{QStringLiteral("index"), m_emulator->add(std::move(devices.front()))}});
    }
    if (cmd == QLatin1String("bootDelay")) {
        m_emulator->setBootDelay(r.value(QStringLiteral("ms")).toInt());
        return reply({});
    }
    if (cmd == QLatin1String("settle")) {
        m_emulator->settle();
        return reply({});
    }

    // Everything below needs a device, so an unknown command that names none is answered with "no
    // such device" instead of "unknown command".
    const int index = m_emulator->find(r.value(QStringLiteral("device")).toString().toStdString());
    if (index < 0)
        return failure(QStringLiteral("no such device"));
    const std::shared_ptr<EmulatedDevice> device = m_emulator->device(index);

    if (cmd == QLatin1String("state"))
        return reply({{QStringLiteral("device"), deviceState(index, true)}});
    if (cmd == QLatin1String("plug"))
        return m_emulator->plug(index) ? reply({}) : failure(QStringLiteral("already plugged in"));
    if (cmd == QLatin1String("unplug"))
        return m_emulator->unplug(index) ? reply({}) : failure(QStringLiteral("not plugged in"));
    if (cmd == QLatin1String("bootLoader"))
        return m_emulator->enterBootLoader(index) ? reply({})
                                                  : failure(QStringLiteral("not present or in its boot loader"));
    if (cmd == QLatin1String("inject")) {
        const std::vector<std::uint8_t> bytes = parseBytes(r.value(QStringLiteral("data")));
        // Text without any hex digits parses to no bytes and is refused here as well.
        if (bytes.empty() || bytes.size() > 1024)
            return failure(QStringLiteral("a report has 1 to 1024 bytes"));
        return m_emulator->inject(index, bytes) ? reply({}) : failure(QStringLiteral("device not present"));
    }
    if (cmd == QLatin1String("property")) {
        const std::uint32_t propertyIndex = parseNumber(r.value(QStringLiteral("index")));
        if (propertyIndex > 0xFF)
            return failure(QStringLiteral("property index above 255"));
        const auto& properties = device->properties();
        auto it = properties.find(std::uint8_t(propertyIndex));
        std::vector<std::uint8_t> value = it == properties.end() ? std::vector<std::uint8_t>() : it->second;
        // Without a length the reply has the bytes as stored, none for an unset property. With
        // one, readProperty cuts or pads with zeros: property 40 holding 01 gives "01 00 00 00"
        // for length 4.
        if (r.contains(QStringLiteral("length")))
            value = device->readProperty(std::uint8_t(propertyIndex), parseNumber(r.value(QStringLiteral("length"))));
        return reply({{QStringLiteral("data"), hexBytes(value)}});
    }
    if (cmd == QLatin1String("memory")) {
        const std::uint32_t address = parseNumber(r.value(QStringLiteral("address")));
        // Longer requests are cut to 4096 bytes without an error, and a request without a length
        // gets empty data.
        const std::uint32_t length = std::min<std::uint32_t>(parseNumber(r.value(QStringLiteral("length"))), 4096);
        std::vector<std::uint8_t> bytes(length);
        if (!device->readAddress(address, bytes.data(), length))
            return failure(QStringLiteral("outside the address memory"));
        return reply({{QStringLiteral("data"), hexBytes(bytes)}});
    }
    if (cmd == QLatin1String("fault")) {
        // Starts from the defaults, so each request replaces all earlier faults, and one without
        // any fields clears them.
        EmulatedDevice::Faults faults;
        // A negative number means no fault inside Faults, so it is raised to 0, which fails the
        // very first block. Leaving the field out is the way to have no write fault.
        if (r.contains(QStringLiteral("writeRomFailAt")))
            faults.writeRomFailAt = std::max(0, r.value(QStringLiteral("writeRomFailAt")).toInt());
        faults.unplugAtFailure = r.value(QStringLiteral("unplug")).toBool();
        faults.checkRomFails = r.value(QStringLiteral("checkRomFails")).toBool();
        device->setFaults(faults);
        return reply({});
    }
    if (cmd == QLatin1String("rgb"))
        return reply({{QStringLiteral("data"), hexBytes(device->rgbPacket())}});
    return failure(QStringLiteral("unknown command"));
}

} // namespace usbif
