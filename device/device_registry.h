// DeviceRegistry: the connected devices by key, built from the USB library's device list, with the list of
// devices whose input reports are read, and the "onDeviceData" text of an input report.
#pragma once

#include "core/device_key.h"

#include "usbif/usb_interface.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>

// Device key (the version text, or the upper-case VID and PID of the path) to the device's JSON object.
using DeviceRegistry = QMap<QString, QJsonObject>;

struct DeviceListing {
    DeviceRegistry registry;  // every listed device
    DeviceRegistry readList;  // devices marked "EnableRead" (collection 05 of the address-written range)
};

// Builds both maps from a device list; reads at most 50 records whatever the count says.
DeviceListing buildDeviceListing(const DeviceListBlock& block);

// The records of a device list a reader may read: its count, at most the 50 records the block holds.
int listedRecordCount(const DeviceListBlock& block);

// Texts of a device-list record: bytes (UTF-8) or UTF-16 units up to the first zero, within the field.
QString recordText(const char* bytes, int size);
QString recordWideText(const char16_t* units, int size);


// The last "vid_..&pid_..(&col..)" of a device path: VID and PID upper-cased and joined, and the collection.
struct PathIds {
    QString vidPid;
    QString collection;
};
PathIds parseDevicePath(const QString& path);

// The report's bytes as lower-case hexadecimal without leading zeros, joined by "," (05 00 1A gives 5,0,1a).
QString deviceDataText(const std::uint8_t* data, std::uint32_t length);

// The registry and read list as last built by DeviceFunctions::getDevicesList; device operations look
// devices up here. Written on the GUI thread only.
DeviceRegistry& deviceMap();
DeviceRegistry& readDeviceMap();
// Empties both. For tests.
void resetDeviceMaps();
