// DeviceInfo: the six texts that describe one listed device (name, serial number, version text, device id,
// device path, mask).
#pragma once

#include "usbif/usb_interface.h"

#include <QString>

struct DeviceInfo {
    QString name;
    QString serialNumber;
    QString versionText;
    QString deviceId;
    QString devicePath;
    QString mask;

    // From one device-list record; the version text is read over 18 bytes from its field (it runs on into
    // the last version number), every text up to its first zero.
    static DeviceInfo fromRecord(const DeviceListRecord& record);
};
