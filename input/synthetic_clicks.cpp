// Marks on injected button presses, dropped after a second so a press the filter never saw cannot make a
// later real press pass.
#include "input/synthetic_clicks.h"

namespace {
constexpr std::chrono::milliseconds kMarkLifetime(1000);
}

void SyntheticClicks::mark(int xButton)
{
    if (xButton < 0 || xButton >= kButtons)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_marks[std::size_t(xButton)].push_back(Clock::now());
}

bool SyntheticClicks::take(int xButton)
{
    if (xButton < 0 || xButton >= kButtons)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& marks = m_marks[std::size_t(xButton)];
    const Clock::time_point oldest = Clock::now() - kMarkLifetime;
    while (!marks.empty() && marks.front() < oldest)
        marks.pop_front();
    if (marks.empty())
        return false;
    marks.pop_front();
    return true;
}
