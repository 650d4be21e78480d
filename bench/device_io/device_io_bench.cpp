// Input reports from an emulated device through libUsbInterface.so to the "onDeviceData" sender: reports
// per second delivered and the lag from injection to the sender, at 1000 reports per second and flat out.
#include "bench/support/qt_main.h"
#include "device/device_functions.h"
#include "device/device_registry.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using InjectFn = int (*)(const char*, const std::uint8_t*, std::uint32_t);

// Reports carry their injection time (nanoseconds, 8 bytes) after a report id; the sender reads it back
// from the "onDeviceData" text.
struct Sink {
    // Guards lagsUs only; delivered is atomic so that the flat-out run can poll it without the
    // lock.
    std::mutex mutex;
    std::vector<double> lagsUs;
    std::atomic<long> delivered{0};

    void receive(const QString& text)
    {
        const QStringList items = text.split(',');
        // One id and eight time bytes are needed; a shorter report is dropped without being
        // counted.
        if (items.size() < 9)
            return;
        std::uint64_t sent = 0;
        // Lowest byte first, as memcpy in send() lays it out on a little-endian machine: items
        // "10", "27" and six zeros give 0x2710, or 10000 ns.
        for (int i = 0; i < 8; ++i)
            sent |= std::uint64_t(items[1 + i].toUInt(nullptr, 16)) << (8 * i);
        const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        std::lock_guard<std::mutex> lock(mutex);
        lagsUs.push_back(double(now - sent) / 1000.0);
        ++delivered;
    }
};

struct Rig {
    std::unique_ptr<DeviceFunctions> functions;
    QLibrary library;
    InjectFn inject = nullptr;
    // The sender lambda holds its own reference, so the sink stays valid for as long as that
    // lambda exists, even past the Rig.
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();

    Rig()
    {
        const QString path = QCoreApplication::applicationDirPath() + "/../../bin/libUsbInterface.so";
        functions = std::make_unique<DeviceFunctions>(path, nullptr);
        library.setFileName(path);
        library.load();
        // Null when the library did not load or lacks the symbol; both benchmarks test it before
        // calling send().
        inject = reinterpret_cast<InjectFn>(library.resolve("UsbEmuInjectReport"));
        functions->getDevicesList();
        std::shared_ptr<Sink> s = sink;
        // Installed before reading starts, so the first report already finds the sink.
        DeviceFunctions::setDeviceDataSender([s](QString text) { s->receive(text); });
        functions->startReadDevices();
    }
    ~Rig()
    {
        // Reading stops before the device maps are reset and the members are destroyed.
        functions->stopReadDevices();
        resetDeviceMaps();
    }

    void send()
    {
        // Byte 0 is the report id, bytes 1 to 8 the time, the rest zero. The time starts at an odd
        // offset, hence memcpy.
        std::uint8_t report[16] = {0x05};
        const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        std::memcpy(report + 1, &now, 8);
        inject("25A7FA91", report, sizeof report);
    }
};

void report(benchmark::State& state, Rig& rig, long injected, double seconds)
{
    std::vector<double> lags;
    {
        std::lock_guard<std::mutex> lock(rig.sink->mutex);
        // Swapping empties the sink and keeps the lock short; sorting happens outside it.
        lags.swap(rig.sink->lagsUs);
    }
    std::sort(lags.begin(), lags.end());
    const long delivered = rig.sink->delivered.exchange(0);
    state.counters["reports_per_s"] = double(delivered) / seconds;
    // Reports injected but not yet received when the count is taken.
    state.counters["backlog"] = double(injected - delivered);
    if (!lags.empty()) {
        state.counters["lag_median_us"] = lags[lags.size() / 2];
        // With 3000 lags this is index 2970 of the sorted list, and the median above is index
        // 1500.
        state.counters["lag_p99_us"] = lags[std::min(lags.size() - 1, lags.size() * 99 / 100)];
        state.counters["lag_max_us"] = lags.back();
    }
}

// One iteration: one second of reports at 1000 per second, then the delivery is counted.
void BM_InputReportsAt1000PerSecond(benchmark::State& state)
{
    Rig rig;
    if (!rig.inject) {
        state.SkipWithError("libUsbInterface.so not found in the application folder");
        return;
    }
    long injected = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            // Each deadline is counted from start, so one late wake-up does not shift the rest:
            // report 250 is due at 250 ms however late 249 was.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
            rig.send();
            ++injected;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the last report arrive
        // Includes the 5 ms wait: the last report is due at 999 ms, so a pass takes about 1.004 s
        // and the rate reads slightly under 1000.
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, rig, injected, seconds);
}
BENCHMARK(BM_InputReportsAt1000PerSecond)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Flat out: how many reports per second the reader thread and the text conversion carry.
void BM_InputReportsFlatOut(benchmark::State& state)
{
    Rig rig;
    if (!rig.inject) {
        state.SkipWithError("libUsbInterface.so not found in the application folder");
        return;
    }
    long injected = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        rig.send();
        ++injected;
    }
    // Injection can outrun delivery, so the queue is drained first. The 10 seconds run from the
    // first injection, and whatever is still missing then shows as backlog.
    while (rig.sink->delivered < injected && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The time includes the drain, so the rate is that of delivery, while the benchmark's own time
    // covers only the injecting loop.
    report(state, rig, injected, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK(BM_InputReportsFlatOut)->Iterations(5000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithCoreApplication(argc, argv);
}
