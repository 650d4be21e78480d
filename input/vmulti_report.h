// The 65-byte control report of the virtual HID device: how a keyboard state or a relative mouse report is
// laid out, and how the device side reads one back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kVMultiReportSize = 65;
constexpr std::uint8_t kVMultiControlReportId = 0x40;
constexpr std::uint8_t kVMultiMouseReportId = 4;
constexpr std::uint8_t kVMultiKeyboardReportId = 7;
constexpr std::uint8_t kVMultiMouseLength = 5;
constexpr std::uint8_t kVMultiKeyboardLength = 9;

// Button bits of the relative mouse report.
enum VMultiButton : std::uint8_t {
    VMultiLeft = 0x01,
    VMultiRight = 0x02,
    VMultiMiddle = 0x04,
    VMultiBack = 0x08,
    VMultiForward = 0x10,
};

struct VMultiControlReport {
    std::array<std::uint8_t, kVMultiReportSize> bytes{};
};

using KeyCodes = std::array<std::uint8_t, 6>;

// Movement and wheel values keep their low 8 bits, as a signed byte on the device side.
VMultiControlReport encodeMouseReport(std::uint8_t buttons, int x, int y, int wheel);
VMultiControlReport encodeKeyboardReport(std::uint8_t modifiers, const KeyCodes& keys);

// A control report as the device reads it.
struct DecodedReport {
    enum class Kind { Invalid, Mouse, Keyboard };
    Kind kind = Kind::Invalid;
    // Mouse.
    std::uint8_t buttons = 0;
    std::int8_t x = 0;
    std::int8_t y = 0;
    std::int8_t wheel = 0;
    // Keyboard.
    std::uint8_t modifiers = 0;
    KeyCodes keys{};
};

// Invalid unless the bytes hold a whole control report with a known inner report of the right length.
DecodedReport decodeReport(const std::uint8_t* data, std::size_t size);
