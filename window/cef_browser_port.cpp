// The browser port over QCefWebView and the process-wide ClientHandler.
#include "window/cef_browser_port.h"

#include "cefclient/browser_page.h"
#include "cefclient/client_handler.h"
#include "cefclient/page_texts.h"
#include "cefclient/qcef_web_view.h"

#include <QJsonArray>
#include <QWebEnginePage>

namespace {
// Carries out browser requests by two routes. Calls that name a view cast the widget to
// QCefWebView and work on it directly, while the others fetch the shared ClientHandler anew each
// time and forward to it. Navigation goes through mainBrowserPage, which follows handler, browser
// and page. When a link in either route is absent, loading, navigation and the setters quietly do
// nothing, and the queries answer null or false.
QCefWebView* asView(QWidget* view)
{
    return qobject_cast<QCefWebView*>(view);
}

QWebEnginePage* mainBrowserPage()
{
    // The local shared pointer keeps the handler alive during the lookup. The page comes back as a
    // plain pointer, so callers use it at once and do not store it.
    const QSharedPointer<ClientHandler> handler = clientHandler();
    const BrowserPtr browser = handler ? handler->GetBrowser() : BrowserPtr();
    return browser ? browser->page() : nullptr;
}
} // namespace

QWidget* CefBrowserPort::createView(QWidget* parent, bool popup)
{
    return new QCefWebView(parent, popup);
}

void CefBrowserPort::loadView(QWidget* view, const QUrl& url)
{
    if (QCefWebView* cefView = asView(view))
        cefView->load(url);
}

void CefBrowserPort::connectPageCalls(QWidget* view, QObject* receiver, PageCallSlot slot)
{
    // The receiver is the connection's context, so Qt drops the connection when either the view or
    // the receiver is destroyed.
    if (QCefWebView* cefView = asView(view))
        QObject::connect(cefView, &QCefWebView::jsMessage, receiver, std::move(slot));
}

void CefBrowserPort::goBack()
{
    if (QWebEnginePage* page = mainBrowserPage())
        page->triggerAction(QWebEnginePage::Back);
}

void CefBrowserPort::goForward()
{
    if (QWebEnginePage* page = mainBrowserPage())
        page->triggerAction(QWebEnginePage::Forward);
}

bool CefBrowserPort::loadInMainBrowser(const QUrl& url)
{
    QWebEnginePage* page = mainBrowserPage();
    if (!page)
        return false;
    // A BrowserPage is sent through its own navigate; a plain QWebEnginePage has no such method
    // and falls back to load.
    if (auto* browserPage = qobject_cast<BrowserPage*>(page))
        browserPage->navigate(url);
    else
        page->load(url);
    // True means a page was there to take the address, not that loading has finished or succeeded.
    return true;
}

void CefBrowserPort::setListener(QWidget* view)
{
    // A null widget or one of another type becomes a null listener here; unlike in loadView, the
    // call still goes through.
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SetListener(asView(view));
}

void CefBrowserPort::setMainWindow(QWidget* window)
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SetMainHwnd(window);
}

QWidget* CefBrowserPort::mainWindow() const
{
    const QSharedPointer<ClientHandler> handler = clientHandler();
    return handler ? handler->GetMainHwnd() : nullptr;
}

void CefBrowserPort::setCurrentPage(const QString& page)
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SetCurrentPage(page);
}

void CefBrowserPort::setStartupUrl(const QString& url)
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SetStartupUrl(url.toStdString());
}

void CefBrowserPort::removePageBrowser(const QString& pageKey)
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->RemovePageBrowser(pageKey);
}

void CefBrowserPort::sendBrowserMsg(const QString& message, const QString& pageKey)
{
    // The handler takes the page key first and the message second, the reverse of this method.
    // Both are QStrings, so a swap would still compile.
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SendBrowserMsg(pageKey, message);
}

void CefBrowserPort::sendDevicesChanged()
{
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->SendDevicesChangedNow();
}
