// The query handler for window requests and the hand-over of page requests; see window_query_handler.h.
#include "cefclient/window_query_handler.h"

#include "cefclient/browser_rules.h"
#include "cefclient/client_handler.h"
#include "cefclient/message_event.h"
#include "cefclient/page_texts.h"
#include "core/screen_geometry.h"
#include "core/window_system.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

namespace window_test {

Handler::Handler(ClientHandler* client) : client_(client) {}

Handler::~Handler() = default;

bool Handler::OnQuery(const BrowserPtr& browser, QWidget* hostWindow, qint64 /*queryId*/, const QString& request,
                      bool /*persistent*/, const QueryCallbackPtr& callback)
{
    const std::string text = request.toStdString();

    // Every query points the main window handle at the window of the page that sent it.
    if (hostWindow)
        client_->SetMainHwnd(hostWindow->window());

    if (text.rfind(page_texts::kMoveWindow.toStdString(), 0) == 0) {
        if (const auto values = browser_rules::parseMoveWindow(text)) {
            if (setWindowPosition(client_->GetMainHwnd(), (*values)[0], (*values)[1], (*values)[2], (*values)[3]))
                callback->Success(QString());
            else
                callback->Failure(0, page_texts::kMoveWindowFailed);
        }
        return true;
    }
    if (request == page_texts::kMinisizeWindow) {
        client_->flushFiles();
        minimizeWindow(client_->GetMainHwnd());
        callback->Success(QString());
        return true;
    }
    if (ClientHandler::Listener* listener = client_->GetListener()) {
        listener->PostMessageEvent(new MessageEvent(request, callback));
        listener->viewBrowser = browser;
    }
    return true;
}

void Handler::OnQueryCanceled(const BrowserPtr&, qint64) {}

bool setWindowPosition(QWidget* window, int x, int y, int width, int height)
{
    if (!window)
        return false;
    QWidget* root = window->window();
    const QPoint topLeft = root->frameGeometry().topLeft();
    const QScreen* screen = root->screen();
    const QSize size = screengeometry::clampedSize(QSize(width, height), screen ? screen->virtualSize() : QSize());
    const Qt::WindowStates state = root->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        root->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        root->showNormal();
        root->move(topLeft);
        root->resize(size);
        return true;
    }
    if ((x != 0 || y != 0) && !windowsystem::abilities(QGuiApplication::platformName()).placesOwnWindows) {
        // The first move of a drag hands the drag to the window system, which then follows the pointer
        // itself; without the button held there is no drag to hand over.
        QWindow* handle = root->windowHandle();
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) || !handle || !handle->startSystemMove())
            return false;
        root->resize(size);
        return true;
    }
    root->move(screengeometry::offset(topLeft, x, y));
    root->resize(size);
    return true;
}

void minimizeWindow(QWidget* window)
{
    if (!window)
        return;
    QWidget* root = window->window();
    root->setAttribute(Qt::WA_ShowWithoutActivating, true);
    root->showMinimized();
    root->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void CreateMessageHandlers(ClientHandler* client, std::vector<std::unique_ptr<Handler>>& handlers)
{
    handlers.push_back(std::make_unique<Handler>(client));
}

} // namespace window_test
