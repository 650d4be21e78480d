// Wiring of the device side into the main window.
#include "app/device_wiring.h"

#include "cefclient/client_handler.h"
#include "core/process_state.h"
#include "device/configuration_source.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/device_page_functions.h"
#include "device/write_device_call.h"
#include "update/unpack_file.h"
#include "window/window.h"

#include <QThread>

namespace {
// The setting writer reads the page's configuration files from the main window's file cache.
class WindowFileSource : public ConfigurationSource {
public:
    // The window is borrowed, not owned, so it must outlive each use of this source.
    explicit WindowFileSource(Window* window)
        : m_window(window)
    {
    }
    // Asks the window on each call and keeps no copy, so files cached after attach() are seen too.
    QMap<QString, QString> cachedFiles() const override { return m_window->cachedFiles(); }

private:
    Window* m_window;
};
} // namespace

DeviceWiring::DeviceWiring() = default;

DeviceWiring::~DeviceWiring()
{
    shutdown();
}

// The hooks capture this object, so it must outlive them. They look up m_handler when they run,
// not when they are filled, because the handler exists only after the startDeviceHandler hook has
// run.
void DeviceWiring::fillHooks(SubsystemHooks& hooks)
{
    hooks.startDeviceHandler = [this] { startDeviceHandler(); };
    hooks.listDevices = [this] {
        // Until the handler is started, and again after shutdown(), the list is empty.
        return m_handler ? m_handler->deviceFunctions().getDevicesList() : QMap<QString, QJsonObject>();
    };
    hooks.keepAliveW1Device = [this](const QString& version) {
        if (m_handler)
            m_handler->deviceFunctions().w1WriteAddress(version, QStringLiteral("0"), QStringLiteral("0"),
                                                        QStringLiteral("1"), 4);
    };
}

// Meant to run once before a shutdown(): it overwrites both pointers without freeing earlier
// objects.
void DeviceWiring::startDeviceHandler()
{
    m_thread = new QThread;
    m_handler = new device_data_handler(m_thread);
    for (const char* map : {":/drive/M1.0", ":/drive/M2.0", ":/drive/M4.0", ":/drive/K1.0", ":/drive/K2.0",
                            ":/drive/W1.0", ":/drive/K4.0"})
        m_handler->readDriverVersion(QString::fromLatin1(map));

    // Input reports arrive on the library's reader thread; the page event sender is safe from any thread.
    DeviceFunctions::setDeviceDataSender([](const QString& text) {
        // The client handler is looked up for every report, and a report that finds none is
        // dropped.
        if (const QSharedPointer<ClientHandler> handler = clientHandler())
            handler->SendDeviceData(text);
    });
}

// Needs the handler that the startDeviceHandler hook creates; without it none of these page
// functions or connections are made.
void DeviceWiring::attach(Window* window)
{
    if (!m_handler)
        return;
    m_handler->setConfigurationSource(std::make_shared<WindowFileSource>(window));

    DevicePageFunctions::Hooks hooks;
    hooks.refreshDeviceList = [window] {
        // The refresh must come first, so that the map returned below is read after it.
        window->GetDeviceList();
        return window->deviceMap();
    };
    m_pageFunctions = std::make_unique<DevicePageFunctions>(m_handler->deviceFunctions(), hooks);
    for (const QString& name : DevicePageFunctions::names()) {
        // One closure body serves every name; call.name() picks the function. It reaches
        // m_pageFunctions through this object, so calls must stop before shutdown() resets it.
        window->setPageFunction(name, [this](PageCall& call) {
            m_pageFunctions->call(call.name(), call.arguments(), call.callback());
        });
    }
    window->setPageFunction(QStringLiteral("WriteDevice"), [this](PageCall& call) {
        writeDevicePageCall(*m_handler, call.arguments(), call.callback());
    });
    window->setPageFunction(QStringLiteral("UnPackFile"), [](PageCall& call) {
        unpackfile::UnPackFile(appDirectory(), call.text(QStringLiteral("FileName")), call.text(QStringLiteral("UnPath")),
                               call.callback());
    });

    QObject::connect(window, &Window::SigWriteDevice, m_handler, &device_data_handler::slot_writeDevice);
    QObject::connect(m_handler, &device_data_handler::SigcallbackReasult, window, &Window::SlocallbackReasult);
}

// The order matters. The page functions go first because they were built on the handler's
// DeviceFunctions. The sender is cleared before the reader is stopped, so a late report has
// nowhere to go. The handler is deleted only after wait() returns, when its thread no longer runs,
// and the QThread must have finished before it is deleted. Nulling both pointers lets the
// destructor call this again after an explicit shutdown().
void DeviceWiring::shutdown()
{
    m_pageFunctions.reset();
    DeviceFunctions::setDeviceDataSender({});
    if (m_handler)
        m_handler->deviceFunctions().stopReadDevices();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_handler;
        delete m_thread;
        m_handler = nullptr;
        m_thread = nullptr;
    }
}
