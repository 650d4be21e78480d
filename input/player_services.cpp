// The real-time player clock.
#include "input/player_services.h"

#include <chrono>

// Sleeps on a condition variable whose predicate filters out spurious wakeups. m_interrupted is
// never reset, so one interrupt() ends waiting for good.
void SteadyPlayerClock::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_interrupted; });
}

void SteadyPlayerClock::interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_wake.notify_all();
}
