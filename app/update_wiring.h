// The update check at start-up, wired to the application: swap in a delivered updater, then check each
// connected device in name order against the update service.
#pragma once

#include "core/client_config.h"
#include "device/device_info.h"

#include <QMap>
#include <QString>

class QObject;
class Window;

namespace updatewiring {

// Starts the updater swap and the update checks as children of owner (the Application). The update dialog
// is centred on window, and its updater launch writes window's page files and quits.
void checkForUpdates(QObject* owner, const ClientConfig& config, const QMap<QString, DeviceInfo>& devices,
                     Window* window);

// Deletes owner's update checks (with a request still under way); call before the main window goes.
void stopUpdateChecks(QObject* owner);

} // namespace updatewiring
