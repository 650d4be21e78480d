// A fixture that binds the real libUsbInterface.so with its emulator, resets the emulated devices and
// offers the emulator's control requests.
#pragma once

#include "device/device_functions.h"
#include "device/device_registry.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Gives each test a freshly loaded set of emulated devices and two ways to reach them.
// DeviceFunctions is the code under test, while a QLibrary on the same path resolves the
// emulator's control exports, so a test can act through one and verify through the other. SetUp
// reloads the devices, clears the journal and then lists the devices to fill the maps. The maps
// and the data sender outlive a test, so both SetUp and TearDown reset them.
class LibraryTest : public ::testing::Test {
protected:
    using CommandFn = int (*)(const char*, char*, int);
    using InjectFn = int (*)(const char*, const std::uint8_t*, std::uint32_t);

    void SetUp() override
    {
        resetDeviceMaps();
        DeviceFunctions::setDeviceDataSender(nullptr);
        functions = std::make_unique<DeviceFunctions>(testsupport::realLibraryPath(), nullptr);
        ASSERT_TRUE(functions->libraryLoaded());
        library.setFileName(testsupport::realLibraryPath());
        ASSERT_TRUE(library.load());
        command = reinterpret_cast<CommandFn>(library.resolve("UsbEmuCommand"));
        inject = reinterpret_cast<InjectFn>(library.resolve("UsbEmuInjectReport"));
        ASSERT_TRUE(command && inject);
        // The short boot delay keeps boot loader changes well inside waitFor's default limit of
        // 3000 ms.
        ASSERT_TRUE(emu(QJsonObject{{"cmd", "load"}, {"bootDelayMs", 30}}).value("ok").toBool());
        emu(QJsonObject{{"cmd", "clearJournal"}});
        functions->getDevicesList();
    }

    void TearDown() override
    {
        // Reading stops before the sender is removed. TearDown also runs after a failed assertion
        // in SetUp, and functions is already set by the first of those.
        functions->stopReadDevices();
        DeviceFunctions::setDeviceDataSender(nullptr);
        resetDeviceMaps();
    }

    QJsonObject emu(const QJsonObject& request)
    {
        // One call: commands such as "unplug" must not run twice.
        const QByteArray text = QJsonDocument(request).toJson(QJsonDocument::Compact);
        QByteArray reply(8 << 20, '\0');
        const int size = command(text.constData(), reply.data(), reply.size());
        // A reply must be shorter than the 8,388,608-byte buffer, since left(size) cannot return
        // more than the buffer holds.
        EXPECT_LT(size, reply.size());
        return QJsonDocument::fromJson(reply.left(size)).object();
    }

    QJsonArray journal() { return emu(QJsonObject{{"cmd", "journal"}}).value("journal").toArray(); }

    QString property(const QString& device, int index)
    {
        return emu(QJsonObject{{"cmd", "property"}, {"device", device}, {"index", index}}).value("data").toString();
    }

    QString memory(const QString& device, int address, int length)
    {
        return emu(QJsonObject{{"cmd", "memory"}, {"device", device}, {"address", address}, {"length", length}})
            .value("data")
            .toString();
    }

    // The emulator's state of one device: presence, boot loader, paths, counters.
    QJsonObject state(const QString& device)
    {
        return emu(QJsonObject{{"cmd", "state"}, {"device", device}}).value("device").toObject();
    }

    QString pathOf(const QString& key) { return deviceMap().value(key).value("DevicePath").toString(); }

    // Runs the event loop until done() holds or the time is up.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the clock, so one that already holds succeeds at once,
        // whatever the limit.
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            // Queued signals such as arrival notices are delivered here, on the test's own thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }

    std::unique_ptr<DeviceFunctions> functions;
    QLibrary library;
    CommandFn command = nullptr;
    InjectFn inject = nullptr;
};
