// Control reports to key, button, motion and wheel events.
#include "input/virtual_hid_device.h"

#include "input/hid_keycodes.h"
#include "input/synthetic_clicks.h"

#include <vector>

namespace {

// Turns whole-state reports into the changes a sink needs. write() passes a decoded report to
// applyKeyboard() or applyMouse(), which compare keys and buttons with m_usages and m_buttons,
// send the differences and flush. releaseAll() runs the same comparison against a default report
// and no buttons, so held input goes up by the ordinary path, also from the destructor.
constexpr std::uint8_t kFirstModifier = 0xE0;

struct ButtonBit {
    std::uint8_t bit;
    PointerButton button;
};
constexpr ButtonBit kButtonBits[] = {
    {VMultiLeft, PointerButton::Left},     {VMultiRight, PointerButton::Right},
    {VMultiMiddle, PointerButton::Middle}, {VMultiBack, PointerButton::Back},
    {VMultiForward, PointerButton::Forward},
};

bool isModifier(std::uint8_t usage)
{
    return usage >= kFirstModifier;
}

// Usages 1 to 3 are the keyboard's error codes, 0 is no key.
bool isKeyUsage(std::uint8_t usage)
{
    return usage > 3;
}

} // namespace

int xButtonNumber(PointerButton button)
{
    // X uses buttons 4 to 7 for scrolling, which is why Back and Forward are 8 and 9. The marks
    // and the XTest sink share these numbers.
    switch (button) {
    case PointerButton::Left:
        return 1;
    case PointerButton::Middle:
        return 2;
    case PointerButton::Right:
        return 3;
    case PointerButton::Back:
        return 8;
    case PointerButton::Forward:
        return 9;
    }
    return 0;
}

VirtualHidDevice::VirtualHidDevice(std::unique_ptr<InputSink> sink, std::shared_ptr<SyntheticClicks> marks)
    : m_sink(std::move(sink)), m_marks(std::move(marks))
{
}

VirtualHidDevice::~VirtualHidDevice()
{
    releaseAll();
}

bool VirtualHidDevice::write(const std::uint8_t* data, std::size_t size)
{
    const DecodedReport report = decodeReport(data, size);
    switch (report.kind) {
    case DecodedReport::Kind::Keyboard:
        applyKeyboard(report);
        return true;
    case DecodedReport::Kind::Mouse:
        applyMouse(report);
        return true;
    case DecodedReport::Kind::Invalid:
        break;
    }
    return false;
}

void VirtualHidDevice::applyKeyboard(const DecodedReport& report)
{
    std::set<std::uint8_t> next;
    for (int n = 0; n < 8; ++n) {
        // Modifier bit n becomes usage 0xE0 + n: modifiers 0x05 adds 0xE0 and 0xE2.
        if (report.modifiers & (1 << n))
            next.insert(std::uint8_t(kFirstModifier + n));
    }
    for (std::uint8_t key : report.keys) {
        if (isKeyUsage(key))
            next.insert(key);
    }
    // Keys go up before modifiers, modifiers go down before keys, so a combination reads right.
    std::vector<std::uint8_t> released;
    std::vector<std::uint8_t> pressed;
    for (std::uint8_t usage : m_usages) {
        if (!next.count(usage))
            released.push_back(usage);
    }
    for (std::uint8_t usage : next) {
        if (!m_usages.count(usage))
            pressed.push_back(usage);
    }
    const auto send = [this](const std::vector<std::uint8_t>& usages, bool down) {
        // The first pass takes modifiers when pressing and ordinary keys when releasing; the
        // second takes the rest.
        for (bool modifiers : {down, !down}) {
            for (std::uint8_t usage : usages) {
                // A usage without an evdev code sends nothing, yet it stays in m_usages, so it is
                // not seen as new in the next report.
                const int code = hidUsageToEvdev(usage);
                if (isModifier(usage) == modifiers && code)
                    m_sink->key(code, down);
            }
        }
    };
    // Releases go first, so a key swapped within one report is up before its successor goes down.
    send(released, false);
    send(pressed, true);
    m_usages = next;
    m_sink->flush();
}

void VirtualHidDevice::setButtons(std::uint8_t buttons)
{
    for (const ButtonBit& row : kButtonBits) {
        const bool was = m_buttons & row.bit;
        const bool now = buttons & row.bit;
        if (was == now)
            continue;
        // The mark must exist before the press is sent, as the button filter may see the press at
        // once. Releases get no mark.
        if (now && m_marks)
            m_marks->mark(xButtonNumber(row.button));
        m_sink->button(row.button, now);
    }
    m_buttons = buttons;
}

void VirtualHidDevice::applyMouse(const DecodedReport& report)
{
    setButtons(report.buttons);
    if (report.x != 0 || report.y != 0)
        m_sink->motion(report.x, report.y);
    if (report.wheel != 0)
        m_sink->wheel(report.wheel);
    m_sink->flush();
}

void VirtualHidDevice::releaseAll()
{
    // With nothing held, not even a flush is sent.
    if (!m_sink || (m_usages.empty() && m_buttons == 0))
        return;
    applyKeyboard(DecodedReport{});
    setButtons(0);
    m_sink->flush();
}
