// Taking the whole keyboard for the page while it records keys.
#pragma once

#include <QString>

class KeyboardCapture {
public:
    virtual ~KeyboardCapture() = default;
    // Starts the capture (replacing an active one). False when the system refuses it.
    virtual bool install() = 0;
    // Stops the capture, if any; answers the text the page gets back (empty).
    virtual QString remove() = 0;
};

// Stand-in until the input subsystem's capture is wired in: captures nothing.
class NoKeyboardCapture : public KeyboardCapture {
public:
    bool install() override { return false; }
    QString remove() override { return {}; }
};
