// The Qt widget that hosts one embedded browser and turns the page's requests into the signal jsMessage.
#pragma once

#include "cefclient/client_handler.h"
#include "core/query_callback.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <atomic>

class QWebEnginePage;
class BrowserPage;
class BrowserView;

class QCefWebView : public QWidget, public ClientHandler::Listener {
    Q_OBJECT
public:
    enum BrowserState { kNone = 0, kCreating = 1, kReady = 2 };

    // A view in a pop-up window passes popup = true. The browser is created on the first show, resize or
    // load with a non-empty size.
    explicit QCefWebView(QWidget* parent = nullptr, bool popup = false);
    ~QCefWebView() override;

    // Shows `url`: creates the browser on it when there is none yet, else navigates the view's browser.
    // Page events sent after this call are held for the new page and never reach the page shown before.
    void load(const QUrl& url);
    QUrl url() const { return pageUrl_; }
    bool isPopup() const { return isPopup_; }
    int browserState() const { return browserState_.load(); }

    // The view's own browser (null before creation) and its page.
    BrowserPtr browser() const;
    QWebEnginePage* page() const;
    // True while the page shown is one of ours with its call interface connected (see pageReady()).
    bool isPageReady() const;

    // ClientHandler::Listener
    void OnBrowserCreated(const BrowserPtr& browser) override;
    void PostMessageEvent(QEvent* event) override;

signals:
    // Declared for users of the class; the view raises only jsMessage and pageReady.
    void titleChanged(QString title);
    void urlChanged(QUrl url);
    void loadStarted();
    void loadFinished(bool ok);
    void navStateChanged(bool canGoBack, bool canGoForward);
    // One page request and its reply callback, on the GUI thread, in the order the page sent them.
    void jsMessage(QString request, QueryCallbackPtr callback);
    // The page of ours now shown has connected its call interface; held page events have been sent to it.
    void pageReady();

public slots:
    void back();
    void forward();
    void reload();
    void stop();
    // Runs the script in the view's page; true when there was a page to run it in.
    QVariant evaluateJavaScript(const QString& scriptSource);

protected:
    bool createBrowser(const QSize& size);
    bool loadUrlInBrowser(const QUrl& url);
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::atomic<int> browserState_{kNone};
    bool isPopup_ = false;
    QUrl pageUrl_;
    BrowserView* view_ = nullptr;
    QPointer<BrowserPage> browserPage_;
    BrowserPtr ownBrowser_;
};
