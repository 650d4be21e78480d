// "WriteDevice" end to end: the page call through the device data handler, the real DeviceFunctions and the
// USB interface library with its emulated devices; the bytes are read back from the emulator.
#include "device/configuration_source.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/device_page_texts.h"
#include "device/write_device_call.h"
#include "emulated_library.h"

#include <gtest/gtest.h>

namespace {

// Sends page arguments through writeDevicePageCall and then checks both the reply text and the
// bytes that ended up in the emulated device. The fixture wires a real handler to the emulator
// library, loads three driver descriptions, installs two configuration files and lists the
// devices, in that order. The tests then go through page() for the request and through
// readProperty() or memory() for the result. Because of this, a success reply with wrong bytes
// fails just as a wrong reply does.
constexpr const char* kMouse = "258A2021";     // the emulator's M2.0 mouse
constexpr const char* kKeyboard = "258AB202";  // its K2.0 keyboard
constexpr const char* kW1 = "25A7FA91";        // its address-written mouse

// Configuration source backed by a plain map. The map is public and handed out by value on
// request, so a test can add an entry after the source has been installed.
class Files : public ConfigurationSource {
public:
    QMap<QString, QString> files;
    QMap<QString, QString> cachedFiles() const override { return files; }
};

// Puts the device id in the key with Index 2 and the key assignments inside Mode. Both values go
// into one arg() call, so a percent sign inside them is not taken for another placeholder.
QString configuration(const QString& id, const QString& keys = QString())
{
    return QStringLiteral("<Configuration><Conf><Key Index='2' Value='%1'/></Conf><Mode>%2</Mode></Configuration>")
        .arg(id, keys);
}

class WriteDeviceEndToEnd : public ::testing::Test {
protected:
    // Runs once before the first SetUp, and so before DeviceFunctions loads the library.
    static void SetUpTestSuite() { qputenv("QUENMAR_EMULATOR_CONTROL", "off"); }

    void SetUp() override
    {
        const QString library = emulatedLibraryPath();
        auto functions = std::make_unique<DeviceFunctions>(library, nullptr);
        ASSERT_TRUE(functions->libraryLoaded()) << library.toStdString();
        // Ownership moves to the handler here, so the tests reach the functions through
        // handler->deviceFunctions().
        handler = std::make_unique<device_data_handler>(nullptr, std::move(functions));
        for (const char* name : {"M2.0", "K2.0", "W1.0"})
            handler->readDriverVersion(QStringLiteral(":/drive/") + name);
        files = std::make_shared<Files>();
        files->files = {{"/app/mouse.xml", configuration(kMouse)},
                        {"/app/keyboard.xml",
                         configuration(kKeyboard, "<Key Index='44' Name='Button0' Length='15'>"
                                                  "<Function Type='Keyboard' Value='Ctrl+B'/></Key>")}};
        handler->setConfigurationSource(files);
        // Listing also fills deviceMap(), which memory() needs to turn a key into a device path.
        const DeviceRegistry registry = handler->deviceFunctions().getDevicesList();
        ASSERT_TRUE(registry.contains(kMouse));
        ASSERT_TRUE(registry.contains(kW1));
    }

    // Joins all replies with '|', so a call that answers twice fails the comparison instead of
    // hiding its second reply.
    QString page(const QVariantMap& arguments)
    {
        auto replies = QSharedPointer<Replies>::create();
        writeDevicePageCall(*handler, arguments, replies);
        return replies->texts.join('|');
    }

    // Reads raw device memory, bypassing the page call. The length must fit in a UsbBlock, because
    // QByteArray copies that many bytes unchecked.
    QByteArray memory(const char* key, int address, int length)
    {
        const QString path = deviceMap().value(key).value("DevicePath").toString();
        const UsbBlock block = handler->deviceFunctions().dcReadAddress(path, address, length);
        return QByteArray(reinterpret_cast<const char*>(block.data()), length);
    }

    std::unique_ptr<device_data_handler> handler;
    std::shared_ptr<Files> files;
};

} // namespace

TEST_F(WriteDeviceEndToEnd, MouseButtonHotKeyAndMacro)
{
    EXPECT_EQ(page({{"Version", kMouse}, {"DriverVersion", "M2.0"}, {"Index", "61"}, {"Task", "Ctrl+A"},
                    {"TaskType", "HotKey"}, {"TaskCount", "2"}, {"TaskDelay", "300"}, {"TaskManner", "0x01"}}),
              devicetexts::kWriteDevicesSuccess);
    // The tail carries the arguments: manner 0x01, count 0x02, then the delay of 300, which is
    // 0x012C, low byte first as 2c,01.
    EXPECT_EQ(handler->deviceFunctions().readProperty(kMouse, "61", "8"), "0x02,0x01,0x04,0x00,0x01,0x02,0x2c,0x01");

    EXPECT_EQ(page({{"Version", kMouse}, {"DriverVersion", "M2.0"}, {"Index", "62"},
                    {"Task", QStringLiteral("按下(A)延迟(300)弹起(A)")}, {"TaskType", "Macro"}, {"TaskCount", "1"},
                    {"TaskDelay", "0"}, {"TaskManner", "0x00"}}),
              devicetexts::kWriteDevicesSuccess);
    // Press A is 84 04 00, the delay of 300 is 06 2c 01 and release A is 04 04 00. The explicit
    // length is needed because the literal contains zero bytes.
    EXPECT_EQ(memory(kMouse, 0xA00, 10), QByteArray("\x84\x04\x00\x06\x2c\x01\x04\x04\x00\x00", 10));
    EXPECT_EQ(handler->deviceFunctions().readProperty(kMouse, "62", "8"), "0x04,0x00,0x00,0x09,0x00,0x01,0x00,0x00");

    // A second macro finds slot 0 taken although its emptiness test starts at the slot's ninth byte.
    EXPECT_EQ(page({{"Version", kMouse}, {"DriverVersion", "M2.0"}, {"Index", "63"}, {"Task", QStringLiteral("按下(B)")},
                    {"TaskType", "Macro"}, {"TaskManner", "0x00"}}),
              devicetexts::kWriteDevicesSuccess);
    // The second macro lands 0x100 further on, and the check after it shows that the first one was
    // not overwritten.
    EXPECT_EQ(memory(kMouse, 0xB00, 3), QByteArray("\x84\x05\x00", 3));
    EXPECT_EQ(memory(kMouse, 0xA00, 2), QByteArray("\x84\x04", 2));
}

TEST_F(WriteDeviceEndToEnd, KeyboardConfiguredKey)
{
    // No Task is passed, so the assignment comes from the Button0 entry in keyboard.xml, whose
    // Length of 15 matches the bytes read back.
    EXPECT_EQ(page({{"Version", kKeyboard}, {"DriverVersion", "K2.0"}, {"Index", "44"}}),
              devicetexts::kWriteDevicesSuccess);
    EXPECT_EQ(handler->deviceFunctions().readProperty(kKeyboard, "44", "15"),
              "0x01,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x02,0x01,0x05,0x00");
}

TEST_F(WriteDeviceEndToEnd, AddressWrittenMouse)
{
    EXPECT_EQ(page({{"Version", kW1}, {"DriverVersion", "W1.0"}, {"Index", "50"}, {"Task", "1|8000|8000"},
                    {"TaskType", "DPI"}}),
              devicetexts::kWriteDevicesSuccess);
    // The last byte makes the sum end in 0x55: 0x50 + 0x50 + 0x01 + 0xb4 = 0x155. The two records
    // checked below follow the same rule.
    EXPECT_EQ(memory(kW1, 0x0C, 4), QByteArray("\x50\x50\x01\xb4", 4));

    EXPECT_EQ(page({{"Version", kW1}, {"DriverVersion", "W1.0"}, {"Index", "62"}, {"Task", "A"}, {"TaskType", "HotKey"}}),
              devicetexts::kWriteDevicesSuccess);
    EXPECT_EQ(memory(kW1, 0x120, 8), QByteArray("\x02\x81\x04\x00\x41\x04\x00\x89", 8));
    EXPECT_EQ(memory(kW1, 0x64, 4), QByteArray("\x05\x00\x00\x50", 4));
}

TEST_F(WriteDeviceEndToEnd, FailuresReachThePage)
{
    const QString failed = "0:" + devicetexts::kWriteDevicesFailed;
    EXPECT_EQ(page({{"Version", "DEADBEEF"}, {"DriverVersion", "M2.0"}, {"Index", "61"}}), failed);
    // SetUp reads no K4.0 description, so a known, connected device still fails.
    EXPECT_EQ(page({{"Version", kMouse}, {"DriverVersion", "K4.0"}, {"Index", "61"}}), failed);
    // With a configuration in place, a missing file cannot be the cause of the failure below.
    files->files.insert("/app/ghost.xml", configuration("258A9999"));
    EXPECT_EQ(page({{"Version", "258A9999"}, {"DriverVersion", "M2.0"}, {"Index", "61"}, {"Task", "LeftClick"},
                    {"TaskType", "MouseFunction"}}),
              failed)
        << "a device that is not connected";
}
