// DeviceFunctions: device list, input reports, property and address I/O and the composite reads.
#include "device/device_functions.h"

#include "core/app_log.h"
#include "platform/mouse_settings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The input report callback is static and gets no context pointer, so its receiver is kept in one
// slot for the whole process. The mutex covers both replacing the sender and running it.
struct SenderSlot {
    std::mutex mutex;
    std::function<void(QString)> sender;
};

SenderSlot& senderSlot()
{
    static SenderSlot s;
    return s;
}

// Hexadecimal with or without "0x"; 0 when the text does not parse.
qulonglong parseHex(const QString& text)
{
    // "0x1F" and "1F" both give 31, and "10" gives 16. A value too large for 64 bits counts as
    // unparsed, so the caller cannot tell it from a real 0.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 16);
    return ok ? value : 0;
}

int parseDecimal(const QString& text)
{
    // Base 10 is fixed, so "0x10" does not parse and gives 0, while parseHex would give 16.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// Fills the first length bytes of a block from a byte list; false when the item count is not length or the
// data would not fit the block.
bool fillBlock(UsbBlock& block, const QString& byteList, int length)
{
    // Empty items are kept and count: "1,,2" has three items, the middle one 0. An empty text is
    // one empty item, so it is refused for length 0.
    const QStringList items = byteList.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (length < 0 || length > usbif::kBlockSize || items.size() != length)
        return false;
    block.fill(0);
    // Only the low byte of each item is kept, so "0x1FF" is stored as FF. Bytes after length stay
    // zero.
    for (int i = 0; i < length; ++i)
        block[std::size_t(i)] = std::uint8_t(parseHex(items[i]) & 0xFF);
    return true;
}

// Length check for the writes that build their block without fillBlock.
bool validWriteLength(int length) { return length >= 0 && length <= usbif::kBlockSize; }

// True when bytes 8 .. 8 + length - 1 are zero; the test stops at the block's end.
bool areaEmpty(const UsbBlock& block, int length)
{
    const int end = std::min(8 + std::max(length, 0), usbif::kBlockSize);
    // The inner max keeps the end from falling before the start. With length 0 or less the range
    // is empty and the answer is true; with length 10 it covers bytes 8 to 17.
    return std::all_of(block.begin() + 8, block.begin() + std::max(end, 8), [](std::uint8_t b) { return b == 0; });
}

QStringList nonEmptyItems(const QString& text)
{
    // Empty items are dropped here, unlike in fillBlock, so later items move forward: "1,,2" has
    // two items.
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString itemDecimal(const QStringList& items, int i)
{
    // A list that is too short reads as zeros, so the text builders below need no length checks.
    return QString::number(i < items.size() ? parseHex(items[i]) : 0);
}

qulonglong itemValue(const QStringList& items, int i)
{
    return i < items.size() ? parseHex(items[i]) : 0;
}

// The DPI property of a slot: 50 .. 54 for slots 0 .. 4, otherwise the slot text itself.
QString dpiProperty(const QString& slot)
{
    // A text that is not a number parses as 0 and so selects property 50. Slot "2" gives "52", and
    // "7" stays "7".
    const int n = parseDecimal(slot);
    if (n >= 0 && n <= 4)
        return QString::number(50 + n);
    return slot;
}

} // namespace

DeviceFunctions::DeviceFunctions(QObject* parent)
    : devices_handler(parent)
{
}

DeviceFunctions::DeviceFunctions(const QString& libraryPath, QObject* parent)
    : devices_handler(libraryPath, parent)
{
}

DeviceFunctions::~DeviceFunctions() = default;

QJsonObject DeviceFunctions::lookUp(const QString& key) const
{
    // An unknown key gives an empty object, whose DevicePath reads as an empty text. Some callers
    // refuse it; the others pass the empty path on and return what the device call answers.
    return deviceMap().value(key);
}

DeviceRegistry DeviceFunctions::getDevicesList()
{
    // Both maps come from the same enumeration, so they agree with each other. They feed lookUp
    // and startReadDevices, which makes this the call to run first; the caller gets a copy of the
    // registry.
    const DeviceListing listing = buildDeviceListing(dcDevices());
    deviceMap() = listing.registry;
    readDeviceMap() = listing.readList;
    return deviceMap();
}

int DeviceFunctions::startReadDevices()
{
    std::vector<std::u16string> paths;
    std::vector<std::int32_t> ids;
    for (auto it = readDeviceMap().cbegin(); it != readDeviceMap().cend(); ++it) {
        // The limit counts entries enabled for reading, not all entries looked at; enabled ones
        // beyond it are left out.
        if (int(paths.size()) >= usbif::kMaxReadDevices)
            break;
        if (it.value().value(QStringLiteral("ReadDevice")).toString() != QLatin1String("EnableRead"))
            continue;
        const QString path = it.value().value(QStringLiteral("DevicePath")).toString();
        // The text is copied with its length, because the pointer from utf16() lasts only as long
        // as the local path.
        paths.emplace_back(reinterpret_cast<const char16_t*>(path.utf16()), std::size_t(path.size()));
        ids.push_back(std::int32_t(parseHex(it.value().value(QStringLiteral("ReadDeviceID")).toString())));
    }
    // The strings move into the member before any pointer is taken. Growing a vector moves its
    // strings, and a short string keeps its characters inside itself, so earlier c_str() pointers
    // could dangle. The member keeps them alive until the next call.
    m_readPaths = std::move(paths);

    DeviceReadSet set;
    // Entries past the last path stay null with id 0.
    std::memset(&set, 0, sizeof set);
    for (std::size_t i = 0; i < m_readPaths.size(); ++i) {
        set.paths[i] = m_readPaths[i].c_str();
        set.ids[i] = ids[i];
    }
    return deviceData(set, &DeviceFunctions::onDeviceDataCallback, int(m_readPaths.size()));
}

void DeviceFunctions::stopReadDevices()
{
    // Reading stops before the sender is cleared. Clearing waits for a send still running, so the
    // receiver can be destroyed once this returns. A later start needs a new sender to deliver
    // anything.
    stopDeviceData();
    setDeviceDataSender(nullptr);
}

void DeviceFunctions::onDeviceDataCallback(const std::uint8_t* data, std::uint32_t length)
{
    if (!data || length == 0)
        return;
    // The report becomes text before the lock is taken, so the lock is held for the send alone.
    // Without a sender the text is dropped.
    const QString text = deviceDataText(data, length);
    SenderSlot& s = senderSlot();
    // The sender runs under the lock, so once setDeviceDataSender(nullptr) returns no send is in progress.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sender)
        s.sender(text);
}

void DeviceFunctions::setDeviceDataSender(std::function<void(QString)> sender)
{
    SenderSlot& s = senderSlot();
    // The mutex is not recursive, so a sender must not call this function or stopReadDevices
    // itself: it would wait for its own lock. A null sender empties the slot.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sender = std::move(sender);
}

bool DeviceFunctions::w1WriteAddress(const QString& key, const QString& address, const QString& byteList,
                                     const QString& length, std::uint8_t code)
{
    const QJsonObject device = lookUp(key);
    if (device.isEmpty())
        return false;
    // This length is hexadecimal, while writeAddressList reads a decimal one: "10" means 16 bytes
    // here and 10 there.
    const qulonglong count = parseHex(length);
    UsbBlock block{};
    // The size is compared in 64 bits before it is narrowed; 0x100000001 cast to int first would
    // pass as 1.
    if (count > qulonglong(usbif::kBlockSize) || !fillBlock(block, byteList, int(count)))
        return false;
    // The wait blocks the calling thread. It comes after the checks, so a refused write costs no
    // time.
    if (isAddressWrittenKey(key))
        QThread::msleep(25);
    return dcW1WriteAddress(device.value(QStringLiteral("DevicePath")).toString(), block, int(parseHex(address)),
                            int(count), code);
}

bool DeviceFunctions::writeAddressList(const QString& key, const QString& address, const QString& length,
                                       const QString& byteList)
{
    // The length is decimal but the address is hexadecimal. A list whose item count differs from
    // length is refused before the device is touched.
    const int count = parseDecimal(length);
    UsbBlock block{};
    if (!fillBlock(block, byteList, count))
        return false;
    return dcWriteAddress(lookUp(key).value(QStringLiteral("DevicePath")).toString(), block, int(parseHex(address)),
                          count);
}

bool DeviceFunctions::writeAddress(const QString& key, const QString& address, const QString& length)
{
    const int count = parseDecimal(length);
    if (!validWriteLength(count))
        return false;
    // The value-initialised block is all zeros, so this blanks count bytes at the address.
    return dcWriteAddress(lookUp(key).value(QStringLiteral("DevicePath")).toString(), UsbBlock{},
                          int(parseHex(address)), count);
}

bool DeviceFunctions::readAddress(const QString& key, const QString& address, const QString& length)
{
    const int count = parseDecimal(length);
    const UsbBlock block = dcReadAddress(lookUp(key).value(QStringLiteral("DevicePath")).toString(),
                                         int(parseHex(address)), count);
    // The answer is whether the area is blank, not the data: true when the tested bytes are all
    // zero.
    return areaEmpty(block, count);
}

bool DeviceFunctions::writePropertyList(const QString& key, int index, int length, const QString& byteList)
{
    UsbBlock block{};
    if (!fillBlock(block, byteList, length))
        return false;
    // The property index is cut to one byte, so 256 would address property 0.
    return dcWriteProperty(lookUp(key).value(QStringLiteral("DevicePath")).toString(), block, std::uint8_t(index),
                           length);
}

bool DeviceFunctions::writePropertyLogged(const QString& key, const QString& index, const QString& byteList,
                                          const QString& length)
{
    const QJsonObject device = lookUp(key);
    if (device.isEmpty())
        return false;
    const QString path = device.value(QStringLiteral("DevicePath")).toString();
    qDebug() << "writeProperty device path" << path;
    // Index and length are both decimal texts here. The list is checked against length after the
    // path is logged, so a refused write still leaves one log line.
    const int count = parseDecimal(length);
    UsbBlock block{};
    if (!fillBlock(block, byteList, count))
        return false;
    qDebug() << "writeProperty device id" << device.value(QStringLiteral("DeviceId")).toString();
    return dcWriteProperty(path, block, std::uint8_t(parseDecimal(index)), count);
}

bool DeviceFunctions::writePropertyBytes(const QString& key, const QString& index, const std::uint8_t* bytes,
                                         int length)
{
    const QJsonObject device = lookUp(key);
    // A null pointer is accepted only with length 0.
    if (device.isEmpty() || !validWriteLength(length) || (!bytes && length > 0))
        return false;
    UsbBlock block{};
    // memcpy must not get a null pointer even for zero bytes, hence the test.
    if (length > 0)
        std::memcpy(block.data(), bytes, std::size_t(length));
    return dcWriteProperty(device.value(QStringLiteral("DevicePath")).toString(), block,
                           std::uint8_t(parseDecimal(index)), length);
}

bool DeviceFunctions::writeProperty(const QString& key, int index, int length)
{
    if (!validWriteLength(length))
        return false;
    // Writes zeros over the property; compareProperty with the same index tests for a blank one.
    return dcWriteProperty(lookUp(key).value(QStringLiteral("DevicePath")).toString(), UsbBlock{},
                           std::uint8_t(index), length);
}

bool DeviceFunctions::compareProperty(const QString& key, int index, int length)
{
    const UsbBlock block = dcReadProperty(lookUp(key).value(QStringLiteral("DevicePath")).toString(),
                                          std::uint8_t(index), length);
    // Despite the name nothing is compared with a given value: true means the tested bytes are
    // zero.
    return areaEmpty(block, length);
}

QString DeviceFunctions::readProperty(const QString& key, const QString& index, const QString& length)
{
    // The length is clamped rather than refused, so the loop stays inside the block. An unreadable
    // length becomes 0 and gives an empty text.
    const int count = std::clamp(parseDecimal(length), 0, usbif::kBlockSize);
    const UsbBlock block = dcReadProperty(lookUp(key).value(QStringLiteral("DevicePath")).toString(),
                                          std::uint8_t(parseDecimal(index)), count);
    QString text;
    // Each item takes five characters, such as "0x0a,".
    text.reserve(count * 5);
    for (int i = 0; i < count; ++i) {
        if (i)
            text += QLatin1Char(',');
        // Padding to two digits makes 5 read "0x05". The helpers that parse this text split it at
        // the commas.
        text += QStringLiteral("0x") + QString::number(block[std::size_t(i)], 16).rightJustified(2, QLatin1Char('0'));
    }
    return text;
}

bool DeviceFunctions::notifyRGBDevice(const QString& key, const QByteArray& packet)
{
    const QJsonObject device = lookUp(key);
    if (device.isEmpty())
        return false;
    // The packet goes out as given, header included; only the key is checked here.
    return notifyRgb(device.value(QStringLiteral("DevicePath")).toString(), packet);
}

bool DeviceFunctions::resetDevice(const QString& key)
{
    const QJsonObject device = lookUp(key);
    if (device.isEmpty())
        return false;
    return reset(device.value(QStringLiteral("DevicePath")).toString(), 2, 0);
}

QByteArray DeviceFunctions::readDevicesDpiVal(const QString& key, const QString& slot)
{
    // Slot "2" reads eight bytes of property 52. Both results go into the JSON as strings, for
    // example "800", not as numbers.
    const QPair<QString, QString> dpi = dpiValues(readProperty(key, dpiProperty(slot), QStringLiteral("8")));
    QJsonObject object;
    object.insert(QStringLiteral("DpiXVal"), dpi.first);
    object.insert(QStringLiteral("DpiYVal"), dpi.second);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString DeviceFunctions::getWindowsMouseConfig(const QString& key)
{
    // Property 48 has to be read first because its value picks the DPI property: "0x02" becomes
    // "2" and then "52".
    const QString p48 = readProperty(key, QStringLiteral("48"), QStringLiteral("1"));
    const QString dpiIndex = dpiProperty(hexToDecimal(p48));
    const QString p40 = readProperty(key, QStringLiteral("40"), QStringLiteral("1"));
    const QString pd = readProperty(key, dpiIndex, QStringLiteral("8"));
    const QString p42 = readProperty(key, QStringLiteral("42"), QStringLiteral("10"));
    const QString p43 = readProperty(key, QStringLiteral("43"), QStringLiteral("10"));
    const QString p44 = readProperty(key, QStringLiteral("44"), QStringLiteral("10"));

    platform::MouseSettings& settings = platform::mouseSettings();
    // The reported value is the position in this list, not the setting itself: a third
    // acceleration value of 6 gives 3. A value not in the list gives 0.
    static const int kAccelOrder[] = {0, 1, 4, 6, 3, 5, 8, 9, 2, 7};
    platform::MouseAcceleration mouse{{0, 0, 0}};
    // A failed call may have filled part of the array, so it is set back to zeros.
    if (!settings.mouseAcceleration(mouse))
        mouse = {{0, 0, 0}};
    const int* accelAt = std::find(std::begin(kAccelOrder), std::end(kAccelOrder), mouse[2]);
    const int accel = accelAt == std::end(kAccelOrder) ? 0 : int(accelAt - std::begin(kAccelOrder));
    std::uint32_t scrollChars = 0;
    settings.wheelScrollChars(scrollChars);
    // The default stands if the setting cannot be read. Halving drops the remainder: 10 gives 5
    // and 1 gives 0.
    int speed = 10;
    settings.mouseSpeed(speed);
    speed /= 2;
    static const int kDoubleClickOrder[] = {970, 890, 780, 650, 550, 480, 410, 340, 270, 200};
    const int doubleClickMs = settings.doubleClickTime();
    const int* clickAt = std::find(std::begin(kDoubleClickOrder), std::end(kDoubleClickOrder), doubleClickMs);
    // A listed time gives its position, so 480 ms becomes 5. Any other time is passed on in
    // milliseconds, so 500 stays 500.
    const int doubleClick = clickAt == std::end(kDoubleClickOrder) ? doubleClickMs : int(clickAt - std::begin(kDoubleClickOrder));
    std::uint32_t scrollLines = 3;
    settings.wheelScrollLines(scrollLines);

    const QPair<QString, QString> dpi = dpiValues(pd);
    // Fields are separated by commas, but lightVal holds seven comma-separated parts and
    // jittersVal and soundVal two each, so a reader cannot simply split at every comma.
    const QString text = QStringLiteral("reporVal:") + hexToDecimal(p40) + QStringLiteral(",curDpi:") + hexToDecimal(p48)
        + QStringLiteral(",DpiXVal:") + dpi.first + QStringLiteral(",DpiYVal:") + dpi.second
        + QStringLiteral(",lightVal:") + lightText(p42) + QStringLiteral(",jittersVal:") + decimalPair(p43)
        + QStringLiteral(",soundVal:") + decimalPair(p44) + QStringLiteral(",defaultMouseAccel:") + QString::number(accel)
        + QStringLiteral(",defaultScrollLinesX:") + QString::number(scrollChars)
        + QStringLiteral(",defaultMouseSpeed:") + QString::number(speed)
        + QStringLiteral(",defaultMouseDoubleClick:") + QString::number(doubleClick)
        + QStringLiteral(",defaultScrollLinesY:") + QString::number(scrollLines);
    APP_LOG(text);
    return text;
}

QString DeviceFunctions::getWindowsKeyboreadConfig(const QString& key)
{
    // The keyboards' lighting property (the Lights row of the keyboard Driver maps), as long as the longest.
    static const QString kLightProperty = QStringLiteral("21");
    static const QString kLightLength = QStringLiteral("11");
    // An unknown key gives a null text without any device read.
    if (key.isEmpty() || lookUp(key).isEmpty())
        return QString();
    // The bytes stay a raw hexadecimal list here, unlike the mouse's lightVal, which lightText
    // converts.
    return QStringLiteral("lightVal:") + readProperty(key, kLightProperty, kLightLength);
}

QString DeviceFunctions::hexToDecimal(const QString& text)
{
    // Takes a single value: "0x1F" gives "31", while a list with commas does not parse and gives
    // "0".
    return QString::number(parseHex(text));
}

QString DeviceFunctions::decimalPair(const QString& text)
{
    const QStringList items = nonEmptyItems(text);
    // Only the first two bytes count, so "0x0a,0x05,0x07" gives "10,5"; a missing one gives 0.
    return itemDecimal(items, 0) + QLatin1Char(',') + itemDecimal(items, 1);
}

QString DeviceFunctions::lightText(const QString& text)
{
    const QStringList items = nonEmptyItems(text);
    QStringList parts;
    // Items 0 to 2 and 6 to 8 become decimals, and items 3 to 5 are joined into one hexadecimal
    // colour. For 01,02,03,ff,80,20,04,05,06 the result is "1,2,3,ff8020,4,5,6". A tenth item is
    // ignored.
    for (int i = 0; i < 3; ++i)
        parts << itemDecimal(items, i);
    QString colour;
    for (int i = 3; i < 6; ++i)
        colour += QString::number(itemValue(items, i), 16);
    parts << colour;
    for (int i = 6; i < 9; ++i)
        parts << itemDecimal(items, i);
    return parts.join(QLatin1Char(','));
}

QPair<QString, QString> DeviceFunctions::dpiValues(const QString& text)
{
    const QStringList items = nonEmptyItems(text);
    // The second and fourth bytes hold X and Y in steps of 50: "0x00,0x10,0x00,0x20" gives 800 and
    // 1600. Missing items give "0".
    return {QString::number(itemValue(items, 1) * 50), QString::number(itemValue(items, 3) * 50)};
}
