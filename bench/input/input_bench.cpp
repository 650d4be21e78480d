// The button filter's latency on a real X server (run under xvfb-run -a): from a right press injected through
// XTest to the mapped key at a focused window, beside the same press unmapped reaching the window as a click,
// median and p99 over 1000 presses; and the command player's timing error over a 100-step macro.
#include "bench/support/qt_main.h"
#include "input/command_exec.h"
#include "tests/input/filter_rig.h"
#include "tests/input/x11_probe.h"

#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresses = 1000;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Presses right kPresses times; each time waits for `pressed` at the probe, then releases and waits for
// `released`. Reports the press-to-seen times.
void measurePresses(benchmark::State& state, bool mapped, const std::string& pressed, const std::string& released)
{
    ProbeWindow probe;
    UserMouse user;
    if (!probe.isOpen()) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    FilterRig rig;
    rig.map(mapped ? FilterRig::row(4, "Keyboard", "A", 0) : QString());
    probe.collect(50);
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        latenciesUs.clear();
        for (int i = 0; i < kPresses; ++i) {
            const Clock::time_point start = Clock::now();
            user.press(3, true);
            if (!probe.waitFor(pressed, 2000)) {
                state.SkipWithError("the press never arrived");
                return;
            }
            latenciesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            user.press(3, false);
            probe.waitFor(released, 2000);
        }
    }
    state.counters["median_us"] = percentile(latenciesUs, 0.5);
    state.counters["p99_us"] = percentile(latenciesUs, 0.99);
}

void BM_UnmappedRightPressReachesTheWindow(benchmark::State& state)
{
    measurePresses(state, false, "button 3+", "button 3-");
}
BENCHMARK(BM_UnmappedRightPressReachesTheWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MappedRightPressBecomesKeyA(benchmark::State& state)
{
    measurePresses(state, true, "a+", "a-");
}
BENCHMARK(BM_MappedRightPressBecomesKeyA)->Iterations(1)->Unit(benchmark::kMillisecond);

// Records when each key report reaches the sink.
class TimedSink : public InputSink {
public:
    explicit TimedSink(std::shared_ptr<std::vector<Clock::time_point>> times) : m_times(std::move(times)) {}
    void key(int, bool down) override
    {
        if (down)
            m_times->push_back(Clock::now());
    }
    void button(PointerButton, bool) override {}
    void motion(int, int) override {}
    void wheel(int) override {}
    void flush() override {}

private:
    std::shared_ptr<std::vector<Clock::time_point>> m_times;
};

// 150 steps: 50 key taps (down and up), each followed by a 10 ms delay (jitter of up to 2 ms either way). The
// step error is each press's time against the sum of the delays before it; the total error is the whole run,
// thread start included, against the sum of all delays.
void BM_MacroTimingError(benchmark::State& state)
{
    constexpr int kPressCount = 50;
    constexpr int kDelayMs = 10;
    CommandItems items;
    for (int i = 0; i < kPressCount; ++i) {
        const QString key = i % 2 ? "04" : "05";
        items.append(CommandItem{"KeybroadDown", key});
        items.append(CommandItem{"KeybroadUp", key});
        items.append(CommandItem{"DelayTime", QString::number(kDelayMs)});
    }
    double worstMs = 0;
    double endMs = 0;
    for (auto _ : state) {
        auto times = std::make_shared<std::vector<Clock::time_point>>();
        times->reserve(kPressCount);
        pvmulti_client client = vmulti_alloc([times] { return std::make_unique<TimedSink>(times); });
        vmulti_connect(client);
        QThread thread;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        auto* player = new commandExec(&thread, items, client, 1, 1, 0, 1, 0, PlayerServices{});
        QObject::connect(player, &commandExec::taskFinished, player, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            done.notify_all();
        }, Qt::DirectConnection);
        const Clock::time_point start = Clock::now();
        thread.start();
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return finished; });
        }
        const Clock::time_point end = Clock::now();
        player->quit();
        thread.quit();
        thread.wait();
        delete player;
        vmulti_free(client);
        worstMs = 0;
        // Measured from the first press, so the thread's start is not counted.
        for (int i = 0; i < int(times->size()); ++i) {
            const double at = std::chrono::duration<double, std::milli>((*times)[std::size_t(i)] - times->front()).count();
            worstMs = std::max(worstMs, std::abs(at - double(i * kDelayMs)));
        }
        endMs = std::chrono::duration<double, std::milli>(end - start).count() - double(kPressCount * kDelayMs);
    }
    state.counters["worst_step_error_ms"] = worstMs;
    state.counters["total_error_ms"] = endMs;
}
BENCHMARK(BM_MacroTimingError)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithCoreApplication(argc, argv);
}
