// Formatters and byte encodings of device settings: DPI, repeat key and hot-key payloads, macro byte codes
// (stored slots and direct-address frames with their 0x55 check bytes), the hot-key record of the
// address-written mice and the play payloads of the keyboards. Pure functions on texts.
#pragma once

#include "device/driver_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace payload {

// DPI setting, 8 entries: mode, X low/high, Y low/high (X again for mode 1), colour RR,GG,BB ("FF" x 3
// when empty). DPI values are divided by 50. Empty when the colour is neither empty nor six hexadecimal
// digits, or a DPI is negative.
QString formatKeyCode8(const QString& mode, const QString& dpiX, const QString& dpiY, const QString& colour);

// Repeat key "0x05,code,first,second" with first and second (decimal) in hexadecimal.
QString formatRepeatKey(const QString& code, const QString& first, const QString& second);

// Hot key "0x02,a,b,c" from a comma list of entries; one entry gets a "0x00" partner, missing entries are
// "0x00", entries beyond three are dropped.
QString formatHotKey(const QString& keys);

// One step of a macro: action "keyDown", "keyUp", "mDown", "mUp", "ScrollDown", "ScrollUp", "delay" or
// "moveXY", and its value (key or button code, delay in decimal, "x,y" in hexadecimal).
struct MacroStep {
    QString action;
    QString value;
    bool operator==(const MacroStep& other) const { return action == other.action && value == other.value; }
};
using MacroSteps = QList<MacroStep>;

// The bytes of a macro stored in a device slot, before padding to 200 entries; with withRepeat the repeat
// entry 0x07,count,0x00 ends it. Nothing when a step's value cannot be encoded (a delay outside
// 0 .. 65535, a move without two hexadecimal numbers).
std::optional<QStringList> storedMacroEntries(const MacroSteps& steps, bool withRepeat, const QString& repeatCount);

// The frame of a macro written straight to a device address:
// [step count] [step bytes ...] 0x00 0x05 [check], the bytes summing to 0x55. Nothing for a delay outside
// 0 .. 65535.
std::optional<QStringList> directMacroFrame(const MacroSteps& steps);

// The 20-byte hot-key record of the address-written mice.
struct HotKeyEvent {
    std::uint8_t flags = 0, code = 0, extra = 0;
};
struct HotKeyRecord {
    int count = 0;                     // events, at most six
    std::array<HotKeyEvent, 6> events{};
    std::uint8_t check = 0;            // 0x55 - count - every event byte, modulo 256
    // Byte image: count, three bytes per event (zero beyond count), check in byte 19.
    std::array<std::uint8_t, 20> bytes() const;
    // Written items: count, the events' bytes and the check, two hexadecimal digits each.
    QStringList items() const;
};
// Modes 0 and 1: the list holds key codes (at most three), each pressed in order and released in reverse;
// modifiers E0..E7 become modifier bits. Mode 2: (code, extra) pairs (at most three). Nothing for longer or
// unpaired lists and for codes that are not hexadecimal.
std::optional<HotKeyRecord> buildHotKeyRecord(const QStringList& keys, int mode);

// The address-written mice's DPI bytes x,y,flag from a formatKeyCode8 payload; some models halve large
// values and set the flag. Empty when the payload is not a DPI payload.
QString scaleDpiForVersion(const QString& version, const QString& keyCode8);

// Light colour groups "e0,e1,e2,c,e3,c,e4,c,e5,c" of the address-written mice, each group summing to 0x55.
// Empty when the value has fewer than six entries.
QString lightColourGroups(const QString& value);

// The keyboard play payload (K2.0 configured keys): "0x01", play way and type, count, delay low and high,
// light and its three pieces, voices, jitters, then the encoded function. The play fields are "0" unless
// the function binds a macro (begins with "0x04").
QStringList playPayload(const drivermap::ConfiguredKey& key, const QString& encoded);

// The 45-byte play record of the K3.0 keyboards; function items beyond 38 are not stored.
std::array<std::uint8_t, 45> playRecord(const drivermap::ConfiguredKey& key, const QString& encoded);

// The 15-item K4.0 payload: 0x01, manner, count, delay low and high, six zeros, four function items.
// Nothing when the function has more than four items.
std::optional<QString> k4Payload(const QString& manner, const QString& count, const QString& delay,
                                 const QString& encoded);

} // namespace payload
