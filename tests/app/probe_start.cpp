// Start-up steps of the stand-in client: a plain widget takes the main window's place.
#include "app/application.h"
#include "app/session_end.h"
#include "core/app_log.h"

#include <QWidget>
#include <cstdio>

namespace {
class ProbeWindow : public QWidget {
protected:
    void showEvent(QShowEvent* event) override
    {
        std::printf("shown\n");
        std::fflush(stdout);
        QWidget::showEvent(event);
    }
};
} // namespace

void Application::startApp()
{
    loadConf();
    m_mainWidget = new ProbeWindow;
    m_mainWidget->setWindowTitle(m_config.value(QStringLiteral("Name")));
    // The session's end as the client has it, with a flush that says when it runs.
    new SessionEnd([] { std::printf("flushed\n"); std::fflush(stdout); }, this);
    std::printf("started hidden=%d\n", startHidden() ? 1 : 0);
    std::fflush(stdout);
    APP_LOG(QStringLiteral("mainwindow show!"));
}

void Application::createDeviceManager() {}
void Application::loadDeviceTable() {}
void Application::registerUsbNotification() {}
void Application::destroyOwnedObjects()
{
    delete m_mainWidget;
    m_mainWidget = nullptr;
}

bool Application::unpackPackage(const QString&, const QString&) { return false; }
void Application::startBrowserHost() {}
Window* Application::createWindow() { return nullptr; }
