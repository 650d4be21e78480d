// devices_handler: binds libUsbInterface.so at run time and wraps each export in an operation that gives a
// neutral result when the library or the export is missing; also carries the mouse-setting operations.
#pragma once

#include "usbif/usb_interface.h"

#include <QByteArray>
#include <QLibrary>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

// A 2048-byte transfer block of the property and address calls.
using UsbBlock = std::array<std::uint8_t, usbif::kBlockSize>;

class devices_handler : public QObject {
    Q_OBJECT
public:
    // Loads appDirectory() + "libUsbInterface.so" (the executable's folder while appDirectory() is unset).
    explicit devices_handler(QObject* parent = nullptr);
    // Loads the library at the given full path; tests bind other builds of the library this way.
    devices_handler(const QString& libraryPath, QObject* parent);
    ~devices_handler() override;

    static QString defaultLibraryPath();

    bool libraryLoaded() const { return m_loaded; }

    // Library wrappers. A missing export: an all-zero list or block, false, or 0, and nothing is called.
    // Device paths are the DevicePath texts of the device list.
    DeviceListBlock dcDevices();
    UsbBlock dcReadProperty(const QString& path, std::uint8_t index, int length);
    bool dcWriteProperty(const QString& path, const UsbBlock& block, std::uint8_t index, int length);
    UsbBlock dcReadAddress(const QString& path, int address, int length);
    bool dcWriteAddress(const QString& path, const UsbBlock& block, int address, int length);
    bool dcW1WriteAddress(const QString& path, const UsbBlock& block, int address, int length, std::uint8_t code);
    bool reset(const QString& path, std::uint8_t mode, std::uint8_t argument);
    // Mode 1 of Reset; does nothing unless the library exports both BootLoader and Reset.
    void enterBootLoader(const QString& path);
    // DeviceExist with "Vid_258a&Pid_ff12".
    bool bootLoaderPresent(const QString& path);
    bool eraseRom(const QString& path);
    int writeRom(const QString& path, const UsbBlock& block, int count, int offset);
    int checkRom(const QString& path, std::uint32_t size, std::uint32_t check);
    int finishUpdateRom(const QString& path);
    // dcNotifyRGBDevice with a 1024-byte packet; false (no call) for a packet of another size.
    bool notifyRgb(const QString& path, const QByteArray& packet);
    // DeviceData; 0 without the export.
    int deviceData(const DeviceReadSet& set, DeviceDataCallback callback, int count);
    // Stops the library's input-report reader; returns once no callback runs any more. Call at shut-down.
    bool stopDeviceData();
    // Device arrival and removal notices of the library's own devices (kind 0 arrival, 1 removal pending,
    // 2 removal complete); null turns them off. False without the export.
    bool setArrivalCallback(DeviceArrivalCallback callback, void* context);

    // Windows mouse settings, kept in Windows units by the platform layer. False for an index out of range
    // (nothing changed) or when the setting cannot be stored.
    bool modifyMouseAccel(int presetIndex);
    bool modifyWindowAcceleratedSpeed(int speedIndex);
    bool modifyMouseScrollLines(int lines);
    bool modifyMouseScrollLinesX(int chars);
    bool modifyMouseDoubleClick(int timeIndex);

signals:
    void deviceChanged();

protected:
    struct ExportTable {
        DeviceExistFn DeviceExist = nullptr;
        dcDevicesFn dcDevices = nullptr;
        DeviceDataFn DeviceData = nullptr;
        ResetFn Reset = nullptr;
        NotifyFn Notify = nullptr;
        dcReadAddressFn dcReadAddress = nullptr;
        dcWriteAddressFn dcWriteAddress = nullptr;
        dcW1WriteAddressFn dcW1WriteAddress = nullptr;
        dcW1WriteHotKeyFn dcW1WriteHotKey = nullptr;
        dcReadPropertyFn dcReadProperty = nullptr;
        dcWritePropertyFn dcWriteProperty = nullptr;
        FinishUpdateRomFn FinishUpdateRom = nullptr;
        BootLoaderFn BootLoader = nullptr;
        dcUpdateVersionFn dcUpdateVersion = nullptr;
        CheckRomFn CheckRom = nullptr;
        EraseRomFn EraseRom = nullptr;
        dcNotifyRGBDeviceFn dcNotifyRGBDevice = nullptr;
        WriteRomFn WriteRom = nullptr;
        Open_vidpidFn Open_vidpid = nullptr;
        ColseHandlerFn ColseHandler = nullptr;
        StopDeviceDataFn StopDeviceData = nullptr;
        SetDeviceArrivalCallbackFn SetDeviceArrivalCallback = nullptr;
        void* DirDllEntry = nullptr;
    };
    const ExportTable& exports() const { return m_exports; }

private:
    void bind(const QString& libraryPath);

    ExportTable m_exports;
    QLibrary m_usbLibrary;
    QLibrary m_dirLibrary;
    bool m_loaded = false;
};
