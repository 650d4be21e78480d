// Where decoded virtual-device input goes: key and button changes, relative motion and wheel notches.
#pragma once

enum class PointerButton { Left, Right, Middle, Back, Forward };

class InputSink {
public:
    virtual ~InputSink() = default;
    // A Linux input event key code (KEY_*) goes down or up.
    virtual void key(int evdevCode, bool down) = 0;
    virtual void button(PointerButton button, bool down) = 0;
    virtual void motion(int dx, int dy) = 0;
    // Notches of the vertical wheel, positive away from the user.
    virtual void wheel(int notches) = 0;
    // Ends one report's worth of events.
    virtual void flush() = 0;
};

// The X server's number of a pointer button (1 left, 2 middle, 3 right, 8 back, 9 forward).
int xButtonNumber(PointerButton button);
