// The browser host through the real engine: local pages and the custom scheme, file pages of the application
// folder, the browser's downloads, pop-ups, system keys and page-browser bookkeeping.
#include "browser_test_env.h"

#include "cefclient/page_texts.h"
#include "core/process_state.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

namespace {


// Runs the browser host against real web pages and watches it from both sides. Most tests write
// small pages into a template or application folder, open them in a view, and let their scripts
// send text through report(), which the responder collects. The test then waits for the expected
// reports and checks them together with the handler's own counts and page keys. Since the engine
// works asynchronously, results are polled with waitFor; where something must not happen, a later
// event or a short pause gives it time to show up first.
QByteArray pngBytes(int width, int height, const char* format = "PNG")
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// Records the addresses handed to the system's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival, so a test can compare the whole list and notice an address too
    // many.
    QList<QUrl> urls;
public slots:
    // Has to be a slot: QDesktopServices calls it by its name, "open".
    void open(const QUrl& url) { urls << url; }
};

using BrowserHostTest = BrowserTest;

// One page loads everything in the ways a page can: relative and absolute addresses, the custom
// scheme and script requests. Each loader reports success or failure, so the test ends with eight
// reports however the loads go.
TEST_F(BrowserHostTest, LocalPagesAndImagesComeFromTheTemplateFolderNeverFromTheNetwork)
{
    const QString root = env->templates.path();
    QByteArray binary;
    // Holds each byte value once, so that any text conversion, line-end change or cut at a zero
    // byte on the way would show.
    for (int i = 0; i < 256; ++i)
        binary.append(static_cast<char>(i));
    binary.prepend("\xEF\xBB\xBF"); // a byte-order mark must survive as well
    writeFile(root, QStringLiteral("Brisvale/data.bin"), binary);
    writeFile(root, QStringLiteral("Brisvale/app.js"), "window.appLoaded = true;");
    writeFile(root, QStringLiteral("Brisvale/style.css"), "body { margin: 7px; }");
    // The two images differ in size, 3x2 and 5x4, so the reported size tells which file was
    // served.
    writeFile(root, QStringLiteral("Brisvale/logo.png"), pngBytes(3, 2));
    writeFile(root, QStringLiteral("Brisvale/image/pic.png"), pngBytes(5, 4));
    writeFile(root, QStringLiteral("secret.txt"), "secret");
    const QByteArray absolute = env->localUrl(QStringLiteral("Brisvale/logo.png")).toUtf8();
    // The scheme address has "any/where" in its path, yet the file exists only as
    // Brisvale/image/pic.png, so a 5x4 result proves that those folders were passed over. In the
    // last request the slashes are written as %2f, which keeps the engine from resolving the dots
    // itself, and the path goes out as written.
    writeFile(root, QStringLiteral("Brisvale/login.html"), testPage(R"HTML(
        <link rel="stylesheet" href="style.css">
        <script src="app.js?v=1"></script>
        <img src="logo.png" onload="report('png ' + this.naturalWidth)" onerror="report('png error')">
        <img src=")HTML" + absolute + R"HTML(" onload="report('absolute ' + this.naturalWidth)" onerror="report('absolute error')">
        <img src="quenmar://settings/Brisvale/any/where/image/pic.png?x=1"
             onload="report('scheme ' + this.naturalWidth + 'x' + this.naturalHeight)" onerror="report('scheme error')">
        <script>
        report('script ' + (window.appLoaded === true));
        report('style ' + getComputedStyle(document.body).marginLeft);
        function get(path, done) {
            var x = new XMLHttpRequest();
            x.open('GET', path);
            x.responseType = 'arraybuffer';
            x.onload = function () { done(x.status, new Uint8Array(x.response)); };
            x.onerror = function () { done('error', null); };
            x.send();
        }
        get('data.bin', function (status, bytes) {
            report('binary ' + status + ' ' + (bytes ? Array.prototype.join.call(bytes, ',') : ''));
        });
        get('missing.html', function (status) { report('missing ' + status); });
        get('..%2f..%2fsecret.txt', function (status) { report('escape ' + status); });
        </script>)HTML"));

    // Set before the view opens, because the finished load is filed under the key current at that
    // moment.
    handler->SetCurrentPage(env->pageAddress);
    auto view = openView(env->pageAddress);
    // Eight reports: three images, script, style, binary, missing and escape. They come in no
    // fixed order, so they are looked up by content.
    ASSERT_TRUE(waitFor([&] { return responder->reports().size() >= 8; })) << responder->reports().join(QLatin1Char('|')).toStdString();
    const QStringList reports = responder->reports();

    QStringList bytes;
    // The cast matters: a plain char may be signed, and byte 239 would then print as -17. The
    // expected text starts with 239,187,191,0,1.
    for (char c : binary)
        bytes << QString::number(static_cast<unsigned char>(c));
    EXPECT_TRUE(reports.contains(QStringLiteral("binary 200 ") + bytes.join(QLatin1Char(','))));
    EXPECT_TRUE(reports.contains(QStringLiteral("script true")));
    EXPECT_TRUE(reports.contains(QStringLiteral("style 7px")));
    EXPECT_TRUE(reports.contains(QStringLiteral("png 3")));
    EXPECT_TRUE(reports.contains(QStringLiteral("absolute 3")));
    EXPECT_TRUE(reports.contains(QStringLiteral("scheme 5x4")));
    // A missing file shows up as a failed request, not as a 404 status.
    EXPECT_TRUE(reports.contains(QStringLiteral("missing error")));
    EXPECT_TRUE(reports.contains(QStringLiteral("escape error")));
    // The page would look the same if the server had delivered its files, so the server's own log
    // has to show that it was not asked for them.
    for (const QString& path : env->server.requested())
        EXPECT_FALSE(path.contains(QLatin1String("/local/"))) << path.toStdString();

    // The page is filed under the page key that was current when its load ended.
    ASSERT_TRUE(waitFor([&] { return handler->PageBrowsers().contains(env->pageAddress); }));
    EXPECT_EQ(handler->PageBrowsers().value(env->pageAddress), view->browser());
}

// Follows a download from a page's navigation to the file on disk, and checks the progress the
// page hears of as well as the bytes saved.
TEST_F(BrowserHostTest, ADownloadIsSavedUnderUpdateAndReportedToItsPageWithoutAPageError)
{
    // Large enough that its size, 300000, cannot be confused with the 100 of the final report.
    QByteArray payload(300000, 'q');
    // The suggested name climbs out of its folder; only its last part, fw.bin, may be used, as the
    // target below shows.
    env->server.setAnswer(QStringLiteral("/files/fw.bin"),
                          {"application/octet-stream", payload,
                           "Content-Disposition: attachment; filename=\"../fw.bin\"\r\n"});
    writeFile(env->templates.path(), QStringLiteral("Brisvale/download.html"), testPage(R"(<script>
        setMessageCallback('RefreshDownState', function (a) { report('state ' + a[0] + ' ' + a[1] + ' ' + a[2]); });
        setMessageCallback('onBrowserMsg', function (a) { report('msg ' + a[0]); });
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/download.html")));
    // Leaving for the file must not unload the page, which has to stay in place to report the
    // states.
    view->page()->runJavaScript(QStringLiteral("location.href = '%1/files/fw.bin';").arg(env->foreignBase));

    const QString target = QDir(appDirectory() + QStringLiteral("update")).absoluteFilePath(QStringLiteral("fw.bin"));
    // The last state is "100 100" with the full path, and the file is read only after that.
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("state 100 100 ") + target); }))
        << responder->reports().join(QLatin1Char('|')).toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), payload);
    // Progress is also reported in bytes, here 300000 of 300000.
    EXPECT_TRUE(responder->hasReport(QStringLiteral("state %1 %1 %2").arg(payload.size()).arg(target)));
    // A condition that never holds makes this a plain pause of 200 ms that keeps the event loop
    // running, so a late message could still arrive.
    waitFor([] { return false; }, 200);
    // A navigation that turns into a download shows no new page, yet it must not be treated as a
    // failed load.
    EXPECT_FALSE(responder->reports().join(QLatin1Char('|')).contains(QLatin1String("msg pageError")));
}

// A page of the application folder (what "loadurl" shows) keeps the page interface and loads its folder's
// scripts, styles, images and frames, but reads no file outside it, by a request or through a frame.
TEST_F(BrowserHostTest, AFilePageUsesItsOwnFolderButReadsNoOtherFile)
{
    // A separate temporary folder, so the secret lies outside the application folder altogether.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    writeFile(outside.path(), QStringLiteral("secret.txt"), "secret");
    const QByteArray secret = QUrl::fromLocalFile(outside.path() + QStringLiteral("/secret.txt")).toEncoded();
    // Resolves symbolic links in the temporary path, so that the page's address names the real
    // folder.
    const QString app = QDir(env->appFolder.path()).canonicalPath();
    writeFile(app, QStringLiteral("pages/app.js"), "window.scriptRan = true;");
    writeFile(app, QStringLiteral("pages/style.css"), "body { margin-left: 7px; }");
    writeFile(app, QStringLiteral("pages/pic.png"), pngBytes(3, 2));
    writeFile(app, QStringLiteral("pages/inner.html"), "<script>parent.postMessage('inner frame ran', '*');</script>");
    // The script's text variable starts as "unreadable" and changes only if the frame's document
    // can be reached. For a foreign frame that access throws, the catch swallows it and the word
    // stays; a readable frame would report "secret".
    writeFile(app, QStringLiteral("pages/page.html"), testPage(R"(
        <link rel="stylesheet" href="style.css"><script src="app.js"></script><img id="pic" src="pic.png">
        <iframe src="inner.html"></iframe><iframe id="secret" src=")" + secret + R"("></iframe>
        <script>
        report('script ' + (window.scriptRan === true));
        window.addEventListener('message', function (e) { report(String(e.data)); });
        window.addEventListener('load', function () {
            report('style ' + getComputedStyle(document.body).marginLeft);
            report('image ' + document.getElementById('pic').naturalWidth);
            var text = 'unreadable';
            try { text = document.getElementById('secret').contentDocument.body.textContent; } catch (e) {}
            report('secret frame ' + text);
            var x = new XMLHttpRequest();
            x.onload = function () { report('secret request ' + x.responseText); };
            x.onerror = function () { report('secret request failed'); };
            x.open('GET', ')" + secret + R"(');
            x.send();
        });
        </script>)"));

    auto view = openView(QUrl::fromLocalFile(app + QStringLiteral("/pages/page.html")).toString());
    // Six reports are due: script, style, image, inner frame, secret frame and secret request.
    ASSERT_TRUE(waitFor([&] { return responder->reports().size() >= 6; }))
        << responder->reports().join(QLatin1Char('|')).toStdString();
    QStringList reports = responder->reports();
    // The frame's message and the request's result may arrive in either order, so the list is
    // sorted. Comparing all of it also rules out any extra report.
    reports.sort();
    EXPECT_EQ(reports, QStringList({QStringLiteral("image 3"), QStringLiteral("inner frame ran"),
                                    QStringLiteral("script true"), QStringLiteral("secret frame unreadable"),
                                    QStringLiteral("secret request failed"), QStringLiteral("style 7px")}));
}

// The page on show registers for onBrowserMsg, then a second load in the same view fails, and the
// first page has to be told.
TEST_F(BrowserHostTest, AFailedLoadTellsThePagePageError)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/error.html"), testPage(R"(<script>
        setMessageCallback('onBrowserMsg', function (a) { report('msg ' + a[0]); });
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/error.html")));
    // A missing local page fails to load; the page shown stays and hears of it.
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    view->load(QUrl(env->localUrl(QStringLiteral("Brisvale/nothing-here.html"))));
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }));
    // The first argument of loadFinished is the success flag.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("msg pageError")); }));
    // The failed load must not take the ready state from the page that is still shown.
    EXPECT_TRUE(view->isPageReady());
}

// The page opens a file address first and a web address second, and only the second may reach the
// system's browser.
TEST_F(BrowserHostTest, PopUpsGoToTheSystemBrowserOnlyForWebAddresses)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    // Catching file addresses as well makes a wrongly forwarded one appear in the list, instead of
    // opening something on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    writeFile(env->templates.path(), QStringLiteral("Brisvale/popup.html"), testPage(R"(<script>
        function openBoth() {
            window.open('file:///etc/passwd');
            window.open('http://example.invalid/popup');
            report('opened');
        }
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/popup.html")));
    const int before = handler->BrowserCount();
    view->page()->runJavaScript(QStringLiteral("openBoth();"));
    ASSERT_TRUE(waitFor([&] { return !catcher.urls.isEmpty(); }));
    // The web address alone ends the wait above; this pause leaves time for a second one to turn
    // up.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://example.invalid/popup"))});
    // Neither pop-up may leave a browser of its own with the handler.
    EXPECT_EQ(handler->BrowserCount(), before);
    // The handlers are process-wide and point at a catcher that lives only as long as this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// The page reports the code of each key it sees: 121 for F10, 18 for Alt and 120 for F9.
TEST_F(BrowserHostTest, F10AndAltNeverReachThePage)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/keys.html"), testPage(R"(<script>
        document.addEventListener('keydown', function (e) { report('key ' + e.keyCode); });
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/keys.html")));
    // The web view passes its focus to an inner widget that takes the input, so the keys have to
    // be sent there.
    QWidget* target = view->page()->view()->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_F10);
    QTest::keyClick(target, Qt::Key_Alt, Qt::AltModifier);
    // F9 is allowed through and sent last. Keys arrive in order, so once 120 is reported, a leaked
    // F10 or Alt would have been reported before it.
    QTest::keyClick(target, Qt::Key_F9);
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("key 120")); }));
    EXPECT_FALSE(responder->hasReport(QStringLiteral("key 121")));
    EXPECT_FALSE(responder->hasReport(QStringLiteral("key 18")));
}

// Follows the handler's books through three views: the first becomes the main browser, the second
// does not, and the third does again once both are gone.
TEST_F(BrowserHostTest, TheFirstBrowserIsTheMainOneAndClosedBrowsersLeaveTheBooks)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/plain.html"), testPage(""));
    const QString url = env->localUrl(QStringLiteral("Brisvale/plain.html"));
    // Earlier tests' views are gone: no browser is alive, so the next one becomes the main browser.
    ASSERT_EQ(handler->BrowserCount(), 0);
    // Only differences are checked, since earlier tests may have raised the number already.
    const int routers = handler->RouterGeneration();
    handler->SetCurrentPage(QStringLiteral("key-1"));
    auto first = openView(url);
    ASSERT_TRUE(waitFor([&] { return handler->PageBrowsers().contains(QStringLiteral("key-1")); }));
    EXPECT_EQ(handler->GetBrowser(), first->browser());
    EXPECT_EQ(handler->RouterGeneration(), routers + 1);
    // Changed only after the first page has been filed; any sooner, its load could end under
    // key-2.
    handler->SetCurrentPage(QStringLiteral("key-2"));
    auto second = openView(url);
    ASSERT_TRUE(waitFor([&] { return handler->PageBrowsers().contains(QStringLiteral("key-2")); }));
    EXPECT_EQ(handler->GetBrowser(), first->browser());
    EXPECT_EQ(handler->BrowserCount(), 2);
    EXPECT_EQ(handler->PageBrowsers().value(QStringLiteral("key-1")), first->browser());
    EXPECT_EQ(handler->PageBrowsers().value(QStringLiteral("key-2")), second->browser());

    // Closing the main browser leaves no main browser: the second one is still alive but does not
    // take over.
    first.reset();
    EXPECT_TRUE(handler->GetBrowser().isNull());
    EXPECT_FALSE(handler->PageBrowsers().contains(QStringLiteral("key-1")));
    EXPECT_EQ(handler->BrowserCount(), 1);
    second.reset();
    EXPECT_EQ(handler->BrowserCount(), 0);
    // The listener goes with the last browser.
    EXPECT_EQ(handler->GetListener(), nullptr);

    auto third = openView(url);
    EXPECT_EQ(handler->GetBrowser(), third->browser());
    // Two more than at the start for three views: the generation rises when a browser is opened
    // while none is alive, so the second view added nothing.
    EXPECT_EQ(handler->RouterGeneration(), routers + 2);
}

// Checks that an address given to a view without a size is kept, and loaded once the view gets
// one.
TEST_F(BrowserHostTest, TheBrowserIsCreatedOnlyOnceTheViewHasASize)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/plain.html"), testPage(""));
    QWidget window;
    window.resize(300, 200);
    // The window owns this view and deletes it, so it needs no smart pointer.
    auto* view = new QCefWebView(&window);
    view->setGeometry(0, 0, 0, 0);
    window.show();
    // Lets the show and resize events through, so that a browser created too early would be
    // noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->browserState(), QCefWebView::kNone);
    view->load(QUrl(env->localUrl(QStringLiteral("Brisvale/plain.html"))));
    EXPECT_EQ(view->browserState(), QCefWebView::kNone); // still no size
    // The size alone sets things going; load() is not called again, so the page that becomes ready
    // is the one asked for earlier.
    view->resize(200, 100);
    EXPECT_TRUE(waitFor([&] { return view->isPageReady(); }));
    EXPECT_EQ(view->browserState(), QCefWebView::kReady);
    // The inner web view has to fill the outer one.
    EXPECT_EQ(view->page()->view()->size(), QSize(200, 100));
}

// Opens and closes the developer tools through the same context menu commands a user would pick.
TEST_F(BrowserHostTest, DeveloperToolsOpenInTheirOwnWindowAndClose)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/plain.html"), testPage(""));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/plain.html")));
    const int before = handler->BrowserCount();
    // The handler asks this function for its debug setting as text, and "true" is in force while
    // the tools are opened and closed.
    handler->setDebugSwitch([] { return QStringLiteral("true"); });
    ASSERT_TRUE(handler->OnContextMenuCommand(view->browser(), context_menu::kShowDevTools, QPoint()));
    QWebEnginePage* tools = view->page()->devToolsPage();
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->view(), nullptr);
    EXPECT_EQ(tools->view()->windowTitle(), QStringLiteral("Dev Tools"));
    EXPECT_TRUE(tools->view()->isWindow());
    // The tools count as a browser of their own, so the count rises by one and has to fall back
    // after closing.
    EXPECT_EQ(handler->BrowserCount(), before + 1);
    ASSERT_TRUE(waitFor([&] { return tools->url().scheme() == QLatin1String("devtools"); }));

    ASSERT_TRUE(handler->OnContextMenuCommand(view->browser(), context_menu::kCloseDevTools, QPoint()));
    // Closing may finish only on a later turn of the event loop, so the count is polled.
    EXPECT_TRUE(waitFor([&] { return handler->BrowserCount() == before; }));
    // Takes the function away again, so the setting does not outlast this test.
    handler->setDebugSwitch(nullptr);
}

} // namespace

#include "browser_host_test.moc"
