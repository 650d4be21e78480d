// DeviceInfo: reading the descriptive texts of a device-list record.
#include "device/device_info.h"

#include "device/device_registry.h"

#include <cstring>

// Copies a record's fields into strings of their own, so the result does not depend on the record
// afterwards.
DeviceInfo DeviceInfo::fromRecord(const DeviceListRecord& record)
{
    DeviceInfo info;
    info.name = recordText(record.name, sizeof record.name);
    info.serialNumber = recordText(record.sn, sizeof record.sn);
    char version[18];
    // Copied from the record's own address, because the 18 bytes go past the versionText member
    // and cannot be taken through it alone.
    std::memcpy(version, reinterpret_cast<const char*>(&record) + offsetof(DeviceListRecord, versionText), sizeof version);
    info.versionText = recordText(version, sizeof version);
    info.deviceId = recordWideText(record.deviceId, usbif::kPathUnits);
    info.devicePath = recordWideText(record.devicePath, usbif::kPathUnits);
    info.mask = recordText(record.mask, sizeof record.mask);
    return info;
}
