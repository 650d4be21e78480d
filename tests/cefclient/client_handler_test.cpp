// The client handler's bookkeeping, event addressing, query entry and the page bridge, without a browser.
#include "cefclient/browser_page.h"
#include "cefclient/client_handler.h"
#include "cefclient/message_event.h"
#include "cefclient/page_bridge.h"
#include "cefclient/page_texts.h"
#include "cefclient/qcef_web_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Runs the event loop for the full time. It suits checks that something does not arrive, where
// waitFor() would have no condition to end on.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Ends as soon as the condition holds, and tests it once more after the deadline, so the result
// reflects the last event pass.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A browser without a page that records the events it is handed and the thread they arrive on.
class RecordingBrowser : public BrowserHandle {
public:
    void deliverEvent(const QString& name, const QJsonArray& args) override
    {
        // An event is kept as its name, a space and its arguments as compact JSON, such as:
        // onDeviceData ["0102"]. The tests below compare against this form.
        events << name + " " + QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
        // Once an event has arrived on another thread the flag stays false, so one check at the
        // end covers them all.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    }
    QStringList events;
    bool onGuiThread = true;
};

QSharedPointer<RecordingBrowser> makeBrowser()
{
    return QSharedPointer<RecordingBrowser>::create();
}

// Records what the handler passes on. The events handed to PostMessageEvent belong to the
// listener, so the request and callback are copied out before the event is deleted.
class RecordingListener : public ClientHandler::Listener {
public:
    void OnBrowserCreated(const BrowserPtr& browser) override { created << browser; }
    void PostMessageEvent(QEvent* event) override
    {
        auto* message = static_cast<MessageEvent*>(event);
        requests << message->request();
        callbacks << message->callback();
        delete event;
    }
    QList<BrowserPtr> created;
    QStringList requests;
    QList<QueryCallbackPtr> callbacks;
};

// Writes answers down as "success:text" or "failure:code:text". An empty list means that nobody
// has answered yet, and a second answer would show up as a second entry.
class RecordingCallback : public QueryCallback {
public:
    void Success(const QString& response) override { answers << "success:" + response; }
    void Failure(int code, const QString& message) override
    {
        answers << QString("failure:%1:%2").arg(code).arg(message);
    }
    QStringList answers;
};

TEST(ClientHandlerSetup, StartAddressAndCursorSwitchComeFromTheCommandLine)
{
    ClientHandler given({"client", "--url=http://start.invalid/x", "--mouse-cursor-change-disabled"});
    EXPECT_EQ(given.GetStartupUrl(), "http://start.invalid/x");
    EXPECT_TRUE(given.MouseCursorChangeDisabled());

    ClientHandler plain({"client", "-autostart"});
    EXPECT_EQ(QString::fromStdString(plain.GetStartupUrl()).left(7), "http://"); // the maker's home page
    EXPECT_FALSE(plain.MouseCursorChangeDisabled());
    // A switch with an empty value counts as not given, so the start address is the same default
    // as without it.
    ClientHandler empty({"client", "--url="});
    EXPECT_EQ(empty.GetStartupUrl(), plain.GetStartupUrl());
}

TEST(ClientHandlerBooks, FirstBrowserIsMainAndPagesAreFiledOnceUnderTheCurrentKey)
{
    ClientHandler handler({"client"});
    RecordingListener listener;
    handler.SetListener(&listener);
    auto b1 = makeBrowser(), b2 = makeBrowser(), b3 = makeBrowser();

    handler.OnAfterCreated(b1, false);
    EXPECT_EQ(handler.GetBrowser(), b1);
    // The recording listener never assigns viewBrowser itself, so the value seen here was set by
    // OnAfterCreated.
    EXPECT_EQ(listener.viewBrowser, b1);
    // The generation rises only when a browser is created while none is alive: 1 for the first,
    // still 1 for b2 and b3, and 2 once all have closed and b1 returns.
    EXPECT_EQ(handler.RouterGeneration(), 1);
    handler.OnAfterCreated(b2, true);
    EXPECT_EQ(handler.GetBrowser(), b1); // a second browser does not replace the main one
    EXPECT_EQ(listener.created, (QList<BrowserPtr>{b1, b2}));
    EXPECT_EQ(handler.BrowserCount(), 2);

    // OnLoadEnd files the browser under the key that is current at that moment, and only if the
    // key is free. So b2 takes "page-a", b1 finds it taken, and b1 is then filed under "page-b".
    handler.SetCurrentPage("page-a");
    handler.OnLoadEnd(b2);
    handler.OnLoadEnd(b1); // same key: the first to finish keeps it
    handler.SetCurrentPage("page-b");
    handler.OnLoadEnd(b1);
    EXPECT_EQ(handler.PageBrowsers(), (QMap<QString, BrowserPtr>{{"page-a", b2}, {"page-b", b1}}));

    handler.RemovePageBrowser("page-a");
    // Removing a key that was never filed changes nothing.
    handler.RemovePageBrowser("unknown");
    EXPECT_EQ(handler.PageBrowsers().keys(), QStringList{"page-b"});

    handler.OnBeforeClose(b1); // the main browser closes: unfiled, main reference emptied
    // The open b2 isn't promoted when the main browser closes. The place stays empty until the
    // next browser is created, here b3.
    EXPECT_TRUE(handler.GetBrowser().isNull());
    EXPECT_TRUE(handler.PageBrowsers().isEmpty());
    handler.OnAfterCreated(b3, false);
    EXPECT_EQ(handler.GetBrowser(), b3);
    EXPECT_EQ(handler.RouterGeneration(), 1); // browsers were alive all along

    handler.OnBeforeClose(b2);
    handler.OnBeforeClose(b3);
    EXPECT_EQ(handler.BrowserCount(), 0);
    handler.OnAfterCreated(b1, false); // the last one closed: a fresh set of query handlers
    EXPECT_EQ(handler.RouterGeneration(), 2);

    // The listener is a local object, so the handler has to forget its pointer when told that the
    // listener is going away.
    handler.ListenerDestroyed(&listener);
    EXPECT_EQ(handler.GetListener(), nullptr);
}

TEST(ClientHandlerBooks, AClosedBrowserLeavesEveryKeyFreeForTheNextBrowser)
{
    ClientHandler handler({"client"});
    auto popup = makeBrowser(), reopened = makeBrowser();
    handler.OnAfterCreated(popup, true);
    // The same browser ends up filed under both keys, so closing it has to remove every entry and
    // not just the first found. An entry left at "page-b" would keep that key taken, and the
    // reopened browser could not be filed there.
    for (const char* key : {"page-a", "page-b"}) { // the pop-up loaded again under a second key
        handler.SetCurrentPage(key);
        handler.OnLoadEnd(popup);
    }
    handler.OnBeforeClose(popup);
    EXPECT_TRUE(handler.PageBrowsers().isEmpty());

    handler.OnAfterCreated(reopened, true);
    handler.OnLoadEnd(reopened); // still under "page-b"
    handler.SendBrowserMsg("page-b", "hello");
    EXPECT_EQ(reopened->events, QStringList{"onBrowserMsg [\"hello\"]"});
}

TEST(ClientHandlerLifetime, ASenderOnAnotherThreadNeverDestroysTheHandlerThere)
{
    // The references are released in a fixed order: the local one first, then the global one,
    // while the worker still holds its own. That makes the worker's reset() the last release, yet
    // the destructor has to run on the GUI thread.
    auto handler = QSharedPointer<ClientHandler>::create(QStringList{"client"});
    QThread* destroyedOn = nullptr;
    // With a direct connection the lambda runs on the thread that emits destroyed, which is the
    // one running the destructor, so the recorded thread is the real one.
    QObject::connect(handler.data(), &QObject::destroyed, handler.data(),
                     [&destroyedOn] { destroyedOn = QThread::currentThread(); }, Qt::DirectConnection);
    setClientHandler(handler);
    handler.reset();

    // Step 1 means that the worker holds its reference, and step 2 that the global one has been
    // released. Without this handshake the worker might let go first and the test would prove
    // nothing.
    std::atomic<int> step{0};
    std::unique_ptr<QThread> reader(QThread::create([&step] {
        QSharedPointer<ClientHandler> held = clientHandler();
        step = 1;
        while (step != 2)
            QThread::yieldCurrentThread();
        held->SendDeviceData("last report"); // the handler has been released meanwhile
        held.reset();                        // the last reference
    }));
    reader->start();
    ASSERT_TRUE(waitFor([&] { return step == 1; }));
    setClientHandler({});
    step = 2;
    // wait() doesn't run the event loop, so the worker has to be able to finish without it. The
    // waitFor() that follows gives the GUI thread the chance to carry out the destruction.
    reader->wait();
    ASSERT_TRUE(waitFor([&] { return destroyedOn != nullptr; }));
    EXPECT_EQ(destroyedOn, qApp->thread());
}

class ClientHandlerSenders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first browser created becomes the main one. At the end the current key points at b,
        // so the main browser, the current page's browser and the first one in key order are three
        // different objects, and a sender that picks its target by another rule is noticed.
        handler.OnAfterCreated(main, false);
        handler.OnAfterCreated(b, false);
        handler.OnAfterCreated(c, false);
        file("k-main", main);
        file("k-b", b);
        file("a-first", c); // sorts first
        handler.SetCurrentPage("k-b");
    }
    void file(const QString& key, const BrowserPtr& browser)
    {
        // This moves the current key as a side effect, so a test that files another browser must
        // set the key again if it needs "k-b" to be current.
        handler.SetCurrentPage(key);
        handler.OnLoadEnd(browser);
    }

    // Sends a report from a thread of its own and waits for that thread to end.
    void sendFromWorker(const QString& text)
    {
        // wait() blocks without running events, so on return the report has been sent but not yet
        // delivered on this thread.
        std::unique_ptr<QThread> worker(QThread::create([this, text] { handler.SendDeviceData(text); }));
        worker->start();
        worker->wait();
    }

    ClientHandler handler{QStringList{"client"}};
    QSharedPointer<RecordingBrowser> main = makeBrowser(), b = makeBrowser(), c = makeBrowser();
    QSharedPointer<RecordingBrowser> unfiled = makeBrowser();
};

TEST_F(ClientHandlerSenders, EachSenderReachesItsTargets)
{
    // The targets differ by sender: device data goes to each filed browser, firmware news to the
    // one under the current key, messages and music data to the key named, navigation state to the
    // main browser, and download state to the browser passed in.
    handler.SendDeviceData("0102");
    EXPECT_EQ(main->events, QStringList{"onDeviceData [\"0102\"]"});
    EXPECT_EQ(b->events, QStringList{"onDeviceData [\"0102\"]"});
    EXPECT_EQ(c->events, QStringList{"onDeviceData [\"0102\"]"});

    handler.SendUpdateFirmware("updating");
    handler.SendUpdateFirmwareState("updated");
    // mid(1) leaves out the device data sent before. Both firmware senders use the same event
    // name, and only the text differs.
    EXPECT_EQ(b->events.mid(1), (QStringList{"onUpdateFirmware [\"updating\"]", "onUpdateFirmware [\"updated\"]"}));
    EXPECT_EQ(main->events.size(), 1);

    handler.SendBrowserMsg("k-main", "hello");
    handler.SendRGBMusicData("a-first", "{\"s\":[1]}");
    // A key with no browser filed under it drops the message without effect on the others.
    handler.SendBrowserMsg("nobody", "lost");
    EXPECT_EQ(main->events.last(), "onBrowserMsg [\"hello\"]");
    // The music data travels as a string argument, not as nested JSON, which is why its quotes
    // appear escaped.
    EXPECT_EQ(c->events.last(), "OnRGBMusicData [\"{\\\"s\\\":[1]}\"]");

    handler.SendNavStateChanged(true, false);
    EXPECT_EQ(main->events.last(), "navStateChanged [true,false]");
    handler.SendDownloadState(1000, 10, "/app/update/a.bin", unfiled);
    // This browser was never created or filed with the handler; being passed in is enough to
    // receive the download state.
    EXPECT_EQ(unfiled->events, QStringList{"RefreshDownState [1000,10,\"/app/update/a.bin\"]"});

    // Only the first of the three errors is reported. The second is flagged as aborted and the
    // third has a spotify: address, so the count below stays at one.
    handler.OnLoadError(b, false, QUrl("http://host/x"));
    handler.OnLoadError(b, true, QUrl("http://host/aborted"));
    handler.OnLoadError(b, false, QUrl("spotify:track:1"));
    EXPECT_EQ(b->events.last(), "onBrowserMsg [\"pageError\"]");
    EXPECT_EQ(b->events.count("onBrowserMsg [\"pageError\"]"), 1);

    // A current page key under which nothing was filed reaches nobody.
    handler.SetCurrentPage("never-filed");
    // The total over all three browsers is compared, so a fallback to the main browser or to any
    // other filed one would be seen.
    const int before = main->events.size() + b->events.size() + c->events.size();
    handler.SendUpdateFirmware("x");
    EXPECT_EQ(main->events.size() + b->events.size() + c->events.size(), before);
}

TEST_F(ClientHandlerSenders, ABrowserFiledUnderTwoKeysHearsEachReportOnce)
{
    // The main browser now has two entries, so a loop over the entries would reach it twice;
    // delivery has to go by browser.
    file("k-login", main); // the main view loaded the login page, then the main page
    handler.SendDeviceData("0a");
    EXPECT_EQ(main->events, QStringList{"onDeviceData [\"0a\"]"});
    EXPECT_EQ(b->events, QStringList{"onDeviceData [\"0a\"]"});
}

TEST_F(ClientHandlerSenders, DevicesChangedLeavesHalfASecondLaterWithoutBlocking)
{
    QElapsedTimer clock;
    // Started before the call, so one clock covers both limits: the call has to return within 100
    // ms, and the event may not arrive before 500 ms.
    clock.start();
    handler.SendDevicesChanged();
    EXPECT_LT(clock.elapsed(), 100); // the caller does not sleep
    EXPECT_TRUE(main->events.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !main->events.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(main->events, QStringList{"devicesChanged []"});
    EXPECT_TRUE(b->events.isEmpty());
}

TEST_F(ClientHandlerSenders, SendersOnOtherThreadsDeliverOnTheGuiThreadInOrder)
{
    std::unique_ptr<QThread> worker(QThread::create([this] {
        for (int i = 0; i < 200; ++i)
            handler.SendDeviceData(QString::number(i));
        handler.SendUpdateFirmware("done");
    }));
    worker->start();
    // b gets the 200 reports plus the firmware event, 201 in all, because its key is the current
    // one; the main browser gets the reports only.
    ASSERT_TRUE(waitFor([&] { return b->events.size() == 201; }));
    worker->wait();
    EXPECT_TRUE(main->onGuiThread && b->onGuiThread && c->onGuiThread);
    // ASSERT ends the loop at the first report out of order, so one shift doesn't produce a long
    // run of follow-up failures.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(main->events.at(i), QString("onDeviceData [\"%1\"]").arg(i));
    EXPECT_EQ(b->events.last(), "onUpdateFirmware [\"done\"]");
}

// A report from another thread is on its way to the GUI thread as soon as it is sent: the pass it asks for
// (or the one already asked for) takes it, whatever came just before it; nothing waits for a later report.
TEST_F(ClientHandlerSenders, EachReportFromAnotherThreadGoesWithTheNextPass)
{
    for (int i = 0; i < 5; ++i) {
        sendFromWorker(QString::number(i)); // each soon after the last pass
        // Runs just the calls already queued for the handler, with no timers and no waiting. A
        // report that depended on a delay or on a later report would not be there yet, and the
        // size check would fail.
        QCoreApplication::sendPostedEvents(&handler, QEvent::MetaCall);
        ASSERT_EQ(main->events.size(), i + 1) << "report " << i << " was held back";
    }
    // Reports that come while a pass is on its way go with it, in order.
    sendFromWorker("a");
    sendFromWorker("b");
    QCoreApplication::sendPostedEvents(&handler, QEvent::MetaCall);
    // The five reports of the loop come first in the list, so the last two start at index 5.
    EXPECT_EQ(main->events.mid(5), (QStringList{"onDeviceData [\"a\"]", "onDeviceData [\"b\"]"}));
}

// A GUI-thread sender that delivers the reports before the pass they asked for runs leaves that pass with
// nothing to do; the next report from another thread still asks for a pass of its own.
TEST_F(ClientHandlerSenders, AReportAfterAPassTakenOverByTheGuiThreadStillArrives)
{
    // Several rounds are run because a pass that finds nothing must also leave the handler ready
    // to ask for the next one; a leftover "already asked" state would hold back "second" or a
    // later round's report.
    for (int round = 0; round < 5; ++round) {
        main->events.clear();
        sendFromWorker("first");            // asks for a pass
        handler.SendUpdateFirmware("gui");  // delivers it now, before that pass runs
        // The firmware text goes to b, so the main browser shows only the earlier report,
        // delivered ahead of it during the same call.
        EXPECT_EQ(main->events, QStringList{"onDeviceData [\"first\"]"});
        QCoreApplication::sendPostedEvents(&handler, QEvent::MetaCall); // the pass, finding nothing
        sendFromWorker("second");
        ASSERT_TRUE(waitFor([&] { return main->events.size() == 2; })) << main->events.join(" | ").toStdString();
        EXPECT_EQ(main->events.last(), "onDeviceData [\"second\"]");
    }
}

TEST_F(ClientHandlerSenders, NoMainBrowserNoMainBrowserEvents)
{
    handler.OnBeforeClose(main);
    handler.SendNavStateChanged(false, false);
    handler.SendDevicesChanged();
    // Longer than the half second that devicesChanged takes, so an event still on its way would
    // have arrived. b is alive and filed but doesn't take over the main browser's events.
    spin(600);
    EXPECT_TRUE(main->events.isEmpty());
    EXPECT_TRUE(b->events.isEmpty());
}

// --- Query entry ----------------------------------------------------------------------------------------

class QueryEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        handler.OnAfterCreated(browser, false);
        // The hook only counts, which lets the tests check that files are flushed and how often.
        handler.setFlushFilesHook([this] { ++flushes; });
        window.setGeometry(100, 100, 300, 200);
        window.show();
    }
    QueryCallbackPtr query(const QString& request, const BrowserPtr& from = {})
    {
        // Each query gets a new id and a callback of its own. The concrete type is kept in `last`
        // so that the answers can be read, and a null `from` means the fixture's browser.
        auto callback = QSharedPointer<RecordingCallback>::create();
        handler.OnQuery(from ? from : browser, &window, ++id, request, false, callback);
        last = callback;
        return callback;
    }

    ClientHandler handler{QStringList{"client"}};
    QSharedPointer<RecordingBrowser> browser = makeBrowser();
    QWidget window;
    QSharedPointer<RecordingCallback> last;
    int flushes = 0;
    qint64 id = 0;
};

TEST_F(QueryEntry, MoveWindowMovesByOffsetsAndSizesTheQueryingWindow)
{
    RecordingListener listener;
    handler.SetListener(&listener);
    // The frame's corner is taken rather than the client area's, because moving a window places
    // its frame. The first two numbers are added to it as offsets, while the last two are an
    // absolute size: 10,-5 shifts the window and 800,600 replaces 300 by 200.
    const QPoint start = window.frameGeometry().topLeft();
    query("MoveWindow:10,-5,800,600");
    EXPECT_EQ(last->answers, QStringList{"success:"});
    EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(10, -5));
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_EQ(handler.GetMainHwnd(), &window);

    // A move request that can't be parsed is neither answered nor failed, and it isn't handed to
    // the listener either.
    for (const char* unanswered : {"MoveWindow:10,-5,800", "MoveWindow", "MoveWindow:1,2,3,4,5"}) {
        query(unanswered);
        EXPECT_TRUE(last->answers.isEmpty()) << unanswered;
    }
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_TRUE(listener.requests.isEmpty()); // taken by the handler, never passed on

    // A maximised window has to return to its normal state first for the requested size to take
    // effect.
    window.showMaximized();
    QCoreApplication::processEvents();
    query("MoveWindow:0,0,700,500");
    EXPECT_EQ(last->answers, QStringList{"success:"});
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(700, 500));
}

TEST_F(QueryEntry, OnlyTheExactMinimiseRequestIsAnsweredHereAfterFlushingFiles)
{
    RecordingListener listener;
    handler.SetListener(&listener);
    // The request is compared as a whole text, not parsed. The variants further down, with a
    // leading space, an extra member or a space after the colon, mean much the same as JSON but
    // are still passed to the listener.
    query(page_texts::kMinisizeWindow);
    EXPECT_EQ(last->answers, QStringList{"success:"});
    EXPECT_EQ(flushes, 1);
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(listener.requests.isEmpty());

    const QStringList others = {" {\"FuncName\":\"MinisizeWindow\"}", "{\"FuncName\":\"MinisizeWindow\",\"a\":1}",
                                "{\"FuncName\": \"MinisizeWindow\"}", "{\"FuncName\":\"GetDevicesList\"}"};
    for (const QString& request : others)
        query(request);
    EXPECT_EQ(listener.requests, others);
    EXPECT_EQ(flushes, 1);
    EXPECT_TRUE(last->answers.isEmpty()); // the listener's business
}

TEST_F(QueryEntry, RequestsReachTheListenerViewAsJsMessageInOrder)
{
    QCefWebView view; // never shown: no browser, just the listener
    handler.SetListener(&view);
    QStringList received;
    QList<QueryCallbackPtr> callbacks;
    QObject::connect(&view, &QCefWebView::jsMessage, [&](QString request, QueryCallbackPtr callback) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        received << request;
        callbacks << callback;
    });
    auto other = makeBrowser();
    QStringList sent;
    for (int i = 0; i < 100; ++i) {
        sent << QString("{\"FuncName\":\"f%1\"}").arg(i);
        // Only the last request comes from the other browser, so the check on viewBrowser further
        // down shows that it follows the latest sender.
        query(sent.last(), i == 99 ? BrowserPtr(other) : BrowserPtr());
    }
    EXPECT_TRUE(received.isEmpty()); // posted, not called
    ASSERT_TRUE(waitFor([&] { return received.size() == 100; }));
    // A little more time after the hundredth request, so that a duplicate would be caught by the
    // comparison that follows.
    spin(20);
    EXPECT_EQ(received, sent);
    // The callback carried by the signal leads back to the one the last query was made with, so
    // the answer shows up in `last`.
    callbacks.last()->Success("reply");
    EXPECT_EQ(last->answers, QStringList{"success:reply"});
    EXPECT_EQ(view.viewBrowser, BrowserPtr(other)); // the view's browser is the one that asked last

    // Without a browser the view's navigation does nothing.
    EXPECT_EQ(view.evaluateJavaScript("1"), QVariant(false));
    view.back();
    view.forward();
    view.reload();
    view.stop();

    // With no listener set a request is dropped: the count stays at 100 after the events have been
    // run.
    handler.SetListener(nullptr);
    query("{\"FuncName\":\"dropped\"}");
    spin(20);
    EXPECT_EQ(received.size(), 100);
}

// --- Page bridge ------------------------------------------------------------------------------------------

class BridgeLogic : public ::testing::Test {
protected:
    BridgeLogic()
    {
        // The hooks read and write the fixture's members. `ours` is looked up at each call, so a
        // test can change it after the bridge has been made.
        PageBridge::Hooks hooks;
        hooks.pageIsOurs = [this] { return ours; };
        hooks.query = [this](qint64 id, const QString& request, bool, const QueryCallbackPtr& callback) {
            queries << QString("%1 %2").arg(id).arg(request);
            callbacks << callback;
        };
        hooks.cancel = [this](qint64 id) { cancelled << id; };
        bridge = std::make_unique<PageBridge>(std::move(hooks));
        QObject::connect(bridge.get(), &PageBridge::deliver, [this](const QString& batch) {
            // A batch is an object with the document's token in "t" and its messages in "m". Each
            // message becomes one entry led by the token, such as: A ["r",2,true,0,"two"], so the
            // tests see which document it was meant for. A batch without a token adds nothing.
            const QJsonObject o = QJsonDocument::fromJson(batch.toUtf8()).object();
            for (const QJsonValue& m : o.value("t").toString().isEmpty() ? QJsonArray() : o.value("m").toArray())
                delivered << o.value("t").toString() + " "
                                 + QString::fromUtf8(QJsonDocument(m.toArray()).toJson(QJsonDocument::Compact));
        });
    }
    // Builds what a page would send, for instance {"m":[["ready"]],"t":"A"}, and hands it over in
    // a direct call, so queries can be checked right after it.
    void post(const QString& token, std::initializer_list<QJsonArray> list)
    {
        QJsonArray messages;
        for (const QJsonArray& m : list)
            messages.append(m);
        bridge->post(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"t", token}, {"m", messages}}).toJson(QJsonDocument::Compact)));
    }
    // Outgoing messages are queued, so the loop has to run before `delivered` is checked, also
    // when nothing is expected there.
    void settle() { spin(10); }

    bool ours = true;
    std::unique_ptr<PageBridge> bridge;
    QStringList queries, delivered;
    QList<qint64> cancelled;
    QList<QueryCallbackPtr> callbacks;
};

TEST_F(BridgeLogic, EventsWaitForAReadyDocumentAndRepliesGoToTheirOwnDocumentOnce)
{
    bridge->deliverEvent("onDeviceData", {"early"});
    EXPECT_FALSE(bridge->isReady());
    // The messages of one batch are handled in order: "ready" comes first, and so the two queries
    // behind it are accepted.
    post("A", {QJsonArray{"ready"}, QJsonArray{"q", 1, "first", false}, QJsonArray{"q", 2, "second", false}});
    EXPECT_TRUE(bridge->isReady());
    EXPECT_EQ(queries, (QStringList{"1 first", "2 second"}));
    // Answered in reverse, to show that replies leave in the order they are given and are matched
    // by id. The event held since before "ready" still goes out ahead of them.
    callbacks[1]->Success("two");
    callbacks[1]->Failure(3, "again"); // at most one answer
    callbacks[0]->Failure(5, "one");
    settle();
    EXPECT_EQ(delivered, (QStringList{"A [\"e\",\"onDeviceData\",[\"early\"]]", "A [\"r\",2,true,0,\"two\"]",
                                      "A [\"r\",1,false,5,\"one\"]"}));

    // A navigation of ours: events wait; the old document's late answers go nowhere.
    post("A", {QJsonArray{"q", 3, "third", false}});
    bridge->beginNavigation();
    bridge->deliverEvent("onDeviceData", {"for B"});
    // B starts its own numbering, so its id 1 has nothing to do with A's. The query is dropped
    // because B hasn't said ready, and the number of queries stays at three.
    post("B", {QJsonArray{"q", 1, "not ready yet", false}}); // a new document must say ready first
    EXPECT_EQ(queries.size(), 3);
    post("B", {QJsonArray{"ready"}});
    // This callback belongs to A's query 3. B is the current document by now, so the reply must
    // not be sent under B's token.
    callbacks[2]->Success("late");
    settle();
    EXPECT_EQ(delivered.mid(3), QStringList{"B [\"e\",\"onDeviceData\",[\"for B\"]]"});
}

// What is queued leaves as one batch on the next pass, or at once when asked; either way only once.
TEST_F(BridgeLogic, QueuedMessagesLeaveAsOneBatchOnce)
{
    int batches = 0;
    // A second connection beside the fixture's: this one counts batches, while the fixture's
    // unpacks the messages in them.
    QObject::connect(bridge.get(), &PageBridge::deliver, [&batches] { ++batches; });
    post("A", {QJsonArray{"ready"}});
    // Lets anything caused by "ready" leave first, so that counting starts from a quiet bridge.
    settle();
    batches = 0;

    bridge->deliverEvent("onDeviceData", {"1"});
    bridge->deliverEvent("onDeviceData", {"2"});
    EXPECT_EQ(batches, 0);
    settle();
    EXPECT_EQ(batches, 1);

    bridge->deliverEvent("onDeviceData", {"3"});
    bridge->deliverEvent("onDeviceData", {"4"});
    // Sends 3 and 4 together within the call. The pass that was already asked for then finds
    // nothing, which is why the count stays at two after settling.
    bridge->flushNow();
    EXPECT_EQ(batches, 2);
    bridge->flushNow(); // nothing queued: nothing sent
    settle();
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(delivered.size(), 4);
    EXPECT_EQ(delivered.last(), "A [\"e\",\"onDeviceData\",[\"4\"]]");
}

TEST_F(BridgeLogic, CancelledAndCrossThreadAnswers)
{
    post("A", {QJsonArray{"ready"}, QJsonArray{"q", 1, "x", false}, QJsonArray{"q", 2, "y", false},
               QJsonArray{"c", 1}});
    EXPECT_EQ(cancelled, QList<qint64>{1});
    // The page has withdrawn query 1, so this answer is discarded; only the reply to query 2 is
    // found at the end.
    callbacks[0]->Success("after cancel");
    // An answer given on another thread reaches the page only through the GUI thread's event loop,
    // hence the waitFor() below and not a direct check.
    std::unique_ptr<QThread> worker(QThread::create([this] { callbacks[1]->Success("from worker"); }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(waitFor([&] { return !delivered.isEmpty(); }));
    settle();
    EXPECT_EQ(delivered, QStringList{"A [\"r\",2,true,0,\"from worker\"]"});

    // The bridge is gone: an answer does nothing.
    post("A", {QJsonArray{"q", 3, "z", false}});
    // The callback may outlive the bridge, so it has to notice that the bridge is gone and must
    // not reach into it.
    QueryCallbackPtr orphan = callbacks.last();
    bridge.reset();
    orphan->Success("nobody");
    settle();
}

TEST_F(BridgeLogic, AStillShownDocumentGetsTheEventsHeldDuringAnAbandonedLoad)
{
    post("A", {QJsonArray{"ready"}});
    bridge->beginNavigation();
    bridge->deliverEvent("RefreshDownState", {1, 2, "p"});
    // False keeps the event on hold. True means that the old document is still shown, so A gets
    // the event without having to say ready a second time.
    bridge->navigationEnded(false); // another document (or none yet): keep holding
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    bridge->navigationEnded(true);
    settle();
    EXPECT_EQ(delivered, QStringList{"A [\"e\",\"RefreshDownState\",[1,2,\"p\"]]"});
}

TEST_F(BridgeLogic, OtherOriginsAreRefusedAndGetNoEvents)
{
    ours = false;
    // The query is answered with the refusal code and text but never reaches the query hook.
    // "ready" has no effect for such a page either, so isReady() stays false.
    post("F", {QJsonArray{"ready"}, QJsonArray{"q", 1, "steal", false}});
    bridge->deliverEvent("onDeviceData", {"secret"});
    bridge->refuse();
    // Sent once before and once after refuse(): in both cases the event must not be delivered, and
    // the refusal is the only message that leaves.
    bridge->deliverEvent("onDeviceData", {"secret"});
    settle();
    EXPECT_TRUE(queries.isEmpty());
    EXPECT_FALSE(bridge->isReady());
    EXPECT_EQ(delivered, QStringList{QString("F [\"r\",1,false,%1,\"%2\"]")
                                         .arg(page_texts::kRefusedCode)
                                         .arg(page_texts::kRefusedText)});
}

TEST_F(BridgeLogic, HeldEventsAreBounded)
{
    // Five more than fit are sent, numbered from 0. Events 0 to 4 are pushed out, so the first one
    // delivered carries "5" and exactly the maximum remains.
    for (int i = 0; i < PageBridge::kMaxHeldEvents + 5; ++i)
        bridge->deliverEvent("onDeviceData", {QString::number(i)});
    EXPECT_EQ(bridge->heldEvents(), PageBridge::kMaxHeldEvents);
    post("A", {QJsonArray{"ready"}});
    settle();
    ASSERT_EQ(delivered.size(), PageBridge::kMaxHeldEvents);
    EXPECT_EQ(delivered.first(), "A [\"e\",\"onDeviceData\",[\"5\"]]"); // the oldest went first
}

TEST(PageScript, AcceptsExactlyTheThirteenEventNames)
{
    const QString source = BrowserPage::bridgeScriptSource();
    ASSERT_TRUE(source.contains("var QWebChannel = function")) << "the web channel library comes first";
    // The names are read from the script's own text: the pattern captures what stands between the
    // brackets of its EVENTS array.
    const QRegularExpressionMatch match =
        QRegularExpression(R"(var EVENTS = \[([^\]]*)\])").match(source);
    ASSERT_TRUE(match.hasMatch());
    QStringList names;
    // Each piece is trimmed and loses its single quotes, so "'a', 'b'" gives a and b.
    for (const QString& quoted : match.captured(1).split(',', Qt::SkipEmptyParts))
        names << quoted.trimmed().remove('\'');
    // The comparison covers the order as well as the names. The fixed count after it also notices
    // a name added to or removed from both lists at once.
    EXPECT_EQ(names, page_texts::eventNames());
    EXPECT_EQ(names.size(), 13);
}

} // namespace
