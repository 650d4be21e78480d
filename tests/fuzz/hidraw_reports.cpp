// Fuzz target for the hidraw backend's handling of what hidapi and the hidraw nodes give. The input holds
// enumeration entries (a node, its vendor and product, interface number and the usage page and usage of a
// top-level collection, as hidapi reads them from the report descriptors), then input reports. The entries
// become the library's device list, which the program reads; every listed path must lead back to its own
// device. The reports go through the nodes' pipes to the reader, which must lose and add nothing.
#include "device/device_registry.h"
#include "usbif/backend.h"

#include <hidapi.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Devices from a fixed enumeration; no node answers feature reports.
class EnumerationProvider : public usbif::TransportProvider {
public:
    explicit EnumerationProvider(std::vector<usbif::NodeInfo> nodes) : m_nodes(std::move(nodes)) {}
    std::vector<usbif::NodeInfo> enumerate() override { return m_nodes; }
    std::unique_ptr<usbif::FeatureTransport> open(const std::string&) override { return nullptr; }
    void setReadNodes(const std::vector<std::string>&) override {}
    bool waitReport(std::vector<std::uint8_t>&, int) override { return false; }
    void wake() override {}

private:
    std::vector<usbif::NodeInfo> m_nodes;
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() { return size ? (--size, *data++) : 0; }
    std::uint16_t word()
    {
        const std::uint8_t low = byte();
        return std::uint16_t(low | byte() << 8);
    }
};

const UsagePageFilter& programFilter()
{
    static const UsagePageFilter filter = [] {
        UsagePageFilter f{};
        f.entries[0] = {1, 0xFFA0};
        f.entries[1] = {1, 0xFFAA};
        return f;
    }();
    return filter;
}

void listDevices(Reader& in)
{
    static const char* const kPaths[] = {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw10"};
    const int entries = in.byte() % 24;
    std::vector<hid_device_info> infos(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        hid_device_info& d = infos[std::size_t(i)];
        std::memset(&d, 0, sizeof d);
        d.path = const_cast<char*>(kPaths[in.byte() % 4]);
        d.vendor_id = in.word();
        d.product_id = in.word();
        d.interface_number = std::int8_t(in.byte());
        d.usage_page = in.word();
        d.usage = in.word();
        d.next = i + 1 < entries ? &infos[std::size_t(i) + 1] : nullptr;
    }
    std::vector<usbif::NodeInfo> nodes;
    usbif::addEnumeratedInterfaces(nodes, infos.empty() ? nullptr : infos.data());
    std::size_t collections = 0;
    for (const usbif::NodeInfo& node : nodes)
        collections += node.collections.size();
    if (collections != infos.size())
        __builtin_trap();

    usbif::DeviceBackend backend(std::make_unique<EnumerationProvider>(nodes));
    auto block = std::make_unique<DeviceListBlock>();
    const int listed = backend.list(*block, &programFilter());
    if (listed > usbif::kMaxListedDevices || listed != block->count)
        __builtin_trap();
    for (int i = 0; i < listed; ++i) {
        const DeviceListRecord& record = block->records[i];
        const QString path = recordWideText(record.devicePath, usbif::kPathUnits);
        const std::string node = backend.nodeOfPath(path.toStdU16String());
        const auto owner =
            std::find_if(nodes.begin(), nodes.end(), [&](const usbif::NodeInfo& n) { return n.id == node; });
        if (owner == nodes.end() || owner->vid != record.vid || owner->pid != record.pid)
            __builtin_trap();
        // The program reads vendor and product back from a path that names its collection.
        const PathIds ids = parseDevicePath(path);
        const QString vidPid = QStringLiteral("%1%2")
                                   .arg(record.vid, 4, 16, QLatin1Char('0'))
                                   .arg(record.pid, 4, 16, QLatin1Char('0'))
                                   .toUpper();
        if (!ids.vidPid.isEmpty() && ids.vidPid != vidPid)
            __builtin_trap();
    }
    buildDeviceListing(*block);
}

void readReports(Reader& in)
{
    std::map<std::string, int> writers;
    const std::unique_ptr<usbif::TransportProvider> provider = usbif::makeHidrawProvider([&](const std::string& node) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return -1;
        writers[node] = ends[1];
        return ends[0];
    });
    provider->setReadNodes({"a", "b"});
    std::vector<std::uint8_t> report;
    provider->waitReport(report, 0);  // opens the nodes
    if (writers.size() != 2)
        __builtin_trap();
    std::size_t sent = 0;
    while (in.size > 0) {
        const std::string node = in.byte() % 2 ? "a" : "b";
        const std::size_t length = std::min<std::size_t>(in.byte(), in.size);
        if (length > 0 && write(writers[node], in.data, length) != ssize_t(length))
            __builtin_trap();
        in.data += length;
        in.size -= length;
        sent += length;
    }
    std::size_t received = 0;
    while (provider->waitReport(report, 0)) {
        if (report.empty() || report.size() > 1024)
            __builtin_trap();
        received += report.size();
        const QString text = deviceDataText(report.data(), std::uint32_t(report.size()));
        if (text.count(QLatin1Char(',')) != int(report.size()) - 1)
            __builtin_trap();
    }
    for (const auto& writer : writers)
        close(writer.second);
    if (received != sent)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    listDevices(in);
    readReports(in);
    return 0;
}
