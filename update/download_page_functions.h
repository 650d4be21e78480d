// The page functions of downloads and updates: "DownloadFile", "UpdateFirmware" (its download half) and
// "ExecuteUpdate--". What they reach outside this folder comes in as hooks.
#pragma once

#include "core/query_callback.h"
#include "update/commonfiledownloader.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

struct DownloadPageHooks {
    // Files a download with the main window's downloads list (it becomes the window's child).
    std::function<void(QObject* download)> keepDownload;
    // Window::keepPendingCallback.
    std::function<void(const QueryCallbackPtr& callback)> keepPendingCallback;
    // Sends "onUpdateFirmware" with one text to the page.
    std::function<void(const QString& text)> sendFirmwareEvent;
    // Window::slot_downBinFinish: the firmware download has landed.
    std::function<void()> firmwareDownloaded;
    // Starts a firmware update from an image (Window::startFirmwareUpdate, which answers "updatefailed" when
    // no firmware worker is wired).
    std::function<void(const QString& imagePath, bool noBin, bool afterDownload)> startFirmwareUpdate;
    // Copies the staging folder "tupdates" over the application folder (Window::applyUpdateFiles).
    std::function<bool()> applyUpdateFiles;
    // Starts a program detached with an argument list (no shell); false when it did not start.
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    // Writes the page files and quits (Window::oncloseApp on the application's main window).
    std::function<void()> closeApp;
};

class DownloadPageFunctions {
public:
    explicit DownloadPageFunctions(DownloadPageHooks hooks, download::DownloadSettings settings = {});

    // "DownloadFile": answers the path at once when it exists, else downloads and answers later.
    void DownloadFile(const QString& downloadUrl, const QString& relativePath, const QueryCallbackPtr& callback);
    // "UpdateFirmware": downloads the firmware package into the application folder.
    void UpdateFirmware(const QString& downloadUrl, const QueryCallbackPtr& callback);
    // "ExecuteUpdate--": "UpdateFile", "UpdateClient" or "UpdateFirmware"; never answers.
    void ExecuteUpdate(const QString& filePath, const QString& updateState, const QString& deviceVersion);

    // The client updater in the application folder.
    QString clientUpdaterPath() const;

private:
    wrapFileDownload* newDownload(const QueryCallbackPtr& callback);

    DownloadPageHooks m_hooks;
    download::DownloadSettings m_settings;
};
