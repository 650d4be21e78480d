// Fuzz target for the parsers of outside data in the device path: device-side frame handling, the host's
// reading of reply frames, and the device list the library hands the program.
#include "tests/fuzz/usbif_frames.h"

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

namespace usbiffuzz {

Outcome run(const std::uint8_t* data, std::size_t size)
{
    static usbif::EmulatedDeviceSet set;
    static const std::string node = set.nodesOf(0).back();
    Outcome outcome;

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
        if (!responder.reply(reply, sizeof reply))
            continue;
        ++outcome.replies;
        usbif::proto::Message message;
        if (!usbif::proto::decode(reply, sizeof reply, message))
            ++outcome.malformedReplies;
        else if (message.flagsOrStatus == usbif::proto::Ok)
            ++outcome.okReplies;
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
    const DeviceListing listing = buildDeviceListing(*block);
    outcome.listed = listing.registry.size();
    for (const DeviceRegistry* map : {&listing.registry, &listing.readList}) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it)
            outcome.mislabelled += it.value().value(QStringLiteral("Version")).toString() == it.key() ? 0 : 1;
    }
    return outcome;
}

} // namespace usbiffuzz

#ifndef USBIF_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const usbiffuzz::Outcome outcome = usbiffuzz::run(data, size);
    if (outcome.malformedReplies != 0 || outcome.mislabelled != 0
        || outcome.listed > usbif::kMaxListedDevices)
        __builtin_trap();
    return 0;
}
#endif
