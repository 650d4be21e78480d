// The process-wide browser client: browser bookkeeping, the listener view, page-event senders and the
// browser callbacks (load, keys, pop-ups, downloads, permissions, context menu).
#pragma once

#include "cefclient/browser_handle.h"
#include "cefclient/context_menu.h"
#include "cefclient/local_resources.h"
#include "core/query_callback.h"

#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class QWebEngineDownloadItem;
class QWebEngineProfile;

namespace window_test {
class Handler;
}

class ClientHandler : public QObject {
    Q_OBJECT
public:
    // The view that currently receives page calls and browser-created notices.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnBrowserCreated(const BrowserPtr& browser) = 0;
        // Delivers a MessageEvent to the view's thread; ownership of the event passes to the listener.
        virtual void PostMessageEvent(QEvent* event) = 0;
        // The browser of the view, filled by the handler and by the query handler.
        BrowserPtr viewBrowser;
    };

    // Reads the switches "url" and "mouse-cursor-change-disabled" from the process command line.
    explicit ClientHandler(QObject* parent = nullptr);
    // Same, from the given command line (argument 0 is the program).
    explicit ClientHandler(const QStringList& commandLine, QObject* parent = nullptr);
    ~ClientHandler() override;

    // --- What the handler needs from the rest of the program (set by the Application and the Window) ---
    // Folder the local page addresses are served from.
    void setTemplateRoot(const QString& root);
    QString templateRoot() const;
    // The edition's page address ("LoadPath"): its part up to and including "/local/" is the local prefix,
    // its origin the page origin that, with the local scheme, gets the page call interface.
    void setPageAddress(const QString& loadPath);
    QString pageAddress() const;
    // The page-address map of the current settings (local prefix, our origins).
    LocalAddressMap addressMap() const;
    // Returns the edition's "Debug" value; developer tools and the context menu need it to be "true".
    void setDebugSwitch(std::function<QString()> debugValue);
    QString debugSwitch() const;
    // Writes the page file cache; called by the "MinisizeWindow" request before the window is minimised.
    void setFlushFilesHook(std::function<void()> flush);
    void flushFiles() const;
    // The profile every browser of ours uses; QWebEngineProfile::defaultProfile() unless set.
    void setProfile(QWebEngineProfile* profile);
    QWebEngineProfile* profile();

    // Installs the scheme handler for `scheme` (lower case; it also serves the local pages), the request
    // interceptor that sends local page addresses to it, and the download handler on the profile. `domain`
    // is the host of the image requests ("settings").
    void RegisterSchemeFactory(const QString& scheme, const QString& domain);

    // --- Operations for the rest of the program (GUI thread unless noted) ---
    void SetListener(Listener* listener);
    Listener* GetListener() const;
    // A view that is being destroyed calls this; the handler stops holding it.
    void ListenerDestroyed(Listener* listener);
    void SetCurrentPage(const QString& page);
    QString GetCurrentPage() const;             // any thread
    void SetStartupUrl(const std::string& url);
    std::string GetStartupUrl() const;
    BrowserPtr GetBrowser() const;               // the main browser, possibly null; any thread
    // The top-level window of the page that sent the last query (or as set by the main window).
    void SetMainHwnd(QWidget* window);
    QWidget* GetMainHwnd() const;
    // Erases the first page-browser entry whose key equals `page`.
    void RemovePageBrowser(const QString& page);
    QMap<QString, BrowserPtr> PageBrowsers() const; // a copy; any thread
    int BrowserCount() const;
    // How many times the query handlers have been created (a new set with each first browser).
    int RouterGeneration() const { return routerGeneration_; }
    bool MouseCursorChangeDisabled() const { return mouseCursorChangeDisabled_; }

    // --- Page-event senders; callable from any thread ---
    void SendDeviceData(const QString& text);          // "onDeviceData" to every filed browser
    void SendDevicesChanged();                         // "devicesChanged" to the main browser, 500 ms later
    void SendDevicesChangedNow();                      // the same at once; the one sender, it logs the event
    void SendUpdateFirmware(const QString& text);      // "onUpdateFirmware" to browsers under the current page
    void SendUpdateFirmwareState(const QString& text); // the same
    void SendBrowserMsg(const QString& pageKey, const QString& text);   // "onBrowserMsg" to browsers under pageKey
    void SendNavStateChanged(bool canGoBack, bool canGoForward);       // "navStateChanged" to the main browser
    void SendRGBMusicData(const QString& pageKey, const QString& text); // "OnRGBMusicData" under pageKey
    void SendDownloadState(int total, int received, const QString& path, const BrowserPtr& browser);
    // Sends `name` with `args` to each browser in order (the same path every sender takes).
    void SendEvent(const std::vector<BrowserPtr>& targets, const QString& name, const QJsonArray& args);

    // --- Browser callbacks, called by the views and pages on the GUI thread ---
    void OnAfterCreated(const BrowserPtr& browser, bool isPopup);
    void OnBeforeClose(const BrowserPtr& browser);
    void OnLoadingStateChange(const BrowserPtr& browser, bool canGoBack, bool canGoForward);
    void OnLoadEnd(const BrowserPtr& browser);
    // A failed main-frame load; `aborted` loads (downloads, stops) and unknown "spotify:" addresses are
    // ignored, any other failure tells the page "pageError" through "onBrowserMsg".
    void OnLoadError(const BrowserPtr& browser, bool aborted, const QUrl& url);
    // A page query: the window requests are answered here, the rest goes to the listener as a MessageEvent.
    // `hostWindow` is the top-level window of the querying view.
    void OnQuery(const BrowserPtr& browser, QWidget* hostWindow, qint64 queryId, const QString& request,
                 bool persistent, const QueryCallbackPtr& callback);
    void OnQueryCanceled(const BrowserPtr& browser, qint64 queryId);
    // The page's renderer ended; reloads the start address unless the page was already on it.
    void OnRenderProcessTerminated(const BrowserPtr& browser);
    // A download started by a page of ours: saved without a dialog under "update" in the application folder.
    void OnBeforeDownload(QWebEngineDownloadItem* item);

    // Context menu: the items to add after the engine's own, and whether the engine's are dropped.
    QList<context_menu::MenuItem> OnBeforeContextMenu(int standardItemCount, int typeFlags, bool* clearStandard);
    // True when the command was one of ours. `point` is where the menu opened, in view coordinates.
    bool OnContextMenuCommand(const BrowserPtr& browser, int commandId, const QPoint& point);
    void ShowDevTools(const BrowserPtr& browser, const QPoint& inspectAt, bool inspect);
    void CloseDevTools(const BrowserPtr& browser);

private:
    void init(const QStringList& commandLine);
    void createMessageHandlers();
    std::vector<BrowserPtr> mainTarget() const;
    std::vector<BrowserPtr> targetsUnder(const QString& pageKey) const;
    std::vector<BrowserPtr> allFiled() const;
    // Delivers what other threads sent since the last pass, in the order they sent it (GUI thread).
    void deliverCrossThreadEvents();

    // Events sent from other threads (the device reader sends one per input report) go to the GUI thread at
    // once: the first asks for a pass, and those that come while that pass is still on its way go with it,
    // so a busy GUI thread takes them as one batch and an idle one delivers each as it comes.
    struct PendingEvent {
        std::vector<BrowserPtr> targets;
        QString name;
        QJsonArray args;
    };
    QMutex crossThreadLock_;
    std::vector<PendingEvent> crossThreadEvents_;   // guarded by crossThreadLock_
    bool crossThreadPassPending_ = false;           // guarded: a pass is posted and has not taken the events yet

    // Guards mainBrowser_, mainBrowserId_, currentPage_ and pageBrowsers_ (read by senders on any thread).
    mutable QMutex lock_;
    BrowserPtr mainBrowser_;
    int mainBrowserId_ = 0;
    QString currentPage_;
    QMap<QString, BrowserPtr> pageBrowsers_;

    Listener* listener_ = nullptr;
    std::string startupUrl_;
    bool mouseCursorChangeDisabled_ = false;
    QPointer<QWidget> mainHwnd_;
    int browserCount_ = 0;
    std::vector<std::unique_ptr<window_test::Handler>> messageHandlers_;
    bool routerAlive_ = false;
    int routerGeneration_ = 0;
    QString pageAddressText_;
    context_menu::TestMenuState testMenu_;

    LocalResourceConfig resources_;
    std::function<QString()> debugValue_;
    std::function<void()> flushFiles_;
    QPointer<QWebEngineProfile> profile_;
    LocalSchemeHandler* schemeHandler_ = nullptr;
    LocalRequestInterceptor* interceptor_ = nullptr;
    QMap<int, QPointer<QWidget>> devTools_;
};

// The process-wide handler; null until set. Thread-safe.
QSharedPointer<ClientHandler> clientHandler();
// Replaces the process-wide handler (null releases it). Tests reset it between cases.
void setClientHandler(const QSharedPointer<ClientHandler>& handler);
