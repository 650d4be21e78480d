// Wiring of per-key lighting and firmware updates into the main window.
#include "app/firmware_wiring.h"

#include "cefclient/client_handler.h"
#include "core/app_log.h"
#include "device/device_data_handler.h"
#include "device/firmware_update.h"
#include "device/rgb_lighting.h"
#include "window/window.h"

#include <QCoreApplication>

namespace {

// The window's file dialogs, remembering every file the user opens: such a file may serve as a firmware
// image although it lies outside the application folder.
class PickRecordingDialogs : public FileDialogs {
public:
    PickRecordingDialogs(std::unique_ptr<FileDialogs> dialogs, std::weak_ptr<FirmwareWiring> wiring,
                         FirmwareImagePolicy* policy)
        : m_dialogs(std::move(dialogs)), m_wiring(std::move(wiring)), m_policy(policy)
    {
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override
    {
        return m_dialogs->saveFileName(parent, caption, folder, filter);
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override
    {
        const QString path = m_dialogs->openFileName(parent, caption, folder, filter);
        // An empty path means that nothing was chosen. The policy belongs to the wiring, so the
        // raw pointer may be used only while the wiring still exists.
        if (!path.isEmpty() && !m_wiring.expired())
            m_policy->rememberPicked(path);
        return path;
    }

private:
    std::unique_ptr<FileDialogs> m_dialogs;
    std::weak_ptr<FirmwareWiring> m_wiring;
    FirmwareImagePolicy* m_policy;
};

void sendUpdateFirmwareState(const QString& text)
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SendUpdateFirmwareState(text);
}

} // namespace

void sendUpdateFirmwareEvent(const QString& text)
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SendUpdateFirmware(text);
}

// Senders given by the caller win; missing ones fall back to the client handler.
FirmwareWiring::FirmwareWiring(FirmwareEnvironment environment)
{
    if (!environment.sendUpdateFirmware)
        environment.sendUpdateFirmware = sendUpdateFirmwareEvent;
    if (!environment.sendUpdateFirmwareState)
        environment.sendUpdateFirmwareState = sendUpdateFirmwareState;
    // These copies must be taken before the environment is moved into the runner below;
    // startFirmwareUpdate() uses them to report refusals itself.
    m_sendUpdateFirmware = environment.sendUpdateFirmware;
    m_sendUpdateFirmwareState = environment.sendUpdateFirmwareState;
    m_runner = std::make_unique<FirmwareUpdateRunner>(std::move(environment));
}

// Waits while the members still exist, so a running update does not outlast the runner and its
// senders.
FirmwareWiring::~FirmwareWiring()
{
    waitForUpdate();
}

// The policy is created before the dialogs are wrapped, because the wrapper takes a raw pointer to
// it. The wrapper holds the wiring only weakly, while the hook holds a strong reference and so
// keeps the wiring alive as long as the hook exists.
std::shared_ptr<FirmwareWiring> FirmwareWiring::fill(WindowServices& services, FirmwareEnvironment environment)
{
    auto wiring = std::make_shared<FirmwareWiring>(std::move(environment));
    // The wrapper forwards every call, so it needs real dialogs underneath.
    if (!services.dialogs)
        services.dialogs = std::make_unique<QtFileDialogs>();
    wiring->m_policy = std::make_unique<FirmwareImagePolicy>(
        services.appFolder.isEmpty() ? QCoreApplication::applicationDirPath() : services.appFolder);
    services.dialogs = std::make_unique<PickRecordingDialogs>(std::move(services.dialogs), wiring,
                                                              wiring->m_policy.get());
    services.hooks.startFirmwareUpdate = [wiring](const QString& imagePath, bool noBin, bool afterDownload) {
        wiring->startFirmwareUpdate(imagePath, noBin, afterDownload);
    };
    return wiring;
}

void FirmwareWiring::attach(Window* window, device_data_handler* handler)
{
    // Without a device handler "WriteRGBDevice" is not registered. The closure keeps the plain
    // pointer, so the handler must outlive its calls.
    if (handler) {
        window->setPageFunction(QStringLiteral("WriteRGBDevice"), [handler](PageCall& call) {
            writeRGBDevicePageCall(*handler, call.arguments(), call.callback());
        });
    }
}

// Reports progress on the channel that noBin selects, then starts the runner with the path the
// policy returned, not the one passed in. For example, noBin true with afterDownload false sends
// kStartUpdate through m_sendUpdateFirmware and keeps the image file after the update.
void FirmwareWiring::startFirmwareUpdate(const QString& imagePath, bool noBin, bool afterDownload)
{
    const FirmwareEnvironment::Sender& send = noBin ? m_sendUpdateFirmware : m_sendUpdateFirmwareState;
    // Checked before anything is announced, so a refused second request sends only kUpdateFailed
    // and leaves the running update alone.
    if (m_runner->running()) {
        APP_LOG(QStringLiteral("firmware update failed: another update is running; refused ") + imagePath);
        send(firmwaretexts::kUpdateFailed);
        return;
    }
    send(afterDownload ? firmwaretexts::kUpdating : firmwaretexts::kStartUpdate);
    // A wiring not made by fill() has no policy and refuses every image. By now the start text has
    // gone out, so a refusal here shows the page two texts: the start, then kUpdateFailed.
    const std::optional<QString> image = m_policy ? m_policy->accept(imagePath) : std::nullopt;
    if (!image) {
        APP_LOG(QStringLiteral("firmware update failed: image not allowed: ") + imagePath);
        send(firmwaretexts::kUpdateFailed);
        return;
    }
    // Only the client's own downloaded image is removed, and only once the device has taken it.
    m_runner->start(*image, noBin, afterDownload ? FirmwareImageFile::RemoveAfterSuccess : FirmwareImageFile::Keep);
}

bool FirmwareWiring::updateRunning() const
{
    return m_runner->running();
}

void FirmwareWiring::waitForUpdate()
{
    m_runner->waitForRunning();
}
