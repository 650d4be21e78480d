// HID keyboard usages (usage page 7) as Linux input event key codes.
#pragma once

#include <cstdint>

// The evdev key code of a keyboard usage, 0 when the usage has none (0 to 3 are "no key" and error codes).
int hidUsageToEvdev(std::uint8_t usage);
