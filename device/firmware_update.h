// Firmware update: the worker that runs one update on its own thread (CupdateFirmware), the runner that
// allows one update at a time and waits for it at shut-down, and the rule for which image files may be used.
#pragma once

#include "device/device_data_handler.h"

#include <QLatin1String>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DeviceFunctions;
class QThread;

namespace firmwaretexts {
// "onUpdateFirmware" texts.
inline const QLatin1String kStartUpdate("StartUpdate");
inline const QLatin1String kUpdating("updating");
inline const QLatin1String kUpdated("updated");
inline const QLatin1String kUpdateFailed("updatefailed");
} // namespace firmwaretexts

// What an update needs from outside: the device functions of its private handler, the pauses, and the two
// senders of "onUpdateFirmware" (callable from the firmware thread).
struct FirmwareEnvironment {
    using Sender = std::function<void(const QString& text)>;
    // Empty: the handler binds the USB library of the application folder.
    std::function<std::unique_ptr<DeviceFunctions>()> makeFunctions;
    // Empty: real sleeps.
    device_data_handler::Sleeper sleeper;
    Sender sendUpdateFirmware;
    Sender sendUpdateFirmwareState;
};

// What becomes of the image file after an update: a file the user chose is only read; the client's own
// downloaded image is removed once the device has taken it.
enum class FirmwareImageFile { Keep, RemoveAfterSuccess };

class CupdateFirmware : public QObject {
    Q_OBJECT
public:
    // Moves itself and its private handler to thread and runs the update once the thread starts.
    CupdateFirmware(QThread* thread, const QString& imagePath, bool noBin, FirmwareEnvironment environment = {},
                    FirmwareImageFile imageFile = FirmwareImageFile::Keep);
    CupdateFirmware(QThread* thread, const QString& imagePath);
    ~CupdateFirmware() override;

signals:
    // The update is over and its result was sent.
    void signal_updateFinish();

public slots:
    // Runs the update and sends "updated" or "updatefailed" (SendUpdateFirmware with the no-bin flag,
    // SendUpdateFirmwareState without it).
    void UpdateFirmware();

private:
    FirmwareEnvironment m_environment;
    std::unique_ptr<device_data_handler> m_handler;
    bool m_noBin = false;
    FirmwareImageFile m_imageFile = FirmwareImageFile::Keep;
    QString m_imagePath;
};

// Runs at most one update at a time, each on a thread of its own that ends with the update.
class FirmwareUpdateRunner : public QObject {
    Q_OBJECT
public:
    explicit FirmwareUpdateRunner(FirmwareEnvironment environment, QObject* parent = nullptr);
    // Waits for a running update: a device is never left half written.
    ~FirmwareUpdateRunner() override;

    // Starts an update of the image; false (nothing started) while another one runs.
    bool start(const QString& imagePath, bool noBin, FirmwareImageFile imageFile = FirmwareImageFile::Keep);
    bool running() const { return m_thread != nullptr; }
    // Blocks until the running update is over, then releases its thread and worker.
    void waitForRunning();

signals:
    void updateFinished();

private:
    void release();

    FirmwareEnvironment m_environment;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<CupdateFirmware> m_worker;
};

// Which image files an update may read: files inside the application folder, and files the user picked in a
// file dialog during this run.
class FirmwareImagePolicy {
public:
    explicit FirmwareImagePolicy(const QString& appFolder);

    void rememberPicked(const QString& path);
    // The path to use for the image named by a page (relative paths lie below the application folder);
    // nullopt when the path is not allowed.
    std::optional<QString> accept(const QString& path) const;

private:
    QString m_appFolder;
    QSet<QString> m_picked;  // canonical paths
};
