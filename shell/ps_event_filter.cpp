// The main window's event filter; see ps_event_filter.h.
#include "shell/ps_event_filter.h"

#include "shell/ps_main_window.h"
#include "shell/shadow_paint.h"
#include "shell/x11_window_tree.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QX11Info>

using namespace shadow_paint;

namespace {
// Holds the one installed filter. The QPointer turns null if the filter is deleted elsewhere, so
// removal never touches a dead object.
QPointer<_PsEventFilter>& installedFilter()
{
    static QPointer<_PsEventFilter> filter;
    return filter;
}
} // namespace

_PsEventFilter::_PsEventFilter(MainWindowGetter mainWindow) : m_mainWindow(std::move(mainWindow)) {}

bool _PsEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    // The type must be checked before the cast below: message is an xcb event only for this event
    // type.
    if (!m_mainWindow || eventType != "xcb_generic_event_t")
        return false;
    PsMainWindow* window = m_mainWindow();
    if (!window || !window->internalWinId())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto mainId = static_cast<xcb_window_t>(window->internalWinId());
    // The top bit marks events sent by another client through SendEvent. Masking it treats both
    // kinds alike: 0x96 and 0x16 are both XCB_CONFIGURE_NOTIFY.
    switch (event->response_type & ~0x80) {
    case XCB_REPARENT_NOTIFY:
        // A window manager put the window in a frame (or took it out): its moves are the frame's from now on,
        // and the server tells them only to those who watch the frame.
        if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == mainId) {
            // The frame is remembered so that its later ConfigureNotify events can be recognised.
            // A window that is its own top-level needs no extra watch. The shadow is moved at
            // once, because reparenting can itself change the window's place.
            m_topLevel = x11tree::topLevelOf(QX11Info::connection(), mainId);
            if (m_topLevel != XCB_WINDOW_NONE && m_topLevel != mainId)
                x11tree::watchMoves(QX11Info::connection(), m_topLevel);
            followMainWindow(*window);
        }
        break;
    case XCB_CONFIGURE_NOTIFY: {
        // The server's notices of the window's and its frame's moves: Qt reads a manager's report of a move
        // and can be misled by it (a wrong place, or a report before the move is made).
        const xcb_window_t moved = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        if (moved == mainId || (moved == m_topLevel && m_topLevel != XCB_WINDOW_NONE))
            followMainWindow(*window);
        break;
    }
    default:
        break;
    }
    return false;
}

// While minimised or maximised the shadow is hidden by handleMainWindowEvent, so there is nothing
// to follow.
void _PsEventFilter::followMainWindow(PsMainWindow& window)
{
    if (!(window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        window.shadow().update(Moved);
}

bool _PsEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_mainWindow)
        return false;
    // Installed on the application, the filter sees events of other objects too, so the window is
    // asked for each time and compared.
    PsMainWindow* window = m_mainWindow();
    if (window && watched == window)
        handleMainWindowEvent(*window, *event);
    return false;
}

void _PsEventFilter::handleMainWindowEvent(PsMainWindow& window, const QEvent& event)
{
    WindowShadow& shadow = window.shadow();
    // Each case uses this one reading of the state: a minimised or maximised window gets Hidden in
    // place of Moved or Shown.
    const bool minOrMax = window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
    switch (event.type()) {
    case QEvent::Move:
        shadow.update(minOrMax ? Hidden : Moved);
        break;
    case QEvent::Resize:
        shadow.update(minOrMax ? Hidden : Moved | Resized);
        break;
    case QEvent::Show:
        // Resized may accompany Hidden; MainWindowShadow tests Hidden first and then only hides.
        shadow.update(Resized | (minOrMax ? Hidden : Shown));
        break;
    case QEvent::Hide:
        shadow.update(Resized | Hidden);
        break;
    // Restoring the state of a window that is not visible sends no Shown, or the strips would
    // appear around nothing; its later Show event brings them.
    case QEvent::WindowStateChange:
        window.updateMargins();
        if (minOrMax)
            shadow.update(Hidden);
        else if (window.isVisible())
            shadow.update(Resized | Shown);
        break;
    case QEvent::ActivationChange:
        if (window.isActiveWindow()) {
            // The colour goes first, as it repaints the strips; Activate is then sent alone, since
            // MainWindowShadow restacks only for that exact value.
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

// Unlike removal, this needs a non-null application. The filter is registered twice: natively for
// X server notices and as an object filter for Qt's events.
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
    // Both registrations are undone before the delete; with a null application the filter is just
    // deleted.
    if (application) {
        application->removeNativeEventFilter(filter);
        application->removeEventFilter(filter);
    }
    delete filter;
    installedFilter() = nullptr;
}
