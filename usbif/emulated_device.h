// EmulatedDevice: one emulated mouse or keyboard with its identity, interfaces, property store, address
// memory, last colour packet and program memory for firmware updates.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace usbif {

// One HID interface: its number and the usage page / usage of each top-level collection. An interface with
// more than one collection is listed once per collection ("&colNN" in its path).
struct InterfaceDescription {
    int number = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> collections;  // (usage page, usage)
};

struct DeviceIdentity {
    std::string name;
    std::string versionText;
    std::string sn;
    std::string mask;
    std::string lastVersionNum;
    std::string driver;  // Driver family of the factory values: M1.0 M2.0 M4.0 K1.0 K2.0 W1.0
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::vector<InterfaceDescription> interfaces;
};

constexpr std::size_t kAddressMemorySize = 0x10000;
constexpr std::size_t kPropertyMaxLength = 2048;
constexpr std::size_t kRomSize = 66936;

class EmulatedDevice {
public:
    explicit EmulatedDevice(DeviceIdentity identity);

    const DeviceIdentity& identity() const { return m_identity; }

    // Property store: 256 properties of up to 2048 bytes; unset bytes read as zero.
    std::vector<std::uint8_t> readProperty(std::uint8_t index, std::size_t length) const;
    void writeProperty(std::uint8_t index, const std::uint8_t* data, std::size_t length);
    const std::map<std::uint8_t, std::vector<std::uint8_t>>& properties() const { return m_properties; }

    // Address memory of 64 KiB; an area outside it is refused.
    bool readAddress(std::uint32_t address, std::uint8_t* out, std::size_t length) const;
    bool writeAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    // Command-coded address write: 7 stores the bytes, 4 is the keep-alive, 9 restores the factory state.
    bool w1WriteAddress(std::uint32_t address, const std::uint8_t* data, std::size_t length, std::uint8_t code);
    const std::vector<std::uint8_t>& addressMemory() const { return m_memory; }
    int keepAliveCount() const { return m_keepAlives; }

    void setRgbPacket(const std::uint8_t* data, std::size_t length);
    const std::vector<std::uint8_t>& rgbPacket() const { return m_rgb; }

    // Properties and memory back to their factory values (the family's defaults).
    void factoryReset();
    int resetCount() const { return m_resets; }

    // Injected faults of a firmware update: WriteRom fails from its block writeRomFailAt (counted from 0
    // after the erase) on, and the device is then pulled out when unplugAtFailure is set; CheckRom answers 0
    // when checkRomFails is set.
    struct Faults {
        int writeRomFailAt = -1;
        bool unplugAtFailure = false;
        bool checkRomFails = false;
    };
    void setFaults(const Faults& faults) { m_faults = faults; }
    // True once a WriteRom failed by an injected fault that pulls the device out.
    bool unplugDue() const;

    // Program memory, reachable while the device runs its boot loader.
    void eraseRom();
    bool writeRom(std::uint32_t offset, const std::uint8_t* data, std::size_t length);
    // True when the first size bytes were written and their 32-bit byte sum equals check.
    bool checkRom(std::uint32_t size, std::uint32_t check) const;
    void finishRom();
    int firmwareUpdates() const { return m_firmwareUpdates; }
    const std::vector<std::uint8_t>& rom() const { return m_rom; }

private:
    DeviceIdentity m_identity;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_properties;
    std::vector<std::uint8_t> m_memory;
    std::vector<std::uint8_t> m_rgb;
    std::vector<std::uint8_t> m_rom;
    std::size_t m_romWritten = 0;  // bytes written contiguously from offset 0
    int m_romBlocks = 0;           // WriteRom calls since the erase
    Faults m_faults;
    int m_keepAlives = 0;
    int m_resets = 0;
    int m_firmwareUpdates = 0;
};

} // namespace usbif
