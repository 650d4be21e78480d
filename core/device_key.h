// The device key shared by every subsystem that names a device, and the range of address-written devices.
#pragma once

#include <QString>

// True for keys 25A7FA00 .. 25A7FAFF (the key read as hexadecimal with its low 8 bits cleared).
bool isAddressWrittenKey(const QString& key);
