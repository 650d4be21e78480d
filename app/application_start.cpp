// Start-up steps of the application object that build the browser host, the main window and the device side.
#include "application.h"

#include "app/device_wiring.h"
#include "app/download_wiring.h"
#include "app/firmware_wiring.h"
#include "app/input_wiring.h"
#include "app/music_wiring.h"
#include "app/session_end.h"
#include "app/update_wiring.h"
#include "cefclient/client_app.h"
#include "cefclient/client_handler.h"
#include "core/app_log.h"
#include "core/process_state.h"
#include "device/device_arrival_monitor.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/devices_handler.h"
#include "update/package_reader.h"
#include "window/window.h"
#include "window/x11_keyboard_capture.h"

#include <QCoreApplication>
#include <QDesktopWidget>

// Builds the running program once this process has become the first instance, and takes it apart
// again at the end. The order follows the data: the edition record first, then the browser host
// that reads it, then the window with its hooks, then the device manager and the arrival notices.
// The window's services reach back into the application object through a captured this, so the
// configuration they return is the current record. destroyOwnedObjects stops the sources of work
// before it deletes the window and the browser host.
void Application::startApp()
{
    loadConf();
    startBrowserHost();

    m_window = createWindow();
    m_mainWidget = m_window;
    setApplicationWindow(m_window);
    // The frameless flags and minimum size go on before the native window exists.
    m_window->initFrameless();
    // Asking for the id makes Qt create the native window now instead of at the first show.
    m_window->winId();

    // Needs m_devices, which createWindow made; the arrival monitor in turn is given the device
    // manager made here.
    createDeviceManager();
    registerUsbNotification();
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SetMainHwnd(m_window);

    // Termination signals and the session's end are handled from before the window shows.
    auto* sessionEnd = new SessionEnd([] { if (Window* window = mainWindow()) window->flushFiles(); }, this);
    sessionEnd->quitWhenDestroyed(m_window);
    m_window->createTray();
    m_window->initGeometry(startHidden());
    // Centres the size that initGeometry leaves, so it has to follow that call. A 1000 x 700
    // window on a 1920 x 1080 desktop goes to x = 460, y = 190.
    const QRect desktop = QApplication::desktop()->geometry();
    m_window->move((desktop.width() - m_window->width()) / 2, (desktop.height() - m_window->height()) / 2);
    // Uses the record from loadConf and the device table filled by createDeviceManager, so it
    // cannot move above them.
    updatewiring::checkForUpdates(this, m_config, m_connectedDevices, m_window);
    APP_LOG(QStringLiteral("mainwindow show!"));
    loadDefineTable();
    if (m_window->GetVirtualDeviceStatus())
        m_window->startDeviceFilter();
}

bool Application::unpackPackage(const QString& file, const QString& target)
{
    const QString destination = target.isEmpty() ? QCoreApplication::applicationDirPath() : target;
    return package::unpackPackage(appDirectory() + file, destination, package::UnpackOptions::forApplication());
}

void Application::startBrowserHost()
{
    m_clientApp = std::make_shared<ClientApp>();
    m_clientApp->OnContextInitialized();
    auto handler = QSharedPointer<ClientHandler>::create();
    setClientHandler(handler);
    // The address is fixed now from the record just loaded, whereas the debug switch is looked up
    // at each call and follows a reload.
    handler->setPageAddress(m_config.value(QStringLiteral("LoadPath")));
    handler->setDebugSwitch([this] { return m_config.value(QStringLiteral("Debug")); });
    handler->RegisterSchemeFactory(QString::fromLatin1(ClientApp::kScheme), QString::fromLatin1(ClientApp::kImageDomain));
}

// Hooks go into services before the Window is made, because services is moved into it; the attach
// calls come afterwards because they need the finished window.
Window* Application::createWindow()
{
    m_devices = std::make_shared<DeviceWiring>();
    WindowServices services;
    services.application.configuration = [this] { return m_config; };
    services.application.reloadConfiguration = [this] { loadConf(); };
    services.application.setTemplateRoot = [this](const QString& root) {
        setTemplateRoot(root);
        if (const QSharedPointer<ClientHandler> handler = clientHandler())
            handler->setTemplateRoot(root);
    };
    services.hooks.unpackTemplates = [this](const QString&, const QString& targetFolder) {
        unpackPackage(QStringLiteral("skn.dat"), targetFolder);
    };
    // The table behind defineHidCode is loaded near the end of startApp; this lambda looks the key
    // up when it is called.
    m_input = std::make_shared<InputWiring>([this](const QString& key) { return defineHidCode(key); });
    m_input->fillHooks(services.hooks);
    m_devices->fillHooks(services.hooks);
    m_music = std::make_shared<MusicWiring>(
        MusicWiring::standardOptions([this] { return m_config.value(QStringLiteral("LoadPath")); }));
    m_music->fillHooks(services.hooks);
    auto capture = std::make_unique<X11KeyboardCapture>();
    // Ownership moves into services on the next line, so the raw pointer is kept for attach(),
    // which needs the window.
    X11KeyboardCapture* keyboardCapture = capture.get();
    services.keyboardCapture = std::move(capture);
    const std::shared_ptr<FirmwareWiring> firmware = FirmwareWiring::fill(services);

    auto* window = new Window(std::move(services));
    keyboardCapture->attach(window, window->mainView());
    m_input->attach(window);
    m_devices->attach(window);
    m_music->attach(window);
    attachDownloads(window);
    firmware->attach(window, m_devices->handler());
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->setFlushFilesHook([window] { window->flushFiles(); });
    return window;
}

void Application::createDeviceManager()
{
    m_deviceManager = new devices_handler;
    setDeviceManager(m_deviceManager);
    loadDeviceTable();
}

void Application::loadDeviceTable()
{
    // Cleared first, so without a device handler the table is left empty, not stale.
    m_connectedDevices.clear();
    if (!m_devices || !m_devices->handler())
        return;
    const DeviceListBlock block = m_devices->handler()->deviceFunctions().dcDevices();
    const int count = listedRecordCount(block);
    for (int i = 0; i < count; ++i) {
        const DeviceInfo info = DeviceInfo::fromRecord(block.records[i]);
        // The name is the key: of two devices with the same name, the one listed later replaces
        // the earlier.
        m_connectedDevices.insert(info.name, info);
    }
}

void Application::registerUsbNotification()
{
    // Arrivals and removals of USB devices (udev) and of the library's emulated devices reach the main
    // window, which tells the page 500 ms later.
    m_arrivals = new DeviceArrivalMonitor(this);
    m_arrivals->startUdev();
    m_arrivals->watchLibrary(m_deviceManager);
    connect(m_arrivals, &DeviceArrivalMonitor::deviceNotice, this, [this](int kind, const QString&) {
        if (!m_window)
            return;
        // kind is an index into this table: 1 gives RemovePending, and a value outside 0 to 2 is
        // ignored.
        static const Window::DeviceNotice notices[] = {Window::DeviceNotice::Arrival, Window::DeviceNotice::RemovePending,
                                                       Window::DeviceNotice::RemoveComplete};
        if (kind >= 0 && kind < 3)
            m_window->deviceInterfaceNotice(notices[kind]);
    });
}

void Application::destroyOwnedObjects()
{
    updatewiring::stopUpdateChecks(this);
    // Input reports stop before the browser side goes.
    if (m_devices)
        m_devices->shutdown();
    // Goes before the window, which its notices are sent to.
    delete m_arrivals;
    m_arrivals = nullptr;
    delete m_window;
    m_window = nullptr;
    // Both pointers name the same window, so both are cleared; the native event filter's lookup
    // then gives null.
    m_mainWidget = nullptr;
    setApplicationWindow(nullptr);
    m_devices.reset();
    delete m_deviceManager;
    m_deviceManager = nullptr;
    setDeviceManager(nullptr);
    // The browser host goes while the application object and the browser profile still exist.
    setClientHandler({});
    m_clientApp.reset();
}
