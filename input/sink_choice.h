// Which output the virtual HID device writes to: a uinput device when the X server reads it, else XTest.
// A uinput device on an X server that takes no input devices (Xvfb, VNC) would swallow every report.
#pragma once

#include "input/input_sink.h"

#include <memory>

// What the choice asks of the system.
class SinkPlatform {
public:
    virtual ~SinkPlatform() = default;
    // An X display runs for this session.
    virtual bool hasXDisplay() = 0;
    // A new uinput device, or null when /dev/uinput cannot be opened.
    virtual std::unique_ptr<InputSink> openUinput() = 0;
    // Waits, for a bounded time, until the X server lists the device openUinput() made; false when it does
    // not.
    virtual bool xServerSeesUinput() = 0;
    // XTest on the display, or null without the display or the extension.
    virtual std::unique_ptr<InputSink> openXTest() = 0;
};

// uinput when it opens and the X server lists its device (or no X display runs: something else reads it),
// else XTest, else none; the choice goes to the program's log. A uinput device that is not chosen is closed.
std::unique_ptr<InputSink> chooseSink(SinkPlatform& platform);
