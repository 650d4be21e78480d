// What the shell widgets and the main window ask of the embedded browser host: views, the listener, the page
// key, the main window handle and the page events they send.
#pragma once

#include "core/query_callback.h"

#include <functional>

class QObject;
class QString;
class QUrl;
class QWidget;

// One implementation drives the real browser host; tests give a recording fake. A view is a QWidget that
// emits jsMessage(QString, QueryCallbackPtr) for every page call that reaches it.
class BrowserPort {
public:
    virtual ~BrowserPort() = default;

    // A new browser view, child of parent; popup marks a view that lives in a pop-up window.
    virtual QWidget* createView(QWidget* parent, bool popup) = 0;
    virtual void loadView(QWidget* view, const QUrl& url) = 0;
    // Hands every page call the view emits to slot (on the GUI thread) for as long as receiver lives.
    using PageCallSlot = std::function<void(const QString& request, const QueryCallbackPtr& callback)>;
    virtual void connectPageCalls(QWidget* view, QObject* receiver, PageCallSlot slot) = 0;

    // Navigation of the main browser. loadInMainBrowser answers false when there is no main browser.
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool loadInMainBrowser(const QUrl& url) = 0;

    // The view that receives page calls from now on (nullptr: none).
    virtual void setListener(QWidget* view) = 0;
    // The top-level window whose handle the browser host keeps as the program's main window.
    virtual void setMainWindow(QWidget* window) = 0;
    virtual QWidget* mainWindow() const = 0;

    // The page key under which the next loaded browser is filed, and the start URL.
    virtual void setCurrentPage(const QString& page) = 0;
    virtual void setStartupUrl(const QString& url) = 0;
    // Forgets the browser filed under the page key (the first entry with that key).
    virtual void removePageBrowser(const QString& pageKey) = 0;

    // Page events.
    virtual void sendBrowserMsg(const QString& message, const QString& pageKey) = 0;
    virtual void sendDevicesChanged() = 0;
};
