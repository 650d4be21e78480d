// DeviceArrivalMonitor: device arrival and removal notices from udev (real USB devices) and from the USB
// library (its emulated devices), delivered as one Qt signal on the monitor's thread.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
class devices_handler;
struct udev;
struct udev_monitor;

// The kinds of notice; the same numbers the library uses.
enum DeviceNoticeKind { DeviceArrival = 0, DeviceRemovePending = 1, DeviceRemoveComplete = 2 };

class DeviceArrivalMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceArrivalMonitor(QObject* parent = nullptr);
    ~DeviceArrivalMonitor() override;

    // Watches USB devices through a udev monitor; false when udev cannot be reached (no netlink socket).
    bool startUdev();
    // Receives the library's notices through this binding until the monitor is destroyed; false when the
    // library lacks the notice export. The binding must outlive the monitor.
    bool watchLibrary(devices_handler* binding);

public slots:
    // One notice from any source; queued from other threads.
    void notify(int kind, const QString& path);

signals:
    void deviceNotice(int kind, const QString& path);

private:
    void readUdev();
    static void libraryNotice(int kind, const char16_t* path, void* context);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    devices_handler* m_binding = nullptr;
};
