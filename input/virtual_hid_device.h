// The device side of the virtual HID device: reads control reports and turns them into input on a sink.
// Keyboard reports carry a whole state, so each one is compared with the previous state.
#pragma once

#include "input/input_sink.h"
#include "input/vmulti_report.h"

#include <cstdint>
#include <memory>
#include <set>

class SyntheticClicks;

class VirtualHidDevice {
public:
    VirtualHidDevice(std::unique_ptr<InputSink> sink, std::shared_ptr<SyntheticClicks> marks);
    // Releases whatever is still held.
    ~VirtualHidDevice();
    VirtualHidDevice(const VirtualHidDevice&) = delete;
    VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

    // False for bytes that are not a control report.
    bool write(const std::uint8_t* data, std::size_t size);
    // Every key and button the device holds goes up.
    void releaseAll();

private:
    void applyKeyboard(const DecodedReport& report);
    void applyMouse(const DecodedReport& report);
    void setButtons(std::uint8_t buttons);

    std::unique_ptr<InputSink> m_sink;
    std::shared_ptr<SyntheticClicks> m_marks;
    // HID usages currently down (modifiers as 0xE0..0xE7) and the mouse button bits.
    std::set<std::uint8_t> m_usages;
    std::uint8_t m_buttons = 0;
};
