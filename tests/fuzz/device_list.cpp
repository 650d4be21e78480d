// Fuzz target for the device list block the USB library fills: any bytes as the block (its count included),
// read into the device maps and each record's texts.
#include "device/device_info.h"
#include "device/device_registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto block = std::make_unique<DeviceListBlock>();
    std::memset(block.get(), 0, sizeof *block);
    std::memcpy(block.get(), data, std::min(size, sizeof *block));
    const DeviceListing listing = buildDeviceListing(*block);
    if (listing.registry.size() + listing.readList.size() > usbif::kMaxListedDevices)
        __builtin_trap(); // never more devices than records read
    for (int i = 0; i < listedRecordCount(*block); ++i)
        DeviceInfo::fromRecord(block->records[i]);
    return 0;
}
