// The process-wide browser client; see client_handler.h.
#include "cefclient/client_handler.h"

#include "cefclient/browser_page.h"
#include "cefclient/browser_rules.h"
#include "cefclient/client_app.h"
#include "cefclient/page_texts.h"
#include "cefclient/window_query_handler.h"
#include "core/app_log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// The maker's home page: the start address when none is given on the command line.
const char kDefaultStartupUrl[] = "http://www.velkortessarine.invalid/";
constexpr int kDevicesChangedDelayMs = 500;

// Download sizes are 64-bit while the page event carries ints: 3221225472 bytes (3 GiB) become
// 2147483647, and a total of -1 passes unchanged.
int clampToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

QMutex& globalLock()
{
    static QMutex lock;
    return lock;
}

// Returns a reference to the shared slot itself, so globalLock() must be held for as long as the
// reference is used, as both callers below do.
QSharedPointer<ClientHandler>& globalHandler()
{
    static QSharedPointer<ClientHandler> handler;
    return handler;
}

} // namespace

QSharedPointer<ClientHandler> clientHandler()
{
    QMutexLocker locker(&globalLock());
    return globalHandler();
}

// The stored pointer has a reference count of its own, and its deleter holds a copy of the
// caller's pointer. The handler is therefore destroyed once the deleter has let go of that copy
// and no copy of the caller's pointer is left.
void setClientHandler(const QSharedPointer<ClientHandler>& handler)
{
    QSharedPointer<ClientHandler> shared;
    if (handler) {
        // Senders on the device threads hold the handler while they send. Should one of them drop the last
        // reference, the handler (with its engine objects and windows) still goes on its own thread.
        shared = QSharedPointer<ClientHandler>(handler.data(), [keep = handler](ClientHandler* h) mutable {
            // Without an application object there is no event loop to queue to, so the reference
            // is dropped on the spot, as it is on the handler's own thread.
            if (!QCoreApplication::instance() || QThread::currentThread() == h->thread()) {
                keep.reset();
                return;
            }
            // The queued call owns the reference until it runs, so the handler stays alive while
            // the call waits for the handler's thread.
            QMetaObject::invokeMethod(h, [last = std::move(keep)]() mutable { last.reset(); },
                                      Qt::QueuedConnection);
        });
    }
    // Declared outside the locked block so that it outlives the lock. Dropping the old handler can
    // run its destructor, and anything there that led back to clientHandler() would block for good
    // on the non-recursive mutex.
    QSharedPointer<ClientHandler> previous;
    {
        QMutexLocker locker(&globalLock());
        previous = globalHandler();
        globalHandler() = shared;
    }
    // `previous` is released here, outside the lock.
}

// ---------------------------------------------------------------------------------------------------------
ClientHandler::ClientHandler(QObject* parent) : QObject(parent)
{
    // arguments() needs an application object; without one the empty list leaves the default start
    // address and the cursor switch off.
    init(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

ClientHandler::ClientHandler(const QStringList& commandLine, QObject* parent) : QObject(parent)
{
    init(commandLine);
}

ClientHandler::~ClientHandler()
{
    // Deleting a tools view also deletes the BrowserPage it owns, whose destructor calls
    // OnBeforeClose() on this handler. That has to happen here, while the members are still
    // intact. Views closed earlier read as null, and deleting null does nothing.
    for (const QPointer<QWidget>& tools : qAsConst(devTools_))
        delete tools.data();
}

void ClientHandler::init(const QStringList& commandLine)
{
    if (const auto url = browser_rules::commandLineSwitch(commandLine, QStringLiteral("url")))
        startupUrl_ = url->toStdString();
    // Covers a missing switch as well as "--url" or "--url=" without a value, which give an empty
    // text.
    if (startupUrl_.empty())
        startupUrl_ = kDefaultStartupUrl;
    mouseCursorChangeDisabled_ =
        browser_rules::commandLineSwitch(commandLine, QStringLiteral("mouse-cursor-change-disabled")).has_value();
}

// --- Settings from the rest of the program ------------------------------------------------------------------
void ClientHandler::setTemplateRoot(const QString& root)
{
    // The resources take root and address together, so each of the two setters passes on the
    // other's current value.
    resources_.set(root, pageAddressText_);
}

QString ClientHandler::templateRoot() const
{
    return resources_.templateRoot();
}

void ClientHandler::setPageAddress(const QString& loadPath)
{
    pageAddressText_ = loadPath;
    resources_.set(resources_.templateRoot(), loadPath);
}

QString ClientHandler::pageAddress() const
{
    return pageAddressText_;
}

LocalAddressMap ClientHandler::addressMap() const
{
    return resources_.map();
}

void ClientHandler::setDebugSwitch(std::function<QString()> debugValue)
{
    debugValue_ = std::move(debugValue);
}

QString ClientHandler::debugSwitch() const
{
    // The function is asked on each call, so a context menu follows a switch changed while the
    // program runs. Without a function the value is empty.
    return debugValue_ ? debugValue_() : QString();
}

void ClientHandler::setFlushFilesHook(std::function<void()> flush)
{
    flushFiles_ = std::move(flush);
}

void ClientHandler::flushFiles() const
{
    if (flushFiles_)
        flushFiles_();
}

void ClientHandler::setProfile(QWebEngineProfile* profile)
{
    profile_ = profile;
}

QWebEngineProfile* ClientHandler::profile()
{
    // Falls back to the default profile on first use and remembers it. A profile of one's own must
    // be set before RegisterSchemeFactory(), which installs its handler and interceptor once and
    // does not move them to a profile set later.
    if (!profile_)
        profile_ = QWebEngineProfile::defaultProfile();
    return profile_;
}

void ClientHandler::RegisterSchemeFactory(const QString& scheme, const QString& domain)
{
    QWebEngineProfile* p = profile();
    // Installed once: when the handler exists, a later call leaves the first scheme and domain in
    // force.
    if (!schemeHandler_) {
        schemeHandler_ = new LocalSchemeHandler(&resources_, domain, this);
        p->installUrlSchemeHandler(scheme.toLower().toLatin1(), schemeHandler_);
    }
    if (!interceptor_) {
        interceptor_ = new LocalRequestInterceptor(&resources_, this);
        p->setUrlRequestInterceptor(interceptor_);
        // Connected together with the interceptor, so repeated calls do not connect it again and
        // have one download handled twice.
        connect(p, &QWebEngineProfile::downloadRequested, this, &ClientHandler::OnBeforeDownload);
    }
}

// --- Operations for the rest of the program ------------------------------------------------------------------
void ClientHandler::SetListener(Listener* listener)
{
    listener_ = listener;
}

ClientHandler::Listener* ClientHandler::GetListener() const
{
    return listener_;
}

void ClientHandler::ListenerDestroyed(Listener* listener)
{
    // A listener that was already replaced must not clear its successor: once B is set, a late
    // call from A changes nothing.
    if (listener_ == listener)
        listener_ = nullptr;
}

void ClientHandler::SetCurrentPage(const QString& page)
{
    // lock_ guards the current page, the main browser and the browsers filed by page, because
    // event senders on other threads read them.
    QMutexLocker locker(&lock_);
    currentPage_ = page;
}

QString ClientHandler::GetCurrentPage() const
{
    QMutexLocker locker(&lock_);
    return currentPage_;
}

void ClientHandler::SetStartupUrl(const std::string& url)
{
    startupUrl_ = url;
}

std::string ClientHandler::GetStartupUrl() const
{
    return startupUrl_;
}

BrowserPtr ClientHandler::GetBrowser() const
{
    QMutexLocker locker(&lock_);
    return mainBrowser_;
}

void ClientHandler::SetMainHwnd(QWidget* window)
{
    if (QThread::currentThread() != thread()) {
        // The window may be destroyed before the queued call runs; the guarded pointer then reads
        // null instead of dangling. Until that call runs, GetMainHwnd() returns the previous
        // window.
        QPointer<QWidget> target(window);
        QMetaObject::invokeMethod(this, [this, target] { mainHwnd_ = target; }, Qt::QueuedConnection);
        return;
    }
    mainHwnd_ = window;
}

QWidget* ClientHandler::GetMainHwnd() const
{
    return mainHwnd_;
}

void ClientHandler::RemovePageBrowser(const QString& page)
{
    QMutexLocker locker(&lock_);
    pageBrowsers_.remove(page);
}

QMap<QString, BrowserPtr> ClientHandler::PageBrowsers() const
{
    // The caller gets its own copy and can walk it without the lock while browsers are filed and
    // removed.
    QMutexLocker locker(&lock_);
    return pageBrowsers_;
}

int ClientHandler::BrowserCount() const
{
    return browserCount_;
}

// --- Page-event senders --------------------------------------------------------------------------------------
std::vector<BrowserPtr> ClientHandler::mainTarget() const
{
    // The handle is copied under the lock and used after it is released. It stays valid even if
    // the browser closes meanwhile, since a page handle whose page has gone ignores events.
    QMutexLocker locker(&lock_);
    if (!mainBrowser_)
        return {};
    return {mainBrowser_};
}

std::vector<BrowserPtr> ClientHandler::targetsUnder(const QString& pageKey) const
{
    QMutexLocker locker(&lock_);
    std::vector<BrowserPtr> targets;
    const auto it = pageBrowsers_.constFind(pageKey);
    if (it != pageBrowsers_.constEnd())
        targets.push_back(it.value());
    return targets;
}

std::vector<BrowserPtr> ClientHandler::allFiled() const
{
    QMutexLocker locker(&lock_);
    std::vector<BrowserPtr> targets;
    // A browser that loaded under several page keys (a login page that switched to the main page) is filed
    // more than once; it hears each event once.
    for (auto it = pageBrowsers_.constBegin(); it != pageBrowsers_.constEnd(); ++it) {
        if (std::find(targets.begin(), targets.end(), it.value()) == targets.end())
            targets.push_back(it.value());
    }
    return targets;
}

// Events from the handler's own thread are delivered at once. Those from other threads are queued
// with their targets, already chosen, and one pass on the handler's thread delivers them in the
// order they were added. With no targets the event is dropped, not kept for a browser that comes
// later.
void ClientHandler::SendEvent(const std::vector<BrowserPtr>& targets, const QString& name, const QJsonArray& args)
{
    if (targets.empty())
        return;
    if (QThread::currentThread() == thread()) {
        // What other threads sent before this goes first.
        deliverCrossThreadEvents();
        for (const BrowserPtr& browser : targets)
            browser->deliverEvent(name, args);
        return;
    }
    bool post = false;
    {
        QMutexLocker locker(&crossThreadLock_);
        crossThreadEvents_.push_back({targets, name, args});
        // exchange returns the old flag, so the sender that finds it clear posts the pass. Of
        // three events queued before the pass runs, the first posts it and the other two just join
        // the list.
        post = !std::exchange(crossThreadPassPending_, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, &ClientHandler::deliverCrossThreadEvents, Qt::QueuedConnection);
}

// Runs as the queued pass, or early from SendEvent() on the handler's thread. After an early run,
// the pass still in the event queue finds an empty list and does nothing.
void ClientHandler::deliverCrossThreadEvents()
{
    std::vector<PendingEvent> events;
    {
        QMutexLocker locker(&crossThreadLock_);
        // List and flag change under one lock: an event added after the swap finds the flag clear
        // and posts a pass of its own. Delivery then runs unlocked, so device threads are not held
        // up by it.
        events.swap(crossThreadEvents_);
        crossThreadPassPending_ = false;
    }
    std::vector<BrowserPtr> reached;
    for (const PendingEvent& event : events) {
        for (const BrowserPtr& browser : event.targets) {
            browser->deliverEvent(event.name, event.args);
            // Collects each browser once, so a browser that got ten events of the batch is flushed
            // once, after the last of them.
            if (std::find(reached.begin(), reached.end(), browser) == reached.end())
                reached.push_back(browser);
        }
    }
    // The batch leaves now: this pass exists for it, waiting for the next would only add one.
    for (const BrowserPtr& browser : reached)
        browser->flushEvents();
}

void ClientHandler::SendDeviceData(const QString& text)
{
    SendEvent(allFiled(), page_texts::kOnDeviceData, QJsonArray{text});
}

void ClientHandler::SendDevicesChanged()
{
    // The event leaves 500 ms later, addressed to whichever browser is the main one then.
    auto later = [this] { QTimer::singleShot(kDevicesChangedDelayMs, this, [this] { SendDevicesChangedNow(); }); };
    // The timer needs the event loop of the thread that starts it, which a device thread may not
    // have, so the start is moved to the handler's thread. Each call starts its own timer: two
    // calls give two events.
    if (QThread::currentThread() == thread())
        later();
    else
        QMetaObject::invokeMethod(this, later, Qt::QueuedConnection);
}

void ClientHandler::SendDevicesChangedNow()
{
    APP_LOG(page_texts::kDevicesChanged);
    SendEvent(mainTarget(), page_texts::kDevicesChanged, QJsonArray());
}

void ClientHandler::SendUpdateFirmware(const QString& text)
{
    // The page is looked up at the moment of sending. If no browser is filed under it yet, the
    // target list is empty and the text is dropped.
    SendEvent(targetsUnder(GetCurrentPage()), page_texts::kOnUpdateFirmware, QJsonArray{text});
}

void ClientHandler::SendUpdateFirmwareState(const QString& text)
{
    SendUpdateFirmware(text);
}

void ClientHandler::SendBrowserMsg(const QString& pageKey, const QString& text)
{
    SendEvent(targetsUnder(pageKey), page_texts::kOnBrowserMsg, QJsonArray{text});
}

void ClientHandler::SendNavStateChanged(bool canGoBack, bool canGoForward)
{
    SendEvent(mainTarget(), page_texts::kNavStateChanged, QJsonArray{canGoBack, canGoForward});
}

void ClientHandler::SendRGBMusicData(const QString& pageKey, const QString& text)
{
    SendEvent(targetsUnder(pageKey), page_texts::kOnRGBMusicData, QJsonArray{text});
}

void ClientHandler::SendDownloadState(int total, int received, const QString& path, const BrowserPtr& browser)
{
    // Null for a download that did not come from a BrowserPage; its progress has nobody to go to.
    if (!browser)
        return;
    // The event names the total before the received amount, the reverse of the engine's progress
    // signal: 512 of 2048 bytes are sent as 2048, 512.
    SendEvent({browser}, page_texts::kRefreshDownState, QJsonArray{total, received, path});
}

// --- Browser callbacks ----------------------------------------------------------------------------------------
void ClientHandler::createMessageHandlers()
{
    window_test::CreateMessageHandlers(this, messageHandlers_);
    routerAlive_ = true;
    ++routerGeneration_;
}

// Must be called once for each new browser, because the destructor of its page calls
// OnBeforeClose(), which counts it down again.
void ClientHandler::OnAfterCreated(const BrowserPtr& browser, bool isPopup)
{
    if (!browser)
        return;
    // The query handlers live as long as there are browsers: made for the first one, cleared by
    // OnBeforeClose() with the last, and made afresh for the next.
    if (!routerAlive_)
        createMessageHandlers();
    // The first browser becomes the main one. OnBeforeClose() empties the place when that browser
    // goes, so the next one created takes it over.
    if (!GetBrowser()) {
        QMutexLocker locker(&lock_);
        mainBrowser_ = browser;
        mainBrowserId_ = browser->identifier();
        if (listener_)
            listener_->viewBrowser = browser;
    }
    if (isPopup) {
        if (QWebEnginePage* page = browser->page()) {
            // ShowDevTools() calls this before it shows its view, so the focus is set on the next
            // pass of the event loop. With the view as context, the call is dropped if the view is
            // destroyed first.
            if (QWidget* view = page->view())
                QTimer::singleShot(0, view, [view] { view->setFocus(); });
        }
    }
    ++browserCount_;
    // Told last, when the browser is counted and the main browser is settled, so the listener can
    // ask this handler about both.
    if (listener_)
        listener_->OnBrowserCreated(browser);
}

// Called from the destructor of BrowserPage; the handle is still whole, but its page is on the way
// out and must not be used here.
void ClientHandler::OnBeforeClose(const BrowserPtr& browser)
{
    if (!browser)
        return;
    {
        QMutexLocker locker(&lock_);
        // Every key the browser was filed under goes: a closed browser left under a key would keep that
        // key from the next browser that loads the page, and its events would reach nobody.
        for (auto it = pageBrowsers_.begin(); it != pageBrowsers_.end();) {
            if (it.value() == browser)
                it = pageBrowsers_.erase(it);
            else
                ++it;
        }
        if (browser->identifier() == mainBrowserId_)
            mainBrowser_.reset();
    }
    if (listener_ && listener_->viewBrowser == browser)
        listener_->viewBrowser.reset();
    // The first test keeps the count from falling below zero when a page goes that was never
    // reported to OnAfterCreated(). With the last browser the query handlers go too.
    if (browserCount_ > 0 && --browserCount_ == 0) {
        messageHandlers_.clear();
        routerAlive_ = false;
    }
}

void ClientHandler::OnLoadingStateChange(const BrowserPtr&, bool canGoBack, bool canGoForward)
{
    SendNavStateChanged(canGoBack, canGoForward);
}

void ClientHandler::OnLoadEnd(const BrowserPtr& browser)
{
    if (!browser)
        return;
    QMutexLocker locker(&lock_);
    // The first browser to finish a load under the current page keeps that key until it closes or
    // RemovePageBrowser() frees it; a second browser finishing under the same key is not filed.
    // BrowserPage reports failed loads here as well, so they file the browser too.
    if (!pageBrowsers_.contains(currentPage_))
        pageBrowsers_.insert(currentPage_, browser);
}

void ClientHandler::OnLoadError(const BrowserPtr& browser, bool aborted, const QUrl& url)
{
    // BrowserPage calls this after its grace period, with aborted set for a load given up on
    // purpose: a download, a stop or an address handed to the system.
    if (aborted || url.toString().startsWith(QLatin1String("spotify:")))
        return;
    // Sent to the browser itself, not through its page key, so a browser that is not filed hears
    // of its own error.
    SendEvent({browser}, page_texts::kOnBrowserMsg, QJsonArray{page_texts::kPageError});
}

void ClientHandler::OnQuery(const BrowserPtr& browser, QWidget* hostWindow, qint64 queryId, const QString& request,
                            bool persistent, const QueryCallbackPtr& callback)
{
    // Handlers are asked in list order, and the first to return true takes the query; those after
    // it do not see it.
    for (const auto& handler : messageHandlers_) {
        if (handler->OnQuery(browser, hostWindow, queryId, request, persistent, callback))
            return;
    }
}

void ClientHandler::OnQueryCanceled(const BrowserPtr& browser, qint64 queryId)
{
    // Which handler took the query is not recorded, so each one is told and has to recognise the
    // id itself.
    for (const auto& handler : messageHandlers_)
        handler->OnQueryCanceled(browser, queryId);
}

void ClientHandler::OnRenderProcessTerminated(const BrowserPtr& browser)
{
    QWebEnginePage* page = browser ? browser->page() : nullptr;
    if (!page)
        return;
    const LocalAddressMap map = addressMap();
    // The page may be shown under the local scheme while the start address is kept in its public
    // form, so the address is mapped back before the two are compared.
    const QString frameUrl = map.toPageAddress(page->url()).toString();
    const QString startUrl = QString::fromStdString(GetStartupUrl());
    if (!browser_rules::reloadAfterCrash(frameUrl, startUrl))
        return;
    // navigate() maps the start address to the local scheme and holds page events until the new
    // document is ready; a plain engine page offers just load().
    if (auto* browserPage = qobject_cast<BrowserPage*>(page))
        browserPage->navigate(QUrl(startUrl));
    else
        page->load(QUrl(startUrl));
}

void ClientHandler::OnBeforeDownload(QWebEngineDownloadItem* item)
{
    // Folder and file name can be set only while the download is still a request, so an item
    // already under way is left alone.
    if (!item || item->state() != QWebEngineDownloadItem::DownloadRequested)
        return;
    const QString folder = QDir(QDir::cleanPath(processAppFolder() + QStringLiteral("/update"))).absolutePath();
    QDir().mkpath(folder);
    const QString path = browser_rules::downloadTarget(folder, item->downloadFileName());
    qDebug() << "download to" << path;

    BrowserPtr browser;
    if (auto* page = qobject_cast<BrowserPage*>(item->page())) {
        // The handle is kept by the two connections below, so progress goes to the browser that
        // started the download, whatever page is current by then.
        browser = page->handle();
        page->abandonCurrentLoad(); // the load that became this download is not a page error
    }
    item->setDownloadDirectory(folder);
    item->setDownloadFileName(QFileInfo(path).fileName());
    connect(item, &QWebEngineDownloadItem::downloadProgress, this,
            [this, item, browser](qint64 received, qint64 total) {
                const QString full = item->downloadDirectory() + QLatin1Char('/') + item->downloadFileName();
                qDebug() << full << received << total;
                SendDownloadState(clampToInt(total), clampToInt(received), full, browser);
            });
    connect(item, &QWebEngineDownloadItem::finished, this, [this, item, browser] {
        // A cancelled or interrupted download also finishes, but sends nothing. A completed one is
        // reported as 100 of 100, a fixed pair that does not depend on the file's size.
        if (item->state() == QWebEngineDownloadItem::DownloadCompleted)
            SendDownloadState(100, 100, item->downloadDirectory() + QLatin1Char('/') + item->downloadFileName(),
                              browser);
    });
    // Comes last: the engine cancels a request nobody accepts, and accepting starts the transfer
    // with the folder and name set above.
    item->accept();
}

// --- Context menu and developer tools -------------------------------------------------------------------------
QList<context_menu::MenuItem> ClientHandler::OnBeforeContextMenu(int standardItemCount, int typeFlags,
                                                                 bool* clearStandard)
{
    // The test menu's state belongs to the handler, so what applyTestCommand() changes shows in
    // the next menu.
    return context_menu::buildMenu(standardItemCount, debugSwitch(), typeFlags, testMenu_, clearStandard);
}

bool ClientHandler::OnContextMenuCommand(const BrowserPtr& browser, int commandId, const QPoint& point)
{
    switch (commandId) {
    case context_menu::kShowDevTools:
        ShowDevTools(browser, QPoint(), false);
        return true;
    case context_menu::kCloseDevTools:
        CloseDevTools(browser);
        return true;
    case context_menu::kInspectElement:
        ShowDevTools(browser, point, true);
        return true;
    default:
        return context_menu::applyTestCommand(commandId, &testMenu_);
    }
}

void ClientHandler::ShowDevTools(const BrowserPtr& browser, const QPoint&, bool inspect)
{
    QWebEnginePage* page = browser ? browser->page() : nullptr;
    if (!page)
        return;
    QPointer<QWidget>& tools = devTools_[browser->identifier()];
    // Null the first time, and again after the user closed the window, since closing deletes the
    // view. Otherwise the open window is just brought to the front.
    if (!tools) {
        QWidget* owner = page->view() ? page->view()->window() : nullptr;
        auto* view = new QWebEngineView(owner);
        view->setWindowFlags(Qt::Window);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle(QStringLiteral("Dev Tools"));
        // The view is the page's parent, so closing the window destroys the page too, and the page
        // reports itself to OnBeforeClose().
        auto* toolsPage = new BrowserPage(profile(), this, view);
        view->setPage(toolsPage);
        page->setDevToolsPage(toolsPage);
        // Counts the tools page as a browser to balance that report. Uncounted, closing the tools
        // beside a single browser would take the count from 1 to 0 and clear the query handlers
        // while that browser is still open.
        OnAfterCreated(toolsPage->handle(), true);
        view->resize(900, 600);
        tools = view;
    }
    // Inspecting an element uses the place the menu was opened at, which the engine keeps for the menu.
    if (inspect)
        page->triggerAction(QWebEnginePage::InspectElement);
    tools->show();
    tools->raise();
}

void ClientHandler::CloseDevTools(const BrowserPtr& browser)
{
    if (!browser)
        return;
    // The entry is taken out first, so the next ShowDevTools() builds a new window instead of
    // raising one that is closing. A window the user already closed reads as null.
    const QPointer<QWidget> tools = devTools_.take(browser->identifier());
    if (tools)
        tools->close();
}
