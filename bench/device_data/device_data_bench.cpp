// Speed of the payload encoders and of writing a whole mouse profile (buttons, DPI slots, lighting, report
// rate, one macro) through device_data_handler; the device is the recording stand-in, so the figures are the
// handler's own cost. Reports the bytes and calls a profile sends.
#include "bench/support/qt_main.h"
#include "device/configuration_source.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/key_payload.h"
#include "fake_device_functions.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

class OneFileSource : public ConfigurationSource {
public:
    explicit OneFileSource(QString deviceId)
        : m_files{{QStringLiteral("/app/mouse.xml"),
                   QStringLiteral("<Configuration><Conf><Key Index='2' Value='%1'/></Conf></Configuration>")
                       .arg(deviceId)}}
    {
    }
    QMap<QString, QString> cachedFiles() const override { return m_files; }

private:
    QMap<QString, QString> m_files;
};

struct Setting {
    QString index, task, type, count;
};

// One profile: sixteen buttons, five DPI slots, lighting, report rate and one macro on the last button.
std::vector<Setting> mouseProfile(bool addressWritten)
{
    const char* functions[] = {"LeftClick", "RightClick", "MiddleClick", "Back", "Forward", "DpiUp", "DpiDown",
                               "ScrollUp", "ScrollDown", "PlayPause", "VolumeUp", "VolumeDown", "Mute",
                               "SwitchLight", "DpiCycling"};
    std::vector<Setting> profile;
    for (int i = 0; i < 15; ++i)
        profile.push_back({QString::number(61 + i), functions[i], "MouseFunction", "1"});
    profile.push_back({"76", QStringLiteral("按下(Left Ctrl)按下(A)延迟(50)弹起(A)弹起(Left Ctrl)"), "Macro", "1"});
    for (int slot = 0; slot < 5; ++slot) {
        const QString dpi = QString::number(400 << slot);
        profile.push_back({QString::number(50 + slot), "1|" + dpi + "|" + dpi, "DPI", "1"});
    }
    profile.push_back({"42", addressWritten ? "01,05,03,ff,00,00" : "0x01,0x05,0x03,FF,00,00,0x00,0x00,0x00",
                       addressWritten ? "" : "pLights", "1"});
    profile.push_back({addressWritten ? "40" : "40", "0x01", addressWritten ? "" : "pReportrate", "1"});
    return profile;
}

struct ProfileHandler {
    std::unique_ptr<device_data_handler> handler;
    FakeDeviceFunctions* recording = nullptr;  // null when the library's emulated devices are written
};

// A handler for one device with its Driver map and configuration file. With emulated set it writes through
// the real DeviceFunctions to the USB interface library's emulated devices (address-written mice then wait
// 25 ms before every address write, as the device layer does); otherwise to the recording stand-in.
ProfileHandler makeHandler(const char* version, const char* driver, bool emulated)
{
    ProfileHandler out;
    std::unique_ptr<DeviceFunctions> functions;
    if (emulated) {
        functions = std::make_unique<DeviceFunctions>(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../bin/libUsbInterface.so")), nullptr);
        if (!functions->libraryLoaded())
            return out;
        functions->getDevicesList();
    } else {
        auto recording = std::make_unique<FakeDeviceFunctions>();
        out.recording = recording.get();
        functions = std::move(recording);
    }
    out.handler = std::make_unique<device_data_handler>(nullptr, std::move(functions));
    out.handler->readDriverVersion(QStringLiteral(":/drive/") + driver);
    out.handler->setConfigurationSource(std::make_shared<OneFileSource>(version));
    out.handler->setSleeper([](int) {});
    return out;
}

int writeAll(device_data_handler& handler, const char* version, const char* driver, const std::vector<Setting>& profile)
{
    int failed = 0;
    for (const Setting& s : profile)
        failed += handler.writeDevice(version, driver, s.index, s.task, s.type, s.count, "0", "0x01") ? 0 : 1;
    return failed;
}

void writeProfile(benchmark::State& state, const char* version, const char* driver, bool emulated)
{
    const std::vector<Setting> profile = mouseProfile(QString(driver) == QLatin1String("W1.0"));
    ProfileHandler target = makeHandler(version, driver, emulated);
    if (!target.handler) {
        state.SkipWithError("libUsbInterface.so not found in the application folder");
        return;
    }
    int failed = 0;
    for (auto _ : state) {
        if (target.recording) {
            target.recording->calls.clear();
            target.recording->memory.clear();
        }
        failed = writeAll(*target.handler, version, driver, profile);
        // Frees the macro slot again, so every pass stores its macro.
        state.PauseTiming();
        target.handler->deviceFunctions().writeAddress(version, QStringLiteral("0xA00"), QStringLiteral("200"));
        state.ResumeTiming();
    }
    // What one profile sends, counted on the recording stand-in.
    ProfileHandler counting = makeHandler(version, driver, false);
    writeAll(*counting.handler, version, driver, profile);
    std::size_t bytes = 0, writes = 0;
    for (const DeviceCall& c : counting.recording->writes()) {
        ++writes;
        bytes += std::size_t(c.length.toInt(nullptr, c.op == QLatin1String("w1WriteAddress") ? 16 : 10));
    }
    state.counters["bytes_written"] = double(bytes);
    state.counters["device_writes"] = double(writes);
    state.counters["failed_settings"] = double(failed);
}

void BM_WriteMouseProfile_M2(benchmark::State& state)
{
    writeProfile(state, "258A0014", "M2.0", false);
}
BENCHMARK(BM_WriteMouseProfile_M2)->Unit(benchmark::kMicrosecond);

void BM_WriteMouseProfile_W1(benchmark::State& state)
{
    writeProfile(state, "25A7FA91", "W1.0", false);
}
BENCHMARK(BM_WriteMouseProfile_W1)->Unit(benchmark::kMicrosecond);

void BM_WriteMouseProfile_M2_Emulated(benchmark::State& state)
{
    writeProfile(state, "258A2021", "M2.0", true);
}
BENCHMARK(BM_WriteMouseProfile_M2_Emulated)->Unit(benchmark::kMillisecond);

void BM_WriteMouseProfile_W1_Emulated(benchmark::State& state)
{
    writeProfile(state, "25A7FA91", "W1.0", true);
}
BENCHMARK(BM_WriteMouseProfile_W1_Emulated)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FormatKeyCode8(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(payload::formatKeyCode8("0", "16000", "800", "FF8000"));
}
BENCHMARK(BM_FormatKeyCode8);

void BM_StoredMacroEntries(benchmark::State& state)
{
    const payload::MacroSteps steps{{"keyDown", "E0"}, {"keyDown", "04"}, {"delay", "50"}, {"keyUp", "04"},
                                    {"keyUp", "E0"}, {"moveXY", "10,-5"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(payload::storedMacroEntries(steps, true, "3"));
}
BENCHMARK(BM_StoredMacroEntries);

void BM_DirectMacroFrame(benchmark::State& state)
{
    const payload::MacroSteps steps{{"keyDown", "E0"}, {"delay", "10"}, {"keyDown", "04"}, {"delay", "50"},
                                    {"keyUp", "04"}, {"delay", "10"}, {"keyUp", "E0"}, {"delay", "0"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(payload::directMacroFrame(steps));
}
BENCHMARK(BM_DirectMacroFrame);

void BM_HotKeyRecord(benchmark::State& state)
{
    const QStringList keys{"E0", "E1", "04"};
    for (auto _ : state)
        benchmark::DoNotOptimize(payload::buildHotKeyRecord(keys, 0)->items());
}
BENCHMARK(BM_HotKeyRecord);

void BM_EncodeHotKeyWithMap(benchmark::State& state)
{
    device_data_handler handler(nullptr, std::make_unique<FakeDeviceFunctions>());
    handler.readDriverVersion(QStringLiteral(":/drive/M2.0"));
    handler.selectDriverMap(QStringLiteral("M2.0"));
    for (auto _ : state)
        benchmark::DoNotOptimize(handler.encodeKeyFunction("Keyboard", "Ctrl+Shift+A", "1"));
}
BENCHMARK(BM_EncodeHotKeyWithMap);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QUENMAR_EMULATOR_CONTROL", "off");
    // The device layer traces every property write to the debug stream; keep the report readable.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    return bench::runWithCoreApplication(argc, argv);
}
