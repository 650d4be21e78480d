// Speed of per-key lighting: one frame of colours for every key position, built into the lighting packet and
// sent by device_data_handler::writeRGBDevice. Once to a device stand-in that only takes the packet (the
// handler's own cost), once through the USB interface library to the emulated keyboard. frames_per_second
// is the rate one thread can sustain.
#include "bench/support/qt_main.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/key_tables.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

constexpr const char* kKeyboard = "258AB202";  // the emulator's K2.0 keyboard

// Takes every packet without sending it.
class PacketSink : public DeviceFunctions {
public:
    PacketSink() : DeviceFunctions(QStringLiteral("/nonexistent/libUsbInterface.so"), nullptr) {}
    bool notifyRGBDevice(const QString&, const QByteArray& packet) override
    {
        benchmark::DoNotOptimize(packet.constData());
        return true;
    }
};

// One entry per named key position, each with its own colour shifted by frame.
QStringList frame(int number)
{
    QStringList entries;
    for (int p = 0; p < kKeyPositionCount; ++p) {
        const char* name = keyPositionNames[std::size_t(p)];
        if (name[0] == '\0')
            continue;
        const int v = (p * 5 + number) & 0xFF;
        entries << QStringLiteral("%1#%2%3%4").arg(QLatin1String(name)).arg(v, 2, 16, QLatin1Char('0'))
                       .arg(255 - v, 2, 16, QLatin1Char('0')).arg((v * 3) & 0xFF, 2, 16, QLatin1Char('0'));
    }
    return entries;
}

void sendFrames(benchmark::State& state, std::unique_ptr<DeviceFunctions> functions)
{
    device_data_handler handler(nullptr, std::move(functions));
    handler.readDriverVersion(QStringLiteral(":/drive/K2.0"));
    const std::vector<QStringList> frames = {frame(0), frame(1), frame(2), frame(3)};
    int n = 0;
    int failed = 0;
    for (auto _ : state) {
        if (!handler.writeRGBDevice(kKeyboard, QStringLiteral("K2.0"), frames[std::size_t(n++ & 3)]))
            ++failed;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["keys_per_frame"] = double(frames.front().size());
    state.counters["failed_frames"] = double(failed);
}

void BM_PerKeyFrame_Handler(benchmark::State& state)
{
    sendFrames(state, std::make_unique<PacketSink>());
}
BENCHMARK(BM_PerKeyFrame_Handler)->Unit(benchmark::kMicrosecond);

void BM_PerKeyFrame_EmulatedKeyboard(benchmark::State& state)
{
    auto functions = std::make_unique<DeviceFunctions>(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../bin/libUsbInterface.so")), nullptr);
    if (!functions->libraryLoaded() || !functions->getDevicesList().contains(kKeyboard)) {
        state.SkipWithError("libUsbInterface.so or its emulated keyboard not found");
        return;
    }
    sendFrames(state, std::move(functions));
}
BENCHMARK(BM_PerKeyFrame_EmulatedKeyboard)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QUENMAR_EMULATOR_CONTROL", "off");
    return bench::runWithCoreApplication(argc, argv);
}
