// The Qt widget that hosts one embedded browser; see qcef_web_view.h.
#include "cefclient/qcef_web_view.h"

#include "cefclient/browser_page.h"
#include "cefclient/browser_rules.h"
#include "cefclient/context_menu.h"
#include "cefclient/message_event.h"
#include "cefclient/page_bridge.h"

#include <QActionGroup>
#include <QChildEvent>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEngineContextMenuData>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// The Windows key code of the keys the handler looks at; 0 for every other key.
int windowsKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_F10:
        return browser_rules::kVkF10;
    case Qt::Key_Alt:
        return browser_rules::kVkMenu;
    default:
        // Zero does not rule a key out as a system key: eventFilter tests the Alt modifier
        // separately, so Alt+A arrives there as code 0 with the system flag set.
        return 0;
    }
}

// Adds our items to a menu; each command goes to `onCommand`.
void appendItems(QMenu* menu, const QList<context_menu::MenuItem>& items, const std::function<void(int)>& onCommand)
{
    // The group is made at the first radio item and belongs to this call alone. Radio items of one
    // menu level therefore exclude each other, even across separators, while a submenu gets its
    // own group through the recursive call.
    QActionGroup* radios = nullptr;
    for (const context_menu::MenuItem& item : items) {
        switch (item.kind) {
        case context_menu::MenuItem::Separator:
            menu->addSeparator();
            break;
        case context_menu::MenuItem::Submenu: {
            QMenu* sub = menu->addMenu(item.label);
            appendItems(sub, item.children, onCommand);
            break;
        }
        default: {
            QAction* action = menu->addAction(item.label);
            action->setData(item.id);
            if (item.kind == context_menu::MenuItem::Check || item.kind == context_menu::MenuItem::Radio) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            if (item.kind == context_menu::MenuItem::Radio) {
                if (!radios)
                    radios = new QActionGroup(menu);
                radios->addAction(action);
            }
            // The id is copied because the item list is gone by the time the user picks an entry.
            // With the menu as context object, the connection ends when the menu does.
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
            break;
        }
        }
    }
}

} // namespace

// The engine's view inside a QCefWebView: its context menu, drag rule and key rule.
class BrowserView : public QWebEngineView {
public:
    explicit BrowserView(QWidget* parent) : QWebEngineView(parent) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const QSharedPointer<ClientHandler> handler = clientHandler();
        auto* browserPage = qobject_cast<BrowserPage*>(page());
        if (!handler || !browserPage)
            return;
        QMenu* menu = page()->createStandardContextMenu();
        const int typeFlags = page()->contextMenuData().isValid() ? context_menu::kTypePage : 0;
        bool clearStandard = false;
        const auto items = handler->OnBeforeContextMenu(menu->actions().size(), typeFlags, &clearStandard);
        // The standard entries must go before ours are appended; clearing later would remove ours
        // too.
        if (clearStandard)
            menu->clear();
        const BrowserPtr browser = browserPage->handle();
        const QPoint at = event->pos();
        // popup() returns at once, so a command can arrive long after this method has let go of
        // its shared pointer. The weak pointer turns a command for a destroyed handler into
        // nothing.
        QPointer<ClientHandler> weak(handler.data());
        appendItems(menu, items, [weak, browser, at](int id) {
            if (weak)
                weak->OnContextMenuCommand(browser, id, at);
        });
        // A menu that is never shown is never closed, so WA_DeleteOnClose would not free it; it is
        // deleted here instead.
        if (menu->actions().isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(event->globalPos());
    }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!browser_rules::dragAllowed(event->possibleActions() & Qt::LinkAction)) {
            event->ignore();
            return;
        }
        QWebEngineView::dragEnterEvent(event);
    }

    bool event(QEvent* event) override
    {
        // The engine draws into a child widget that takes the keys and the cursor; watch it.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // Both event types can arrive for the same child, and the set keeps the filter from
            // being installed again.
            if (child && child->isWidgetType() && !watched_.contains(child)) {
                watched_.insert(child);
                child->installEventFilter(this);
            }
        }
        return QWebEngineView::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            const int code = windowsKeyCode(key->key());
            // A system key on Windows: F10, Alt itself, or any key while Alt is held.
            const bool system = code == browser_rules::kVkF10 || code == browser_rules::kVkMenu
                                || (key->modifiers() & Qt::AltModifier);
            // Returning true ends delivery here, so the engine's child widget never sees a
            // swallowed key. Other keys go on to the base class filter.
            if (browser_rules::swallowKey(code, system)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::CursorChange: {
            const QSharedPointer<ClientHandler> handler = clientHandler();
            auto* widget = qobject_cast<QWidget*>(watched);
            // setCursor() itself raises another CursorChange for the widget and so re-enters this
            // filter. The shape test ends that: on the second pass the cursor is already the
            // arrow.
            if (handler && handler->MouseCursorChangeDisabled() && widget
                && widget->cursor().shape() != Qt::ArrowCursor)
                widget->setCursor(Qt::ArrowCursor);
            break;
        }
        default:
            break;
        }
        return QWebEngineView::eventFilter(watched, event);
    }

private:
    QSet<QObject*> watched_;
};

// ---------------------------------------------------------------------------------------------------------
QCefWebView::QCefWebView(QWidget* parent, bool popup) : QWidget(parent), isPopup_(popup)
{
    // The view gets a native window of its own; the next attribute keeps Qt from making its
    // parents native as well.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QCefWebView::~QCefWebView()
{
    // The handler is told that its listener is going before the page is torn down. Deleting the
    // inner view here, rather than leaving it to the QWidget destructor, means the page closes
    // while this object's members still exist.
    if (const QSharedPointer<ClientHandler> handler = clientHandler())
        handler->ListenerDestroyed(this);
    // The page goes with the view (its close is reported to the handler by the page).
    delete view_;
    view_ = nullptr;
}

BrowserPtr QCefWebView::browser() const
{
    return ownBrowser_;
}

QWebEnginePage* QCefWebView::page() const
{
    return browserPage_;
}

bool QCefWebView::isPageReady() const
{
    return browserPage_ && browserPage_->isPageReady();
}

void QCefWebView::load(const QUrl& url)
{
    // The address is stored before the state is examined, because creation may not succeed yet.
    // With a width of 0, createBrowser gives up and a later show or resize event creates the
    // browser with this address. While creation is under way, storing it is all that happens.
    pageUrl_ = url;
    switch (browserState_.load()) {
    case kNone:
        createBrowser(size());
        break;
    case kCreating:
        break;
    default:
        loadUrlInBrowser(url);
        break;
    }
}

bool QCefWebView::createBrowser(const QSize& size)
{
    // Each refusal, here or for a missing handler, leaves the state at kNone, so the next show,
    // resize or load tries again. Any other state means a browser was already begun, which limits
    // the view to one.
    if (browserState_.load() != kNone || size.width() < 1 || size.height() < 1)
        return false;
    const QSharedPointer<ClientHandler> handler = clientHandler();
    if (!handler)
        return false;

    handler->SetListener(this);
    // Set before any widget is built, so a show or resize event that arrives meanwhile cannot
    // start a second browser.
    browserState_ = kCreating;

    view_ = new BrowserView(this);
    auto* browserPage = new BrowserPage(handler->profile(), handler.data(), view_);
    view_->setPage(browserPage);
    layout()->addWidget(view_);
    ownBrowser_ = browserPage->handle();
    browserPage_ = browserPage;
    // Connected before the first navigation so that no ready signal is missed. The bridge emits it
    // for each new document of ours, so pageReady can fire many times.
    connect(browserPage->bridge(), &PageBridge::ready, this, &QCefWebView::pageReady);

    handler->OnAfterCreated(ownBrowser_, isPopup_);
    if (pageUrl_.isEmpty())
        browserPage->navigate(QUrl(QStringLiteral("about:blank")));
    else
        browserPage->navigate(pageUrl_);
    return true;
}

bool QCefWebView::loadUrlInBrowser(const QUrl& url)
{
    if (url.isEmpty() || !browserPage_)
        return false;
    browserPage_->navigate(pageUrl_);
    return true;
}

void QCefWebView::OnBrowserCreated(const BrowserPtr&)
{
    browserState_ = kReady;
}

void QCefWebView::PostMessageEvent(QEvent* event)
{
    // Qt takes ownership of the event, so it must be allocated with new and not touched
    // afterwards. Posting works from any thread; customEvent then runs in the view's thread, ahead
    // of posted events of normal priority.
    QCoreApplication::postEvent(this, event, Qt::HighEventPriority);
}

void QCefWebView::back()
{
    if (QWebEnginePage* p = page())
        p->triggerAction(QWebEnginePage::Back);
}

void QCefWebView::forward()
{
    if (QWebEnginePage* p = page())
        p->triggerAction(QWebEnginePage::Forward);
}

void QCefWebView::reload()
{
    if (browserPage_)
        browserPage_->reloadPage();
}

void QCefWebView::stop()
{
    if (browserPage_)
        browserPage_->stopLoading();
}

QVariant QCefWebView::evaluateJavaScript(const QString& scriptSource)
{
    QWebEnginePage* p = page();
    if (!p)
        return QVariant(false);
    // The script runs asynchronously and its result is dropped: true means only that it was handed
    // to the page. The main world is the one the page's own scripts use, so their globals are
    // visible.
    p->runJavaScript(scriptSource, QWebEngineScript::MainWorld);
    return QVariant(true);
}

void QCefWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Covers a view that had no usable size or handler when load was called; once a browser
    // exists, the call returns at once.
    createBrowser(size());
}

void QCefWebView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (browserState_.load() == kNone)
        createBrowser(size());
    // A created browser follows the view through the layout.
}

void QCefWebView::customEvent(QEvent* event)
{
    // Only MessageEvent is constructed with this type, which is what makes the static cast below
    // valid.
    if (event->type() != messageEventType())
        return;
    auto* message = static_cast<MessageEvent*>(event);
    emit jsMessage(message->request(), message->callback());
}

// As the state does not go back to kNone, showing the view again after its browser was closed does
// not create a new one.
void QCefWebView::closeEvent(QCloseEvent* event)
{
    // Closing the view closes its browser; the view stays in the ready state.
    delete browserPage_.data();
    event->accept();
}
