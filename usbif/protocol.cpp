// The feature-report protocol: frame coding, the host-side client and the emulator's device side.
#include "usbif/protocol.h"

#include "usbif/device_set.h"

#include <algorithm>
#include <cstring>

namespace usbif {

namespace proto {

namespace {

// Byte-wise shifts fix the wire order as little-endian whatever the host's own order: 0x12345678
// goes out as 78 56 34 12. The caller must provide four writable bytes.
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p)
{
    // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not
    // land in the sign bit of an int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

Frame encode(const Message& m)
{
    // Zero-filling matters because the payload may be shorter than 48 bytes; the rest of the frame
    // then goes out as zeros.
    Frame f{};
    f[0] = kReportId;
    f[1] = m.command;
    f[2] = m.sequence;
    f[3] = m.flagsOrStatus;
    put32(&f[4], m.arg0);
    put32(&f[8], m.arg1);
    // Low byte first, as in put32: a total of 300 (0x012C) is stored as 2C 01.
    f[12] = std::uint8_t(m.total & 0xFF);
    f[13] = std::uint8_t(m.total >> 8);
    // Anything beyond 48 bytes is dropped without an error, so callers split longer data
    // beforehand. The length byte gives the count actually copied.
    const std::size_t n = std::min(m.payload.size(), kPayloadSize);
    f[14] = std::uint8_t(n);
    f[15] = m.code;
    std::copy_n(m.payload.begin(), n, f.begin() + kHeaderSize);
    return f;
}

bool decode(const std::uint8_t* f, std::size_t size, Message& m)
{
    // The length byte comes from the other side. Capping it at 48 keeps the payload copy below
    // within the 64-byte frame, since 16 + 48 = 64. On failure the message is left untouched.
    if (!f || size < kFrameSize || f[0] != kReportId || f[14] > kPayloadSize)
        return false;
    m.command = f[1];
    m.sequence = f[2];
    m.flagsOrStatus = f[3];
    m.arg0 = get32(&f[4]);
    m.arg1 = get32(&f[8]);
    m.total = std::uint16_t(f[12] | f[13] << 8);
    m.code = f[15];
    m.payload.assign(f + kHeaderSize, f + kHeaderSize + f[14]);
    return true;
}

} // namespace proto

using proto::Message;

// One request and its reply. The request is taken by value because the sequence number is stamped
// into it here. A reply with an error status also gives false, though the decoded message is still
// in reply.
bool ProtocolClient::transact(Message request, Message& reply)
{
    // The 8-bit counter wraps from 255 to 0. It only has to tell a reply from the one before it.
    request.sequence = ++m_sequence;
    const proto::Frame out = proto::encode(request);
    if (!m_transport.sendFeature(out.data(), out.size()))
        return false;
    proto::Frame in{};
    // The transport expects the report id in the first byte on entry.
    in[0] = proto::kReportId;
    const int got = m_transport.getFeature(in.data(), in.size());
    if (got < int(proto::kFrameSize) || !proto::decode(in.data(), in.size(), reply))
        return false;
    // Matching command and sequence keeps a leftover reply to an earlier request from being taken
    // for this one.
    return reply.command == request.command && reply.sequence == request.sequence && reply.flagsOrStatus == proto::Ok;
}

// Reads length bytes in steps of at most 48, each request giving its offset in arg1 and the full
// length in total. A length of 0 sends nothing and succeeds. On failure, out may already hold the
// earlier chunks.
bool ProtocolClient::readChunks(std::uint8_t command, std::uint32_t arg0, std::uint8_t* out, std::size_t length)
{
    for (std::size_t offset = 0; offset < length;) {
        const std::size_t n = std::min(proto::kPayloadSize, length - offset);
        Message request;
        request.command = command;
        request.arg0 = arg0;
        request.arg1 = std::uint32_t(offset);
        request.total = std::uint16_t(length);
        request.payload.assign(n, 0);  // the payload length asks for n bytes
        Message reply;
        // A reply of another size counts as failure, so the copy fills exactly the n bytes asked
        // for.
        if (!transact(request, reply) || reply.payload.size() != n)
            return false;
        std::copy(reply.payload.begin(), reply.payload.end(), out + offset);
        offset += n;
    }
    return true;
}

// Splits a write into chunks that FrameResponder::stage puts together again. 100 bytes go out as
// 48 at offset 0 with First, 48 at offset 48 without flags, and 4 at offset 96 with Final.
bool ProtocolClient::writeChunks(std::uint8_t command, std::uint32_t arg0, std::uint8_t code, const std::uint8_t* data,
                                 std::size_t length)
{
    std::size_t offset = 0;
    // The body runs at least once, so an empty write still sends one frame, carrying both First
    // and Final, and the command reaches the device.
    do {
        const std::size_t n = std::min(proto::kPayloadSize, length - offset);
        Message request;
        request.command = command;
        request.arg0 = arg0;
        request.arg1 = std::uint32_t(offset);
        request.total = std::uint16_t(length);
        request.code = code;
        request.flagsOrStatus = std::uint8_t((offset == 0 ? proto::First : 0) | (offset + n >= length ? proto::Final : 0));
        request.payload.assign(data + offset, data + offset + n);
        Message reply;
        if (!transact(request, reply))
            return false;
        offset += n;
    } while (offset < length);
    return true;
}

bool ProtocolClient::identify(proto::IdentityField field, std::string& text)
{
    Message reply;
    if (!single(proto::Identify, field, 0, reply))
        return false;
    // The payload length delimits the text; no terminator is expected. On failure text keeps its
    // old value.
    text.assign(reply.payload.begin(), reply.payload.end());
    return true;
}

bool ProtocolClient::readProperty(std::uint8_t index, std::uint8_t* out, std::size_t length)
{
    return readChunks(proto::ReadProperty, index, out, length);
}

bool ProtocolClient::writeProperty(std::uint8_t index, const std::uint8_t* data, std::size_t length)
{
    return writeChunks(proto::WriteProperty, index, 0, data, length);
}

bool ProtocolClient::readAddress(std::uint32_t address, std::uint8_t* out, std::size_t length)
{
    return readChunks(proto::ReadAddress, address, out, length);
}

bool ProtocolClient::writeAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    return writeChunks(proto::WriteAddress, address, 0, data, length);
}

bool ProtocolClient::w1WriteAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length,
                                    std::uint8_t code)
{
    return writeChunks(proto::W1WriteAddress, address, code, data, length);
}

bool ProtocolClient::single(std::uint8_t command, std::uint32_t arg0, std::uint32_t arg1, Message& reply)
{
    Message request;
    request.command = command;
    request.arg0 = arg0;
    request.arg1 = arg1;
    return transact(request, reply);
}

bool ProtocolClient::reset(std::uint8_t mode, std::uint8_t argument)
{
    Message reply;
    return single(proto::Reset, mode, argument, reply);
}

bool ProtocolClient::rgbPacket(const std::uint8_t* data, std::size_t length)
{
    return writeChunks(proto::RgbPacket, 0, 0, data, length);
}

bool ProtocolClient::eraseRom()
{
    Message reply;
    return single(proto::EraseRom, 0, 0, reply);
}

// The ROM offset travels in arg0 and stays the same for the whole transfer, while arg1 counts the
// bytes within it.
bool ProtocolClient::writeRom(std::uint32_t offset, const std::uint8_t* data, std::size_t length)
{
    return writeChunks(proto::WriteRom, offset, 0, data, length);
}

bool ProtocolClient::checkRom(std::uint32_t size, std::uint32_t check)
{
    Message reply;
    // The device answers Ok even when the check does not match; the verdict is in arg0, so both
    // must be tested.
    return single(proto::CheckRom, size, check, reply) && reply.arg0 == 1;
}

bool ProtocolClient::finishRom()
{
    Message reply;
    return single(proto::FinishRom, 0, 0, reply);
}

void FrameResponder::receive(const std::uint8_t* frame, std::size_t size)
{
    Message request;
    Message answer;
    bool bootLoader = false;
    // The node is looked up again for each frame, so a switch into or out of the boot loader takes
    // effect with the next request. The shared pointer keeps the device alive until this frame is
    // handled, even if it is unplugged meanwhile.
    const std::shared_ptr<EmulatedDevice> device = m_set.deviceOfNode(m_node, &bootLoader);
    if (!device) {
        // Dropping the pending reply makes the next getFeature return -1, which is how the client
        // notices the missing device.
        m_hasReply = false;
        return;
    }
    if (!proto::decode(frame, size, request)) {
        // The frame could not be decoded, so command and sequence are copied raw, as far as the
        // size reaches, or set to 0.
        answer.command = size > 1 && frame ? frame[1] : 0;
        answer.sequence = size > 2 && frame ? frame[2] : 0;
        answer.flagsOrStatus = proto::BadFrame;
    } else {
        answer = handle(request, device, bootLoader);
        // These fields are echoed here for every command; handle only has to supply status, arg0
        // and payload.
        answer.command = request.command;
        answer.sequence = request.sequence;
        answer.arg1 = request.arg1;
        answer.total = request.total;
    }
    m_reply = proto::encode(answer);
    m_hasReply = true;
}

bool FrameResponder::reply(std::uint8_t* frame, std::size_t size)
{
    if (!m_hasReply || size < proto::kFrameSize)
        return false;
    std::copy(m_reply.begin(), m_reply.end(), frame);
    // A reply can be fetched once; a second fetch without a new request fails.
    m_hasReply = false;
    return true;
}

// Collects the chunks of a write; true once the final chunk completed the transfer.
bool FrameResponder::stage(const Message& request, Message& reply)
{
    // First discards whatever an abandoned transfer left behind, so a client can start over at any
    // time.
    if (request.flagsOrStatus & proto::First) {
        m_stageCommand = request.command;
        m_stageArg = request.arg0;
        m_stage.clear();
    }
    // Chunks must arrive in order and without gaps: with 48 bytes staged, only offset 48 is
    // accepted. Command and arg0 must match those of the first chunk, and the data may not exceed
    // the announced total.
    if (m_stageCommand != request.command || m_stageArg != request.arg0 || request.arg1 != m_stage.size()
        || m_stage.size() + request.payload.size() > request.total) {
        // Clearing the command ends the transfer, so later chunks are refused until one arrives
        // with First.
        m_stageCommand = 0;
        reply.flagsOrStatus = proto::BadFrame;
        return false;
    }
    m_stage.insert(m_stage.end(), request.payload.begin(), request.payload.end());
    // False with the status still Ok means that more chunks are expected.
    if (!(request.flagsOrStatus & proto::Final))
        return false;
    m_stageCommand = 0;
    if (m_stage.size() != request.total) {
        reply.flagsOrStatus = proto::BadFrame;
        return false;
    }
    return true;
}

// Runs one decoded request against the device. For reads, the request payload is only filler whose
// size says how many bytes are wanted; for writes it holds the data.
Message FrameResponder::handle(const Message& request, const std::shared_ptr<EmulatedDevice>& device, bool bootLoader)
{
    Message reply;
    reply.flagsOrStatus = proto::Ok;
    const std::size_t n = request.payload.size();
    switch (request.command) {
    case proto::Identify: {
        const DeviceIdentity& id = device->identity();
        std::string text;
        if (!bootLoader) {
            switch (request.arg0) {
            case proto::Name: text = id.name; break;
            case proto::VersionText: text = id.versionText; break;
            case proto::Serial: text = id.sn; break;
            case proto::Mask: text = id.mask; break;
            case proto::LastVersionNum: text = id.lastVersionNum; break;
            default: reply.flagsOrStatus = proto::OutOfRange; break;
            }
        } else if (request.arg0 == proto::Name) {
            text = "BootLoader";
        }
        // In the boot loader, fields other than Name give an empty text with status Ok.
        reply.payload.assign(text.begin(), text.begin() + std::ptrdiff_t(std::min(text.size(), proto::kPayloadSize)));
        break;
    }
    case proto::ReadProperty: {
        if (request.arg0 > 0xFF || request.total > kPropertyMaxLength || request.arg1 + n > request.total) {
            reply.flagsOrStatus = proto::OutOfRange;
            break;
        }
        // The whole property is read for each chunk and the wanted part cut out: with total 100,
        // offset 96 and n 4, bytes 96 to 99. The cut relies on readProperty returning at least
        // total bytes.
        const std::vector<std::uint8_t> value = device->readProperty(std::uint8_t(request.arg0), request.total);
        reply.payload.assign(value.begin() + request.arg1, value.begin() + request.arg1 + n);
        break;
    }
    case proto::ReadAddress:
        // The payload is sized first because readAddress writes straight into it; a failure clears
        // it again.
        reply.payload.assign(n, 0);
        if (request.arg1 + n > request.total || !device->readAddress(request.arg0 + request.arg1, reply.payload.data(), n)) {
            reply.payload.clear();
            reply.flagsOrStatus = proto::OutOfRange;
        }
        break;
    case proto::WriteProperty:
    case proto::WriteAddress:
    case proto::W1WriteAddress:
    case proto::RgbPacket:
    case proto::WriteRom: {
        if (request.command == proto::WriteProperty && (request.arg0 > 0xFF || request.total > kPropertyMaxLength)) {
            reply.flagsOrStatus = proto::OutOfRange;
            break;
        }
        // Nothing reaches the device until the transfer is complete. The status is then either Ok
        // for an intermediate chunk or the error set by stage.
        if (!stage(request, reply))
            break;
        bool ok = true;
        switch (request.command) {
        case proto::WriteProperty: device->writeProperty(std::uint8_t(request.arg0), m_stage.data(), m_stage.size()); break;
        case proto::WriteAddress: ok = device->writeAddress(request.arg0, m_stage.data(), m_stage.size()); break;
        case proto::W1WriteAddress:
            ok = device->w1WriteAddress(request.arg0, m_stage.data(), m_stage.size(), request.code);
            break;
        case proto::RgbPacket: device->setRgbPacket(m_stage.data(), m_stage.size()); break;
        default:
            // Only WriteRom gets here. Outside the boot loader the write is not attempted and the
            // reply is Failed.
            ok = bootLoader && device->writeRom(request.arg0, m_stage.data(), m_stage.size());
            // An injected fault can pull the device out in the middle of an update.
            if (!ok && device->unplugDue())
                m_set.unplugNode(m_node);
            break;
        }
        reply.flagsOrStatus = ok ? proto::Ok : proto::Failed;
        reply.arg0 = ok ? 1 : 0;
        break;
    }
    case proto::Reset:
        // Other modes, and requests made in the boot loader, change nothing but are still answered
        // with Ok.
        if (request.arg0 == 1 && !bootLoader)
            m_set.enterBootLoader(m_node);
        else if (request.arg0 == 2 && !bootLoader)
            device->factoryReset();
        break;
    case proto::EraseRom:
        if (bootLoader)
            device->eraseRom();
        else
            reply.flagsOrStatus = proto::Failed;
        break;
    case proto::CheckRom:
        reply.arg0 = bootLoader && device->checkRom(request.arg0, request.arg1) ? 1 : 0;
        break;
    case proto::FinishRom:
        if (!bootLoader) {
            reply.flagsOrStatus = proto::Failed;
            break;
        }
        device->finishRom();
        m_set.leaveBootLoader(m_node);
        break;
    default:
        reply.flagsOrStatus = proto::UnknownCommand;
        break;
    }
    return reply;
}

bool LoopbackTransport::sendFeature(const std::uint8_t* frame, std::size_t size)
{
    // Success here only means that the frame was handed over; a missing device or a refused
    // request shows up in getFeature.
    m_responder.receive(frame, size);
    return true;
}

int LoopbackTransport::getFeature(std::uint8_t* frame, std::size_t size)
{
    return m_responder.reply(frame, size) ? int(proto::kFrameSize) : -1;
}

} // namespace usbif
