// DeviceRegistry: building the registry and read list from a device list, and the input-report text.
#include "device/device_registry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Turns the USB library's raw device list into two maps of JSON objects, and report bytes into
// text. buildDeviceListing() decodes each record, takes the ids from its path and puts it into the
// registry, the read list or neither. It fills fresh maps and leaves the shared pair in maps()
// alone; deviceMap() and readDeviceMap() give direct, unlocked access to that pair.
const QStringList& excludedKeys()
{
    static const QStringList keys = {QStringLiteral("258A0013"), QStringLiteral("258A0012"), QStringLiteral("258A0016")};
    return keys;
}

struct Maps {
    DeviceRegistry registry;
    DeviceRegistry readList;
};

// Created on first use, so it is ready even for code that runs during static initialisation.
Maps& maps()
{
    static Maps m;
    return m;
}

} // namespace

QString recordText(const char* bytes, int size)
{
    // A field without a zero is taken whole, since the search then ends at its last byte.
    const char* end = std::find(bytes, bytes + size, '\0');
    return QString::fromUtf8(bytes, int(end - bytes));
}

QString recordWideText(const char16_t* units, int size)
{
    // The record's UTF-16 fields sit at odd offsets of the packed record: they are read byte-wise.
    std::u16string text(std::size_t(std::max(size, 0)), u'\0');
    std::memcpy(&text[0], units, text.size() * sizeof(char16_t));
    // Without a zero, find() returns npos and the minimum keeps the full length.
    text.resize(std::min(text.find(u'\0'), text.size()));
    return QString::fromStdU16String(text);
}

PathIds parseDevicePath(const QString& path)
{
    // Matches lower-case markers only and needs a "&col" part: "vid_258a&pid_0049&mi_01&col05"
    // gives 258A0049 and 05, while a path without "&col" leaves both ids empty.
    static const QRegularExpression pattern(QStringLiteral("vid_([^&#]*)&pid_([^&#]*).*&col([^&#]*)"));
    PathIds ids;
    QRegularExpressionMatchIterator it = pattern.globalMatch(path);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        ids.vidPid = (m.captured(1) + m.captured(2)).toUpper();
        ids.collection = m.captured(3);
    }
    return ids;
}

int listedRecordCount(const DeviceListBlock& block)
{
    return std::min<int>(block.count, usbif::kMaxListedDevices);
}

DeviceListing buildDeviceListing(const DeviceListBlock& block)
{
    DeviceListing listing;
    const int count = listedRecordCount(block);
    for (int i = 0; i < count; ++i) {
        const DeviceListRecord& record = block.records[i];
        QJsonObject object;
        object.insert(QStringLiteral("DeviceId"), recordWideText(record.deviceId, usbif::kPathUnits));
        const QString path = recordWideText(record.devicePath, usbif::kPathUnits);
        object.insert(QStringLiteral("DevicePath"), path);
        object.insert(QStringLiteral("Sn"), recordText(record.sn, sizeof record.sn));
        object.insert(QStringLiteral("Mask"), recordText(record.mask, sizeof record.mask));
        object.insert(QStringLiteral("LastVersionNum"), recordText(record.lastVersionNum, sizeof record.lastVersionNum));
        object.insert(QStringLiteral("ReadDevice"), QStringLiteral("DisableRead"));

        const QString versionText = recordText(record.versionText, sizeof record.versionText);
        const PathIds ids = parseDevicePath(path);
        // A record without a collection is dropped, even when it has a version text.
        if (ids.collection.isEmpty())
            continue;
        const QString key = versionText.isEmpty() ? ids.vidPid : versionText;
        object.insert(QStringLiteral("Version"), key);
        const bool inRange = isAddressWrittenKey(key);
        // Collections 07 and 05 of one device can share a key without clashing, because they go to
        // different maps.
        if (ids.collection == QLatin1String("07") && inRange) {
            listing.registry.insert(key, object);
        } else if (ids.collection == QLatin1String("05") && inRange) {
            object.insert(QStringLiteral("ReadDevice"), QStringLiteral("EnableRead"));
            object.insert(QStringLiteral("ReadDeviceID"), key);
            listing.readList.insert(key, object);
        } else if (!key.isEmpty() && !excludedKeys().contains(key)) {
            // Also reached by keys in the range whose collection is neither 07 nor 05. A later
            // record with the same key replaces the earlier one.
            listing.registry.insert(key, object);
        }
    }
    return listing;
}

QString deviceDataText(const std::uint8_t* data, std::uint32_t length)
{
    QString text;
    // Three characters a byte are enough: at most two digits and a comma.
    text.reserve(int(length) * 3);
    for (std::uint32_t i = 0; i < length; ++i) {
        if (i)
            text += QLatin1Char(',');
        text += QString::number(data[i], 16);
    }
    return text;
}

DeviceRegistry& deviceMap() { return maps().registry; }
DeviceRegistry& readDeviceMap() { return maps().readList; }

// Assigns new contents to the same object, so references from deviceMap() and readDeviceMap() stay
// valid.
void resetDeviceMaps() { maps() = Maps(); }
