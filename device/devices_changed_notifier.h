// DevicesChangedNotifier: turns device arrival and completed removal notices into the page event
// "devicesChanged", each sent 500 ms after its notice; a removal in progress is only logged.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class DevicesChangedNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;

    // sendDevicesChanged sends "devicesChanged" to the main page at once; it runs on this object's thread.
    explicit DevicesChangedNotifier(std::function<void()> sendDevicesChanged, QObject* parent = nullptr);

public slots:
    // Connect DeviceArrivalMonitor::deviceNotice here.
    void onDeviceNotice(int kind, const QString& path);

private:
    std::function<void()> m_send;
};
