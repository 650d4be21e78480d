// Helpers shared by the device I/O tests: device-list records, a recording page callback, library paths.
#pragma once

#include "core/query_callback.h"
#include "usbif/usb_interface.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>
#include <string>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

// Appends one record; texts are cut to their fields.
inline void addRecord(DeviceListBlock& block, const std::string& version, const std::u16string& path,
                      const std::string& sn = "SN1", const std::u16string& deviceId = u"HID\\ID")
{
    DeviceListRecord& r = block.records[block.count++];
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.name, "Device", 6);
    std::memcpy(r.versionText, version.data(), std::min(version.size(), sizeof r.versionText));
    std::memcpy(r.sn, sn.data(), std::min(sn.size(), sizeof r.sn));
    r.lastVersionNum[0] = '0';
    r.lastVersionNum[1] = '7';
    r.mask[0] = '1';
    std::memcpy(r.devicePath, path.data(), std::min<std::size_t>(path.size(), usbif::kPathUnits - 1) * 2);
    std::memcpy(r.deviceId, deviceId.data(), std::min<std::size_t>(deviceId.size(), usbif::kPathUnits - 1) * 2);
}

inline std::unique_ptr<DeviceListBlock> emptyBlock()
{
    auto block = std::make_unique<DeviceListBlock>();
    std::memset(block.get(), 0, sizeof *block);
    return block;
}

// Remembers every answer a page function gave.
class RecordingCallback : public QueryCallback {
public:
    void Success(const QString& response) override { answers << QStringLiteral("success:") + response; }
    void Failure(int errorCode, const QString& errorMessage) override
    {
        answers << QStringLiteral("failure:%1:").arg(errorCode) + errorMessage;
    }
    QStringList answers;
};

inline QString realLibraryPath() { return QStringLiteral(USBIF_LIBRARY_PATH); }
inline QString partialLibraryPath() { return QStringLiteral(USBIF_PARTIAL_LIBRARY_PATH); }

} // namespace testsupport
