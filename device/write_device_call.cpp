// The page function "WriteDevice".
#include "device/write_device_call.h"

#include "core/page_arguments.h"
#include "device/device_data_handler.h"
#include "device/device_page_functions.h"
#include "device/device_page_texts.h"

// Hands one page request to writeDevice() as eight texts and turns its yes or no into the page's
// answer. The write comes before the callback is looked at, so a request without a callback is
// still carried out and only the answer is left out.
void writeDevicePageCall(device_data_handler& handler, const QVariantMap& arguments,
                         const QueryCallbackPtr& callback)
{
    auto text = [&arguments](const char* name) {
        return pagearg::text(arguments, QLatin1String(name));
    };
    const bool ok = handler.writeDevice(text("Version"), text("DriverVersion"), text("Index"), text("Task"),
                                        text("TaskType"), text("TaskCount"), text("TaskDelay"),
                                        text("TaskManner"));
    if (!callback)
        return;
    if (ok)
        callback->Success(devicetexts::kWriteDevicesSuccess);
    else
        callback->Failure(0, devicetexts::kWriteDevicesFailed);
}
