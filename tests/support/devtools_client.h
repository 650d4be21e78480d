// A client of the browser engine's DevTools protocol for tests and benchmarks that drive the real client's
// pages: the client is started with remote debugging on a loopback port (remoteDebuggingEnvironment), and
// one DevToolsClient attaches to one of its pages to evaluate script there and take screenshots.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QWebSocket;

namespace clienttest {

// A loopback TCP port that was free a moment ago.
quint16 freeLoopbackPort();

// The environment entry that starts the browser engine's remote debugging on the loopback port.
QProcessEnvironment remoteDebuggingEnvironment(quint16 port);

class DevToolsClient {
public:
    DevToolsClient();
    ~DevToolsClient();
    DevToolsClient(const DevToolsClient&) = delete;
    DevToolsClient& operator=(const DevToolsClient&) = delete;

    // The addresses of the pages the engine on port shows now; empty when it does not answer.
    static QStringList pageUrls(quint16 port, int timeoutMs = 5000);

    // Attaches to the first page whose address contains urlPart, waiting up to timeoutMs for such a page to
    // exist and its debugging connection to open. Detaches from an earlier page first.
    bool attach(quint16 port, const QString& urlPart, int timeoutMs);
    bool attached() const;
    // The address of the attached page when it was attached.
    QString url() const { return url_; }

    // Evaluates expression in the page (a promise is awaited) and answers its value; on an exception, a
    // closed connection or no answer within timeoutMs the answer is undefined and error (when given) says why.
    QJsonValue evaluate(const QString& expression, int timeoutMs = 10000, QString* error = nullptr);

    // Evaluates expression until it is truthy or timeoutMs passed; answers whether it became truthy. The last
    // evaluation error, if any, goes to error.
    bool waitUntil(const QString& expression, int timeoutMs, QString* error = nullptr);

    // A PNG picture of the page as it is shown; empty on failure.
    QByteArray screenshot(int timeoutMs = 10000);
    bool saveScreenshot(const QString& path, int timeoutMs = 10000);

    // Sends one protocol command and answers its "result" object; an "error" answer or none within timeoutMs
    // gives an empty object and the reason in error.
    QJsonObject call(const QString& method, const QJsonObject& params, int timeoutMs, QString* error = nullptr);

private:
    std::unique_ptr<QWebSocket> socket_;
    QString url_;
    int nextId_ = 1;
};

} // namespace clienttest
