// The main window's event filter; see ps_event_filter.h.
#include "shell/ps_event_filter.h"

#include "shell/ps_main_window.h"
#include "shell/shadow_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <xcb/xcb.h>

using namespace shadow_paint;

namespace {
QPointer<_PsEventFilter>& installedFilter()
{
    static QPointer<_PsEventFilter> filter;
    return filter;
}
} // namespace

_PsEventFilter::_PsEventFilter(MainWindowGetter mainWindow) : m_mainWindow(std::move(mainWindow)) {}

bool _PsEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t" || !m_mainWindow)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_CONFIGURE_NOTIFY)
        return false;
    // A window manager that moves the window reports it with a configure notice, which Qt reads as no move
    // when the place it reports is wrong or unchanged: every notice makes the shadow look again.
    PsMainWindow* window = m_mainWindow();
    const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    if (window && configure->window == static_cast<xcb_window_t>(window->internalWinId())
        && !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        window->shadow().update(Moved);
    return false;
}

bool _PsEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_mainWindow)
        return false;
    PsMainWindow* window = m_mainWindow();
    if (window && watched == window)
        handleMainWindowEvent(*window, *event);
    return false;
}

void _PsEventFilter::handleMainWindowEvent(PsMainWindow& window, const QEvent& event)
{
    WindowShadow& shadow = window.shadow();
    const bool minOrMax = window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
    switch (event.type()) {
    case QEvent::Move:
        shadow.update(minOrMax ? Hidden : Moved);
        break;
    case QEvent::Resize:
        shadow.update(minOrMax ? Hidden : Moved | Resized);
        break;
    case QEvent::Show:
        shadow.update(Resized | (minOrMax ? Hidden : Shown));
        break;
    case QEvent::Hide:
        shadow.update(Resized | Hidden);
        break;
    case QEvent::WindowStateChange:
        window.updateMargins();
        if (minOrMax)
            shadow.update(Hidden);
        else if (window.isVisible())
            shadow.update(Resized | Shown);
        break;
    case QEvent::ActivationChange:
        if (window.isActiveWindow()) {
            shadow.setColor(PsMainWindow::activeShadowColor());
            shadow.update(Activate);
        } else {
            shadow.setColor(PsMainWindow::inactiveShadowColor());
        }
        window.update();
        break;
    default:
        break;
    }
}

void installNativeEventFilter(QCoreApplication* application, _PsEventFilter::MainWindowGetter mainWindow)
{
    removeNativeEventFilter(application);
    auto* filter = new _PsEventFilter(std::move(mainWindow));
    installedFilter() = filter;
    application->installNativeEventFilter(filter);
    application->installEventFilter(filter);
}

void removeNativeEventFilter(QCoreApplication* application)
{
    _PsEventFilter* filter = installedFilter();
    if (!filter)
        return;
    if (application) {
        application->removeNativeEventFilter(filter);
        application->removeEventFilter(filter);
    }
    delete filter;
    installedFilter() = nullptr;
}
