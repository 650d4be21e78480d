// The program's application object: start-up in two phases, the edition record, the single-instance channel,
// and ownership of the main window, the browser host and the device side.
#pragma once

#include "app/instance_lock.h"
#include "app/instance_protocol.h"
#include "core/client_config.h"
#include "device/device_info.h"
#include "input/define_table.h"

#include <QApplication>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

class ClientApp;
class DeviceArrivalMonitor;
class InputWiring;
class DeviceWiring;
class MusicWiring;
class ClientHandler;
class Window;
class devices_handler;


class PsApplication : public QApplication {
public:
    PsApplication(int& argc, char** argv);
    ~PsApplication() override;
};

class Application : public PsApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    void initialize();
    void startApp();

    // Edition configuration: reloads the record from the built-in table and resets the tray mode.
    void loadConf();
    // Where loadConf reads the edition table from; the built-in resource unless a test points elsewhere.
    void setConfigurationSource(const QString& path) { m_configSource = path; }
    ClientConfig configuration() const { return m_config; }

    void setTemplateRoot(const QString& root) { m_templateRoot = root; }
    QString templateRoot() const { return m_templateRoot; }

    // Unpacks the package `file` of the application folder into `target` (the application folder when empty).
    bool unpackPackage(const QString& file, const QString& target);

    // Instance channel command: "show" restores, activates and shows the main window.
    void execExternal(const QString& command);

    // The devices listed at start-up, by name; the start-up update check goes through them.
    const QMap<QString, DeviceInfo>& connectedDevices() const { return m_connectedDevices; }

    static bool startHidden();

    // The Define key table (input_wiring.cpp): read once from ":/drive/Define" after the main window exists.
    bool loadDefineTable();
    QString defineHidCode(const QString& key) const;


private slots:
    void socketConnected();
    void socketError(QLocalSocket::LocalSocketError error);
    void socketDisconnected();
    void socketWritten(qint64 bytes);
    void socketReading();
    void newInstanceConnected();
    void readClients();
    void removeClients();

private:
    // Instance channel: takes the first-instance lock when free and connects to a first instance; runs from
    // the event loop, so that the quit of a second instance or of a failed listen takes effect.
    void connectInstanceChannel();
    // Listens on the channel as the first instance and starts the program; quits when listening fails.
    void becomeFirstInstance(QLocalSocket::LocalSocketError error);
    // The start cannot go on: says why in the log and on standard error and ends with a failure status.
    void refuseStart(const QString& message);
    // Removes the temporary files that a crashed run left behind (only while this process holds the lock).
    void removeLeftoverFiles();

    // Start-up steps that build the window and the device side (application_start.cpp).
    void createDeviceManager();
    void loadDeviceTable();
    void registerUsbNotification();
    // Deletes the current update check, the main window and the device manager, in that order.
    void destroyOwnedObjects();
    // The browser host: profile settings and the process-wide client handler, made by the first instance only.
    void startBrowserHost();
    // The main window on the standard services, wired to the subsystems.
    Window* createWindow();

    QMap<QString, DeviceInfo> m_connectedDevices;
    QString m_templateRoot;
    ClientConfig m_config;
    QString m_configSource = QStringLiteral(":/file/confxml");
    QString m_serverName;
    QLocalSocket m_socket;
    QString m_replyBuffer;
    QLocalServer m_server;
    QList<QPair<QLocalSocket*, instance_protocol::CommandBuffer>> m_clients;
    bool m_connected = false;
    bool m_replyReceived = false;
    InstanceLock m_instanceLock;
    QString m_socketPath;
    int m_connectAttempts = 0;
    std::shared_ptr<ClientApp> m_clientApp;
    std::shared_ptr<DeviceWiring> m_devices;
    std::shared_ptr<MusicWiring> m_music;
    DeviceArrivalMonitor* m_arrivals = nullptr;
    Window* m_window = nullptr;
    QWidget* m_mainWidget = nullptr;
    devices_handler* m_deviceManager = nullptr;
    DefineTable m_defineTable;
    std::shared_ptr<InputWiring> m_input;
};
