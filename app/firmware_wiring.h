// Wiring of per-key lighting and firmware updates into the main window: the page function "WriteRGBDevice",
// the firmware-update hook, and the record of image files the user picked in a file dialog.
#pragma once

#include <QString>

#include <memory>

#include "device/firmware_update.h"

class FirmwareImagePolicy;
class FirmwareUpdateRunner;
class Window;
class device_data_handler;
struct WindowServices;

// Sends text to the pages as "onUpdateFirmware" through the browser host; nothing while there is none.
void sendUpdateFirmwareEvent(const QString& text);

class FirmwareWiring : public std::enable_shared_from_this<FirmwareWiring> {
public:
    // Senders left empty in environment go to the browser host's "onUpdateFirmware" senders.
    explicit FirmwareWiring(FirmwareEnvironment environment = {});
    // Waits for a running update.
    ~FirmwareWiring();
    FirmwareWiring(const FirmwareWiring&) = delete;
    FirmwareWiring& operator=(const FirmwareWiring&) = delete;

    // Fills the firmware-update hook and watches the file dialogs of the services. The hook keeps the wiring
    // alive, so a running update is waited for when the window (and its services) goes.
    static std::shared_ptr<FirmwareWiring> fill(WindowServices& services, FirmwareEnvironment environment = {});

    // After construction: "WriteRGBDevice" on the main device handler.
    void attach(Window* window, device_data_handler* handler);

    // The hook: afterDownload sends "updating" (the downloaded image, removed after a successful update),
    // otherwise "StartUpdate" (the image is left as it is); then the update runs on its own thread, or
    // "updatefailed" when the image is not allowed or an update runs.
    void startFirmwareUpdate(const QString& imagePath, bool noBin, bool afterDownload);

    bool updateRunning() const;
    void waitForUpdate();

private:
    FirmwareEnvironment::Sender m_sendUpdateFirmware;
    FirmwareEnvironment::Sender m_sendUpdateFirmwareState;
    std::unique_ptr<FirmwareImagePolicy> m_policy;
    std::unique_ptr<FirmwareUpdateRunner> m_runner;
};
