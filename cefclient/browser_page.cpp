// One browser's page; see browser_page.h.
#include "cefclient/browser_page.h"

#include "cefclient/browser_rules.h"
#include "cefclient/client_handler.h"
#include "cefclient/page_bridge.h"

#include <QDesktopServices>
#include <QTimer>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

static void initCefclientResources()
{
    Q_INIT_RESOURCE(cefclient);
}

namespace {

// How long a failed load waits for a download to claim it before the page is told "pageError".
constexpr int kDownloadGraceMs = 300;

QString readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A page that never shows: it catches the address of a pop-up, hands it to the system's browser and goes.
class PopupCatcher : public QWebEnginePage {
public:
    explicit PopupCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !handled_) {
            handled_ = true;
            if (browser_rules::openableExternally(url))
                QDesktopServices::openUrl(url);
            deleteLater();
        }
        return false;
    }

private:
    bool handled_ = false;
};

} // namespace

QString BrowserPage::bridgeScriptSource()
{
    static const QString source = [] {
        initCefclientResources();
        return readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
               + readResource(QStringLiteral(":/cefclient/page_bridge.js"));
    }();
    return source;
}

BrowserPage::BrowserPage(QWebEngineProfile* profile, ClientHandler* handler, QObject* parent)
    : QWebEnginePage(profile, parent), handler_(handler)
{
    handle_ = BrowserPtr(new PageBrowserHandle(this));

    QWebEngineScript script;
    script.setName(QStringLiteral("quenmar-page-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Frames get it too: a frame of the page's own origin borrows the page's interface, others get none.
    script.setRunsOnSubFrames(true);
    script.setSourceCode(bridgeScriptSource());
    scripts().insert(script);

    PageBridge::Hooks hooks;
    hooks.pageIsOurs = [this] { return showsOurPage(); };
    hooks.query = [this](qint64 id, const QString& request, bool persistent, const QueryCallbackPtr& callback) {
        if (!handler_)
            return;
        QWidget* host = view() ? view()->window() : nullptr;
        handler_->OnQuery(handle_, host, id, request, persistent, callback);
    };
    hooks.cancel = [this](qint64 id) {
        if (handler_)
            handler_->OnQueryCanceled(handle_, id);
    };
    bridge_ = new PageBridge(std::move(hooks), this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("quenmarBridge"), bridge_);
    setWebChannel(channel_, QWebEngineScript::MainWorld);

    // A file page ("loadurl") loads the scripts, styles, images and frames it names but cannot read another
    // file, by a request or through a frame: file pages get no universal access and no access to each other.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    setBackgroundColor(QColor(0x22, 0x25, 0x29));

    connect(this, &QWebEnginePage::loadStarted, this, &BrowserPage::onLoadStarted);
    connect(this, &QWebEnginePage::loadFinished, this, &BrowserPage::onLoadFinished);
    connect(this, &QWebEnginePage::urlChanged, this, &BrowserPage::onUrlChanged);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus, int) {
                if (handler_)
                    handler_->OnRenderProcessTerminated(handle_);
            });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                // Location requests are granted at once; other features keep the engine's answer.
                if (feature == Geolocation)
                    setFeaturePermission(origin, feature, PermissionGrantedByUser);
            });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) {
        if (browser_rules::quotaGranted(request.requestedSize()))
            request.accept();
        else
            request.reject();
    });
}

BrowserPage::~BrowserPage()
{
    *alive_ = false; // the engine answers pending scripts while it takes the page down
    if (handler_)
        handler_->OnBeforeClose(handle_);
}

bool BrowserPage::isPageReady() const
{
    return bridge_->isReady();
}

bool BrowserPage::showsForeignPage() const
{
    const QWebEngineHistoryItem current = history()->currentItem();
    return current.isValid() && !(handler_ && handler_->addressMap().isOwnOrigin(current.url()));
}

bool BrowserPage::showsOurPage() const
{
    // The address of the document actually shown (the last committed one): url() already names the
    // target of a load that has only been asked for.
    const QWebEngineHistoryItem current = history()->currentItem();
    return handler_ && current.isValid() && handler_->addressMap().isOwnOrigin(current.url());
}

void BrowserPage::navigate(const QUrl& url)
{
    QUrl target = url;
    if (handler_)
        target = handler_->addressMap().toLocalScheme(url);
    // A move to another place in the document shown starts no load and ends none: the document stays
    // ready, and holding its events would hold them until some later load.
    if (!movesWithinDocument(target)) {
        ++navigation_;
        bridge_->beginNavigation();
    }
    load(target);
}

bool BrowserPage::movesWithinDocument(const QUrl& target) const
{
    const QWebEngineHistoryItem current = history()->currentItem();
    return target.hasFragment() && current.isValid()
           && target.adjusted(QUrl::RemoveFragment) == current.url().adjusted(QUrl::RemoveFragment);
}

void BrowserPage::reloadPage()
{
    ++navigation_;
    bridge_->beginNavigation();
    triggerAction(Reload);
}

void BrowserPage::stopLoading()
{
    abandonCurrentLoad();
    triggerAction(Stop);
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (url.scheme() == QLatin1String("spotify")) {
        // The system opens music-player addresses; the page stays where it is.
        QDesktopServices::openUrl(url);
        if (isMainFrame) {
            abandonedLoads_.insert(load_);
            abandonedLoads_.insert(load_ + 1);
        }
        return false;
    }
    // The edition host outside its local tree, refused here as well: this is asked before a page or frame
    // follows a redirect, while the request interceptor sees the redirected request only once it has gone out.
    if (handler_ && handler_->addressMap().isRefusedAddress(url))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType)
{
    return new PopupCatcher(profile(), this);
}

void BrowserPage::onLoadStarted()
{
    ++navigation_;
    ++load_;
    loading_ = true;
    bridge_->beginNavigation();
    if (handler_)
        handler_->OnLoadingStateChange(handle_, history()->canGoBack(), history()->canGoForward());
}

void BrowserPage::onLoadFinished(bool ok)
{
    loading_ = false;
    if (!handler_)
        return;
    handler_->OnLoadingStateChange(handle_, history()->canGoBack(), history()->canGoForward());
    handler_->OnLoadEnd(handle_);

    if (!ok) {
        // A load that turned into a download ends before the download is announced: give it a moment.
        const int load = load_;
        const QUrl address = url();
        QTimer::singleShot(kDownloadGraceMs, this, [this, load, address] {
            if (handler_)
                handler_->OnLoadError(handle_, abandonedLoads_.remove(load), address);
        });
    }

    checkDocument();
}

void BrowserPage::checkDocument()
{
    // Which document does the page show? When the one that was ready before is still there (a download,
    // a stopped or failed load), the events held meanwhile belong to it.
    const int navigation = navigation_;
    const QString token = bridge_->documentToken();
    BrowserPage* self = this;
    const std::shared_ptr<bool> alive = alive_;
    runJavaScript(QStringLiteral("window.__quenmarDocument || ''"), QWebEngineScript::MainWorld,
                  [self, alive, navigation, token](const QVariant& result) {
                      if (!*alive || self->navigation_ != navigation)
                          return;
                      if (self->showsForeignPage())
                          self->bridge_->refuse();
                      else
                          self->bridge_->navigationEnded(!token.isEmpty() && result.toString() == token);
                  });
}

void BrowserPage::abandonCurrentLoad()
{
    abandonedLoads_.insert(load_);
    // The engine does not always finish a load that turned into a download; the page may still be there.
    checkDocument();
}

void BrowserPage::onUrlChanged(const QUrl& url)
{
    if (!url.isEmpty() && showsForeignPage())
        bridge_->refuse();
}

// ---------------------------------------------------------------------------------------------------------
void PageBrowserHandle::deliverEvent(const QString& name, const QJsonArray& args)
{
    if (page_)
        page_->bridge()->deliverEvent(name, args);
}

void PageBrowserHandle::flushEvents()
{
    if (page_)
        page_->bridge()->flushNow();
}

bool PageBrowserHandle::isPageReady() const
{
    return page_ && page_->isPageReady();
}
