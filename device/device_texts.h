// Texts the page sees from the setting writes of the device data handler ("WriteDevice").
#pragma once

#include <QLatin1String>

namespace devicetexts {

inline const QLatin1String kWriteDevicesSuccess("writeDevices success!");
inline const QLatin1String kWriteDevicesFailed("writeDevices failed!");

} // namespace devicetexts
