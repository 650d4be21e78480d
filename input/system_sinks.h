// The output sinks of the virtual HID device on this system: a uinput device through libevdev, or XTest on
// the X display.
#pragma once

#include "input/input_sink.h"

#include <memory>

// A uinput device (vendor 0x001F, product 0xBA1C) with every key, five buttons, relative axes and a wheel;
// null when /dev/uinput cannot be opened.
std::unique_ptr<InputSink> openUinputSink();
// Synthetic input on the X display through XTest; null without a display or without the extension.
std::unique_ptr<InputSink> openXTestSink();
// uinput when it opens, else XTest, else null.
std::unique_ptr<InputSink> openSystemSink();
