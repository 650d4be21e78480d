// Fuzz entry for the parsers of outside data in the device path: device-side frame handling, the host's
// reading of reply frames, and the device list the library hands the program.
#include "device/device_registry.h"
#include "usbif/device_set.h"
#include "usbif/protocol.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Replies with the fuzz bytes, whatever was asked.
class ScriptedTransport : public usbif::FeatureTransport {
public:
    ScriptedTransport(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool sendFeature(const std::uint8_t*, std::size_t) override { return true; }
    int getFeature(std::uint8_t* frame, std::size_t size) override
    {
        if (m_offset >= m_size)
            return -1;
        const std::size_t n = std::min(size, m_size - m_offset);
        std::memcpy(frame, m_data + m_offset, n);
        m_offset += n;
        return int(n);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static usbif::EmulatedDeviceSet set;
    static const std::string node = set.nodesOf(0).back();

    // The device side takes every 64-byte piece as a request frame.
    usbif::FrameResponder responder(set, node);
    for (std::size_t offset = 0; offset < size; offset += usbif::proto::kFrameSize) {
        usbif::proto::Frame frame{};
        const std::size_t n = std::min(size - offset, usbif::proto::kFrameSize);
        std::memcpy(frame.data(), data + offset, n);
        if (frame[1] == usbif::proto::Reset || frame[1] == usbif::proto::FinishRom)
            frame[1] = usbif::proto::Identify;  // keep the device in place
        responder.receive(frame.data(), n);
        std::uint8_t reply[usbif::proto::kFrameSize];
        responder.reply(reply, sizeof reply);
    }

    // The host side reads the bytes as replies.
    ScriptedTransport transport(data, size);
    usbif::ProtocolClient client(transport);
    std::uint8_t out[2048];
    client.readProperty(1, out, 2048);

    // The program reads the bytes as a device list.
    auto block = std::make_unique<DeviceListBlock>();
    std::memset(block.get(), 0, sizeof *block);
    std::memcpy(block.get(), data, std::min(size, sizeof *block));
    buildDeviceListing(*block);
    return 0;
}
