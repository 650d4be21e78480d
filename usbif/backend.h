// DeviceBackend: the library's operations on listed devices, spoken through the feature-report protocol to
// whatever TransportProvider supplies the devices (the emulator through a loopback, or hidraw nodes).
#pragma once

#include "usbif/device_set.h"
#include "usbif/protocol.h"
#include "usbif/usb_interface.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct hid_device_info;

namespace usbif {

// Where devices come from: their interfaces (nodes), a feature transport per node, and input reports.
class TransportProvider {
public:
    virtual ~TransportProvider() = default;
    virtual std::vector<NodeInfo> enumerate() = 0;
    virtual std::unique_ptr<FeatureTransport> open(const std::string& node) = 0;
    // Input reports of these nodes only; called on any thread.
    virtual void setReadNodes(const std::vector<std::string>& nodes) = 0;
    // Called on the reader thread: the next report, or false after timeoutMs or a wake. A negative timeoutMs
    // waits without a limit.
    virtual bool waitReport(std::vector<std::uint8_t>& report, int timeoutMs) = 0;
    virtual void wake() = 0;
};

class EmulatorProvider : public TransportProvider {
public:
    explicit EmulatorProvider(EmulatedDeviceSet& set) : m_set(set) {}
    std::vector<NodeInfo> enumerate() override { return m_set.nodes(); }
    std::unique_ptr<FeatureTransport> open(const std::string& node) override;
    void setReadNodes(const std::vector<std::string>& nodes) override { m_set.setReadNodes(nodes); }
    bool waitReport(std::vector<std::uint8_t>& report, int timeoutMs) override { return m_set.waitReport(report, timeoutMs); }
    void wake() override { m_set.wake(); }

private:
    EmulatedDeviceSet& m_set;
};

// Opens a node for input reports: a non-blocking descriptor to read, or -1.
using ReportNodeOpener = std::function<int(const std::string& node)>;

// hidraw nodes of the supported vendors through hidapi; input reports read straight from the nodes, each
// opened by opener (open(2) of the node when empty).
std::unique_ptr<TransportProvider> makeHidrawProvider(ReportNodeOpener opener = {});

// Adds hidapi's enumeration entries to nodes: one node per interface path, with the usage page and usage of
// each of its top-level collections in the order listed.
void addEnumeratedInterfaces(std::vector<NodeInfo>& nodes, const hid_device_info* list);

// The Windows-shaped path of one collection of a node, and its device id text.
std::u16string windowsDevicePath(const NodeInfo& node, int collection);
std::u16string windowsDeviceId(const NodeInfo& node, int collection);

class DeviceBackend {
public:
    explicit DeviceBackend(std::unique_ptr<TransportProvider> provider);

    TransportProvider& provider() { return *m_provider; }

    // Fills the block (at most 50 records) with the collections of the nodes that pass the filter.
    int list(DeviceListBlock& block, const UsagePageFilter* filter);
    bool deviceExist(const std::u16string& vidPidText);

    bool readProperty(const std::u16string& path, std::uint8_t index, std::uint8_t* out, std::size_t length);
    bool writeProperty(const std::u16string& path, std::uint8_t index, const std::uint8_t* data, std::size_t length);
    bool readAddress(const std::u16string& path, std::uint32_t address, std::uint8_t* out, std::size_t length);
    bool writeAddress(const std::u16string& path, std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool w1WriteAddress(const std::u16string& path, std::uint32_t address, const std::uint8_t* data,
                        std::size_t length, std::uint8_t code);
    bool reset(const std::u16string& path, std::uint8_t mode, std::uint8_t argument);
    bool rgbPacket(const std::u16string& path, const std::uint8_t* data, std::size_t length);
    bool eraseRom(const std::u16string& path);
    bool writeRom(const std::u16string& path, const std::uint8_t* data, std::size_t length, std::uint32_t offset);
    bool checkRom(const std::u16string& path, std::uint32_t size, std::uint32_t check);
    bool finishRom(const std::u16string& path);

    // The node behind a device path; empty when no present device has that path.
    std::string nodeOfPath(const std::u16string& path);

private:
    template <typename Op>
    bool withClient(const std::u16string& path, Op op);
    void rememberPaths(const std::vector<NodeInfo>& nodes);

    std::unique_ptr<TransportProvider> m_provider;
    std::map<std::u16string, std::string> m_paths;
    std::map<std::string, std::unique_ptr<FeatureTransport>> m_open;
};

} // namespace usbif
