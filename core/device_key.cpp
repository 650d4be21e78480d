// The range of address-written device keys.
#include "core/device_key.h"

bool isAddressWrittenKey(const QString& key)
{
    bool ok = false;
    const qulonglong value = key.toULongLong(&ok, 16);
    return ok && (value & ~qulonglong(0xFF)) == 0x25A7FA00ull;
}
