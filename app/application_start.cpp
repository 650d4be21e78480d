// Start-up steps of the application object that build the browser host, the main window and the device side.
#include "application.h"

#include "app/app_log.h"
#include "app/process_state.h"
#include "cefclient/client_app.h"
#include "cefclient/client_handler.h"
#include "update/package_reader.h"
#include "window/window.h"

#include <QCoreApplication>
#include <QDesktopWidget>

void Application::startApp()
{
    loadConf();
    startBrowserHost();

    m_window = createWindow();
    m_mainWidget = m_window;
    setApplicationWindow(m_window);
    m_window->winId();

    createDeviceManager();
    registerUsbNotification();
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SetMainHwnd(m_window);

    m_window->createTray();
    if (startHidden()) {
        m_window->showMinimized();
        m_window->hide();
    } else {
        m_window->show();
    }
    const QRect desktop = QApplication::desktop()->geometry();
    m_window->move((desktop.width() - m_window->width()) / 2, (desktop.height() - m_window->height()) / 2);

    checkForUpdates();
    loadDefineTable();
    APP_LOG(QStringLiteral("mainwindow show!"));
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
    handler->setPageAddress(m_config.value(QStringLiteral("LoadPath")));
    handler->setDebugSwitch([this] { return m_config.value(QStringLiteral("Debug")); });
    handler->RegisterSchemeFactory(QString::fromLatin1(ClientApp::kScheme), QString::fromLatin1(ClientApp::kImageDomain));
}

Window* Application::createWindow()
{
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
    auto* window = new Window(std::move(services));
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->setFlushFilesHook([window] { window->flushFiles(); });
    return window;
}

void Application::createDeviceManager() {}
void Application::loadDeviceTable() {}
void Application::registerUsbNotification() {}
void Application::checkForUpdates() {}
void Application::loadDefineTable() {}

void Application::destroyOwnedObjects()
{
    delete m_window;
    m_window = nullptr;
    m_mainWidget = nullptr;
    setApplicationWindow(nullptr);
    // The browser host goes while the application object and the browser profile still exist.
    setClientHandler({});
    m_clientApp.reset();
}
