// libFuzzer target: page arguments and a configuration file from the fuzzer's bytes go through
// "WriteDevice" for every Driver version, against the recording device stand-in. Catches crashes and
// out-of-range reads or writes in the encoders, the macro parser and the configuration lookups.
#include "device/configuration_source.h"
#include "device/device_data_handler.h"
#include "tests/device_data/fake_device_functions.h"
#include "tests/fuzz/qt_app.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzSource : public ConfigurationSource {
public:
    QMap<QString, QString> files;
    QMap<QString, QString> cachedFiles() const override { return files; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::makeApplication(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static device_data_handler* handler = [] {
        auto* h = new device_data_handler(nullptr, std::make_unique<FakeDeviceFunctions>());
        for (const char* map : {"M1.0", "M2.0", "M4.0", "K1.0", "K2.0", "W1.0"})
            h->readDriverVersion(QStringLiteral(":/drive/") + map);
        h->setSleeper([](int) {});
        return h;
    }();
    // Fields separated by 0x1F: driver selector, Index, Task, TaskType, TaskCount, TaskDelay, configuration.
    const QStringList fields = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)).split(QChar(0x1F));
    auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
    static const char* drivers[] = {"M1.0", "M2.0", "M4.0", "K1.0", "K2.0", "K3.0", "K4.0", "W1.0"};
    static const char* versions[] = {"258A0014", "258A0014", "258A0014", "258A0020", "258A0020", "258A0020",
                                     "258A0020", "25A7FA91"};
    const int pick = size > 0 ? data[0] % 8 : 0;
    auto source = std::make_shared<FuzzSource>();
    source->files.insert(QStringLiteral("/app/a.xml"), field(6));
    source->files.insert(QStringLiteral("/app/b.xml"),
                         QStringLiteral("<Configuration><Conf><Key Index='2' Value='%1'/></Conf><Mode>%2</Mode>"
                                        "</Configuration>")
                             .arg(QString::fromLatin1(versions[pick]), field(6)));
    handler->setConfigurationSource(source);
    static_cast<FakeDeviceFunctions&>(handler->deviceFunctions()).calls.clear();
    handler->writeDevice(QString::fromLatin1(versions[pick]), QString::fromLatin1(drivers[pick]), field(1), field(2),
                         field(3), field(4), field(5), QStringLiteral("0x01"));
    return 0;
}
