// DeviceArrivalMonitor: udev monitor on USB devices and the USB library's notice callback.
#include "device/device_arrival_monitor.h"

#include "device/devices_handler.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

// Construction attaches no source: startUdev and watchLibrary each add one, in either order, and
// notices from both leave through notify.
DeviceArrivalMonitor::DeviceArrivalMonitor(QObject* parent)
    : QObject(parent)
{
}

DeviceArrivalMonitor::~DeviceArrivalMonitor()
{
    // After this returns the library calls nothing more; notices already queued die with this object.
    if (m_binding)
        m_binding->setArrivalCallback(nullptr, nullptr);
    // The notifier watches the monitor's descriptor, which the last unref closes, so the notifier
    // goes first. It has no parent and must be deleted here.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

bool DeviceArrivalMonitor::startUdev()
{
    // A second call keeps the running monitor. The failure paths below set both pointers back to
    // null, so a later call can start afresh.
    if (m_monitor)
        return true;
    m_udev = udev_new();
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter goes in before receiving starts, so whole USB devices reach the socket but their
    // interfaces do not.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        udev_unref(m_udev);
        m_udev = nullptr;
        return false;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readUdev(); });
    return true;
}

void DeviceArrivalMonitor::readUdev()
{
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    // A device without a node is named by its sysfs path. The text is copied because both strings
    // belong to the device released below.
    const QString path = QString::fromUtf8(node ? node : udev_device_get_syspath(device));
    if (action && std::strcmp(action, "add") == 0)
        notify(DeviceArrival, path);
    else if (action && std::strcmp(action, "remove") == 0)
        notify(DeviceRemoveComplete, path);
    udev_device_unref(device);
}

bool DeviceArrivalMonitor::watchLibrary(devices_handler* binding)
{
    if (!binding || !binding->setArrivalCallback(&DeviceArrivalMonitor::libraryNotice, this))
        return false;
    m_binding = binding;
    return true;
}

void DeviceArrivalMonitor::libraryNotice(int kind, const char16_t* path, void* context)
{
    auto* monitor = static_cast<DeviceArrivalMonitor*>(context);
    // The queued call carries its own copy of the text to the monitor's thread, so path need only
    // last for this call.
    QMetaObject::invokeMethod(monitor, "notify", Qt::QueuedConnection, Q_ARG(int, kind),
                              Q_ARG(QString, QString::fromUtf16(path)));
}

void DeviceArrivalMonitor::notify(int kind, const QString& path)
{
    emit deviceNotice(kind, path);
}
