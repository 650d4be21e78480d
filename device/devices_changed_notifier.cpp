// DevicesChangedNotifier: one delayed "devicesChanged" per arrival or completed removal.
#include "device/devices_changed_notifier.h"

#include "device/device_arrival_monitor.h"

#include <QDebug>
#include <QTimer>

DevicesChangedNotifier::DevicesChangedNotifier(std::function<void()> sendDevicesChanged, QObject* parent)
    : QObject(parent)
    , m_send(std::move(sendDevicesChanged))
{
}

void DevicesChangedNotifier::onDeviceNotice(int kind, const QString& path)
{
    switch (kind) {
    case DeviceArrival:
        qDebug() << "DBT_DEVICEARRIVAL case" << path;
        break;
    case DeviceRemoveComplete:
        qDebug() << "DBT_DEVICEREMOVECOMPLETE case" << path;
        break;
    case DeviceRemovePending:
        qDebug() << "DBT_DEVICEREMOVEPENDING case" << path;
        return;
    default:
        return;
    }
    // A timer rather than a sleep: the GUI thread keeps running while the device settles. Each notice
    // sends its own event; timers still pending die with this object.
    QTimer::singleShot(kDelayMs, this, [this] {
        if (m_send)
            m_send();
    });
}
