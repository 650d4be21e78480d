// Texts the page sees from the device and mouse-setting page functions.
#pragma once

#include <QLatin1String>

namespace devicetexts {

// Holds the fixed texts that the page functions send back, and the names of page events. Most come
// in pairs: an entry hands both to its operation's reply code, which sends the one that fits the
// result. Being inline, they can be included by several source files and still be one object each.
inline const QLatin1String kRestDeviceSuccess("RestDevice success");
inline const QLatin1String kRestDeviceFailed("RestDevice failed");
// The reply says modifyMouseAccel while the page calls modifyMouseAcce, so neither name can be
// derived from the other.
inline const QLatin1String kModifyMouseAccelSuccess("modifyMouseAccel success");
inline const QLatin1String kModifyMouseAccelFailed("modifyMouseAccel failed");
inline const QLatin1String kModifySpeedSuccess("ModifyWindowAcceleratedSpeed success");
inline const QLatin1String kModifySpeedFailed("ModifyWindowAcceleratedSpeed failed");
inline const QLatin1String kScrollLinesSuccess("ModifyMouseScrollLines success");
inline const QLatin1String kScrollLinesFailed("ModifyMouseScrollLines failed");
inline const QLatin1String kScrollLinesXSuccess("modifyMouseScrollLinesX success");
inline const QLatin1String kScrollLinesXFailed("modifyMouseScrollLinesX failed");
inline const QLatin1String kDoubleClickSuccess("modifyMouseDoubleClick success");
inline const QLatin1String kDoubleClickFailed("modifyMouseDoubleClick failed");

// "WriteDevice", answered from the setting writes of the device data handler.
inline const QLatin1String kWriteDevicesSuccess("writeDevices success!");
inline const QLatin1String kWriteDevicesFailed("writeDevices failed!");

// Page events.
inline const QLatin1String kOnDeviceData("onDeviceData");
// DevicesChangedNotifier has this event sent 500 ms after an arrival or a completed removal.
inline const QLatin1String kDevicesChanged("devicesChanged");

} // namespace devicetexts
