// Shared set-up of the browser tests; see browser_test_env.h.
#include "browser_test_env.h"

#include "cefclient/client_app.h"
#include "core/process_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QWebEnginePage>

TestHttpServer::TestHttpServer()
{
    // The signal is connected before listening starts. listen() is given no port, so the system
    // picks a free one, and portNumber() has a usable value only after this constructor.
    connect(this, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
    listen(QHostAddress::LocalHost);
}

void TestHttpServer::onConnection()
{
    // One newConnection signal may cover several waiting sockets, so the queue is emptied each
    // time.
    while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Each connection has its own buffer, kept alive by the lambda that captures it. A request
        // may arrive in pieces, and nothing is answered until the blank line ending its headers is
        // there.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The request line "GET /a?b=1 HTTP/1.1" splits into three parts; the middle one, cut
            // at "?", gives the path "/a". A line without a second part gives an empty path.
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->remove(0, end + 4);
            const QString target = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
            const QString path = target.section(QLatin1Char('?'), 0, 0);
            // Recorded before the lookup, so paths that end in a 404 show up in requested() too.
            requested_ << path;
            QByteArray response;
            const auto it = answers_.constFind(path);
            if (it == answers_.constEnd()) {
                response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                // The extra headers go between the last fixed header and the blank line. Each must
                // bring its own line end, or the "\r\n" that follows would only end that header
                // and the body would be read as more headers.
                response = "HTTP/1.1 " + it->status + "\r\nContent-Type: " + it->contentType
                           + "\r\nContent-Length: " + QByteArray::number(it->body.size())
                           + "\r\nConnection: close\r\n" + it->extraHeaders + "\r\n" + it->body;
            }
            socket->write(response);
            // Qt sends what is still waiting to be written before it closes the connection, so the
            // answer isn't cut off.
            socket->disconnectFromHost();
        });
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition gets one last look at expiry, so something that became true during the
        // final event pass still counts.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects closed with deleteLater go only when asked outside a nested loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void writeFile(const QString& root, const QString& relative, const QByteArray& content)
{
    const QString path = root + QLatin1Char('/') + relative;
    // Opening a QFile for writing doesn't create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

PageResponder::PageResponder(QCefWebView* view)
{
    // The responder is the context of the connection, so it stops answering when it is destroyed.
    // Each request is recorded before its answer goes out; "ok:hello" is answered with "hello",
    // and "fail:x" with code 7 and "x".
    connect(view, &QCefWebView::jsMessage, this, [this](QString request, QueryCallbackPtr callback) {
        requests_ << request;
        if (request.startsWith(QLatin1String("ok:")))
            callback->Success(request.mid(3));
        else if (request.startsWith(QLatin1String("fail:")))
            callback->Failure(7, request.mid(5));
        else
            callback->Success(QString());
    });
}

QStringList PageResponder::reports() const
{
    // The list is worked out from requests_ on each call, so clear() empties it as well.
    // "report:done" is returned as "done", and other requests are left out.
    QStringList out;
    for (const QString& r : requests_) {
        if (r.startsWith(QLatin1String("report:")))
            out << r.mid(7);
    }
    return out;
}

BrowserTestEnv& BrowserTestEnv::instance()
{
    // Built on the first call and never deleted, so the server, the folders and the handler's
    // addresses hold for every test in the program.
    static BrowserTestEnv* env = [] {
        auto* e = new BrowserTestEnv;
        const QString port = QString::number(e->server.portNumber());
        e->originBase = QStringLiteral("http://127.0.0.1:") + port;
        // Same server and port under another host name: to the engine this is a different origin
        // from originBase.
        e->foreignBase = QStringLiteral("http://localhost:") + port;
        e->pageAddress = e->originBase + QStringLiteral("/local/Brisvale/login.html");
        appDirectory() = e->appFolder.path() + QLatin1Char('/');

        // The handler is fully configured before it is published, so whoever fetches it through
        // clientHandler() finds the template root, page address and scheme in place.
        auto handler = QSharedPointer<ClientHandler>::create(QStringList{QStringLiteral("test")});
        handler->setTemplateRoot(e->templates.path());
        handler->setPageAddress(e->pageAddress);
        handler->SetStartupUrl(e->pageAddress.toStdString());
        handler->RegisterSchemeFactory(QString::fromLatin1(ClientApp::kScheme),
                                       QString::fromLatin1(ClientApp::kImageDomain));
        setClientHandler(handler);
        return e;
    }();
    return *env;
}

QString BrowserTestEnv::localUrl(const QString& relative) const
{
    return originBase + QStringLiteral("/local/") + relative;
}

QByteArray testPage(const QByteArray& body)
{
    // The helper sits in the head so that scripts in the body can call report() as soon as they
    // run.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<script>function report(s) { cefQuery({request: 'report:' + s}); }</script></head><body>"
           + body + "</body></html>";
}

void BrowserTest::SetUp()
{
    // This must come first: the first call to instance() is what publishes the handler that
    // clientHandler() fetches on the next line.
    env = &BrowserTestEnv::instance();
    handler = clientHandler();
}

std::unique_ptr<QCefWebView> BrowserTest::openView(const QString& url, bool waitReady)
{
    auto view = std::make_unique<QCefWebView>();
    view->resize(400, 300);
    // The responder is attached before loading so that no early call from the page is missed.
    // There is one responder per test: opening a second view replaces it, and the first view's
    // calls then go unanswered.
    responder = std::make_unique<PageResponder>(view.get());
    view->load(QUrl(url));
    view->show();
    if (waitReady) {
        // Ready, and its own scripts have run: a test that acts on the page right away finds them.
        auto loaded = std::make_shared<bool>(false);
        // The flag is shared because the connection lives as long as the view and can fire again
        // after this function has returned.
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view.get(), [loaded] { *loaded = true; });
        EXPECT_TRUE(waitFor([&] { return view->isPageReady() && *loaded; })) << url.toStdString();
    }
    return view;
}
