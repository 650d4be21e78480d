// The main window: construction, the page call entry and dispatcher, the tray, pop-ups, device notices and the
// periodic timer. The page functions themselves live in the page_functions_*.cpp files.
#include "window/window.h"

#include "core/device_key.h"
#include "core/process_state.h"
#include "shell/pop_widget.h"
#include "shell/system_tray.h"
#include "window/window_texts.h"

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>

// Runs the main window and routes requests from its pages. A request enters through onJsMessage,
// which tries windowCommand first and then parses it as JSON for dofunc; dofunc finds the handler
// in the pageFunctions table and gives it a PageCall. Work outside the window goes through
// m_services, whose hooks are tested before use because they may be unset. The constructor
// prepares devices, then the main view, then the timers; the destructor writes changed page files
// before it releases the views. The current page key is held both in m_pageKeys and in the browser
// host, and the two have to change together.
Q_LOGGING_CATEGORY(windowLog, "quenmar.window", QtInfoMsg)

namespace {
constexpr int devicesChangedDelayMs = 500;
// The keep-alive pass of the address-written devices: the first about 4 s after start, then every 10 s. The
// schedule is that of a 20 ms tick counted from 300 up to past 500 and then from 0, kept as two plain delays so
// the idle client does not wake 50 times a second.
constexpr int periodicTickMs = 20;
// This gives 202 ticks of 20 ms, 4040 ms; the interval below is 502 ticks, 10040 ms.
constexpr int firstKeepAliveMs = (500 - 300 + 2) * periodicTickMs;
constexpr int keepAliveIntervalMs = (500 + 2) * periodicTickMs;
constexpr int trayMessageMs = 800;

// Reads "width,height": "1280,800" becomes 1280 x 800. A missing or non-numeric part becomes 0.
QSize clientSize(const ClientConfig& config)
{
    const QStringList parts = config.value(QStringLiteral("ClientSize")).split(',');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}
} // namespace

Window::Window(QWidget* parent) : Window(WindowServices::standard(), parent) {}

Window::Window(WindowServices services, QWidget* parent) : PsMainWindow(parent), m_services(std::move(services))
{
    m_services.completeWithStandard();
    m_fileCache.setProgramFolder(m_services.appFolder);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));

    const ClientConfig config = m_services.application.configuration();
    const QSize size = clientSize(config);
    setWindowTitle(config.value(QStringLiteral("Name")));
    // Without a ClientSize the size is 0 x 0, which as a maximum would leave no window to see, so
    // the limit is set only when the key exists.
    if (config.contains(QStringLiteral("ClientSize"))) {
        m_sizeLimit = size;
        setMaximumSize(size);
    }

    initDevices();

    setWindowOpacity(1.0);
    GetDeviceList();
    setAttribute(Qt::WA_MouseTracking);

    const QString page = config.value(QStringLiteral("LoadPath"));
    setPageKey(page);
    browser().setStartupUrl(page);

    m_mainView = browser().createView(this, false);
    if (m_mainView) {
        m_mainView->resize(size);
        browser().loadView(m_mainView, QUrl(page, QUrl::TolerantMode));
    }
    // With a ClientSize, minimum and maximum are now equal and the window has a fixed size until
    // pageLoginMain changes the limits.
    setMinimumSize(size);

    m_services.application.setTemplateRoot(templateRoot(config));

    if (m_mainView) {
        browser().connectPageCalls(m_mainView, this, [this](const QString& request, const QueryCallbackPtr& cb) {
            onJsMessage(request, cb);
        });
    }

    connectVMulti();
    if (m_services.hooks.createSpectrumSource)
        m_services.hooks.createSpectrumSource();

    m_loginTimer.setSingleShot(true);
    connect(&m_loginTimer, &QTimer::timeout, this, &Window::LoginWindow);
    // Single shot because the first delay differs from the later ones; keepAlivePass starts the
    // timer again itself.
    m_keepAliveTimer.setSingleShot(true);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &Window::keepAlivePass);
    m_keepAliveTimer.start(firstKeepAliveMs);
}

Window::~Window()
{
    stopInputThreads();
    // Changed page files reach the disk whichever way the window goes.
    flushFiles();
    if (m_services.hooks.releaseSpectrumSource)
        m_services.hooks.releaseSpectrumSource();
    if (m_tray)
        m_tray->deleteLater();
    m_tray = nullptr;
    delete m_mainView;
    m_mainView = nullptr;
    for (const auto& popup : qAsConst(m_popups)) {
        if (popup)
            popup->deleteLater();
    }
    m_popups.clear();
    m_currentPopup = nullptr;
    disconnectVMulti();
}

// Unpacks the templates before the device handler starts. Unpacking is skipped when the temporary
// folder does not exist; the handler is started either way.
void Window::initDevices()
{
    const QString temp = QDir::toNativeSeparators(m_services.tempFolder);
    if (QDir(temp).exists() && m_services.hooks.unpackTemplates)
        m_services.hooks.unpackTemplates(m_services.appFolder, temp);
    if (m_services.hooks.startDeviceHandler)
        m_services.hooks.startDeviceHandler();
}

QString Window::templateRoot(const ClientConfig& config) const
{
    // Only the exact text "true" selects the application folder. Otherwise the root lies in the
    // same temporary folder that initDevices passes to unpackTemplates.
    if (config.value(QStringLiteral("Debug")) == QLatin1String("true"))
        return m_services.appFolder + QStringLiteral("/template");
    return QDir::toNativeSeparators(m_services.tempFolder) + QStringLiteral("/template");
}

// ---- page calls

void Window::onJsMessage(const QString& name, const QueryCallbackPtr& callbackPtr)
{
    // Window commands come first because the bare word is not a JSON object and would be dropped
    // by the parse below. They get no reply.
    if (windowCommand(name))
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(name.toUtf8(), &error);
    // A request that is not a JSON object, or has no FuncName, is dropped without a reply.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QVariantMap args = document.object().toVariantMap();
    if (!args.contains(QStringLiteral("FuncName")))
        return;
    const QString funcname = PageCall::argumentText(args.value(QStringLiteral("FuncName")));
    // Not printed by default, since the category starts at the info level; a logging rule has to
    // enable debug output.
    qCDebug(windowLog).noquote() << "funcname====" + funcname;
    dofunc(funcname, args, callbackPtr);
}

// A window command is the bare word or an object whose FuncName is the word; the words inside another call's
// data are that call's business.
bool Window::windowCommand(const QString& request)
{
    const QString trimmed = request.trimmed();
    QString command;
    if (trimmed == pageText(window_texts::maxsizeWindow) || trimmed == pageText(window_texts::restoreWindow)) {
        command = trimmed;
    } else if (trimmed.contains(pageText(window_texts::maxsizeWindow))
               || trimmed.contains(pageText(window_texts::restoreWindow))) {
        // Reached only when one of the words occurs somewhere in the request, so other calls are
        // not parsed twice. Only FuncName decides: a message text that merely mentions the word
        // does not make the request a window command.
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
        if (document.isObject())
            command = PageCall::argumentText(document.object().value(QStringLiteral("FuncName")).toVariant());
    }
    const bool maximise = command == pageText(window_texts::maxsizeWindow);
    if (!maximise && command != pageText(window_texts::restoreWindow))
        return false;

    // Without a target nothing is changed, yet the answer is true: the request was a window
    // command and must not go on to the page functions.
    QWidget* target = targetWindow();
    if (!target)
        return true;
    if (maximise) {
        // Taken before the geometry is changed below; the restore command puts this rectangle
        // back.
        m_savedGeometry = target->geometry();
        // A window manager refuses to maximise a window whose maximum size is below the work area: the main
        // window's limit is lifted while it is maximised.
        if (target == this)
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The geometry is the whole maximise when no window manager runs; with one, the state makes it a
        // maximise the manager knows of.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            target->setGeometry(screen->availableGeometry());
        target->setWindowState(target->windowState() | Qt::WindowMaximized);
    } else {
        target->setWindowState(target->windowState() & ~Qt::WindowMaximized);
        // The limit returns before the geometry, which Qt keeps within it. m_sizeLimit may have
        // grown beyond the configured ClientSize, because pageLoginMain expands it to the page's
        // size.
        if (target == this)
            setMaximumSize(m_sizeLimit);
        target->setGeometry(m_savedGeometry);
    }
    return true;
}

// Finds the window the browser host currently names, but returns it only if it is this window or
// one of the pop-ups in m_popups; any other widget gives null. The const_cast is needed because
// callers change the window they get.
QWidget* Window::targetWindow() const
{
    QWidget* held = browser().mainWindow();
    if (!held)
        return nullptr;
    if (held == this)
        return const_cast<Window*>(this);
    for (const auto& popup : m_popups) {
        if (popup && popup == held)
            return popup;
    }
    return nullptr;
}

// Looks the name up with exact case and runs the first match. An unknown name or a missing
// argument ends the call silently, so the page gets neither success nor failure.
void Window::dofunc(const QString& funcname, const QVariantMap& args, const QueryCallbackPtr& callbackPtr)
{
    for (const PageFunction& function : pageFunctions()) {
        if (funcname.compare(QLatin1String(function.name), Qt::CaseSensitive) != 0)
            continue;
        for (const char* member : function.required) {
            if (!args.contains(QLatin1String(member)))
                return;
        }
        // Stricter than the check above: a member may be present and still fail here, as null, an
        // array and an object all read as empty text. The number 0 reads as "0" and passes.
        for (const char* member : function.nonEmpty) {
            if (PageCall::argumentText(args.value(QLatin1String(member))).isEmpty())
                return;
        }
        // Lives only until the handler returns. A handler that answers later has to keep the
        // callback itself, for instance through keepPendingCallback.
        PageCall call(funcname, args, callbackPtr);
        (this->*function.handler)(call);
        return;
    }
}

QStringList Window::pageFunctionNames()
{
    QStringList names;
    for (const PageFunction& function : pageFunctions())
        names.append(QLatin1String(function.name));
    return names;
}

QStringList Window::wiredPageFunctionNames()
{
    QStringList names;
    for (const PageFunction& function : pageFunctions()) {
        // A row counts as wired when its handler is pageWired, so the table alone decides which
        // names setPageFunction accepts.
        if (function.handler == &Window::pageWired)
            names.append(QLatin1String(function.name));
    }
    return names;
}

// Refuses names that are not wired rows of the table. A second handler for the same name replaces
// the first, and an empty one makes pageWired treat the function as not wired.
bool Window::setPageFunction(const QString& name, PageHandler handler)
{
    if (!wiredPageFunctionNames().contains(name))
        return false;
    m_wiredFunctions.insert(name, std::move(handler));
    return true;
}

void Window::replySuccess(const QueryCallbackPtr& callback, const QString& text)
{
    if (callback)
        callback->Success(text);
}

void Window::replyFailure(const QueryCallbackPtr& callback, int code, const QString& text)
{
    if (callback)
        callback->Failure(code, text);
}

// Queues a callback for a later SlocallbackReasult. A null callback is queued as well and keeps
// its place, so later results still meet their own calls.
void Window::keepPendingCallback(const QueryCallbackPtr& callback)
{
    m_pendingCallbacks.append(callback);
}

void Window::SlocallbackReasult(bool ok)
{
    if (m_pendingCallbacks.isEmpty())
        return;
    // Oldest first: results carry no identity, so they have to arrive in the order the callbacks
    // were queued. A result with nothing pending was dropped above.
    const QueryCallbackPtr callback = m_pendingCallbacks.takeFirst();
    if (ok)
        replySuccess(callback, pageText(window_texts::writeDevicesSuccess));
    else
        replyFailure(callback, 0, pageText(window_texts::writeDevicesFailed));
}

// ---- page files

bool Window::flushFiles()
{
    // An empty cache is no failure; false means at least one changed file is still unwritten and
    // stays dirty for the next flush.
    return m_fileCache.flush() != PageFileCache::FlushResult::Failed;
}

// ---- shell

void Window::createTray()
{
    if (m_tray)
        return;
    m_tray = new SystemTray(this, m_services.appFolder);
    m_tray->setVisible(true);
    connect(m_tray, &QSystemTrayIcon::activated, this, &Window::onSystemtrayActive, Qt::UniqueConnection);
    connect(m_tray, &SystemTray::showWidget, this, &Window::onshowWidget);
    connect(m_tray, &SystemTray::closeApp, this, &Window::oncloseApp);
}

void Window::showTrayMessage(const QString& text)
{
    if (m_tray)
        m_tray->showMessage(pageText(window_texts::trayMessageTitle), text, QSystemTrayIcon::Information,
                            trayMessageMs);
}

// Sets the key in the trail and in the browser host together. Opening and closing a pop-up does
// not pass here; those functions update both sides themselves.
void Window::setPageKey(const QString& page)
{
    m_pageKeys.set(page);
    browser().setCurrentPage(page);
}

// Remembers the pop-up activated last; pageCloseView closes this one, not the one opened last.
void Window::setCurrentPopup(PopWidget* popup)
{
    m_currentPopup = popup;
}

QMap<QString, PopWidget*> Window::popups() const
{
    QMap<QString, PopWidget*> open;
    for (auto it = m_popups.constBegin(); it != m_popups.constEnd(); ++it) {
        if (it.value())
            open.insert(it.key(), it.value());
    }
    return open;
}

void Window::onSystemtrayActive(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, such as a middle click or the request for the context menu, do not show the
    // window.
    if (reason != QSystemTrayIcon::Unknown && reason != QSystemTrayIcon::DoubleClick
        && reason != QSystemTrayIcon::Trigger)
        return;
    if (trayMode() != pageText(window_texts::enableTray))
        return;
    releaseHiddenStart();
    // Replaces the whole window state, so a minimised flag is cleared before the window is shown.
    setWindowState(Qt::WindowActive);
    show();
}

void Window::onshowWidget()
{
    releaseHiddenStart();
    show();
}

void Window::oncloseApp()
{
    // Written before quitting starts. The result is ignored, so a file that cannot be written does
    // not stop the program from ending.
    flushFiles();
    quitApplication();
}

// Hides the window and writes the changed files; the program goes on running. oncloseApp is the
// way that ends it.
void Window::quitApp()
{
    hideToTray();
    flushFiles();
}

// The login switch shows the window again, unless a hidden start still holds it.
void Window::LoginWindow()
{
    if (!hiddenStartHeld())
        show();
}

// Maps a point in window coordinates to a region code. A maximised window has no border codes: 1
// inside, 0 outside. Otherwise the border is what lies beyond the window's rectangle: for 800 x
// 600, (-1, -1) gives 12, (800, 10) gives 7, (400, 600) gives 9 and every inner point 1.
int Window::hitTest(const QPoint& point) const
{
    const int x = point.x();
    const int y = point.y();
    const int w = width();
    const int h = height();
    const bool inside = x >= 0 && x < w && y >= 0 && y < h;
    if (isMaximized())
        return inside ? 1 : 0;
    if (y < 0)
        return x < 0 ? 12 : (x > w - 1 ? 6 : 5);
    if (y > h - 1)
        return x < 0 ? 10 : (x > w - 1 ? 8 : 9);
    if (x < 0)
        return 11;
    if (x > w - 1)
        return 7;
    return 1;
}

// ---- devices

void Window::deviceInterfaceNotice(DeviceNotice notice)
{
    switch (notice) {
    case DeviceNotice::Arrival:
        qCDebug(windowLog) << "DBT_DEVICEARRIVAL case";
        break;
    case DeviceNotice::RemoveComplete:
        qCDebug(windowLog) << "DBT_DEVICEREMOVECOMPLETE case";
        break;
    case DeviceNotice::RemovePending:
        qCDebug(windowLog) << "DBT_DEVICEREMOVEPENDING case";
        // A pending removal is only logged; the pages are told once the removal is complete.
        return;
    }
    // Each notice starts its own delay, so two notices lead to two messages. With this window as
    // context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(devicesChangedDelayMs, this, [this] { browser().sendDevicesChanged(); });
}

void Window::GetDeviceList()
{
    if (m_services.hooks.listDevices)
        m_deviceMap = m_services.hooks.listDevices();
}

void Window::connectVMulti()
{
    if (m_vmultiAllocated || !m_services.hooks.connectVMulti)
        return;
    // Set before the attempt and whatever its result, so a failed connection is not tried again
    // until disconnectVMulti clears the flag. The disconnect hook therefore also runs after a
    // failed attempt.
    m_vmultiAllocated = true;
    m_virtualDeviceConnected = m_services.hooks.connectVMulti();
}

void Window::disconnectVMulti()
{
    if (!m_vmultiAllocated)
        return;
    if (m_services.hooks.disconnectVMulti)
        m_services.hooks.disconnectVMulti();
    m_vmultiAllocated = false;
    m_virtualDeviceConnected = false;
}

// ---- events

bool Window::event(QEvent* event)
{
    // A minimised window that gets activated is restored first; the event still goes on to the
    // base class.
    if (event->type() == QEvent::WindowActivate && isMinimized())
        showNormal();
    return PsMainWindow::event(event);
}

void Window::keepAlivePass()
{
    // Restarted before the early return, so the schedule goes on even while no keep-alive hook is
    // set.
    m_keepAliveTimer.start(keepAliveIntervalMs);
    if (!m_services.hooks.keepAliveW1Device)
        return;
    for (const QJsonObject& device : qAsConst(m_deviceMap)) {
        const QString version = device.value(QStringLiteral("Version")).toString();
        if (isAddressWrittenKey(version))
            m_services.hooks.keepAliveW1Device(version);
    }
}

void Window::resizeEvent(QResizeEvent* event)
{
    // A resize can arrive while the view does not exist, before the constructor has made it or
    // when createView returned none.
    if (m_mainView)
        m_mainView->resize(event->size());
    PsMainWindow::resizeEvent(event);
}

void Window::closeEvent(QCloseEvent* event)
{
    // A close request only hides the window; ignoring the event keeps Qt from closing it.
    hideToTray();
    event->ignore();
}
