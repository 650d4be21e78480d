// DevicesChangedNotifier: one "devicesChanged" per arrival or completed removal, 500 ms later, none for a
// removal in progress; DeviceArrivalMonitor hands notices from other threads to its own.
#include "device/device_arrival_monitor.h"
#include "device/devices_changed_notifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Drives timers and queued calls by pumping this thread's event loop for a given time, since no
// `exec()` runs here. The tests send notices, spin past or short of the 500 ms delay, and then
// count what came out.
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

TEST(DevicesChangedNotifier, OneEventPerNoticeAfterTheDelay)
{
    int sent = 0;
    DevicesChangedNotifier notifier([&] { ++sent; });
    notifier.onDeviceNotice(DeviceArrival, "a");
    notifier.onDeviceNotice(DeviceRemoveComplete, "b");
    notifier.onDeviceNotice(DeviceRemovePending, "c");
    // At 300 ms nothing may have fired; after 400 more both delays are over. Three notices give
    // two events, as the pending removal adds none.
    spin(300);
    EXPECT_EQ(sent, 0);
    spin(400);
    EXPECT_EQ(sent, 2);
}

TEST(DevicesChangedNotifier, PendingEventsDieWithTheNotifier)
{
    int sent = 0;
    {
        DevicesChangedNotifier notifier([&] { ++sent; });
        notifier.onDeviceNotice(DeviceArrival, "a");
    }
    // Spins well past the delay, so a timer that outlived the notifier would show up in the count.
    spin(700);
    EXPECT_EQ(sent, 0);
}

TEST(DeviceArrivalMonitor, NoticesFromOtherThreadsArriveOnTheMonitorsThread)
{
    DeviceArrivalMonitor monitor;
    Qt::HANDLE seenOn = nullptr;
    int kind = -1;
    // Connected without a receiver object, the lambda runs in whichever thread emits the signal,
    // so `seenOn` records the emitting thread.
    QObject::connect(&monitor, &DeviceArrivalMonitor::deviceNotice, [&](int k, const QString&) {
        kind = k;
        seenOn = QThread::currentThreadId();
    });
    std::thread other([&] {
        QMetaObject::invokeMethod(&monitor, "notify", Qt::QueuedConnection, Q_ARG(int, DeviceRemoveComplete),
                                  Q_ARG(QString, QStringLiteral("p")));
    });
    other.join();
    spin(50);
    EXPECT_EQ(kind, int(DeviceRemoveComplete));
    EXPECT_EQ(seenOn, QThread::currentThreadId());
}

} // namespace
