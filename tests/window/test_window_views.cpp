// The main window as hub: construction from the edition record and the subsystem hooks, the window and view
// page functions on a recording browser host, pop-ups, the tray rules, device notices and the periodic timer.
#include "tests/window/window_fixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {
// Each window test starts from this record. ClientSize and LoadPath reappear in the assertions as
// the 1000 by 700 view and the first page loaded, so changing either here means changing those
// too. Only the Debug value varies between tests.
ClientConfig edition(const QString& debug = "false")
{
    return {{"Name", "Brisvale"},
            {"ClientSize", "1000,700"},
            {"LoadPath", "http://pages.example/local/index.html"},
            {"Debug", debug},
            {"CloseFunc", "Closeapp"}};
}

// Objects released with deleteLater go away only when a DeferredDelete event is delivered. The
// null receiver means every object's pending deletions are handled now, without returning to an
// event loop.
void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class WindowViewsTest : public WindowFixture {
protected:
    // Closed to the tray: hidden where a tray host can bring it back, else minimised.
    bool hiddenToTray() const
    {
        // The tray host is looked up on every call, so the same assertion holds on a desktop with
        // a tray and on a build machine without one.
        return QSystemTrayIcon::isSystemTrayAvailable() ? !window->isVisible() : window->isMinimized();
    }
};

TEST_F(WindowViewsTest, ConstructionFollowsTheEditionAndCallsTheHooks)
{
    // The hooks append to this local by reference, so the order of entries is the order of the
    // calls. The window is reset inside the test body, while the list still exists, because its
    // destruction calls hooks too.
    QStringList calls;
    hooks.unpackTemplates = [&](const QString& app, const QString& temp) {
        calls << "unpack";
        EXPECT_EQ(app, appFolder());
        EXPECT_EQ(temp, tempDir.path());
    };
    hooks.startDeviceHandler = [&] { calls << "devices"; };
    hooks.listDevices = [&] {
        calls << "list";
        return QMap<QString, QJsonObject>{{"25A7FA01", QJsonObject{{"Version", "25A7FA01"}}}};
    };
    hooks.connectVMulti = [&] {
        calls << "vmulti";
        // Reporting failure here sets up the later check: the status stays false, and a second
        // connectVMulti must not reach this hook again.
        return false;
    };
    hooks.disconnectVMulti = [&] { calls << "vmulti-off"; };
    hooks.createSpectrumSource = [&] { calls << "spectrum"; };
    hooks.releaseSpectrumSource = [&] { calls << "spectrum-off"; };

    // The hooks have to be assigned before this call, since construction itself runs them.
    makeWindow(edition());
    EXPECT_EQ(calls, QStringList({"unpack", "devices", "list", "vmulti", "spectrum"}));
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_EQ(window->windowTitle(), "Brisvale");
    // Equal minimum and maximum sizes keep the user from resizing the window; both come from the
    // "1000,700" of the edition.
    EXPECT_EQ(window->maximumSize(), QSize(1000, 700));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 700));
    EXPECT_EQ(window->deviceMap().keys(), QStringList({"25A7FA01"}));
    EXPECT_EQ(browser->currentPage, "http://pages.example/local/index.html");
    EXPECT_EQ(browser->startupUrl, "http://pages.example/local/index.html");
    ASSERT_EQ(browser->views.size(), 1);
    EXPECT_EQ(window->mainView(), browser->views[0].data());
    EXPECT_EQ(window->mainView()->size(), QSize(1000, 700));
    EXPECT_EQ(browser->views[0]->loads, QList<QUrl>({QUrl("http://pages.example/local/index.html")}));
    // With Debug "false" the templates are served from the temporary folder that unpackTemplates
    // was given, not from the application folder.
    EXPECT_EQ(templateRoot, tempDir.path() + "/template");

    // A failed virtual device connect is not retried.
    EXPECT_FALSE(window->GetVirtualDeviceStatus());
    window->connectVMulti();
    EXPECT_EQ(calls.count("vmulti"), 1);

    // Construction left five entries and the refused reconnect added none, so mid(5) holds just
    // what destruction appended: the spectrum source is released before the virtual device is
    // disconnected, the reverse of their set-up.
    window.reset();
    EXPECT_EQ(calls.mid(5), QStringList({"spectrum-off", "vmulti-off"}));
}

TEST_F(WindowViewsTest, DebugEditionServesTemplatesFromTheApplicationFolder)
{
    makeWindow(edition("true"));
    EXPECT_EQ(templateRoot, appFolder() + "/template");
}

TEST_F(WindowViewsTest, PageCallsFromTheMainViewReachTheDispatcher)
{
    makeWindow(edition());
    auto callback = QSharedPointer<RecordingCallback>::create();
    // Emitting the view's own signal tests the connection the window made to it, with the answer
    // coming back through the callback object.
    emit browser->views[0]->jsMessage(R"({"FuncName":"goforward"})", callback);
    EXPECT_EQ(callback->reply, Reply::success("goforward"));
    EXPECT_EQ(browser->forwards, 1);
    EXPECT_EQ(call("goback"), Reply::success("goback"));
    EXPECT_EQ(browser->backs, 1);
}

TEST_F(WindowViewsTest, LoginMainSwitchesTheMainViewAndShowsTheWindowLater)
{
    makeWindow(edition());
    window->show();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Width is passed as a string and height as a number; both forms must be accepted and give 800
    // by 600.
    EXPECT_EQ(call("LoginMain", {{"Url", "http://pages.example/local/main.html"}, {"width", "800"}, {"height", 600}}),
              Reply::none());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->mainView()->size(), QSize(800, 600));
    EXPECT_EQ(browser->views[0]->loads.last(), QUrl("http://pages.example/local/main.html"));
    EXPECT_EQ(browser->currentPage, "http://pages.example/local/main.html");
    EXPECT_EQ(browser->startupUrl, "http://pages.example/local/main.html");
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    // The window is centred on the full screen geometry, not the area left by task bars. On a 1920
    // by 1080 screen an 800 by 600 window lands at (560, 240).
    EXPECT_EQ(window->pos(), QPoint((screen.width() - 800) / 2, (screen.height() - 600) / 2));
    // qWait keeps the event loop running, so a timer that fired too early would show the window
    // here and fail the next check.
    QTest::qWait(500);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }, 3000));

    const int loads = browser->views[0]->loads.size();
    // An empty height rejects the whole call. The reply is the same as for an accepted one, so the
    // unchanged load count and the still visible window are what prove that nothing happened.
    EXPECT_EQ(call("LoginMain", {{"Url", "http://pages.example/local/x.html"}, {"width", "800"}, {"height", ""}}),
              Reply::none());
    EXPECT_EQ(browser->views[0]->loads.size(), loads);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowViewsTest, PopupsOpenOnceTakeTheCallsAndCloseWhenCurrent)
{
    makeWindow(edition());
    const QString url = "http://pages.example/local/pop.html";
    EXPECT_EQ(call("OpenView", {{"Url", url}, {"width", "300"}, {"height", "200"}}), Reply::none());
    // Pop-ups are keyed by their address, so a second request for an open one must not create
    // another.
    EXPECT_EQ(call("OpenView", {{"Url", url}, {"width", "300"}, {"height", "200"}}), Reply::none());
    ASSERT_EQ(window->popups().size(), 1);
    PopWidget* popup = window->popups().value(url);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->size(), QSize(300, 200));
    EXPECT_EQ(popup->view()->size(), QSize(300, 200));
    EXPECT_EQ(browser->currentPage, url);
    // Opening alone already routes page calls and window commands to the pop-up. Being the current
    // pop-up, which CloseView needs in order to close it, is a separate state that comes with
    // activation.
    EXPECT_EQ(browser->listener, popup->view());
    EXPECT_EQ(browser->mainWindow(), popup);
    EXPECT_FALSE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(qobject_cast<FakeView*>(popup->view())->loads, QList<QUrl>({QUrl(url)}));

    // The pop-up's page uses the same functions.
    auto callback = QSharedPointer<RecordingCallback>::create();
    emit qobject_cast<FakeView*>(popup->view())->jsMessage(R"({"FuncName":"SetIME"})", callback);
    EXPECT_EQ(callback->reply, Reply::success("SetIME success!"));

    // Window commands act on the window the browser host holds: now the pop-up.
    send("maxsizeWindow");
    EXPECT_EQ(popup->geometry(), QGuiApplication::primaryScreen()->availableGeometry());

    // Not current yet: CloseView only hands the calls back to the main view.
    call("CloseView");
    EXPECT_EQ(browser->listener, window->mainView());
    EXPECT_EQ(browser->mainWindow(), window.get());
    EXPECT_EQ(window->popups().size(), 1);

    // Activation makes it current and the listener again; the activation event is consumed.
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers at once and returns the handler's result, so true shows the event was
    // consumed, and no window manager is needed to activate the pop-up.
    EXPECT_TRUE(QCoreApplication::sendEvent(popup, &activate));
    EXPECT_EQ(window->currentPopup(), popup);
    EXPECT_EQ(browser->listener, popup->view());
    EXPECT_EQ(browser->mainWindow(), popup);

    // The guarded pointer turns null when the pop-up is destroyed. The raw pointer would dangle,
    // so it must not be used after the close.
    QPointer<PopWidget> watch(popup);
    call("CloseView");
    EXPECT_EQ(browser->removedPageKeys, QStringList({url}));
    EXPECT_TRUE(window->popups().isEmpty());
    EXPECT_EQ(window->currentPopup(), nullptr);
    EXPECT_EQ(browser->listener, window->mainView());
    // The test does not return to an event loop here, so a deletion posted by the close would
    // otherwise still be pending when the pointer is checked.
    deliverDeferredDeletes();
    EXPECT_TRUE(watch.isNull());

    // Opening it again makes a new pop-up; a settings page stays on top.
    call("OpenView", {{"Url", "http://pages.example/local/set.html"}, {"width", 10}, {"height", 10}});
    // The count is one again because the closed pop-up has left the map. The stay-on-top flag
    // depends on the page: set.html gets it, pop.html above did not.
    ASSERT_EQ(window->popups().size(), 1);
    EXPECT_TRUE(window->popups().first()->windowFlags() & Qt::WindowStaysOnTopHint);
}

// Page events of "the current page" (firmware progress and results) follow the pop-ups: a pop-up's page is
// current while it is open, and when it closes the key returns to the page that was current before it opened,
// whatever the nesting and the order of closing.
TEST_F(WindowViewsTest, CurrentPageKeyReturnsWhenAPopupCloses)
{
    const QString main = "http://pages.example/local/index.html";
    const QString a = "http://pages.example/local/music.html";
    const QString b = "http://pages.example/local/updates.html";
    enum Action { Open, Activate, Close };
    // A Close step leaves the address empty, because CloseView names no page and acts on the
    // current pop-up.
    struct Step {
        Action action;
        QString url;
        QString key;  // the current page key afterwards
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
    };
    // Opening moves the key; activating does not. In the third scenario b opens over a, so the key
    // is b and stays b when a is activated and closed. Closing b must then skip the closed a and
    // return to the main page. In the fourth, asking for a again moves the key back to a, so
    // closing b leaves it alone.
    const std::vector<Scenario> scenarios = {
        {"one pop-up", {{Open, a, a}, {Activate, a, a}, {Close, {}, main}}},
        {"nested, closed in reverse",
         {{Open, a, a}, {Open, b, b}, {Activate, b, b}, {Close, {}, a}, {Activate, a, a}, {Close, {}, main}}},
        {"the earlier one closed first",
         {{Open, a, a}, {Open, b, b}, {Activate, a, b}, {Close, {}, b}, {Activate, b, b}, {Close, {}, main}}},
        {"an open pop-up asked for again",
         {{Open, a, a}, {Open, b, b}, {Open, a, a}, {Activate, b, a}, {Close, {}, a}, {Activate, a, a},
          {Close, {}, main}}},
        {"no current pop-up to close", {{Open, a, a}, {Close, {}, a}}},
    };
    for (const Scenario& scenario : scenarios) {
        // A new window for each scenario keeps pop-ups left open by one, as the last scenario
        // does, from affecting another.
        makeWindow(edition());
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            if (step.action == Open) {
                call("OpenView", {{"Url", step.url}, {"width", "300"}, {"height", "200"}});
            } else if (step.action == Activate) {
                // The lookup gives null for an address that has no open pop-up, so a scenario
                // activating a closed one stops the test with its name.
                PopWidget* popup = window->popups().value(step.url);
                ASSERT_NE(popup, nullptr) << scenario.what;
                QEvent activate(QEvent::WindowActivate);
                QCoreApplication::sendEvent(popup, &activate);
            } else {
                // This closes whichever pop-up was activated last, which is why an Activate step
                // comes before each Close meant to succeed. The last scenario omits it, and the
                // key stays at a.
                call("CloseView");
            }
            EXPECT_EQ(browser->currentPage.toStdString(), step.key.toStdString()) << scenario.what << ", step " << i;
        }
    }
}

TEST_F(WindowViewsTest, SendMsgToMainBrowserAddressesThePage)
{
    makeWindow(edition());
    EXPECT_EQ(call("SendMsgToMainBrowser", {{"url", "http://p/local/a.html"}, {"msg", "{\"k\":1}"}}),
              Reply::success("SendMsgToMainBrowser success"));
    // Without a msg the call is dropped with an empty reply, so the recorder still holds only the
    // first message. That message arrives as the text it was sent as, although it looks like JSON.
    EXPECT_EQ(call("SendMsgToMainBrowser", {{"url", "http://p/local/a.html"}}), Reply::none());
    ASSERT_EQ(browser->browserMessages.size(), 1);
    EXPECT_EQ(browser->browserMessages[0].first, "{\"k\":1}");
    EXPECT_EQ(browser->browserMessages[0].second, "http://p/local/a.html");
}

TEST_F(WindowViewsTest, KeyboardCaptureStartsAndStops)
{
    makeWindow(edition());
    // The status words are Chinese, 开始 for start and 停止 for stop.
    call("mouseTracks", {{"status", QString::fromUtf8("开始")}});
    call("modifyMouseAccel");
    call("mouseTracks", {{"status", QString::fromUtf8("停止")}});
    call("mouseTracks", {{"status", "start"}});
    // These are totals over the four calls, so a change in how a status word or modifyMouseAccel
    // is handled shows up as a different count.
    EXPECT_EQ(keyboard->installs, 2);
    EXPECT_EQ(keyboard->removes, 1);
}

TEST_F(WindowViewsTest, TrayModeDecidesWhetherTheTrayShowsTheWindow)
{
    makeWindow(edition());
    window->createTray();
    ASSERT_NE(window->tray(), nullptr);
    EXPECT_EQ(call("ShowMsgBox", {{"Message", "saved"}}), Reply::success(""));

    EXPECT_EQ(call("TrayFun", {{"TrayFunName", "DisableTray"}}), Reply::success(""));
    EXPECT_EQ(trayMode(), "DisableTray");
    // In DisableTray mode neither a click on the icon nor the menu's open action may show the
    // window.
    window->onSystemtrayActive(QSystemTrayIcon::Trigger);
    window->tray()->openAction()->trigger();
    EXPECT_FALSE(window->isVisible());
    // Mode names are case-sensitive: the lower-case spelling leaves the stored mode as it was.
    call("TrayFun", {{"TrayFunName", "enabletray"}});
    EXPECT_EQ(trayMode(), "DisableTray");

    call("TrayFun", {{"TrayFunName", "EnableTray"}});
    // With the tray enabled, Trigger brings the window back, while Context and MiddleClick leave
    // it hidden.
    window->onSystemtrayActive(QSystemTrayIcon::Context);
    window->onSystemtrayActive(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(window->isVisible());
    window->onSystemtrayActive(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    // Hidden again so that the open action has a visible effect to check.
    window->hide();
    window->tray()->openAction()->trigger();
    EXPECT_TRUE(window->isVisible());

    // The close button only hides (minimises without a tray host); the tray's exit item writes the files and
    // quits.
    window->close();
    EXPECT_TRUE(hiddenToTray());
    EXPECT_FALSE(isQuitting());
    ASSERT_TRUE(writeAppFile("p.xml", "<a/>"));
    call("ReadFileToStr", {{"FilePath", "p.xml"}, {"Xpath", "/"}});
    window->tray()->exitAction()->trigger();
    EXPECT_TRUE(isQuitting());
}

TEST_F(WindowViewsTest, CloseXFollowsTheReloadedEdition)
{
    makeWindow(edition());
    window->show();
    // The setting changes after construction, so it can only take effect if CloseX reloads the
    // edition before choosing what to do.
    config["CloseFunc"] = "Hide";
    EXPECT_EQ(call("CloseX"), Reply::success("modify conf sucess"));
    EXPECT_EQ(configReloads, 1);
    EXPECT_TRUE(hiddenToTray());
    EXPECT_FALSE(isQuitting());

    // showNormal undoes either outcome of the previous step, hidden or minimised.
    window->showNormal();
    // With no CloseFunc at all, CloseX neither hides the window nor quits.
    config.remove("CloseFunc");
    call("CloseX");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(isQuitting());

    // The quitting case comes last because the checks above need the quit flag to be still unset.
    config["CloseFunc"] = "Closeapp";
    call("CloseX");
    EXPECT_TRUE(isQuitting());
}

TEST_F(WindowViewsTest, CloseAppQuits)
{
    makeWindow(edition());
    // Reply texts are compared exactly, spelling included.
    EXPECT_EQ(call("CloseApp"), Reply::success("modify conf sucess"));
    EXPECT_TRUE(isQuitting());
}

TEST_F(WindowViewsTest, DeviceNoticesReachTheMainPageHalfASecondLater)
{
    makeWindow(edition());
    // Three notices are sent but only two may reach the page.
    window->deviceInterfaceNotice(Window::DeviceNotice::Arrival);
    window->deviceInterfaceNotice(Window::DeviceNotice::RemovePending);
    window->deviceInterfaceNotice(Window::DeviceNotice::RemoveComplete);
    EXPECT_EQ(browser->devicesChanged, 0);
    QTest::qWait(300);
    EXPECT_EQ(browser->devicesChanged, 0);
    EXPECT_TRUE(waitFor([&] { return browser->devicesChanged == 2; }, 3000));
    // The extra wait gives a third, unwanted notification time to arrive before the count is
    // checked again.
    QTest::qWait(200);
    EXPECT_EQ(browser->devicesChanged, 2);
}

// The first periodic pass comes about 4 s after start and pokes only the W1 family's range of versions.
TEST_F(WindowViewsTest, PeriodicPassKeepsW1DevicesAlive)
{
    QStringList poked;
    hooks.listDevices = [] {
        QMap<QString, QJsonObject> devices;
        // The versions probe the edges of an inclusive hexadecimal range, 25A7FA00 to 25A7FAFF.
        // 25A7F9FF is one below it and 25A7FB00 one above; "25a7faff" is the upper end in lower
        // case, and "zz" and the empty string are not numbers.
        for (const char* version : {"25A7FA00", "25a7faff", "25A7FB00", "25A7F9FF", "zz", ""})
            devices.insert(version, QJsonObject{{"Version", version}});
        return devices;
    };
    hooks.keepAliveW1Device = [&](const QString& version) { poked << version; };
    makeWindow(edition());
    // This wait ends well before the first pass is due, so a poke made at start-up would be
    // caught.
    QTest::qWait(2500);
    EXPECT_TRUE(poked.isEmpty());
    EXPECT_TRUE(waitFor([&] { return !poked.isEmpty(); }, 8000));
    // Sorting makes the check independent of the order in which devices are visited. The versions
    // reach the hook in their original letter case.
    poked.sort();
    EXPECT_EQ(poked, QStringList({"25A7FA00", "25a7faff"}));
}

TEST_F(WindowViewsTest, HitTestRegions)
{
    makeWindow();
    // The minimum size would otherwise hold the window above the 100 by 50 that the points below
    // assume.
    window->setMinimumSize(0, 0);
    window->resize(100, 50);
    // Points are relative to the window, whose inside runs from (0, 0) to (99, 49) and gives 1. A
    // coordinate of -1 lies just outside the left or top edge, and x = 100 or y = 50 is the first
    // position past the right or bottom, so each side and corner has its own code.
    const QPair<QPoint, int> points[] = {
        {{-1, -1}, 12}, {{100, -1}, 6}, {{50, -1}, 5},  {{-1, 10}, 11}, {{100, 10}, 7},
        {{-1, 50}, 10}, {{100, 50}, 8}, {{50, 50}, 9},  {{0, 0}, 1},     {{99, 49}, 1},
    };
    for (const auto& p : points)
        EXPECT_EQ(window->hitTest(p.first), p.second) << p.first.x() << "," << p.first.y();
}
