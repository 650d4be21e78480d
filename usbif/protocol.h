// The feature-report protocol between the library and a device (usbif/PROTOCOL.md): frame layout, the
// host side (ProtocolClient over a FeatureTransport) and the device side of the emulator (FrameResponder).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usbif {

class EmulatedDevice;
class EmulatedDeviceSet;

namespace proto {

constexpr std::uint8_t kReportId = 0x5C;
constexpr std::size_t kFrameSize = 64;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kPayloadSize = kFrameSize - kHeaderSize;  // 48

enum Command : std::uint8_t {
    Identify = 0x01,
    ReadProperty = 0x10,
    WriteProperty = 0x11,
    ReadAddress = 0x20,
    WriteAddress = 0x21,
    W1WriteAddress = 0x22,
    Reset = 0x30,
    RgbPacket = 0x40,
    EraseRom = 0x50,
    WriteRom = 0x51,
    CheckRom = 0x52,
    FinishRom = 0x53,
};

enum Status : std::uint8_t { Ok = 0, Failed = 1, BadFrame = 2, UnknownCommand = 3, OutOfRange = 4 };

enum Flags : std::uint8_t { First = 0x01, Final = 0x02 };

enum IdentityField : std::uint32_t { Name = 0, VersionText = 1, Serial = 2, Mask = 3, LastVersionNum = 4 };

using Frame = std::array<std::uint8_t, kFrameSize>;

// One request or reply, decoded.
struct Message {
    std::uint8_t command = 0;
    std::uint8_t sequence = 0;
    std::uint8_t flagsOrStatus = 0;  // request: Flags; reply: Status
    std::uint32_t arg0 = 0;          // request: index / address / mode / size; reply: value
    std::uint32_t arg1 = 0;          // chunk offset, argument or check value
    std::uint16_t total = 0;         // length of the whole transfer
    std::uint8_t code = 0;           // command code of W1WriteAddress
    std::vector<std::uint8_t> payload;  // at most kPayloadSize bytes
};

Frame encode(const Message& message);
// False for a frame of another report id, size or an impossible payload length.
bool decode(const std::uint8_t* frame, std::size_t size, Message& message);

} // namespace proto

// One opened device interface that takes and gives feature reports (frames start with the report id).
class FeatureTransport {
public:
    virtual ~FeatureTransport() = default;
    virtual bool sendFeature(const std::uint8_t* frame, std::size_t size) = 0;
    // Fills frame (frame[0] holds the report id on entry); answers the byte count or -1.
    virtual int getFeature(std::uint8_t* frame, std::size_t size) = 0;
};

// The host side: every operation is a sequence of request frames, each answered by one reply frame.
class ProtocolClient {
public:
    explicit ProtocolClient(FeatureTransport& transport) : m_transport(transport) {}

    bool identify(proto::IdentityField field, std::string& text);
    bool readProperty(std::uint8_t index, std::uint8_t* out, std::size_t length);
    bool writeProperty(std::uint8_t index, const std::uint8_t* data, std::size_t length);
    bool readAddress(std::uint32_t address, std::uint8_t* out, std::size_t length);
    bool writeAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool w1WriteAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length, std::uint8_t code);
    bool reset(std::uint8_t mode, std::uint8_t argument);
    bool rgbPacket(const std::uint8_t* data, std::size_t length);
    bool eraseRom();
    bool writeRom(std::uint32_t offset, const std::uint8_t* data, std::size_t length);
    bool checkRom(std::uint32_t size, std::uint32_t check);
    bool finishRom();

private:
    bool transact(proto::Message request, proto::Message& reply);
    // A request without payload.
    bool single(std::uint8_t command, std::uint32_t arg0, std::uint32_t arg1, proto::Message& reply);
    bool readChunks(std::uint8_t command, std::uint32_t arg0, std::uint8_t* out, std::size_t length);
    bool writeChunks(std::uint8_t command, std::uint32_t arg0, std::uint8_t code, const std::uint8_t* data,
                     std::size_t length);

    FeatureTransport& m_transport;
    std::uint8_t m_sequence = 0;
};

// The device side inside the emulator: answers frames for one node of the device set.
class FrameResponder {
public:
    FrameResponder(EmulatedDeviceSet& set, std::string node) : m_set(set), m_node(std::move(node)) {}

    // A request frame arrives (SET_FEATURE); its reply waits for the next GET_FEATURE.
    void receive(const std::uint8_t* frame, std::size_t size);
    // The pending reply; false when the device is gone.
    bool reply(std::uint8_t* frame, std::size_t size);

private:
    proto::Message handle(const proto::Message& request, const std::shared_ptr<EmulatedDevice>& device,
                          bool bootLoader);
    bool stage(const proto::Message& request, proto::Message& reply);

    EmulatedDeviceSet& m_set;
    std::string m_node;
    proto::Frame m_reply{};
    bool m_hasReply = false;
    // The write transfer in progress.
    std::uint8_t m_stageCommand = 0;
    std::uint32_t m_stageArg = 0;
    std::vector<std::uint8_t> m_stage;
};

// A transport straight into a FrameResponder: the emulator's devices speak the real framing.
class LoopbackTransport : public FeatureTransport {
public:
    LoopbackTransport(EmulatedDeviceSet& set, const std::string& node) : m_responder(set, node) {}
    bool sendFeature(const std::uint8_t* frame, std::size_t size) override;
    int getFeature(std::uint8_t* frame, std::size_t size) override;

private:
    FrameResponder m_responder;
};

} // namespace usbif
