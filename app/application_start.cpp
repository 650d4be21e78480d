// Start-up steps of the application object that build the main window and the device side.
#include "application.h"

#include "app/app_log.h"

void Application::startApp()
{
    loadConf();
    APP_LOG(QStringLiteral("mainwindow show!"));
}

void Application::createDeviceManager() {}
void Application::loadDeviceTable() {}
void Application::registerUsbNotification() {}
void Application::checkForUpdates() {}
void Application::loadDefineTable() {}
void Application::destroyOwnedObjects() {}
