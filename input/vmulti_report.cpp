// Encoding and decoding of the virtual HID device's control report.
#include "input/vmulti_report.h"

// Builds and parses control reports that begin with the outer id, the inner report's length and
// the inner report's id, with the payload from byte 3 on. The encoders set only the bytes their
// report uses, and the rest stay zero from the struct's initializer. decodeReport takes the same
// layout apart and needs both length and inner id to match before it picks a kind.
VMultiControlReport encodeMouseReport(std::uint8_t buttons, int x, int y, int wheel)
{
    VMultiControlReport report;
    report.bytes[0] = kVMultiControlReportId;
    // The length counts from the inner id on: id, buttons, x, y and wheel make 5.
    report.bytes[1] = kVMultiMouseLength;
    report.bytes[2] = kVMultiMouseReportId;
    report.bytes[3] = buttons;
    // Only -128 to 127 survives the round trip: -3 becomes 0xFD and decodes to -3, but 200 becomes
    // 0xC8 and decodes to -56.
    report.bytes[4] = std::uint8_t(x & 0xFF);
    report.bytes[5] = std::uint8_t(y & 0xFF);
    report.bytes[6] = std::uint8_t(wheel & 0xFF);
    return report;
}

VMultiControlReport encodeKeyboardReport(std::uint8_t modifiers, const KeyCodes& keys)
{
    VMultiControlReport report;
    report.bytes[0] = kVMultiControlReportId;
    report.bytes[1] = kVMultiKeyboardLength;
    report.bytes[2] = kVMultiKeyboardReportId;
    report.bytes[3] = modifiers;
    // Byte 4 stays zero; the six keys take bytes 5 to 10.
    for (std::size_t i = 0; i < keys.size(); ++i)
        report.bytes[5 + i] = keys[i];
    return report;
}

DecodedReport decodeReport(const std::uint8_t* data, std::size_t size)
{
    DecodedReport decoded;
    // The size is checked before data[0] is read, so an empty buffer is never touched.
    if (data == nullptr || size != kVMultiReportSize || data[0] != kVMultiControlReportId)
        return decoded;
    if (data[1] == kVMultiMouseLength && data[2] == kVMultiMouseReportId) {
        decoded.kind = DecodedReport::Kind::Mouse;
        decoded.buttons = data[3];
        decoded.x = std::int8_t(data[4]);
        decoded.y = std::int8_t(data[5]);
        decoded.wheel = std::int8_t(data[6]);
    } else if (data[1] == kVMultiKeyboardLength && data[2] == kVMultiKeyboardReportId) {
        decoded.kind = DecodedReport::Kind::Keyboard;
        decoded.modifiers = data[3];
        for (std::size_t i = 0; i < decoded.keys.size(); ++i)
            decoded.keys[i] = data[5 + i];
    }
    return decoded;
}
