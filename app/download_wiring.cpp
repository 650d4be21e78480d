// Wiring of downloads and updates into the main window.
#include "app/download_wiring.h"

#include "app/firmware_wiring.h"
#include "core/process_state.h"
#include "update/download_page_functions.h"
#include "update/retry_box.h"
#include "update/staged_update.h"
#include "window/window.h"

#include <QProcess>

#include <memory>

// Connects the page's download and update calls to the window through a set of hooks. The hooks go
// into one DownloadPageFunctions object, which the three page function closures share, so it lives
// until the last closure is destroyed. Each closure reads its arguments by name from the page call
// and passes them on. The hooks keep a plain window pointer, so the window must outlive the
// closures.
void attachDownloads(Window* window)
{
    window->setFirmwareEventSender(sendUpdateFirmwareEvent);

    DownloadPageHooks hooks;
    hooks.keepDownload = [window](QObject* download) { window->addDownload(download); };
    hooks.keepPendingCallback = [window](const QueryCallbackPtr& callback) { window->keepPendingCallback(callback); };
    hooks.sendFirmwareEvent = sendUpdateFirmwareEvent;
    hooks.firmwareDownloaded = [window] { window->slot_downBinFinish(); };
    hooks.startFirmwareUpdate = [window](const QString& imagePath, bool noBin, bool afterDownload) {
        window->startFirmwareUpdate(imagePath, noBin, afterDownload);
    };
    hooks.applyUpdateFiles = [] {
        stagedupdate::StagedUpdateOptions options;
        // Only the retry question is set here; the other options keep their defaults.
        options.askRetry = stagedupdate::askRetryWithMessageBox;
        return stagedupdate::applyUpdateFiles(appDirectory(), options);
    };
    hooks.startProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    hooks.closeApp = [window] {
        // The application window is looked up at the time of closing; the window wired here stands
        // in when there is none.
        Window* main = applicationWindow();
        (main ? main : window)->oncloseApp();
    };

    // The hooks are moved from here, so they must be complete before this line.
    const auto functions = std::make_shared<DownloadPageFunctions>(std::move(hooks));
    window->setPageFunction(QStringLiteral("DownloadFile"), [functions](PageCall& call) {
        functions->DownloadFile(call.text(QStringLiteral("downloadUrl")), call.text(QStringLiteral("relativePath")),
                                call.callback());
    });
    window->setPageFunction(QStringLiteral("UpdateFirmware"), [functions](PageCall& call) {
        functions->UpdateFirmware(call.text(QStringLiteral("downloadUrl")), call.callback());
    });
    window->setPageFunction(QStringLiteral("ExecuteUpdate--"), [functions](PageCall& call) {
        functions->ExecuteUpdate(call.text(QStringLiteral("FilePath")), call.text(QStringLiteral("UpdateState")),
                                 call.text(QStringLiteral("DeviceVersion")));
    });
}
