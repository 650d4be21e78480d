// The page call interface and page events through the real engine: replies, early calls, order, event
// delivery and addressing, navigation, refusal of pages from the network, and the edition host outside its local
// tree, which is never fetched.
#include "browser_test_env.h"

#include "cefclient/browser_page.h"
#include "cefclient/page_bridge.h"
#include "cefclient/page_texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Null comes back when the view's page is some other class than BrowserPage, so a caller has to
// check the result before connecting to it.
PageBridge* bridgeOf(QCefWebView* view)
{
    auto* page = qobject_cast<BrowserPage*>(view->page());
    return page ? page->bridge() : nullptr;
}

// Every page reports through this helper.

class PageBridgeTest : public BrowserTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the handler used on the next line belongs to it.
        BrowserTest::SetUp();
        // This name is not the url of a page opened here, so an event addressed to the current
        // page finds none of them by default. A test that wants SendDeviceData to find its page
        // sets the page's own url before opening the view.
        handler->SetCurrentPage(QStringLiteral("page-under-test"));
    }
};

// The responder turns the request text into the answer: "ok:early" succeeds with "early",
// "fail:bad" fails with code 7 and the text "bad". The page reports what each callback received,
// so one list of reports shows which callback ran and with what.
TEST_F(PageBridgeTest, RepliesReachThePageIncludingCallsMadeBeforeTheChannelWasReady)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/calls.html"), testPage(R"(<script>
        // Made while the document is still being parsed: long before the channel is up.
        var id = cefQuery({request: 'ok:early',
                           onSuccess: function (t) { report('success ' + t); },
                           onFailure: function (c, t) { report('wrong failure ' + c); }});
        cefQuery({request: 'fail:bad',
                  onSuccess: function (t) { report('wrong success'); },
                  onFailure: function (c, t) { report('failure ' + c + ' ' + t); }});
        report('id ' + typeof id);
        var cancelled = cefQuery({request: 'ok:cancelled', onSuccess: function () { report('answered after cancel'); }});
        cefQueryCancel(cancelled);
        cefQuery({request: 'ok:last', onSuccess: function (t) { report('success ' + t); }});
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/calls.html")));
    // The query for "last" is made after all the others, and answers come in the order of the
    // calls. Once its report is in, the earlier answers are in too, and a missing "answered after
    // cancel" means the canceled call stayed silent rather than being late.
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("success last")); }));
    const QStringList reports = responder->reports();
    EXPECT_TRUE(reports.contains(QStringLiteral("success early")));
    EXPECT_TRUE(reports.contains(QStringLiteral("failure 7 bad")));
    EXPECT_TRUE(reports.contains(QStringLiteral("id number")));
    EXPECT_FALSE(reports.contains(QStringLiteral("answered after cancel")));
    // Joining the reports lets one search find "wrong" inside any of them; contains() on the list
    // itself would match whole entries only.
    EXPECT_FALSE(reports.join(QLatin1Char('|')).contains(QLatin1String("wrong")));
}

// Order is checked at both ends: the page compares the k-th answer with k, and the responder's log
// shows the order in which the requests arrived.
TEST_F(PageBridgeTest, AThousandCallsArriveAndAreAnsweredInOrder)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/order.html"), testPage(R"(<script>
        var got = [];
        for (var i = 0; i < 1000; ++i) {
            cefQuery({request: 'ok:' + i, onSuccess: function (t) {
                got.push(Number(t));
                if (got.length === 1000) {
                    var inOrder = got.every(function (v, k) { return v === k; });
                    report(inOrder ? 'in order' : 'out of order');
                }
            }});
        }
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/order.html")));
    // Any report ends the wait, so "out of order" fails on the next line at once instead of
    // running into the timeout.
    ASSERT_TRUE(waitFor([&] { return !responder->reports().isEmpty(); }));
    EXPECT_EQ(responder->reports(), QStringList{QStringLiteral("in order")});
    QStringList expected;
    for (int i = 0; i < 1000; ++i)
        expected << QStringLiteral("ok:%1").arg(i);
    // Only the first thousand entries are compared, because the page goes on to report its result
    // after them.
    EXPECT_EQ(responder->requests().mid(0, 1000), expected);
}

// Each report reads tag, event name, whether the argument was an array, then the argument as JSON.
// A single string therefore shows up as "f onDeviceData true ["01 02"]", and an event without
// arguments as "[]". The tags "f" and "g" tell the first registration from the second.
TEST_F(PageBridgeTest, EventsReachTheFirstRegisteredCallbackAsOneArray)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/events.html"), testPage(R"(<script>
        function on(name, tag) {
            setMessageCallback(name, function (args) {
                report(tag + ' ' + name + ' ' + Array.isArray(args) + ' ' + JSON.stringify(args));
            });
        }
        on('onDeviceData', 'f');
        on('onDeviceData', 'g');          // a second registration is ignored
        on('navStateChanged', 'f');
        on('devicesChanged', 'f');
        on('RefreshDownState', 'f');
        on('onUpdateFirmware', 'f');
        setMessageCallback('onBrowserMsg');  // not two arguments: nothing
        setMessageCallback('notAnEvent', function () { report('unknown event delivered'); });
    </script>)"));
    const QString url = env->localUrl(QStringLiteral("Brisvale/events.html"));
    // SendDeviceData takes no browser and goes by the current page, so that has to be this page's
    // url before the event is sent.
    handler->SetCurrentPage(url);
    auto view = openView(url);
    // The handler has to list a browser under this url first; until then, an event addressed by
    // page name has nobody to go to.
    ASSERT_TRUE(waitFor([&] { return handler->PageBrowsers().contains(url); }));

    handler->SendDeviceData(QStringLiteral("01 02"));
    handler->SendNavStateChanged(true, false); // to the main browser: this page only if it is the main one
    // The arguments are the reverse of those on the line above, so a report of [false,true] can
    // only stem from this addressed event, whether or not the other one reached the page too.
    handler->SendEvent({view->browser()}, QStringLiteral("navStateChanged"), QJsonArray{false, true});
    // The browser only addresses the event; the page receives the remaining three values as
    // [10,5,"/x/y.bin"].
    handler->SendDownloadState(10, 5, QStringLiteral("/x/y.bin"), view->browser());
    handler->SendUpdateFirmware(QStringLiteral("updating"));
    // This goes out before devicesChanged, whose report ends the wait below. Had the unknown event
    // been delivered, its report would already be in the list when the test looks for it.
    handler->SendEvent({view->browser()}, QStringLiteral("notAnEvent"), QJsonArray{});
    handler->SendEvent({view->browser()}, QStringLiteral("devicesChanged"), QJsonArray{});
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("f devicesChanged true []")); }));

    const QStringList reports = responder->reports();
    EXPECT_TRUE(reports.contains(QStringLiteral("f onDeviceData true [\"01 02\"]")));
    EXPECT_TRUE(reports.contains(QStringLiteral("f navStateChanged true [false,true]")));
    EXPECT_TRUE(reports.contains(QStringLiteral("f RefreshDownState true [10,5,\"/x/y.bin\"]")));
    EXPECT_TRUE(reports.contains(QStringLiteral("f onUpdateFirmware true [\"updating\"]")));
    EXPECT_FALSE(reports.join(QLatin1Char('|')).contains(QLatin1String("g onDeviceData")));
    EXPECT_FALSE(reports.contains(QStringLiteral("unknown event delivered")));
}

// sessionStorage outlives a reload, so the script counts its own loads: a missing entry gives 0 +
// 1 = 1, the reloaded document reads 1 and becomes 2. The callback keeps its document's number,
// which shows which document heard the event.
TEST_F(PageBridgeTest, AReloadDropsTheCallbacksOfTheOldDocument)
{
    writeFile(env->templates.path(), QStringLiteral("Brisvale/reload.html"), testPage(R"(<script>
        var n = Number(sessionStorage.getItem('loads') || 0) + 1;
        sessionStorage.setItem('loads', String(n));
        setMessageCallback('onDeviceData', function (args) { report('load ' + n + ' got ' + args[0]); });
    </script>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/reload.html")));
    handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{QStringLiteral("a")});
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("load 1 got a")); }));

    view->reload();
    // reload() returns before the new document exists, so this event is sent while the old
    // callback may still be there. It has to be held for the new document; given to the old one,
    // it would be reported as "load 1 got b" and the wait would fail.
    handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{QStringLiteral("b")});
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("load 2 got b")); }));
    EXPECT_FALSE(responder->hasReport(QStringLiteral("load 1 got b")));
}

// Both pages run the same script and differ only in their title, which goes into the report and
// names the document that received the event.
TEST_F(PageBridgeTest, AnEventSentRightAfterLoadReachesOnlyTheNewPage)
{
    const QByteArray script = R"(<script>
        setMessageCallback('onDeviceData', function (args) { report(document.title + ' got ' + args[0]); });
    </script>)";
    writeFile(env->templates.path(), QStringLiteral("Brisvale/a.html"), testPage("<title>A</title>" + script));
    writeFile(env->templates.path(), QStringLiteral("Brisvale/b.html"), testPage("<title>B</title>" + script));
    // Sent before the first page exists: held for it.
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/a.html")), false);
    handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{QStringLiteral("first")});
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("A got first")); }));
    for (int round = 0; round < 3; ++round) {
        // The rounds go b, a, b with the tags x0, x1, x2, so the expected reports are "B got x0",
        // "A got x1" and "B got x2". A fresh tag per round keeps an earlier report from satisfying
        // a later wait.
        const QString next = round % 2 == 0 ? QStringLiteral("b") : QStringLiteral("a");
        const QString tag = QStringLiteral("x%1").arg(round);
        view->load(QUrl(env->localUrl(QStringLiteral("Brisvale/%1.html").arg(next))));
        // load() has only begun here and the previous page is still in the view, which is the
        // moment an event could reach the wrong document.
        handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{tag});
        const QString expected = next.toUpper() + QStringLiteral(" got ") + tag;
        ASSERT_TRUE(waitFor([&] { return responder->hasReport(expected); })) << expected.toStdString();
        const QString old = (next == QLatin1String("b") ? QStringLiteral("A") : QStringLiteral("B"))
                            + QStringLiteral(" got ") + tag;
        EXPECT_FALSE(responder->hasReport(old));
    }
}

// A page from the network, also one reached through a redirect, is refused every call and hears no event.
TEST_F(PageBridgeTest, APageFromTheNetworkIsRefusedAndHearsNoEvents)
{
    // This page cannot use report(), since that is itself a query and would be refused. It writes
    // what happened into its title, which the test reads from outside.
    env->server.setAnswer(QStringLiteral("/network.html"), {"text/html", testPage(R"(<script>
        setMessageCallback('onDeviceData', function (args) { document.title = 'event ' + args[0]; });
        cefQuery({request: 'ok:network',
                  onSuccess: function () { document.title = 'answered'; },
                  onFailure: function (c, t) { document.title = 'refused ' + c; }});
    </script>)"), {}});
    env->server.setAnswer(QStringLiteral("/moved"), {"text/html", {}, "Location: /network.html\r\n", "302 Found"});

    for (const QString& path : {QStringLiteral("/network.html"), QStringLiteral("/moved")}) {
        SCOPED_TRACE(path.toStdString());
        QStringList batches; // everything the page's document was sent; outlives the view
        auto view = openView(env->foreignBase + path, false);
        PageBridge* bridge = bridgeOf(view.get());
        ASSERT_NE(bridge, nullptr);
        // The batches are recorded from the bridge's own signal, so an event sent to the document
        // would be noticed even if the page's script never reacted to it.
        QObject::connect(bridge, &PageBridge::deliver, view.get(), [&](const QString& batch) { batches << batch; });
        ASSERT_TRUE(waitFor([&] { return view->page()->title().startsWith(QLatin1String("refused")); }));
        EXPECT_EQ(view->page()->title(), QStringLiteral("refused %1").arg(page_texts::kRefusedCode));
        EXPECT_FALSE(view->isPageReady());

        handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{QStringLiteral("z")});
        // Flushing pushes out whatever is still queued, so the event would be in the recorded
        // batches by now if it had been accepted.
        bridge->flushNow();
        EXPECT_EQ(bridge->heldEvents(), 0); // nothing waits for a later document either
        for (const QString& batch : qAsConst(batches)) {
            // A batch is an object whose "m" holds the messages, each an array that begins with
            // its kind. "r" is the answer to a query, here the refusal; an event would carry
            // another kind.
            for (const QJsonValue& message : QJsonDocument::fromJson(batch.toUtf8()).object().value("m").toArray())
                EXPECT_EQ(message.toArray().at(0).toString(), QStringLiteral("r")) << batch.toStdString();
        }
    }
    EXPECT_FALSE(responder->requests().contains(QStringLiteral("ok:network")));
}

// The edition host is plain http, so whoever is on the way could answer it: nothing of it but its local tree
// (served from the templates) is loaded, neither as a page nor in a frame nor after a redirect, and no request
// for it goes to the network.
TEST_F(PageBridgeTest, TheEditionHostOutsideItsLocalTreeIsNeverFetched)
{
    // One path for each way in: opened directly, reached by a redirect, in a frame, and in a frame
    // by a redirect. A path of its own lets the server's log tell which way led to a request.
    const QStringList editionPaths = {QStringLiteral("/edition.html"), QStringLiteral("/edition-redirected.html"),
                                      QStringLiteral("/edition-frame.html"),
                                      QStringLiteral("/edition-frame-redirected.html")};
    const QByteArray editionPage = testPage("<script>report('edition page ' + location.pathname);</script>");
    // The server has a proper page ready for each path, so a failed load cannot be put down to a
    // missing answer, and a page that did load would report itself.
    for (const QString& path : editionPaths)
        env->server.setAnswer(path, {"text/html", editionPage, {}});
    const auto redirectTo = [](const QString& url) {
        return TestHttpServer::Answer{"text/html", {}, "Location: " + url.toUtf8() + "\r\n", "302 Found"};
    };
    env->server.setAnswer(QStringLiteral("/to-edition"), redirectTo(env->originBase + editionPaths.at(1)));
    env->server.setAnswer(QStringLiteral("/frame-to-edition"), redirectTo(env->originBase + editionPaths.at(3)));

    const QStringList pageUrls = {env->originBase + editionPaths.at(0), env->foreignBase + QStringLiteral("/to-edition")};
    for (const QString& url : pageUrls) {
        SCOPED_TRACE(url.toStdString());
        // Empty means the load has not finished, false that it finished and failed. A plain bool
        // could not tell these apart, and the wait needs the difference.
        std::optional<bool> loaded; // outlives the view, which may still finish a load while it goes
        auto view = openView(url, false);
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view.get(), [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
        EXPECT_FALSE(*loaded);
        EXPECT_FALSE(view->isPageReady());
    }

    // The page's load event comes once its frames have loaded or failed.
    writeFile(env->templates.path(), QStringLiteral("Brisvale/edition-frames.html"), testPage(
        "<iframe src=\"" + (env->originBase + editionPaths.at(2)).toUtf8() + "\"></iframe>"
        "<iframe src=\"" + (env->foreignBase + "/frame-to-edition").toUtf8() + "\"></iframe>"
        "<script>window.addEventListener('load', function () { report('frames done'); });</script>"));
    auto framed = openView(env->localUrl(QStringLiteral("Brisvale/edition-frames.html")));
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("frames done")); }));

    // The comparison is with the whole list, so a report from any of the edition pages, opened
    // above or framed here, fails it.
    EXPECT_EQ(responder->reports(), QStringList{QStringLiteral("frames done")});
    const QStringList requested = env->server.requested();
    for (const QString& path : editionPaths)
        EXPECT_FALSE(requested.contains(path)) << path.toStdString();
    // The redirects themselves were on the network.
    EXPECT_TRUE(requested.contains(QStringLiteral("/to-edition")));
    EXPECT_TRUE(requested.contains(QStringLiteral("/frame-to-edition")));
}

// The foreign frame has no means of reporting, so it posts its finding to the parent, which
// reports it. The typeof test comes first because naming an undeclared qt would throw and no
// message would be sent.
TEST_F(PageBridgeTest, AFrameInsideOurPageCannotReachTheChannel)
{
    env->server.setAnswer(QStringLiteral("/frame.html"),
                          {"text/html", R"(<script>
        parent.postMessage('frame sees channel: ' + (typeof qt !== 'undefined' && !!qt.webChannelTransport), '*');
    </script>)", {}});
    // The listener is installed ahead of the iframe in the markup, so the frame's message cannot
    // arrive before somebody listens.
    writeFile(env->templates.path(), QStringLiteral("Brisvale/framed.html"),
              testPage(R"(<script>
        window.addEventListener('message', function (e) { report(String(e.data)); });
    </script><iframe src=")" + (env->foreignBase + QStringLiteral("/frame.html")).toUtf8() + R"("></iframe>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/framed.html")));
    ASSERT_TRUE(waitFor([&] { return !responder->reports().isEmpty(); }));
    EXPECT_EQ(responder->reports(), QStringList{QStringLiteral("frame sees channel: false")});
}

TEST_F(PageBridgeTest, AFrameOfOurOriginUsesThePagesInterfaceAForeignOneHasNone)
{
    // This frame is not wrapped by testPage and has no report(), so it sends the "report:" request
    // itself. "ok:from the frame" is answered with "from the frame", which becomes the report
    // "frame got from the frame".
    writeFile(env->templates.path(), QStringLiteral("Brisvale/inner.html"), QByteArray(R"(<script>
        cefQuery({request: 'ok:from the frame', onSuccess: function (t) { cefQuery({request: 'report:frame got ' + t}); },
                  onFailure: function (c) { cefQuery({request: 'report:frame refused ' + c}); }});
    </script>)"));
    env->server.setAnswer(QStringLiteral("/foreign-frame.html"),
                          {"text/html", R"(<script>
        parent.postMessage('foreign frame has cefQuery: ' + (typeof cefQuery), '*');
    </script>)", {}});
    writeFile(env->templates.path(), QStringLiteral("Brisvale/outer.html"),
              testPage(R"(<script>
        window.addEventListener('message', function (e) { report(String(e.data)); });
    </script><iframe src="inner.html"></iframe><iframe src=")"
                       + (env->foreignBase + QStringLiteral("/foreign-frame.html")).toUtf8() + R"("></iframe>)"));
    auto view = openView(env->localUrl(QStringLiteral("Brisvale/outer.html")));
    // The two frames load independently and may report in either order, so the test waits for two
    // reports and then looks for each by its text.
    ASSERT_TRUE(waitFor([&] { return responder->reports().size() >= 2; }));
    EXPECT_TRUE(responder->hasReport(QStringLiteral("frame got from the frame"))) << responder->reports().join('|').toStdString();
    EXPECT_TRUE(responder->hasReport(QStringLiteral("foreign frame has cefQuery: undefined")))
        << responder->reports().join('|').toStdString();
}

} // namespace

namespace {

TEST_F(PageBridgeTest, MovingToAnotherPlaceInThePageKeepsItsEventsFlowing)
{
    // The script counts its runs in sessionStorage. Moving to a fragment does not run it again, so
    // the number stays 1 as long as the document is the same.
    writeFile(env->templates.path(), QStringLiteral("Brisvale/places.html"), testPage(R"(<script>
        var loads = Number(sessionStorage.getItem('loads') || 0) + 1;
        sessionStorage.setItem('loads', String(loads));
        setMessageCallback('onDeviceData', function (args) { report('load ' + loads + ' got ' + args[0]); });
    </script>)"));
    const QString url = env->localUrl(QStringLiteral("Brisvale/places.html"));
    auto view = openView(url);
    for (const QString& place : {QStringLiteral("#first"), QStringLiteral("#second"), QStringLiteral("#second")}) {
        // The engine moves within the document without a load; the document keeps receiving events.
        view->load(QUrl(url + place));
        handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{place});
        ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("load 1 got ") + place); }, 5000))
            << place.toStdString();
    }
    // A different document after that still waits for its own page.
    view->load(QUrl(url + QStringLiteral("?again")));
    handler->SendEvent({view->browser()}, QStringLiteral("onDeviceData"), QJsonArray{QStringLiteral("next")});
    ASSERT_TRUE(waitFor([&] { return responder->hasReport(QStringLiteral("load 2 got next")); }));
    EXPECT_FALSE(responder->hasReport(QStringLiteral("load 1 got next")));
}

} // namespace
