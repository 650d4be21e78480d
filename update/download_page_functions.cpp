// The page functions of downloads and updates; see download_page_functions.h.
#include "update/download_page_functions.h"

#include "core/app_log.h"
#include "update/download_texts.h"
#include "update/updater_command_line.h"

#include <QFileInfo>

namespace {
// Answers the page's requests for files and updates, reaching the window only through hooks, each
// of which may be empty. DownloadFile and UpdateFirmware take the file name from the URL, place it
// below the application folder and answer with the path when the file is there, else they start a
// download made by newDownload(). DownloadFile leaves the answer to that download, while
// UpdateFirmware answers at once that it has started and sends a later failure as an event.
// ExecuteUpdate picks the installing step by its state text.
constexpr char kClientUpdater[] = "update.exe";
} // namespace

DownloadPageFunctions::DownloadPageFunctions(DownloadPageHooks hooks, download::DownloadSettings settings)
    : m_hooks(std::move(hooks))
    , m_settings(std::move(settings))
{
}

QString DownloadPageFunctions::clientUpdaterPath() const
{
    // No separator is added here, so the folder has to come with its trailing slash.
    return m_settings.resolvedAppDirectory() + QLatin1String(kClientUpdater);
}

wrapFileDownload* DownloadPageFunctions::newDownload(const QueryCallbackPtr& callback)
{
    // Created without a parent: keepDownload may give it one, and deleteLater ends it after done
    // either way.
    auto* download = new wrapFileDownload(nullptr, m_settings);
    if (m_hooks.keepDownload)
        m_hooks.keepDownload(download);
    // A download is released once it has reported its outcome.
    QObject::connect(download, &wrapFileDownload::done, download, &QObject::deleteLater);
    download->setCallback(callback);
    return download;
}

void DownloadPageFunctions::DownloadFile(const QString& downloadUrl, const QString& relativePath,
                                         const QueryCallbackPtr& callback)
{
    const QString name = download::capturedFileName(downloadUrl);
    if (name.isEmpty()) {
        if (callback)
            callback->Failure(0, QString::fromLatin1(downloadtext::kUrlNotCaptured));
        return;
    }
    const QString path = download::confinedOutputPath(m_settings.resolvedAppDirectory(), relativePath, name);
    // An empty path means that no place below the application folder was found for this name, so
    // nothing is started.
    if (path.isEmpty()) {
        if (callback)
            callback->Failure(0, QString::fromLatin1(downloadtext::kDownloadFailed));
        return;
    }
    // Partial data waits under "<name>.part", so only a finished file counts as present.
    if (QFileInfo::exists(path)) {
        if (callback)
            callback->Success(path);
        return;
    }
    newDownload(callback)->startFileDownload(downloadUrl, relativePath);
}

void DownloadPageFunctions::UpdateFirmware(const QString& downloadUrl, const QueryCallbackPtr& callback)
{
    // This captures the object itself and is copied into the failure connection below, so the
    // object has to outlive the downloads it starts.
    const auto send = [this](const QString& text) {
        if (m_hooks.sendFirmwareEvent)
            m_hooks.sendFirmwareEvent(text);
    };
    const QString name = download::capturedFileName(downloadUrl);
    if (name.isEmpty()) {
        const QString text = QString::fromLatin1(downloadtext::kUrlNotCaptured);
        if (callback)
            callback->Failure(0, text);
        send(text);
        return;
    }
    const QString path = download::confinedOutputPath(m_settings.resolvedAppDirectory(), QString(), name);
    // The firmware package goes straight into the application folder, hence the empty relative
    // path.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        send(path);
        if (callback)
            callback->Success(path);
        return;
    }

    wrapFileDownload* download = newDownload(callback);
    if (m_hooks.firmwareDownloaded)
        QObject::connect(download, &wrapFileDownload::signal_downBinFinish, download, m_hooks.firmwareDownloaded);
    // The page was answered "start download" already; a failure reaches it as an event.
    QObject::connect(download, &wrapFileDownload::signal_downBinFailed, download,
                     [send] { send(QString::fromLatin1(downloadtext::kUpdateFailed)); });
    // Started only after the signals are connected, so that even an outcome reported during the
    // start reaches its handler.
    download->startBinDownload(downloadUrl, QString());
    if (m_hooks.keepPendingCallback)
        m_hooks.keepPendingCallback(callback);
    if (callback)
        callback->Success(QString::fromLatin1(downloadtext::kStartDownload));
    send(QString::fromLatin1(downloadtext::kDownloading));
}

void DownloadPageFunctions::ExecuteUpdate(const QString& filePath, const QString& updateState,
                                          const QString& deviceVersion)
{
    // The state is compared exactly, case included; a text that matches none of the three does
    // nothing.
    if (updateState == QLatin1String("UpdateFile")) {
        if (m_hooks.applyUpdateFiles)
            m_hooks.applyUpdateFiles();
    } else if (updateState == QLatin1String("UpdateClient")) {
        const QString program = clientUpdaterPath();
        const QStringList arguments = UpdaterCommandLine::clientUpdate(deviceVersion);
        // A missing startProgram hook counts as a failed start, so the client stays open then too.
        const bool started = m_hooks.startProgram && m_hooks.startProgram(program, arguments);
        APP_LOG(QStringLiteral("Application Info:client updater %1 %2: %3")
                    .arg(program, UpdaterCommandLine::joined(arguments),
                         started ? QStringLiteral("started") : QStringLiteral("did not start")));
        // Without the updater the client stays, so the user is not left with neither.
        if (started && m_hooks.closeApp)
            m_hooks.closeApp();
    } else if (updateState == QLatin1String("UpdateFirmware")) {
        // The second argument, noBin, is true when "bin" occurs nowhere in the path: "fw.bin"
        // gives false, "fw.zip" gives true.
        if (m_hooks.startFirmwareUpdate)
            m_hooks.startFirmwareUpdate(filePath, !filePath.contains(QLatin1String("bin")), false);
        else if (m_hooks.sendFirmwareEvent)
            m_hooks.sendFirmwareEvent(QString::fromLatin1(downloadtext::kUpdateFailed));
    }
}
