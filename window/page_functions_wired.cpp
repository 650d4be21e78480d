// Page functions whose work lives in other subsystems (devices, mouse settings, updates, downloads, the remap
// table, packages and the music spectrum): their handlers are wired in with Window::setPageFunction.
#include "window/window.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(windowLog)

void Window::pageWired(PageCall& call)
{
    const auto handler = m_wiredFunctions.constFind(call.name());
    if (handler == m_wiredFunctions.constEnd() || !*handler) {
        // Not wired in this build: the call stays unanswered, as for a function that gives no reply.
        qCWarning(windowLog).noquote() << "page function not wired:" << call.name();
        return;
    }
    (*handler)(call);
}
