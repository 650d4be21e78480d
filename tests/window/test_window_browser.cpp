// The main window with the real browser host: a login page switches the main view, a pop-up's page calls are
// dispatched by the main window and its message reaches the main page, and the pop-up closes again, after
// which firmware progress reaches the main page.
#include "core/process_state.h"
#include "cefclient/client_app.h"
#include "cefclient/client_handler.h"
#include "cefclient/qcef_web_view.h"
#include "tests/window/window_fakes.h"
#include "window/window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {
const QString loginPage = "http://pages.example/local/index.html";
const QString mainPage = "http://pages.example/local/main.html";
const QString popPage = "http://pages.example/local/pop.html";

// The value of a script run in the page, or an invalid variant when the page did not answer in time.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    if (!page)
        return result;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; }, 5000);
    return result;
}

bool pageHas(QWebEnginePage* page, const QString& listName, const QString& entry, int timeoutMs = 10000)
{
    return waitFor(
        [&] { return evaluate(page, "window." + listName + " || []").toStringList().contains(entry); }, timeoutMs);
}

QWebEnginePage* pageOf(QWidget* view)
{
    auto* cefView = qobject_cast<QCefWebView*>(view);
    return cefView ? cefView->page() : nullptr;
}

bool pageReady(QWidget* view, const QString& url)
{
    auto* cefView = qobject_cast<QCefWebView*>(view);
    return cefView && cefView->isPageReady() && cefView->url() == QUrl(url);
}
} // namespace

class WindowBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessState();
        ASSERT_TRUE(appDir.isValid());
        const QString templates = appDir.path() + "/template";
        QDir().mkpath(templates);
        const QString source = qEnvironmentVariable("QUENMAR_SOURCE_DIR") + "/tests/window/pages";
        for (const QString& name : QDir(source).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(source + "/" + name, templates + "/" + name)) << name.toStdString();

        handler = QSharedPointer<ClientHandler>::create(QStringList{"window_browser_test"});
        setClientHandler(handler);
        handler->setPageAddress(loginPage);
        handler->RegisterSchemeFactory(ClientApp::kScheme, ClientApp::kImageDomain);
    }

    void TearDown() override
    {
        window.reset();
        setClientHandler({});
        resetProcessState();
    }

    void makeWindow()
    {
        WindowServices services;
        services.appFolder = appDir.path();
        services.tempFolder = appDir.path();
        services.dialogs = std::make_unique<FakeFileDialogs>();
        services.desktop = std::make_unique<FakeDesktop>();
        services.media = std::make_unique<FakeMedia>();
        services.application.configuration = [] {
            return ClientConfig{{"Name", "Brisvale"}, {"ClientSize", "800,600"}, {"LoadPath", loginPage}, {"Debug", "true"}};
        };
        services.application.setTemplateRoot = [this](const QString& root) { handler->setTemplateRoot(root); };
        window = std::make_unique<Window>(std::move(services));
        handler->SetMainHwnd(window.get());
        window->show();
    }

    QTemporaryDir appDir;
    QSharedPointer<ClientHandler> handler;
    std::unique_ptr<Window> window;
};

TEST_F(WindowBrowserTest, LoginPopupMessageAndClose)
{
    makeWindow();
    EXPECT_EQ(handler->templateRoot(), appDir.path() + "/template");

    // The login page's "LoginMain" hides the window, switches the main view and shows the window a second later.
    ASSERT_TRUE(waitFor([&] { return pageReady(window->mainView(), mainPage); }, 20000));
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }, 5000));
    EXPECT_EQ(window->size(), QSize(640, 480));
    QWebEnginePage* main = pageOf(window->mainView());

    // "OpenView" from the main page opens a pop-up whose page calls reach the main window's dispatcher; its
    // message reaches the page filed under the main page's address.
    evaluate(main, QString("call({FuncName: 'OpenView', Url: '%1', width: '300', height: '200'})").arg(popPage));
    ASSERT_TRUE(waitFor([&] { return window->popups().size() == 1; }, 10000));
    QPointer<PopWidget> popup = window->popups().value(popPage);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->size(), QSize(300, 200));
    ASSERT_TRUE(waitFor([&] { return pageReady(popup->view(), popPage); }, 20000));
    QWebEnginePage* pop = pageOf(popup->view());
    EXPECT_TRUE(pageHas(pop, "replies", "ok:SendMsgToMainBrowser success"));
    EXPECT_TRUE(pageHas(main, "received", "hello from pop"));
    EXPECT_TRUE(handler->PageBrowsers().contains(popPage));

    // Activated, the pop-up is current; its "CloseView" closes it and hands the calls back to the main view.
    popup->activateWindow();
    if (!waitFor([&] { return popup->isActiveWindow(); }, 3000)) {
        QEvent activate(QEvent::WindowActivate);  // no window manager: deliver the activation ourselves
        QCoreApplication::sendEvent(popup, &activate);
    }
    ASSERT_EQ(window->currentPopup(), popup.data());
    evaluate(pop, "call({FuncName: 'CloseView'})");
    EXPECT_TRUE(waitFor([&] { return popup.isNull(); }, 10000));
    EXPECT_TRUE(window->popups().isEmpty());
    EXPECT_FALSE(handler->PageBrowsers().contains(popPage));
    EXPECT_EQ(handler->GetListener(), qobject_cast<QCefWebView*>(window->mainView()));
    EXPECT_EQ(handler->GetMainHwnd(), window.get());
    // Firmware progress goes to the current page: the main page again once the pop-up has closed.
    EXPECT_EQ(handler->GetCurrentPage(), mainPage);
    handler->SendUpdateFirmwareState("updated");
    EXPECT_TRUE(pageHas(main, "firmware", "updated"));

    // The main page goes on calling, and hears device notices.
    evaluate(main, "call({FuncName: 'goforward'})");
    EXPECT_TRUE(pageHas(main, "replies", "ok:goforward"));
    window->deviceInterfaceNotice(Window::DeviceNotice::Arrival);
    EXPECT_TRUE(waitFor([&] { return evaluate(main, "window.devices").toInt() == 1; }, 5000));
}
