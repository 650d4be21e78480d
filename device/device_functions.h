// DeviceFunctions: the device I/O layer. Names devices by their registry key and reads or writes their
// properties and memory through the USB library; builds the device list and streams input reports.
#pragma once

#include "device/device_registry.h"
#include "device/devices_handler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class DeviceFunctions : public devices_handler {
    Q_OBJECT
public:
    explicit DeviceFunctions(QObject* parent = nullptr);
    DeviceFunctions(const QString& libraryPath, QObject* parent);
    ~DeviceFunctions() override;

    // Device list and input reports.
    // Rebuilds deviceMap() and readDeviceMap() from the library's device list and returns the registry.
    DeviceRegistry getDevicesList();
    // Hands the devices of readDeviceMap() (at most ten) to the library's reader; 0 without the export.
    int startReadDevices();
    // Stops the library's reader and drops the sender, so no report reaches the page side any more.
    // The application calls it at shut-down before the browser side goes away.
    void stopReadDevices();
    // Called by the library's reader thread for every input report: sends its text as "onDeviceData".
    static void onDeviceDataCallback(const std::uint8_t* data, std::uint32_t length);
    // Where "onDeviceData" texts go (the browser host's SendDeviceData); empty: reports are dropped.
    // Thread-safe: the reader thread reads it while the GUI thread may replace it.
    static void setDeviceDataSender(std::function<void(QString)> sender);

    // Property and address operations. Keys are registry keys; byte lists are "," separated hexadecimal
    // items ("0x" optional); "checks" operations answer false for an unknown key without calling the library.
    // Address write with a command code (7 settings, 4 keep-alive, 9 reset); length is hexadecimal; checks.
    // Keys 25A7FA00 .. 25A7FAFF wait 25 ms first.
    virtual bool w1WriteAddress(const QString& key, const QString& address, const QString& byteList,
                                const QString& length, std::uint8_t code);
    // Length decimal.
    virtual bool writeAddressList(const QString& key, const QString& address, const QString& length,
                                  const QString& byteList);
    // Writes length zero bytes.
    virtual bool writeAddress(const QString& key, const QString& address, const QString& length);
    // True when the area read (bytes 8 .. 8 + length - 1 of the block) is all zero.
    virtual bool readAddress(const QString& key, const QString& address, const QString& length);
    virtual bool writePropertyList(const QString& key, int index, int length, const QString& byteList);
    // Index and length decimal; checks; logs the device path and id.
    virtual bool writePropertyLogged(const QString& key, const QString& index, const QString& byteList,
                                     const QString& length);
    // Copies length bytes from bytes; checks.
    virtual bool writePropertyBytes(const QString& key, const QString& index, const std::uint8_t* bytes, int length);
    // Writes length zero bytes.
    virtual bool writeProperty(const QString& key, int index, int length);
    // True when bytes 8 .. 8 + length - 1 of the property read are all zero.
    virtual bool compareProperty(const QString& key, int index, int length);
    // Index and length decimal; "0x0a,0xff" for the bytes 0A FF; empty for length 0.
    virtual QString readProperty(const QString& key, const QString& index, const QString& length);
    // Sends the 1024-byte per-key colour packet; checks.
    virtual bool notifyRGBDevice(const QString& key, const QByteArray& packet);
    // Reset mode 2; checks.
    virtual bool resetDevice(const QString& key);

    // Composite reads.
    // {"DpiXVal":"800","DpiYVal":"1600"} for the DPI slot (0..4 are properties 50..54, others the slot itself).
    virtual QByteArray readDevicesDpiVal(const QString& key, const QString& slot);
    // "reporVal:..,curDpi:..,DpiXVal:..,DpiYVal:..,lightVal:..,jittersVal:..,soundVal:..,defaultMouseAccel:..,
    // defaultScrollLinesX:..,defaultScrollLinesY" and the other Windows values.
    virtual QString getWindowsMouseConfig(const QString& key);
    // "lightVal:" and the bytes of the keyboard lighting property as readProperty gives them
    // ("lightVal:0x01,0x04,..."), for a listed device; empty for no key or a device that is not listed.
    virtual QString getWindowsKeyboreadConfig(const QString& key);

    // Text conversions of readProperty texts.
    static QString hexToDecimal(const QString& text);
    static QString decimalPair(const QString& text);
    static QString lightText(const QString& text);
    static QPair<QString, QString> dpiValues(const QString& text);

private:
    QJsonObject lookUp(const QString& key) const;

    // Copies of the read devices' paths; the library may use them until the next startReadDevices.
    std::vector<std::u16string> m_readPaths;
};
