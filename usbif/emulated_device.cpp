// EmulatedDevice: state and factory values of one emulated device.
#include "usbif/emulated_device.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace usbif {

namespace {

using Bytes = std::vector<std::uint8_t>;

// DPI slots hold 00 X/50 00 Y/50 and four zero bytes: 400, 800, 1600, 3200 and 6400 dpi.
Bytes dpiSlot(int dpi) { return {0x00, std::uint8_t(dpi / 50), 0x00, std::uint8_t(dpi / 50), 0, 0, 0, 0}; }

// The first letter alone decides: K1.0 and K2.0 are keyboards, while an empty driver or any other
// text gets the mouse defaults in factoryReset.
bool isKeyboard(const std::string& driver) { return !driver.empty() && driver[0] == 'K'; }

} // namespace

EmulatedDevice::EmulatedDevice(DeviceIdentity identity)
    : m_identity(std::move(identity))
{
    factoryReset();
    // factoryReset has just counted itself. The first fill is not a reset, so the count goes back
    // to 0.
    m_resets = 0;
}

// Covers the properties and the address memory. The colour packet, program memory, injected faults
// and keep-alive count stay as they are. Clearing the map first also drops properties written
// outside the factory set, which then read as zeros again.
void EmulatedDevice::factoryReset()
{
    ++m_resets;
    m_properties.clear();
    m_memory.assign(kAddressMemorySize, 0);
    const std::string& driver = m_identity.driver;
    // Both ids are stored low byte first: vid 0x258A becomes 8A 25.
    m_properties[1] = {std::uint8_t(m_identity.vid & 0xFF), std::uint8_t(m_identity.vid >> 8),
                       std::uint8_t(m_identity.pid & 0xFF), std::uint8_t(m_identity.pid >> 8)};
    if (isKeyboard(driver)) {
        m_properties[21] = {0x01, 0x04, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
        m_properties[43] = {0x01, 0x03};
        // Keyboards get no DPI, wheel or report rate properties, and their address memory stays
        // all zero.
        return;
    }
    m_properties[40] = {0x01};  // report rate 1000 Hz
    m_properties[41] = {0x03};  // wheel speed
    m_properties[42] = {0x01, 0x03, 0x02, 0xFF, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00};  // mode, level, speed, RGB
    m_properties[43] = {0x04, 0x02};
    m_properties[44] = {0x01, 0x05};
    m_properties[47] = {0x05};  // DPI slots in use
    m_properties[48] = {0x01};  // current DPI slot
    const int dpis[] = {400, 800, 1600, 3200, 6400};
    // Fills properties 50 to 54. The largest value, 6400 / 50 = 128, still fits the slot's byte.
    for (int i = 0; i < 5; ++i)
        m_properties[std::uint8_t(50 + i)] = dpiSlot(dpis[i]);
    if (driver == "W1.0") {
        // The address-written mice keep their settings in memory too: report rate, current DPI, lighting.
        m_memory[0x00] = 0x01;
        m_memory[0x04] = 0x01;
        const Bytes& lights = m_properties[42];
        std::copy(lights.begin(), lights.end(), m_memory.begin() + 0x54);
    }
}

std::vector<std::uint8_t> EmulatedDevice::readProperty(std::uint8_t index, std::size_t length) const
{
    // A request above 2048 bytes gets 2048, so callers must go by the size of the result, not by
    // the length they asked for.
    Bytes out(std::min(length, kPropertyMaxLength), 0);
    auto it = m_properties.find(index);
    if (it != m_properties.end())
        std::copy_n(it->second.begin(), std::min(out.size(), it->second.size()), out.begin());
    return out;
}

void EmulatedDevice::writeProperty(std::uint8_t index, const std::uint8_t* data, std::size_t length)
{
    length = std::min(length, kPropertyMaxLength);
    // The lookup creates an unset property. A value can grow but does not shrink: two bytes
    // written to the ten-byte property 42 replace its first two and keep the other eight.
    Bytes& value = m_properties[index];
    if (value.size() < length)
        value.resize(length, 0);
    std::copy_n(data, length, value.begin());
}

bool EmulatedDevice::readAddress(std::uint32_t address, std::uint8_t* out, std::size_t length) const
{
    // The address is tested first so that the subtraction cannot wrap. At 0xFFF0 a length of 0x10
    // just fits and 0x11 is refused.
    if (address > kAddressMemorySize || length > kAddressMemorySize - address)
        return false;
    std::copy_n(m_memory.begin() + address, length, out);
    return true;
}

bool EmulatedDevice::writeAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    if (address > kAddressMemorySize || length > kAddressMemorySize - address)
        return false;
    std::copy_n(data, length, m_memory.begin() + address);
    return true;
}

bool EmulatedDevice::w1WriteAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length,
                                    std::uint8_t code)
{
    // Codes 4 and 9 ignore address, data and length; every other code, not just 7, stores the
    // bytes.
    switch (code) {
    case 4:
        ++m_keepAlives;
        return true;
    case 9:
        factoryReset();
        return true;
    default:
        return writeAddress(address, data, length);
    }
}

void EmulatedDevice::setRgbPacket(const std::uint8_t* data, std::size_t length)
{
    m_rgb.assign(data, data + length);
}

void EmulatedDevice::eraseRom()
{
    // Restarts the block count too, so a fault set by setFaults counts from this erase.
    m_rom.assign(kRomSize, 0xFF);
    m_romWritten = 0;
    m_romBlocks = 0;
}

bool EmulatedDevice::unplugDue() const
{
    // writeRom has already moved the count past the failed block: with writeRomFailAt 3, block 3
    // leaves 4, and 4 > 3 holds. After block 2 the count is 3 and nothing is due.
    return m_faults.unplugAtFailure && m_faults.writeRomFailAt >= 0 && m_romBlocks > m_faults.writeRomFailAt;
}

bool EmulatedDevice::writeRom(std::uint32_t offset, const std::uint8_t* data, std::size_t length)
{
    // Counted before the checks, so refused blocks count as well.
    const int block = m_romBlocks++;
    if (m_faults.writeRomFailAt >= 0 && block >= m_faults.writeRomFailAt)
        return false;
    // Blocks must follow each other without gap or repeat, starting at 0 after eraseRom; before
    // the first erase m_rom is empty and everything is refused.
    if (m_rom.empty() || offset != m_romWritten || offset > kRomSize || length > kRomSize - offset)
        return false;
    std::copy_n(data, length, m_rom.begin() + offset);
    m_romWritten += length;
    return true;
}

bool EmulatedDevice::checkRom(std::uint32_t size, std::uint32_t check) const
{
    // Since m_romWritten stays within kRomSize, this test also keeps the range summed below inside
    // m_rom.
    if (m_faults.checkRomFails || size > m_romWritten)
        return false;
    // The type of the start value makes the sum 32 bits wide, wrapping on overflow: FF FF 02 gives
    // 0x200.
    const std::uint32_t sum = std::accumulate(m_rom.begin(), m_rom.begin() + size, std::uint32_t(0));
    return sum == check;
}

void EmulatedDevice::finishRom()
{
    ++m_firmwareUpdates;
}

} // namespace usbif
