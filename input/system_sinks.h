// The output sinks of the virtual HID device on this system: a uinput device through libevdev, or XTest on
// the X display.
#pragma once

#include "input/input_sink.h"

#include <memory>

// Synthetic input on the X display through XTest; null without a display or without the extension.
std::unique_ptr<InputSink> openXTestSink();
// chooseSink on this system: a uinput device (vendor 0x001F, product 0xBA1C, every key, five buttons,
// relative axes and a wheel) when the X server lists it within a moment, else XTest, else null.
std::unique_ptr<InputSink> openSystemSink();
