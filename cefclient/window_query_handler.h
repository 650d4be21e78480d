// The query handler: answers the two window requests itself and hands every other page request to the
// view that receives page calls.
#pragma once

#include "cefclient/browser_handle.h"
#include "core/query_callback.h"

#include <QString>

#include <memory>
#include <vector>

class ClientHandler;
class QWidget;

namespace window_test {

class Handler {
public:
    explicit Handler(ClientHandler* client);
    virtual ~Handler();

    // Always takes the query (true). `hostWindow` is the window of the view that sent it.
    virtual bool OnQuery(const BrowserPtr& browser, QWidget* hostWindow, qint64 queryId, const QString& request,
                         bool persistent, const QueryCallbackPtr& callback);
    virtual void OnQueryCanceled(const BrowserPtr& browser, qint64 queryId);

private:
    ClientHandler* client_;
};

// Moves the top-level window of `window` by (x, y) and gives it the size (width, height); a maximised or
// minimised window is restored to that size at its current top-left corner instead. The size is clamped to
// the screen; the new position is computed in 64 bits and kept within the window system's coordinates.
// Where the window system places windows itself (Wayland), a move is handed to it while the left button is
// held (the user drags the page's title bar) and the window system moves the window with the pointer.
// Answers false, and changes nothing, when a move was asked for and could not be made or handed over.
bool setWindowPosition(QWidget* window, int x, int y, int width, int height);
// Minimises the top-level window of `window` without activating it.
void minimizeWindow(QWidget* window);

// Adds the query handlers of the program (one Handler) to `handlers`.
void CreateMessageHandlers(ClientHandler* client, std::vector<std::unique_ptr<Handler>>& handlers);

} // namespace window_test
