// With QUENMAR_USB_BACKEND=hidraw the library lists real hidraw devices of the supported vendors only (none
// on a machine without them) and has no emulator to control.
#include "device/device_functions.h"
#include "test_support.h"

#include <QLibrary>

#include <gtest/gtest.h>

TEST(HidrawBackend, ListsOnlyRealDevicesAndRefusesEmulatorRequests)
{
    qputenv("QUENMAR_USB_BACKEND", "hidraw");
    resetDeviceMaps();
    DeviceFunctions functions(testsupport::realLibraryPath(), nullptr);
    ASSERT_TRUE(functions.libraryLoaded());
    const DeviceListBlock list = functions.dcDevices();
    for (int i = 0; i < list.count; ++i) {
        const QString path = recordWideText(list.records[i].devicePath, usbif::kPathUnits);
        EXPECT_TRUE(path.startsWith("\\\\?\\hid#vid_258a&") || path.startsWith("\\\\?\\hid#vid_25a7&")) << path.toStdString();
    }
    EXPECT_FALSE(functions.getDevicesList().contains("258A1011"));  // no emulated devices here
    EXPECT_FALSE(functions.dcWriteProperty("\\\\?\\hid#vid_258a&pid_0000&mi_01&col01#none", UsbBlock{}, 1, 1));

    QLibrary library(testsupport::realLibraryPath());
    ASSERT_TRUE(library.load());
    using CommandFn = int (*)(const char*, char*, int);
    auto command = reinterpret_cast<CommandFn>(library.resolve("UsbEmuCommand"));
    ASSERT_TRUE(command);
    char reply[256];
    command(R"({"cmd":"devices"})", reply, sizeof reply);
    EXPECT_STREQ(reply, R"({"error":"the emulator is not in use","ok":false})");
}
