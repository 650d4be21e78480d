// What the command player needs outside itself: a clock to wait on, the pointer and text input of the
// desktop, and the programs that "shortcut" starts.
#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class PlayerClock {
public:
    virtual ~PlayerClock() = default;
    // Waits ms milliseconds, or less once interrupt() was called.
    virtual void sleepMs(int ms) = 0;
    // Makes the current wait and every later one return at once (used when the player quits).
    virtual void interrupt() = 0;
};

// Real time.
class SteadyPlayerClock : public PlayerClock {
public:
    void sleepMs(int ms) override;
    void interrupt() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

class MacroDesktop {
public:
    virtual ~MacroDesktop() = default;
    // Puts the pointer at a screen point.
    virtual void movePointer(int x, int y) = 0;
    // Types the text into the window that has the keyboard focus.
    virtual void typeText(const QString& text) = 0;
    // Starts the program or opens the item that a "shortcut" word names.
    virtual void runShortcut(const QString& word) = 0;
};

struct PlayerServices {
    std::unique_ptr<PlayerClock> clock;
    std::unique_ptr<MacroDesktop> desktop;
};
