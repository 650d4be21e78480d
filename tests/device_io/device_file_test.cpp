// QUENMAR_EMULATED_DEVICES names the emulated device set the library starts with.
#include "device/device_functions.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Starts the library with a device set written to a temporary JSON file and checks that the
// listing holds nothing else. The file and the environment variables must be ready before
// DeviceFunctions is constructed, and the device maps are emptied first so that no earlier entry
// can satisfy the checks.
TEST(EmulatedDeviceFile, TheFileReplacesTheBuiltInSet)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("devices.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"devices":[{"name":"Only Mouse","vid":"25a7","pid":"fa22","driver":"W1.0","sn":"ONE",
                  "interfaces":[{"number":1,"collections":7}]},
                 {"name":"Bare","vid":"258a","pid":"0013","version":"","interfaces":[{"number":1,"collections":2}]}]})");
    // Closing flushes the text, which the library reads through the file name.
    out.close();
    qputenv("QUENMAR_EMULATED_DEVICES", file.toUtf8());
    qputenv("QUENMAR_EMULATOR_CONTROL", "off");
    resetDeviceMaps();
    DeviceFunctions functions(testsupport::realLibraryPath(), nullptr);
    const DeviceRegistry registry = functions.getDevicesList();
    EXPECT_EQ(registry.keys(), QStringList{"25A7FA22"});  // 258A0013 is one of the left-out ids
    EXPECT_EQ(registry.value("25A7FA22").value("Sn").toString(), "ONE");
    EXPECT_EQ(readDeviceMap().keys(), QStringList{"25A7FA22"});
}
