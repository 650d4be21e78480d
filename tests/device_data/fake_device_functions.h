// A recording stand-in for DeviceFunctions: keeps a small model of each device's properties and memory,
// records every call in order and can be told to fail chosen writes. Item counts are checked as the real
// operations check them.
#pragma once

#include "device/device_functions.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct DeviceCall {
    QString op;       // "w1WriteAddress", "writeAddressList", "writeAddress", "readAddress", "writePropertyList",
                      // "writePropertyLogged", "writePropertyBytes", "writeProperty", "compareProperty",
                      // "readProperty"
    QString key;
    QString target;   // address text or property index (decimal)
    QString bytes;    // byte list as sent, or the copied bytes as "0x.." items
    QString length;   // length text as given (or the integer as decimal)
    int code = -1;    // command code of w1WriteAddress
    bool accepted = true;  // false when the item count did not match or the write was made to fail
};

class FakeDeviceFunctions : public DeviceFunctions {
public:
    FakeDeviceFunctions();

    std::vector<DeviceCall> calls;
    // A write for which this answers true fails (nothing stored).
    std::function<bool(const DeviceCall&)> failWrite;
    QMap<quint64, std::uint8_t> memory;        // address -> byte
    QMap<int, QByteArray> properties;          // index -> bytes from 0

    // Only the writes, in order.
    std::vector<DeviceCall> writes() const;
    // Bytes stored at address .. address + count - 1.
    QByteArray memoryAt(quint64 address, int count) const;

    bool w1WriteAddress(const QString& key, const QString& address, const QString& byteList, const QString& length,
                        std::uint8_t code) override;
    bool writeAddressList(const QString& key, const QString& address, const QString& length,
                          const QString& byteList) override;
    bool writeAddress(const QString& key, const QString& address, const QString& length) override;
    bool readAddress(const QString& key, const QString& address, const QString& length) override;
    bool writePropertyList(const QString& key, int index, int length, const QString& byteList) override;
    bool writePropertyLogged(const QString& key, const QString& index, const QString& byteList,
                             const QString& length) override;
    bool writePropertyBytes(const QString& key, const QString& index, const std::uint8_t* bytes, int length) override;
    bool writeProperty(const QString& key, int index, int length) override;
    bool compareProperty(const QString& key, int index, int length) override;
    QString readProperty(const QString& key, const QString& index, const QString& length) override;

private:
    bool record(DeviceCall call, const QByteArray& data, bool toMemory, quint64 address, int property);
};

// The byte list's items parsed as hexadecimal, low 8 bits each; an empty optional when the count differs.
QByteArray parseByteList(const QString& list, int count, bool* ok);
