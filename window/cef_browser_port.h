// The browser port of the running program: views are QCefWebViews, everything else goes to the
// process-wide ClientHandler.
#pragma once

#include "core/browser_port.h"

class CefBrowserPort : public BrowserPort {
public:
    QWidget* createView(QWidget* parent, bool popup) override;
    void loadView(QWidget* view, const QUrl& url) override;
    void connectPageCalls(QWidget* view, QObject* receiver, PageCallSlot slot) override;
    void goBack() override;
    void goForward() override;
    bool loadInMainBrowser(const QUrl& url) override;
    void setListener(QWidget* view) override;
    void setMainWindow(QWidget* window) override;
    QWidget* mainWindow() const override;
    void setCurrentPage(const QString& page) override;
    void setStartupUrl(const QString& url) override;
    void removePageBrowser(const QString& pageKey) override;
    void sendBrowserMsg(const QString& message, const QString& pageKey) override;
    // Sends at once: the main window keeps the delay of device notices itself.
    void sendDevicesChanged() override;
};
