// device_data_handler: turns page settings into device writes. Holds the Driver maps by version, the
// documents of the write in progress, the key-function encoders and the setting writers, and the
// DeviceFunctions through which every device call goes.
#pragma once

#include "device/key_payload.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ConfigurationSource;
class DeviceFunctions;
class QThread;

// The Driver version of the setting write in progress ("M2.0", "K2.0" ...); set by every setting write,
// read by the macro encoders.
QString& currentDriverVersion();

// Makes the built-in resources ":/drive/..." available (Driver maps, key tables, default configurations).
// The handler calls it on construction; callers that read the resources earlier call it themselves.
void initDriveResources();

class device_data_handler : public QObject {
    Q_OBJECT
public:
    // Pauses between device writes go through this; tests inject one that only records.
    using Sleeper = std::function<void(int milliseconds)>;

    // Moves the handler to thread and starts it (a null thread leaves it where it is). Without functions
    // the handler makes its own DeviceFunctions, which binds the USB library.
    explicit device_data_handler(QThread* thread, std::unique_ptr<DeviceFunctions> functions = nullptr);
    ~device_data_handler() override;

    DeviceFunctions& deviceFunctions() { return *m_deviceFunctions; }
    void setSleeper(Sleeper sleeper);
    // The page's configuration files; without a source no device has a configuration.
    void setConfigurationSource(std::shared_ptr<const ConfigurationSource> source);

    // Driver maps.
    // Loads one Driver map file (or resource) and files its text under the map's "Version"; a file that
    // cannot be read or parsed adds nothing.
    void readDriverVersion(const QString& path);
    const QMap<QString, QString>& driverMaps() const { return m_driverMaps; }
    // Loads the Driver map of driverVersion as the map of the write in progress; false when there is none.
    bool selectDriverMap(const QString& driverVersion);
    // The first cached configuration file (in path order) whose device id is deviceId; a null text if none.
    QString findConfigurationXml(const QString& deviceId) const;

    // Lookups in the Driver map of the latest write; "" (or an empty list) when nothing matches.
    QString driverKeyLength(const QString& key) const;
    QStringList driverKeyAddrLength(const QString& index) const;
    QString driverKeyAddr(const QString& task) const;
    // While a macro or a single-key hot key is encoded, "Alt", "Ctrl", "Shift", "Win" read as their left keys.
    QString driverKeyCode(const QString& task) const;
    static std::uint8_t byteListChecksum(const QString& byteList);

    // Setting writes (the page function "WriteDevice").
    bool writeDevice(const QString& Version, const QString& DriverVersion, const QString& Index,
                     const QString& Task, const QString& TaskType, const QString& TaskCount,
                     const QString& TaskDelay, const QString& TaskManner);
    bool writeDeviceK3(const QString& Version, const QString& Index, const QString& Task, const QString& TaskType,
                       const QString& TaskCount);
    // Address write in chunks of ten items; true only when every chunk was written.
    bool writeByteList(const QString& key, const QString& address, const QString& byteList);
    // Hot-key record written at address in two chunks, 300 ms apart; true only when both were written.
    bool writeKeyPayload(const QString& key, const QString& address, const QString& keyList, int mode);
    std::optional<payload::HotKeyRecord> buildHotKeyBytes(const QString& keyList, int mode) const;
    // Stores a 200-byte macro in a free keyboard macro slot; the slot number, or a null text when no slot
    // is free or the write failed.
    QString writeMacroData(const QString& byteList);

    // Macro encoders.
    // Stores the macro in a device slot and answers the payload that binds a key to it; empty for no steps.
    QString encodeMacroItemsM(const payload::MacroSteps& steps, const QString& repeatCount);
    // Stores a 200-byte macro in a free mouse macro slot; the slot number, or a null text.
    QString buildMacroData(const QString& bytes);
    // Writes the framed macro at address of the device; answers empty.
    QString encodeMacroItems(const QString& version, const QString& address, const payload::MacroSteps& steps,
                             const QString& repeatCount);

    // Key-function encoders: function type and value to a KeyPayload.
    QString encodeKeyFunction(const QString& type, const QString& value, const QString& count);
    // As encodeKeyFunction for the K4.0 keyboards; "Clearn" for a type it does not know.
    QString encodeKeyFunctionK4(const QString& type, const QString& value, const QString& count);
    // The address-written mice; "HotKey" or "Macro" once it has written those itself.
    QString encodeKeyFunctionDpi(const QString& version, const QString& index, const QString& type,
                                 const QString& value, const QString& count);
    // The steps of a macro text such as 按下(A)延迟(50)弹起(A); codes from the Driver map.
    payload::MacroSteps parseMacroText(const QString& text, bool withMoves) const;

    // State of the latest write.
    int macroKeyMode() const { return m_macroKeyMode; }
    int singleHotKeyMode() const { return m_singleHotKeyMode; }
    std::uint8_t keyboardDriver() const { return m_keyboardDriver; }
    const QString& currentDevice() const { return m_currentDevice; }
    // True when the latest encoder call refused its value or a device write it made failed.
    bool encodingFailed() const { return m_encodingFailed; }

    // The per-key lighting packet: header 05 02 BB AA 07 00 F8 01, then the colours.
    QByteArray& rgbPacket() { return m_rgbPacket; }

    // Per-key lighting: clears the keys of the previous call, sets the colours of entries "NAME#RRGGBB" and
    // sends the whole packet to the keyboard Version. False when DriverVersion has no parseable map (nothing
    // changed or sent) or when the packet did not reach the device.
    bool writeRGBDevice(const QString& Version, const QString& DriverVersion, const QStringList& entries);

    // Firmware update. loadFirmwareImage reads the image at path into the image buffer and checks its header;
    // updateFirmware runs the whole update through the device's boot loader; writeRomBlocks sends the
    // program bytes in 2000-byte blocks and answers whether the last block was accepted.
    bool loadFirmwareImage(const QString& path);
    bool updateFirmware(const QString& path);
    bool writeRomBlocks(const QString& devicePath);

signals:
    void SigcallbackReasult(bool ok);

public slots:
    void slot_writeDevice(QString Version, QString DriveVersion, QString Index, QString Task, QString TaskType,
                          QString PlayCount, QString PlayDelay, QString PlayManner);

private:
    enum class EncoderFamily { Default, K4 };
    QString encodeWith(EncoderFamily family, const QString& type, const QString& value, const QString& count);
    QString encodeHotKey(const QString& type, const QString& value);
    bool writeConfiguredKey(const QString& version, const QString& index, const QString& task, bool k3);
    bool writeAddressSetting(const QString& version, const QString& index, const QString& task,
                             const QString& taskType, const QString& taskCount);
    bool addressSlotBlank(const QString& address);
    bool propertySlotBlank(int index);
    // Macro slots: the slot a key's stored binding refers to, the key properties that may hold bindings,
    // and the slots (below count) that no such binding refers to, in slot order.
    std::optional<int> boundMacroSlot(int keyIndex);
    QList<int> bindingKeyIndexes() const;
    QList<int> unboundMacroSlots(int count);
    void pause(int milliseconds);

    QMap<QString, QString> m_driverMaps;
    QByteArray m_rgbPacket;
    QHash<QString, int> m_keyPositionIndex;
    QStringList m_previousLitKeys;
    QStringList m_litKeys;
    QByteArray m_firmwareImage;
    int m_macroKeyMode = 0;
    int m_singleHotKeyMode = 0;
    std::uint8_t m_keyboardDriver = 0;
    std::unique_ptr<DeviceFunctions> m_deviceFunctions;
    QString m_firmwareTarget;
    pugi::xml_document m_configurationDocument;
    pugi::xml_document m_driverDocument;
    QString m_currentDevice;
    int m_writeKeyIndex = -1;  // property index of the key the setting write in progress is for

    bool m_encodingFailed = false;
    Sleeper m_sleep;
    std::shared_ptr<const ConfigurationSource> m_configurationSource;
};
