// The recording DeviceFunctions stand-in of the device data tests.
#include "fake_device_functions.h"

namespace {

// Stands in for the device: writes change two in-memory stores, one by address and one by property
// index, and reads answer from them. Each public write parses or builds its bytes, then passes
// them to record, which logs the call, decides whether it succeeds and stores the data. Reads log
// themselves and do not go through record, so failWrite has no say over them. Text arguments are
// parsed leniently: hexValue accepts an optional 0x and gives 0 for text that is not a hexadecimal
// number.
quint64 hexValue(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t.remove(0, 2);
    return t.toULongLong(nullptr, 16);
}

QString bytesText(const QByteArray& bytes)
{
    QStringList items;
    for (char b : bytes)
        items << QStringLiteral("0x%1").arg(std::uint8_t(b), 2, 16, QLatin1Char('0'));
    return items.join(QLatin1Char(','));
}

} // namespace

// Refuses a list whose item count differs from count, or a count above 2048, and then returns no
// bytes. Empty items are kept and count: "01,,02" is three items and gives 01 00 02. The content
// of an item cannot cause a refusal; "181" is cut to its low byte 0x81.
QByteArray parseByteList(const QString& list, int count, bool* ok)
{
    const QStringList items = list.split(QLatin1Char(','), Qt::KeepEmptyParts);
    *ok = items.size() == count && count >= 0 && count <= 2048;
    QByteArray bytes;
    if (*ok) {
        for (const QString& item : items)
            bytes.append(char(hexValue(item) & 0xFF));
    }
    return bytes;
}

// The path names no library. The operations overridden in this class answer from the in-memory
// model and do not call the base versions.
FakeDeviceFunctions::FakeDeviceFunctions()
    : DeviceFunctions(QStringLiteral("/nonexistent/libUsbInterface.so"), nullptr)
{
}

std::vector<DeviceCall> FakeDeviceFunctions::writes() const
{
    std::vector<DeviceCall> out;
    for (const DeviceCall& c : calls) {
        // w1WriteAddress needs its own test, because its name starts with "w1" and the prefix
        // "write" misses it.
        if (c.op.startsWith(QLatin1String("write")) || c.op == QLatin1String("w1WriteAddress"))
            out.push_back(c);
    }
    return out;
}

QByteArray FakeDeviceFunctions::memoryAt(quint64 address, int count) const
{
    QByteArray out;
    // An address that was not written reads as 0.
    for (int i = 0; i < count; ++i)
        out.append(char(memory.value(address + quint64(i), 0)));
    return out;
}

// Shared end of the write operations. The address counts when toMemory is true and the property
// when it is false; callers pass 0 for the other one.
bool FakeDeviceFunctions::record(DeviceCall call, const QByteArray& data, bool toMemory, quint64 address,
                                 int property)
{
    // Asked just for calls that passed their count check, so a test's failWrite does not see those
    // already refused.
    if (call.accepted && failWrite && failWrite(call))
        call.accepted = false;
    // Logged before the refusal returns, so a failed write still appears in calls, with accepted
    // false, while the stores stay unchanged.
    calls.push_back(call);
    if (!call.accepted)
        return false;
    if (toMemory) {
        for (int i = 0; i < data.size(); ++i)
            memory[address + quint64(i)] = std::uint8_t(data[i]);
    } else {
        QByteArray& stored = properties[property];
        // The array grows but does not shrink: a 4-byte write over 8 stored bytes replaces the
        // first four and keeps the rest.
        if (stored.size() < data.size())
            stored.resize(data.size());
        for (int i = 0; i < data.size(); ++i)
            stored[i] = data[i];
    }
    return true;
}

bool FakeDeviceFunctions::w1WriteAddress(const QString& key, const QString& address, const QString& byteList,
                                         const QString& length, std::uint8_t code)
{
    bool ok = false;
    // The length is hexadecimal here, so "a" means 10 items and "10" means 16. The other
    // operations that take a length as text read it as decimal.
    const QByteArray data = parseByteList(byteList, int(hexValue(length)), &ok);
    return record({QStringLiteral("w1WriteAddress"), key, address, byteList, length, code, ok}, data, true,
                  hexValue(address), 0);
}

bool FakeDeviceFunctions::writeAddressList(const QString& key, const QString& address, const QString& length,
                                           const QString& byteList)
{
    bool ok = false;
    const QByteArray data = parseByteList(byteList, length.toInt(), &ok);
    return record({QStringLiteral("writeAddressList"), key, address, byteList, length, -1, ok}, data, true,
                  hexValue(address), 0);
}

bool FakeDeviceFunctions::writeAddress(const QString& key, const QString& address, const QString& length)
{
    const int count = length.toInt();
    // Carries no byte list, so it is modelled as writing count zero bytes, which clears the range.
    return record({QStringLiteral("writeAddress"), key, address, QString(), length, -1, count <= 2048},
                  QByteArray(count, '\0'), true, hexValue(address), 0);
}

bool FakeDeviceFunctions::readAddress(const QString& key, const QString& address, const QString& length)
{
    calls.push_back({QStringLiteral("readAddress"), key, address, QString(), length});
    // As the library's emptiness test: block bytes 8 .. 8 + length - 1 of a read from address.
    const int count = length.toInt();
    // True means empty: all bytes of the range are zero, which includes addresses that were not
    // written.
    return memoryAt(hexValue(address) + 8, count).count('\0') == count;
}

bool FakeDeviceFunctions::writePropertyList(const QString& key, int index, int length, const QString& byteList)
{
    bool ok = false;
    const QByteArray data = parseByteList(byteList, length, &ok);
    return record({QStringLiteral("writePropertyList"), key, QString::number(index), byteList,
                   QString::number(length), -1, ok},
                  data, false, 0, index);
}

bool FakeDeviceFunctions::writePropertyLogged(const QString& key, const QString& index, const QString& byteList,
                                              const QString& length)
{
    bool ok = false;
    const QByteArray data = parseByteList(byteList, length.toInt(), &ok);
    return record({QStringLiteral("writePropertyLogged"), key, index, byteList, length, -1, ok}, data, false, 0,
                  index.toInt());
}

bool FakeDeviceFunctions::writePropertyBytes(const QString& key, const QString& index, const std::uint8_t* bytes,
                                             int length)
{
    // Copies the caller's bytes, so the log and the store do not depend on the buffer afterwards.
    const QByteArray data(reinterpret_cast<const char*>(bytes), length);
    return record({QStringLiteral("writePropertyBytes"), key, index, bytesText(data), QString::number(length), -1,
                   length <= 2048},
                  data, false, 0, index.toInt());
}

bool FakeDeviceFunctions::writeProperty(const QString& key, int index, int length)
{
    return record({QStringLiteral("writeProperty"), key, QString::number(index), QString(), QString::number(length),
                   -1, length <= 2048},
                  QByteArray(length, '\0'), false, 0, index);
}

bool FakeDeviceFunctions::compareProperty(const QString& key, int index, int length)
{
    calls.push_back({QStringLiteral("compareProperty"), key, QString::number(index), QString(),
                     QString::number(length)});
    const QByteArray stored = properties.value(index);
    // Skips the first 8 bytes and looks at the next length bytes. Bytes past the end of what is
    // stored count as zero, so an unknown property compares as empty.
    for (int i = 8; i < 8 + length && i < stored.size(); ++i) {
        if (stored[i] != '\0')
            return false;
    }
    return true;
}

QString FakeDeviceFunctions::readProperty(const QString& key, const QString& index, const QString& length)
{
    calls.push_back({QStringLiteral("readProperty"), key, index, QString(), length});
    QByteArray bytes = properties.value(index.toInt()).left(length.toInt());
    // Pads with zeros to the requested length, so a property that is short or was not written
    // still gives that many items.
    bytes.append(QByteArray(length.toInt() - bytes.size(), '\0'));
    return bytesText(bytes);
}
