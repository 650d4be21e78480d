// Shared set-up of the browser tests: a template folder, a small HTTP server on loopback, the page
// responder and helpers that wait on the event loop.
#pragma once

#include "cefclient/client_handler.h"
#include "cefclient/qcef_web_view.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Serves fixed answers on 127.0.0.1 and records every requested path.
class TestHttpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Answer {
        QByteArray contentType;
        QByteArray body;
        QByteArray extraHeaders; // complete header lines, each ending in "\r\n"
        QByteArray status = "200 OK"; // "302 Found" with a Location header among extraHeaders redirects
    };
    TestHttpServer();
    void setAnswer(const QString& path, const Answer& answer) { answers_[path] = answer; }
    QStringList requested() const { return requested_; }
    quint16 portNumber() const { return serverPort(); }

private:
    void onConnection();
    QMap<QString, Answer> answers_;
    QStringList requested_;
};

// Waits on the event loop until `done` holds or `timeoutMs` passed; returns `done()`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000);

// Writes `content` to `root`/`relative`, creating folders.
void writeFile(const QString& root, const QString& relative, const QByteArray& content);

// Answers page requests the way the tests need: "ok:X" succeeds with X, "fail:X" fails with code 7 and X,
// everything else is recorded and answered with success "" (the page reports through "report:...").
class PageResponder : public QObject {
    Q_OBJECT
public:
    explicit PageResponder(QCefWebView* view);
    QStringList requests() const { return requests_; }
    QStringList reports() const;
    bool hasReport(const QString& report) const { return reports().contains(report); }
    void clear() { requests_.clear(); }

private:
    QStringList requests_;
};

// The process-wide browser set-up, made once per test program.
struct BrowserTestEnv {
    static BrowserTestEnv& instance();
    QTemporaryDir templates;
    QTemporaryDir appFolder;
    TestHttpServer server;
    QString pageAddress; // http://127.0.0.1:<port>/local/Brisvale/login.html
    QString originBase;  // http://127.0.0.1:<port>: the edition host, served only from its local tree
    QString foreignBase; // http://localhost:<port>: the same server as a host of the network
    QString localUrl(const QString& relative) const; // pageAddress's prefix + relative
};

// An HTML page of ours: `body` after the helper report(text), which sends "report:" + text as a page call.
QByteArray testPage(const QByteArray& body);

// Base of the browser tests: the process-wide set-up and views that answer their pages' calls.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override;
    // A shown view on `url`, its page ready unless `waitReady` is false; `responder` answers its calls.
    std::unique_ptr<QCefWebView> openView(const QString& url, bool waitReady = true);

    BrowserTestEnv* env = nullptr;
    QSharedPointer<ClientHandler> handler;
    std::unique_ptr<PageResponder> responder;
};
