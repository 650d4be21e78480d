// The page function "WriteRGBDevice": unwraps the page's colour list and hands it to the device data handler.
#pragma once

#include "core/query_callback.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class device_data_handler;

namespace rgblighting {

inline const QLatin1String kWriteRgbFailed("WriteRGBDevice failed");

// The page sends its entries as the text of a JSON array of strings. The text loses its first and last two
// characters (bracket and quote), doubled backslashes become single ones; the rest is taken as it stands.
QString unwrapData(const QString& data);
// The unwrapped text split at quote-comma-quote, empty parts kept.
QStringList splitEntries(const QString& unwrapped);

} // namespace rgblighting

// Reads "Version", "DriverVersion" and "Data", writes the colours on the calling thread and answers the
// unwrapped Data text when the packet was sent, Failure 0 "WriteRGBDevice failed" otherwise.
void writeRGBDevicePageCall(device_data_handler& handler, const QVariantMap& arguments,
                            const QueryCallbackPtr& callback);
