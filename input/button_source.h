// Where the button filter's strokes come from: the presses and releases of the right, middle and two side
// buttons, each held until the filter says whether it passes or is swallowed.
#pragma once

#include <QtGlobal>

// Button transition values of a mouse stroke (an up value is its down value shifted left by one).
enum ButtonState : quint16 {
    LeftDown = 0x001,
    LeftUp = 0x002,
    RightDown = 0x004,
    RightUp = 0x008,
    MiddleDown = 0x010,
    MiddleUp = 0x020,
    Button4Down = 0x040,
    Button4Up = 0x080,
    Button5Down = 0x100,
    Button5Up = 0x200,
};

struct ButtonStroke {
    quint16 state = 0;
    // A press this program injected itself: it always passes.
    bool synthetic = false;
};

class ButtonSource {
public:
    enum class Wait { Stroke, Stopped, Failed };
    // What a swallowed press does with the pointer while its button is held: keep it, so the release and
    // every other click of that time come to the source alone, or let go of it at once, so the clicks played
    // meanwhile reach the windows (the window under the pointer then also sees the button's release).
    enum class Pointer { Keep, Free };
    virtual ~ButtonSource() = default;
    // Connects to the input system; false when there is none (the filter then ends at once).
    virtual bool open() = 0;
    // The buttons (press values, ORed) whose strokes the source must take; the rest flow past untouched.
    // Safe from any thread.
    virtual void setButtons(quint16 pressValues) = 0;
    // Blocks until a stroke arrives, stop() is called or the source fails.
    virtual Wait wait(ButtonStroke* stroke) = 0;
    // The stroke goes on to the system unchanged.
    virtual void pass(const ButtonStroke& stroke) = 0;
    // The stroke never reaches the system. Either way the release of a swallowed press comes from wait().
    virtual void swallow(const ButtonStroke& stroke, Pointer pointer) = 0;
    // Makes wait() return Stopped. Safe from any thread.
    virtual void stop() = 0;
};
