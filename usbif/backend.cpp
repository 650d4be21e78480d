// DeviceBackend: device list with Windows-shaped paths, and every device operation as protocol frames.
#include "usbif/backend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace usbif {

namespace {

// Turns the nodes of a TransportProvider into a device list with Windows-style paths, and runs
// device operations on those paths as protocol exchanges. Listing rebuilds the path map and opens
// a transport for each node that passes the filter. An operation looks its path up, takes the
// node's open transport or opens one, and passes it to a short-lived ProtocolClient. Both share
// two maps, one from path to node and one from node to transport. The code here takes no lock, so
// calls on one backend must not overlap.
std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A stable 32-bit instance number for a node, standing in for the system's instance id.
std::uint32_t nodeHash(const std::string& node)
{
    // FNV-1a: the same node text gives the same number on every run, so paths stay the same across
    // listings.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : node)
        h = (h ^ c) * 16777619u;
    return h;
}

bool passesFilter(const NodeInfo& node, const UsagePageFilter* filter)
{
    if (!filter)
        return true;
    bool any = false;
    for (const UsagePageFilterEntry& e : filter->entries) {
        // An entry of two zeros counts as unused; a filter made only of those lets each node
        // through, as a null filter does.
        if (e.usage == 0 && e.usagePage == 0)
            continue;
        any = true;
        for (const auto& c : node.collections)
            if (c.first == e.usagePage && c.second == e.usage)
                return true;
    }
    return !any;
}

void copyText(char* field, std::size_t size, const std::string& text)
{
    // A longer text is cut at the field size, and one that fills the field has no terminating
    // zero.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// The record's UTF-16 fields sit at odd offsets of the packed record: they are written byte-wise.
void copyWide(char16_t* field, const std::u16string& text)
{
    // One unit stays free for the terminator, so a longer text loses its end.
    const std::size_t n = std::min<std::size_t>(text.size(), kPathUnits - 1);
    const char16_t terminator = 0;
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    std::memcpy(field + n, &terminator, sizeof terminator);
}

// "Vid_258a&Pid_ff12" -> (0x258A, 0xFF12); false when either number is missing.
bool parseVidPid(const std::u16string& text, std::uint16_t& vid, std::uint16_t& pid)
{
    std::string lower;
    for (char16_t c : text)
        lower += char(std::tolower(c < 128 ? int(c) : '?'));
    const std::size_t v = lower.find("vid_");
    const std::size_t p = lower.find("pid_");
    if (v == std::string::npos || p == std::string::npos)
        return false;
    // strtoul stops at the first character that is not a hex digit: "vid_258a&pid_ff12" gives
    // 258a, then ff12, and the two may come in either order.
    vid = std::uint16_t(std::strtoul(lower.c_str() + v + 4, nullptr, 16));
    pid = std::uint16_t(std::strtoul(lower.c_str() + p + 4, nullptr, 16));
    return true;
}

} // namespace

std::unique_ptr<FeatureTransport> EmulatorProvider::open(const std::string& node)
{
    if (!m_set.deviceOfNode(node))
        return nullptr;
    return std::make_unique<LoopbackTransport>(m_set, node);
}

std::u16string windowsDevicePath(const NodeInfo& node, int collection)
{
    char text[200];
    char col[24] = "";
    // Only a node with several collections gets the col part. The second of two on interface 1 of
    // 258a:ff12 gives "vid_258a&pid_ff12&mi_01&col02" and ends its instance part in 0001, since
    // col counts from 1 and the last number from 0.
    if (node.collections.size() > 1)
        std::snprintf(col, sizeof col, "&col%02d", collection + 1);
    std::snprintf(text, sizeof text,
                  "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02d%s#8&%08x&0&%04d#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  node.vid, node.pid, node.interfaceNumber, col, nodeHash(node.id), collection);
    return widen(text);
}

std::u16string windowsDeviceId(const NodeInfo& node, int collection)
{
    char text[120];
    char col[24] = "";
    if (node.collections.size() > 1)
        std::snprintf(col, sizeof col, "&COL%02d", collection + 1);
    std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X&MI_%02d%s\\8&%08X&0&%04d", node.vid, node.pid,
                  node.interfaceNumber, col, nodeHash(node.id), collection);
    return widen(text);
}

DeviceBackend::DeviceBackend(std::unique_ptr<TransportProvider> provider)
    : m_provider(std::move(provider))
{
}

void DeviceBackend::rememberPaths(const std::vector<NodeInfo>& nodes)
{
    m_paths.clear();
    // A node without collections still gets one path, for collection 0, matching the one record
    // list writes for it.
    for (const NodeInfo& node : nodes)
        for (std::size_t c = 0; c < std::max<std::size_t>(node.collections.size(), 1); ++c)
            m_paths[windowsDevicePath(node, int(c))] = node.id;
    // Drops the transports of nodes that are gone, so a device that returns later is opened anew.
    // erase returns the next iterator, which keeps the loop going.
    for (auto it = m_open.begin(); it != m_open.end();) {
        const bool known = std::any_of(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.id == it->first; });
        it = known ? std::next(it) : m_open.erase(it);
    }
}

int DeviceBackend::list(DeviceListBlock& block, const UsagePageFilter* filter)
{
    // copyWide writes no more than the text and its terminator; this clear zeroes the rest of
    // those fields and the unused records.
    std::memset(&block, 0, sizeof block);
    const std::vector<NodeInfo> nodes = m_provider->enumerate();
    rememberPaths(nodes);
    int count = 0;
    for (const NodeInfo& node : nodes) {
        if (!passesFilter(node, filter))
            continue;
        std::string fields[5];
        // A reference into the map: a transport opened here is kept for later operations, and a
        // failed open leaves a null that is tried again next time.
        std::unique_ptr<FeatureTransport>& transport = m_open[node.id];
        if (!transport)
            transport = m_provider->open(node.id);
        if (transport) {
            ProtocolClient client(*transport);
            // The loop number is the IdentityField, and the same values index fields below. A node
            // that did not open keeps five empty texts and is still listed.
            for (int f = 0; f < 5; ++f)
                client.identify(proto::IdentityField(f), fields[f]);
        }
        for (std::size_t c = 0; c < std::max<std::size_t>(node.collections.size(), 1) && count < kMaxListedDevices; ++c) {
            DeviceListRecord& r = block.records[count++];
            copyText(r.name, sizeof r.name, fields[proto::Name]);
            copyText(r.versionText, sizeof r.versionText, fields[proto::VersionText]);
            copyText(r.lastVersionNum, sizeof r.lastVersionNum, fields[proto::LastVersionNum]);
            copyText(r.sn, sizeof r.sn, fields[proto::Serial]);
            copyText(r.mask, sizeof r.mask, fields[proto::Mask]);
            r.vid = node.vid;
            r.pid = node.pid;
            copyWide(r.devicePath, windowsDevicePath(node, int(c)));
            copyWide(r.deviceId, windowsDeviceId(node, int(c)));
        }
    }
    block.count = std::uint16_t(count);
    return count;
}

bool DeviceBackend::deviceExist(const std::u16string& vidPidText)
{
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    if (!parseVidPid(vidPidText, vid, pid))
        return false;
    const std::vector<NodeInfo> nodes = m_provider->enumerate();
    return std::any_of(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.vid == vid && n.pid == pid; });
}

std::string DeviceBackend::nodeOfPath(const std::u16string& path)
{
    auto it = m_paths.find(path);
    if (it == m_paths.end()) {
        // An unknown path may belong to a device plugged in since the last listing, so the map is
        // rebuilt once before giving up; a known path is answered without enumerating.
        rememberPaths(m_provider->enumerate());
        it = m_paths.find(path);
    }
    return it == m_paths.end() ? std::string() : it->second;
}

// False covers an unknown path, a failed open and a failed op alike; callers cannot tell which.
template <typename Op>
bool DeviceBackend::withClient(const std::u16string& path, Op op)
{
    const std::string node = nodeOfPath(path);
    if (node.empty())
        return false;
    std::unique_ptr<FeatureTransport>& transport = m_open[node];
    if (!transport)
        transport = m_provider->open(node);
    if (!transport)
        return false;
    ProtocolClient client(*transport);
    if (op(client))
        return true;
    // A failed exchange may mean the device went away: open it afresh next time.
    m_open.erase(node);
    // The erase destroyed what transport and client refer to; neither may be used from here on.
    return false;
}

bool DeviceBackend::readProperty(const std::u16string& path, std::uint8_t index, std::uint8_t* out, std::size_t length)
{
    // The lambda runs before withClient returns, so capturing the arguments by reference is
    // enough; the operations below do likewise.
    return withClient(path, [&](ProtocolClient& c) { return c.readProperty(index, out, length); });
}

bool DeviceBackend::writeProperty(const std::u16string& path, std::uint8_t index, const std::uint8_t* data,
                                  std::size_t length)
{
    return withClient(path, [&](ProtocolClient& c) { return c.writeProperty(index, data, length); });
}

bool DeviceBackend::readAddress(const std::u16string& path, std::uint32_t address, std::uint8_t* out, std::size_t length)
{
    return withClient(path, [&](ProtocolClient& c) { return c.readAddress(address, out, length); });
}

bool DeviceBackend::writeAddress(const std::u16string& path, std::uint32_t address, const std::uint8_t* data,
                                 std::size_t length)
{
    return withClient(path, [&](ProtocolClient& c) { return c.writeAddress(address, data, length); });
}

bool DeviceBackend::w1WriteAddress(const std::u16string& path, std::uint32_t address, const std::uint8_t* data,
                                   std::size_t length, std::uint8_t code)
{
    return withClient(path, [&](ProtocolClient& c) { return c.w1WriteAddress(address, data, length, code); });
}

bool DeviceBackend::reset(const std::u16string& path, std::uint8_t mode, std::uint8_t argument)
{
    return withClient(path, [&](ProtocolClient& c) { return c.reset(mode, argument); });
}

bool DeviceBackend::rgbPacket(const std::u16string& path, const std::uint8_t* data, std::size_t length)
{
    return withClient(path, [&](ProtocolClient& c) { return c.rgbPacket(data, length); });
}

bool DeviceBackend::eraseRom(const std::u16string& path)
{
    return withClient(path, [&](ProtocolClient& c) { return c.eraseRom(); });
}

bool DeviceBackend::writeRom(const std::u16string& path, const std::uint8_t* data, std::size_t length,
                             std::uint32_t offset)
{
    // The client takes the offset first, unlike this method.
    return withClient(path, [&](ProtocolClient& c) { return c.writeRom(offset, data, length); });
}

bool DeviceBackend::checkRom(const std::u16string& path, std::uint32_t size, std::uint32_t check)
{
    return withClient(path, [&](ProtocolClient& c) { return c.checkRom(size, check); });
}

bool DeviceBackend::finishRom(const std::u16string& path)
{
    return withClient(path, [&](ProtocolClient& c) { return c.finishRom(); });
}

} // namespace usbif
