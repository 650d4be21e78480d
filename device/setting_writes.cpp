// device_data_handler: the setting writes of the page function "WriteDevice" and the chunked address writes.
#include "device/device_data_handler.h"

#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/driver_map.h"
#include "device/payload_text.h"

namespace {

// The most items one address write carries in writeByteList() and writeKeyPayload(); longer lists
// are cut into several writes.
constexpr int kChunkItems = 10;
constexpr int kHotKeyChunkPauseMs = 300;
// Upper limit for a length read from the configuration file, which decides how many zero entries
// are built.
constexpr int kMaxBlockBytes = 2048;
constexpr std::uint8_t kSettingWrite = 7;

QString zeros(int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("0x00");
    return items.join(QLatin1Char(','));
}

QString nonEmptyCountText(const QString& list)
{
    return QString::number(payload::nonEmptyCount(list));
}

} // namespace

// Chooses the write path from the driver version first and the kind of device second. K3.0 leaves
// at once for writeDeviceK3(), K2.0 normally goes to writeConfiguredKey(), K4.0 builds its own
// 15-item payload, address-written mice go to writeAddressSetting(), and the rest send the encoded
// function as a property. The per-write members are set before any branch, because the encoders
// called further down are members that work on the same object.
bool device_data_handler::writeDevice(const QString& Version, const QString& DriverVersion, const QString& Index,
                                      const QString& Task, const QString& TaskType, const QString& TaskCount,
                                      const QString& TaskDelay, const QString& TaskManner)
{
    m_keyboardDriver = 0;
    m_currentDevice = Version;
    bool indexOk = false;
    const qint64 keyIndex = payload::parseDecimal(Index, &indexOk);
    // An index that does not parse or does not fit a byte is kept as -1; the write itself still
    // goes on with the Index text.
    m_writeKeyIndex = indexOk && keyIndex >= 0 && keyIndex <= 0xFF ? int(keyIndex) : -1;
    currentDriverVersion() = DriverVersion;
    // Cleared for each write and tested after each encoder call. A flag is needed because an empty
    // encoding is a valid answer that leads to a block of zeros, not a failure.
    m_encodingFailed = false;
    const bool addressWritten = isAddressWrittenKey(Version);

    if (DriverVersion == QLatin1String("K3.0"))
        return writeDeviceK3(Version, Index, Task, TaskType, TaskCount);

    const bool configured = drivermap::loadText(m_configurationDocument, findConfigurationXml(Version));
    // A missing configuration file ends the write except for address-written devices, which go on
    // without one.
    if (!configured && !addressWritten)
        return false;
    if (!selectDriverMap(DriverVersion))
        return false;

    if (DriverVersion == QLatin1String("K2.0")) {
        m_keyboardDriver = 1;
        // Index 5 is not taken from the configuration file; it goes on to the general encoding
        // below, with m_keyboardDriver already set to 1.
        if (Index != QLatin1String("5"))
            return writeConfiguredKey(Version, Index, Task, false);
    } else if (DriverVersion == QLatin1String("K4.0")) {
        m_keyboardDriver = 1;
        // A media key is sent as a single byte and skips the K4.0 payload; a negative or
        // unreadable Task becomes "00".
        if (TaskType == QLatin1String("MultiMedia"))
            return m_deviceFunctions->writePropertyLogged(
                Version, Index, payload::hex2(quint64(qMax<qint64>(0, payload::parseDecimal(Task)))),
                QStringLiteral("1"));
        const QString encoded = encodeKeyFunctionK4(TaskType, Task, TaskCount);
        if (m_encodingFailed)
            return false;
        // "Clearn" is the encoder's answer for a key without a function. It is replaced by 15
        // zeros, the same length as a regular K4.0 payload, so the count "15" below fits both.
        std::optional<QString> k4 = encoded == QLatin1String("Clearn")
                                        ? std::optional<QString>(zeros(15))
                                        : payload::k4Payload(TaskManner, TaskCount, TaskDelay, encoded);
        if (!k4)
            return false;
        return m_deviceFunctions->writePropertyLogged(Version, Index, *k4, QStringLiteral("15"));
    }

    if (addressWritten)
        return writeAddressSetting(Version, Index, Task, TaskType, TaskCount);

    QString encoded = encodeKeyFunction(TaskType, Task, TaskCount);
    if (m_encodingFailed)
        return false;
    // No function clears the key: eight zero entries overwrite what was stored.
    if (encoded.isEmpty())
        return m_deviceFunctions->writePropertyLogged(Version, Index, zeros(8), QStringLiteral("8"));
    const bool playFields = TaskType == QLatin1String("Macro") || TaskType == QLatin1String("MouseFunction") ||
                            TaskType == QLatin1String("HotKey") || TaskType == QLatin1String("Keyboard");
    // These drivers take the play settings behind the function: manner, count, delay low byte,
    // delay high byte. A delay of 300 is sent as "2c" and then "1", since 300 = 1 * 256 + 44.
    if ((DriverVersion == QLatin1String("M2.0") || DriverVersion == QLatin1String("M4.0")) && playFields) {
        const quint64 count = quint64(qMax<qint64>(0, payload::parseDecimal(TaskCount)));
        const quint64 delay = quint64(qMax<qint64>(0, payload::parseDecimal(TaskDelay)));
        encoded += QLatin1Char(',') + TaskManner + QLatin1Char(',') + payload::hex(count) + QLatin1Char(',') +
                   payload::hex(delay % 256) + QLatin1Char(',') + payload::hex(delay / 256);
    }
    // For index 45 the encoding is read as one decimal number and followed by nine zeros, ten
    // items in all: "20" becomes "14" and the zeros. A text that is not a plain decimal number
    // gives 0.
    if (payload::parseDecimal(Index) == 45)
        encoded = payload::hex(quint64(qMax<qint64>(0, payload::parseDecimal(encoded)))) + QLatin1Char(',') +
                  zeros(9);
    return m_deviceFunctions->writePropertyLogged(Version, Index, encoded, nonEmptyCountText(encoded));
}

// The address-written mice: the setting at the row's address, then its check byte right behind it.
bool device_data_handler::writeAddressSetting(const QString& version, const QString& index, const QString& task,
                                              const QString& taskType, const QString& taskCount)
{
    // The row is checked first, so a key without an address gets no hot key or macro written either.
    const QStringList addrLength = driverKeyAddrLength(index);
    if (addrLength.size() != 2)
        return false;
    QString encoded = encodeKeyFunctionDpi(version, index, taskType, task, taskCount);
    if (m_encodingFailed)
        return false;
    QString length = addrLength[1];
    // "HotKey" and "Macro" are marker words, not bytes. The row itself then gets a three-byte
    // entry in their place, so the length from the address table is replaced as well.
    if (encoded == QLatin1String("HotKey")) {
        length = QStringLiteral("3");
        encoded = QStringLiteral("0x05,0x00,0x00");
    } else if (encoded == QLatin1String("Macro")) {
        length = QStringLiteral("3");
        // Slots are counted from index 61, so index 63 refers to slot "02". A repeat count that is
        // zero or unreadable becomes one.
        const qint64 slot = payload::parseDecimal(index) - 61;
        const QString count = payload::parseHex(taskCount) < 1 ? QStringLiteral("0x01") : taskCount;
        encoded = QStringLiteral("0x06,") + payload::hex2(quint64(slot) & 0xFF) + QLatin1Char(',') + count;
    }
    const QString& address = addrLength[0];
    if (!m_deviceFunctions->w1WriteAddress(version, address, encoded, length, kSettingWrite))
        return false;
    // The check byte lies directly behind the setting, so its address depends on the length chosen
    // above: a three-byte entry at 0x60 has its check at 63. For 0x05,0x00,0x00 that byte is 50,
    // as 0x55 - 5 = 0x50. If the setting was not written, the check byte is not sent either.
    const quint64 checkAddress = payload::parseHex(address) + payload::parseHex(length);
    return m_deviceFunctions->w1WriteAddress(version, payload::hex(checkAddress),
                                             payload::hex2(byteListChecksum(encoded)), QStringLiteral("1"),
                                             kSettingWrite);
}

// K2.0 and K3.0 keys whose setting the page has put into the device's configuration file.
bool device_data_handler::writeConfiguredKey(const QString& version, const QString& index, const QString& task,
                                             bool k3)
{
    drivermap::ConfiguredKey key = drivermap::configuredKey(m_configurationDocument, index);
    // For K2.0, play fields absent from the configuration become "0", so that they still take up
    // their places in the comma list; K3.0 passes them on as they are.
    if (!k3) {
        for (QString* field : {&key.playWay, &key.playDelay, &key.playLight, &key.playJitters, &key.playVoices}) {
            if (field->isEmpty())
                *field = QStringLiteral("0");
        }
    }
    // A light key is encoded from its name and the Task text, not from the configured function
    // type and value, and its length comes from the configuration.
    if (key.name.contains(QLatin1String("Light"))) {
        const QString encoded = encodeKeyFunction(key.name, task, QString());
        if (m_encodingFailed)
            return false;
        if (!encoded.isEmpty())
            return m_deviceFunctions->writePropertyLogged(version, index, encoded, key.length);
        bool ok = false;
        const qint64 length = payload::parseDecimal(key.length, &ok);
        // The length decides how many zeros are built, so only 1 to 2048 is accepted before the
        // conversion to int.
        if (!ok || length <= 0 || length > kMaxBlockBytes)
            return false;
        return m_deviceFunctions->writePropertyLogged(version, index, zeros(int(length)), key.length);
    }
    // The key's function is its configured type and value; its repeat count is the play count.
    const QString encoded = encodeKeyFunction(key.functionType, key.functionValue, key.playCount);
    if (m_encodingFailed)
        return false;
    if (k3) {
        // The record is blanked only when lod is empty too. With lod set and no function, a record
        // is still built from the key.
        if (encoded.isEmpty() && key.lod.isEmpty())
            return m_deviceFunctions->writePropertyLogged(version, index, zeros(45), QStringLiteral("45"));
        const std::array<std::uint8_t, 45> record = payload::playRecord(key, encoded);
        return m_deviceFunctions->writePropertyBytes(version, index, record.data(), int(record.size()));
    }
    if (encoded.isEmpty())
        return m_deviceFunctions->writePropertyLogged(version, index, zeros(15), QStringLiteral("15"));
    const QString list = payload::playPayload(key, encoded).join(QLatin1Char(','));
    return m_deviceFunctions->writePropertyLogged(version, index, list, nonEmptyCountText(list));
}

// K3.0 keys use the K2.0 driver map and take their function from the configuration file, which is
// why the task type and count are ignored. Index 5 has no such path here and is refused.
bool device_data_handler::writeDeviceK3(const QString& Version, const QString& Index, const QString& Task,
                                        const QString& /*TaskType*/, const QString& /*TaskCount*/)
{
    m_keyboardDriver = 0;
    if (!drivermap::loadText(m_configurationDocument, findConfigurationXml(Version)) ||
        !selectDriverMap(QStringLiteral("K2.0")))
        return false;
    m_keyboardDriver = 1;
    if (Index == QLatin1String("5"))
        return false;
    return writeConfiguredKey(Version, Index, Task, true);
}

// Writes a list of any length in pieces of ten. With 23 items at 0x100 the writes go to 100, 10a
// and 114, the last with three items; addresses and lengths are passed in hexadecimal, so a full
// piece has the length "a".
bool device_data_handler::writeByteList(const QString& key, const QString& address, const QString& byteList)
{
    const quint64 base = payload::parseHex(address);
    const QStringList items = payload::splitKeepEmpty(byteList);
    bool allWritten = true;
    quint64 current = base;
    QStringList chunk;
    for (int i = 0; i < items.size(); ++i) {
        chunk << items[i];
        if ((i + 1) % kChunkItems == 0 || i == items.size() - 1) {
            // A failed chunk does not stop the later ones, but the answer reports it.
            if (!m_deviceFunctions->w1WriteAddress(key, payload::hex(current), chunk.join(QLatin1Char(',')),
                                                   payload::hex(quint64(chunk.size())), kSettingWrite))
                allWritten = false;
            chunk.clear();
            // Counted from the base and the item number, so the next address is right whether or
            // not this piece was written.
            current = base + quint64(i) + 1;
        }
    }
    return allWritten;
}

std::optional<payload::HotKeyRecord> device_data_handler::buildHotKeyBytes(const QString& keyList, int mode) const
{
    return payload::buildHotKeyRecord(payload::splitSkipEmpty(keyList), mode);
}

// Sends the hot-key record in pieces of ten items; six events give 20 items and thus two writes,
// at the base and at base + 0xa. Nothing is written when the list cannot be encoded.
bool device_data_handler::writeKeyPayload(const QString& key, const QString& address, const QString& keyList,
                                          int mode)
{
    const std::optional<payload::HotKeyRecord> record = buildHotKeyBytes(keyList, mode);
    if (!record)
        return false;
    const QStringList items = record->items();
    const quint64 base = payload::parseHex(address);
    for (int first = 0; first < items.size(); first += kChunkItems) {
        const QStringList chunk = items.mid(first, kChunkItems);
        const bool written = m_deviceFunctions->w1WriteAddress(key, payload::hex(base + quint64(first)),
                                                               chunk.join(QLatin1Char(',')),
                                                               payload::hex(quint64(chunk.size())), kSettingWrite);
        // The pause follows every piece, the last and a failed one included, so the call takes at
        // least 300 ms per piece. Unlike writeByteList(), the first failure ends the writing.
        pause(kHotKeyChunkPauseMs);
        if (!written)
            return false;
    }
    return true;
}
