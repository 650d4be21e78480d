// Everything the main window reaches outside itself: the browser host, the desktop, dialogs, media, keyboard
// capture, the application object, and the hooks of the subsystems that are wired in from elsewhere.
#pragma once

#include "core/browser_port.h"
#include "core/client_config.h"
#include "window/desktop_services.h"
#include "window/file_dialogs.h"
#include "window/keyboard_capture.h"
#include "window/media_output.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class InputEnvironment;

// What the window asks of the Application object, which fills these when it builds the window.
struct ApplicationPort {
    // The edition record; empty when not given (tests).
    std::function<ClientConfig()> configuration;
    // Reloads the edition record (Application::loadConf) and with it the tray mode.
    std::function<void()> reloadConfiguration;
    // Hands the page-template root to the Application (also the root of local resource serving).
    std::function<void(const QString&)> setTemplateRoot;
};

// Hooks of the subsystems built outside this folder. Each empty hook does nothing; the window never pretends
// that the work was done.
struct SubsystemHooks {
    // Unpacks the page templates "skn.dat" of the application folder into the given folder
    // (Application::unpackPackage).
    std::function<void(const QString& appFolder, const QString& targetFolder)> unpackTemplates;
    // Creates the device thread and its device_data_handler and reads the built-in Driver maps.
    std::function<void()> startDeviceHandler;
    // The device registry of the connected devices (DeviceFunctions::getDevicesList), keyed by Version.
    std::function<QMap<QString, QJsonObject>()> listDevices;
    // The periodic keep-alive address write of the W1 family: w1WriteAddress(Version, "0", "0", "1", 4).
    std::function<void(const QString& version)> keepAliveW1Device;
    // Allocates and connects the virtual HID device client; answers whether it connected.
    std::function<bool()> connectVMulti;
    std::function<void()> disconnectVMulti;
    // Creates the music spectrum source (AudioData) and releases it.
    std::function<void()> createSpectrumSource;
    std::function<void()> releaseSpectrumSource;
    // Updates the firmware of a device from an image: after a firmware download ("update.bin" in the
    // application folder, afterDownload true) or from "ExecuteUpdate--" UpdateFirmware (the page's FilePath,
    // noBin when it lacks "bin"). Empty: the page hears "onUpdateFirmware" "updatefailed".
    std::function<void(const QString& imagePath, bool noBin, bool afterDownload)> startFirmwareUpdate;
    // The virtual device client, the Define key table, the button source and the command player's services.
    // Empty: no button filter and no command player.
    std::shared_ptr<InputEnvironment> input;
};

struct WindowServices {
    // The application folder without a trailing "/" (QCoreApplication::applicationDirPath when empty).
    QString appFolder;
    // The per-user temporary folder the page templates are unpacked into (userTempPath when empty).
    QString tempFolder;
    std::unique_ptr<BrowserPort> browser;
    std::unique_ptr<DesktopServices> desktop;
    std::unique_ptr<FileDialogs> dialogs;
    std::unique_ptr<MediaOutput> media;
    std::unique_ptr<KeyboardCapture> keyboardCapture;
    ApplicationPort application;
    SubsystemHooks hooks;

    // The services of the running program. Parts not given by the caller are filled with the standard ones.
    static WindowServices standard();
    // Fills every empty part with its standard form.
    void completeWithStandard();
};
