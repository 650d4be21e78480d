// One browser's page: the engine page with the call interface injected, its bridge, and the engine's
// callbacks handed to the client handler.
#pragma once

#include "cefclient/browser_handle.h"

#include <QPointer>
#include <QSet>
#include <QWebEnginePage>

#include <memory>

class ClientHandler;
class PageBridge;
class QWebChannel;
class QWebEngineProfile;

class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile* profile, ClientHandler* handler, QObject* parent = nullptr);
    ~BrowserPage() override;

    BrowserPtr handle() const { return handle_; }
    PageBridge* bridge() const { return bridge_; }
    bool isPageReady() const;

    // Navigates to `url` (a local page address goes straight to the local scheme); page events sent after
    // this call wait for the new document.
    void navigate(const QUrl& url);
    void reloadPage();
    void stopLoading();
    // The load in progress ends without a page error (it became a download).
    void abandonCurrentLoad();

    // The script injected into every document: the web channel library and the call interface.
    static QString bridgeScriptSource();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onUrlChanged(const QUrl& url);
    // The document shown (the last committed one) comes from one of our origins / from another one;
    // neither while nothing has been committed yet.
    bool showsOurPage() const;
    // Asks the page for its document; held events go to it when it is still the one that was ready.
    void checkDocument();
    bool showsForeignPage() const;
    // `target` only names another place in the document shown (the engine moves there without a load).
    bool movesWithinDocument(const QUrl& target) const;

    QPointer<ClientHandler> handler_;
    BrowserPtr handle_;
    QWebChannel* channel_ = nullptr;
    PageBridge* bridge_ = nullptr;
    int navigation_ = 0;            // counts navigations started (ours and the page's)
    // One load (start to finish) may span several navigations; its end tells how the last one went.
    int load_ = 0;                  // counts loads the engine started
    bool loading_ = false;
    QSet<int> abandonedLoads_;      // loads that end in a download, a stop or an external address
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The handle of a browser backed by a BrowserPage.
class PageBrowserHandle : public BrowserHandle {
public:
    explicit PageBrowserHandle(BrowserPage* page) : page_(page) {}
    QWebEnginePage* page() const override { return page_; }
    void deliverEvent(const QString& name, const QJsonArray& args) override;
    void flushEvents() override;
    bool isPageReady() const override;
    BrowserPage* browserPage() const { return page_; }

private:
    QPointer<BrowserPage> page_;
};
