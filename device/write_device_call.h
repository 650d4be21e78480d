// The page function "WriteDevice": hands one setting to the device data handler and answers the page.
#pragma once

#include "core/query_callback.h"

#include <QVariantMap>

class device_data_handler;

// Reads "Version", "DriverVersion", "Index", "Task", "TaskType", "TaskCount", "TaskDelay" and "TaskManner"
// as texts (absent: empty), writes the setting on the calling thread and answers "writeDevices success!" or
// Failure 0 "writeDevices failed!".
void writeDevicePageCall(device_data_handler& handler, const QVariantMap& arguments,
                         const QueryCallbackPtr& callback);
