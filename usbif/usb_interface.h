// The binary interface of libUsbInterface.so: record layouts and export signatures shared by the library and
// the program that loads it at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbif {

constexpr int kMaxListedDevices = 50;   // records in a DeviceListBlock
constexpr int kBlockSize = 2048;        // property and address transfers
constexpr int kRgbPacketSize = 1024;    // per-key colour packet
constexpr int kMaxReadDevices = 10;     // devices in a DeviceReadSet
constexpr int kPathUnits = 255;         // UTF-16 units of DevicePath and DeviceId, terminator included
constexpr int kUsageFilterEntries = 20;

} // namespace usbif

#pragma pack(push, 1)

// One listed HID interface (one top-level collection of a device).
struct DeviceListRecord {
    char name[40];              // UTF-8, zero-terminated unless full
    char versionText[14];       // the device id text, e.g. "25A7FA91"
    char reserved54;
    char lastVersionNum[2];
    char sn[14];
    char mask[2];
    std::uint32_t vid;
    std::uint32_t pid;
    std::uint8_t unused[1004];
    char16_t devicePath[usbif::kPathUnits];  // \\?\hid#vid_258a&pid_0013&mi_01&col05#...
    char16_t deviceId[usbif::kPathUnits];
};

struct DeviceListBlock {
    std::uint16_t count;  // records filled; readers never read more than kMaxListedDevices
    DeviceListRecord records[usbif::kMaxListedDevices];
};

struct UsagePageFilterEntry {
    std::uint16_t usage;
    std::uint16_t usagePage;
};

struct UsagePageFilter {
    UsagePageFilterEntry entries[usbif::kUsageFilterEntries];
};

#pragma pack(pop)

// The devices whose input reports the library's reader thread delivers. Native pointers; slots without a
// device are null / 0.
struct DeviceReadSet {
    const char16_t* paths[usbif::kMaxReadDevices];
    std::int32_t ids[usbif::kMaxReadDevices];
};

static_assert(sizeof(DeviceListRecord) == 2105, "DeviceListRecord is 2105 bytes");
static_assert(offsetof(DeviceListRecord, versionText) == 40, "version text at 40");
static_assert(offsetof(DeviceListRecord, lastVersionNum) == 55, "last version number at 55");
static_assert(offsetof(DeviceListRecord, sn) == 57, "Sn at 57");
static_assert(offsetof(DeviceListRecord, mask) == 71, "Mask at 71");
static_assert(offsetof(DeviceListRecord, vid) == 73, "VID at 73");
static_assert(offsetof(DeviceListRecord, pid) == 77, "PID at 77");
static_assert(offsetof(DeviceListRecord, devicePath) == 1085, "DevicePath at 1085");
static_assert(offsetof(DeviceListRecord, deviceId) == 1595, "DeviceId at 1595");
static_assert(sizeof(DeviceListBlock) == 105252, "DeviceListBlock is 105252 bytes");
static_assert(offsetof(DeviceListBlock, records) == 2, "records follow the 2-byte count");
static_assert(sizeof(UsagePageFilter) == 80, "UsagePageFilter is 80 bytes");
static_assert(sizeof(DeviceReadSet) == usbif::kMaxReadDevices * (sizeof(void*) + sizeof(std::int32_t)),
              "DeviceReadSet holds ten paths then ten ids");
static_assert(offsetof(DeviceReadSet, ids) == usbif::kMaxReadDevices * sizeof(void*), "ids follow the paths");

// The callback of DeviceData: one input report, called on the library's reader thread.
using DeviceDataCallback = void (*)(const std::uint8_t* data, std::uint32_t length);

// Export signatures. Paths are zero-terminated UTF-16; a nonzero result means success where callers test it.
extern "C" {
using DeviceExistFn = int (*)(const char16_t* vidPidText, const char16_t* path);
using dcDevicesFn = int (*)(DeviceListBlock* block, const UsagePageFilter* filter);
using DeviceDataFn = int (*)(const DeviceReadSet* set, DeviceDataCallback callback, int count);
using ResetFn = int (*)(const char16_t* path, std::uint8_t mode, std::uint8_t argument);
using NotifyFn = int (*)(const char16_t* path);
using dcReadAddressFn = int (*)(const char16_t* path, std::uint8_t* block, std::int32_t address, std::int32_t length);
using dcWriteAddressFn = int (*)(const char16_t* path, const std::uint8_t* block, std::int32_t address,
                                 std::int32_t length);
using dcW1WriteAddressFn = int (*)(const char16_t* path, const std::uint8_t* block, std::int32_t address,
                                   std::int32_t length, std::uint8_t code);
using dcW1WriteHotKeyFn = int (*)(const char16_t* path, const std::uint8_t* block, std::int32_t length);
using dcReadPropertyFn = int (*)(const char16_t* path, std::uint8_t* block, std::uint8_t index, std::int32_t length);
using dcWritePropertyFn = int (*)(const char16_t* path, const std::uint8_t* block, std::uint8_t index,
                                  std::int32_t length);
using FinishUpdateRomFn = int (*)(const char16_t* path);
using BootLoaderFn = int (*)(const char16_t* path);
using dcUpdateVersionFn = int (*)(const char16_t* path, std::uint8_t* block);
using CheckRomFn = int (*)(const char16_t* path, std::uint32_t size, std::uint32_t check);
using EraseRomFn = int (*)(const char16_t* path);
using dcNotifyRGBDeviceFn = int (*)(const char16_t* path, const std::uint8_t* packet, std::int32_t length);
using WriteRomFn = int (*)(const char16_t* path, const std::uint8_t* block, std::int32_t count, std::int32_t offset);
using Open_vidpidFn = int (*)(std::uint16_t vid, std::uint16_t pid);
using ColseHandlerFn = int (*)();

// Beyond the contract's list: stops the reader thread (the program calls it at shut-down, before the page
// side goes away). Returns when no callback is running any more.
using StopDeviceDataFn = int (*)();
// Beyond the contract's list: device arrival and removal notices (kind 0 arrival, 1 removal pending,
// 2 removal complete) with the device path; the callback runs on the thread that saw the change.
using DeviceArrivalCallback = void (*)(int kind, const char16_t* path, void* context);
using SetDeviceArrivalCallbackFn = int (*)(DeviceArrivalCallback callback, void* context);
}
