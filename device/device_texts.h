// Texts the page receives from the device data handler's page function "WriteDevice".
#pragma once

#include <QString>

namespace devicetexts {

inline const QString writeDevicesSuccess = QStringLiteral("writeDevices success!");
inline const QString writeDevicesFailed = QStringLiteral("writeDevices failed!");

} // namespace devicetexts
