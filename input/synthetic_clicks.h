// Marks on the button presses this program injects itself, so the button filter lets them pass instead of
// acting on them again.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <mutex>

class SyntheticClicks {
public:
    // A press of X button `xButton` is about to be injected.
    void mark(int xButton);
    // True (and the mark is used up) when a press of that button was injected within the last second.
    bool take(int xButton);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kButtons = 16;
    std::mutex m_mutex;
    std::array<std::deque<Clock::time_point>, kButtons> m_marks;
};
