// The DevTools protocol client: page list over the engine's HTTP endpoint, commands over the page's web socket.
#include "tests/support/devtools_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>

namespace clienttest {

namespace {

// Runs the event loop until done() holds or the deadline passes, looking again after every event that
// arrives and at least every 20 ms.
template <typename Done>
bool runUntil(Done done, const QDeadlineTimer& deadline)
{
    // WaitForMoreEvents blocks until something happens; without the ticking timer a quiet event
    // loop would never get back to done() or the deadline. As done() is tested first, a condition
    // that already holds succeeds even with an expired deadline.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The engine's list of debuggable targets, or an empty array when it does not answer (yet).
QJsonArray targets(quint16 port, int timeoutMs)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port)));
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network.get(request);
    // The reply makes progress only while the event loop runs. A refused connection, as when the
    // engine is still starting, finishes with an error and leaves the list empty, so callers can
    // simply ask again.
    runUntil([reply] { return reply->isFinished(); }, QDeadlineTimer(timeoutMs));
    QJsonArray list;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        list = QJsonDocument::fromJson(reply->readAll()).array();
    reply->abort();
    reply->deleteLater();
    return list;
}

// Follows JavaScript's idea of truth for JSON values: 0, "", null and undefined are false, while
// "0", [] and {} are true.
bool truthy(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: return value.toDouble() != 0;
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object: return true;
    default: return false;
    }
}

} // namespace

quint16 freeLoopbackPort()
{
    // Listening on port 0 lets the system choose a port. The probe closes on return, which frees
    // the port for the engine to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QProcessEnvironment remoteDebuggingEnvironment(quint16 port)
{
    // Holds this one entry only; ClientTest::start merges it into the full environment.
    QProcessEnvironment env;
    env.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"), QStringLiteral("127.0.0.1:%1").arg(port));
    return env;
}

// Both are defined here because the header only declares QWebSocket, and unique_ptr needs the
// complete type to delete it.
DevToolsClient::DevToolsClient() = default;
DevToolsClient::~DevToolsClient() = default;

QStringList DevToolsClient::pageUrls(quint16 port, int timeoutMs)
{
    QStringList urls;
    for (const QJsonValue& target : targets(port, timeoutMs)) {
        if (target[QStringLiteral("type")].toString() == QLatin1String("page"))
            urls << target[QStringLiteral("url")].toString();
    }
    return urls;
}

bool DevToolsClient::attach(quint16 port, const QString& urlPart, int timeoutMs)
{
    socket_.reset();
    url_.clear();
    // One deadline covers both finding the page and opening its socket, so a slow search leaves
    // less time to connect.
    const QDeadlineTimer deadline(timeoutMs);
    QString endpoint;
    runUntil(
        [&] {
            // Each round fetches a new list and may itself take 2 s, so the search can run past
            // the deadline by about that much.
            for (const QJsonValue& target : targets(port, 2000)) {
                const QString url = target[QStringLiteral("url")].toString();
                if (target[QStringLiteral("type")].toString() == QLatin1String("page") && url.contains(urlPart)) {
                    endpoint = target[QStringLiteral("webSocketDebuggerUrl")].toString();
                    url_ = url;
                    // A matching page without a socket address ends this round unsuccessfully,
                    // without trying later matches; the next round asks again.
                    return !endpoint.isEmpty();
                }
            }
            return false;
        },
        deadline);
    if (endpoint.isEmpty())
        return false;

    auto socket = std::make_unique<QWebSocket>();
    // Each answer arrives as one message, and a screenshot's base64 text is about a third longer
    // than its PNG; the limit of 268435456 bytes leaves room for that.
    socket->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
    socket->open(QUrl(endpoint));
    QWebSocket* raw = socket.get();
    bool failed = false;
    QObject::connect(raw, &QWebSocket::disconnected, raw, [&failed] { failed = true; });
    runUntil([&] { return failed || raw->state() == QAbstractSocket::ConnectedState; }, deadline);
    // The lambda refers to the local variable failed, but the socket lives on after this call, so
    // the connection must be cut before returning.
    QObject::disconnect(raw, &QWebSocket::disconnected, raw, nullptr);
    if (raw->state() != QAbstractSocket::ConnectedState)
        return false;
    socket_ = std::move(socket);
    return true;
}

bool DevToolsClient::attached() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QJsonObject DevToolsClient::call(const QString& method, const QJsonObject& params, int timeoutMs, QString* error)
{
    // error is written only on failure; after a success it still holds whatever an earlier call
    // left there.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QJsonObject();
    };
    if (!attached())
        return fail(QStringLiteral("not attached to a page"));

    // Ids start at 1 and are not reused. Protocol events carry no id and read as 0, so they match
    // no call, and a late answer to a call that timed out is ignored by the next one.
    const int id = nextId_++;
    QJsonObject answer;
    bool answered = false;
    const QMetaObject::Connection received =
        QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [&](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message[QStringLiteral("id")].toInt() == id) {
                answer = message;
                answered = true;
            }
        });
    socket_->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("method"), method},
                                  {QStringLiteral("params"), params}})
            .toJson(QJsonDocument::Compact)));
    runUntil([&] { return answered || !attached(); }, QDeadlineTimer(timeoutMs));
    // The handler writes to this call's locals and must not outlive them.
    QObject::disconnect(received);

    if (!answered)
        return fail(attached() ? QStringLiteral("%1: no answer within %2 ms").arg(method).arg(timeoutMs)
                               : QStringLiteral("%1: the page's debugging connection closed").arg(method));
    if (answer.contains(QStringLiteral("error")))
        return fail(QStringLiteral("%1: %2").arg(method, answer.value(QStringLiteral("error"))[QStringLiteral("message")].toString()));
    return answer.value(QStringLiteral("result")).toObject();
}

QJsonValue DevToolsClient::evaluate(const QString& expression, int timeoutMs, QString* error)
{
    // A thrown exception is not a protocol error: it comes back as a successful answer with
    // exceptionDetails. For 6 * 7 the result object holds another "result" whose "value" is 42,
    // hence the double lookup at the end.
    const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
                                    {{QStringLiteral("expression"), expression},
                                     {QStringLiteral("awaitPromise"), true},
                                     {QStringLiteral("returnByValue"), true}},
                                    timeoutMs, error);
    if (result.contains(QStringLiteral("exceptionDetails"))) {
        if (error) {
            const QJsonObject details = result[QStringLiteral("exceptionDetails")].toObject();
            // A thrown Error has a description that includes its message; a thrown plain value may
            // have none, and then the general text is used.
            const QString description = details[QStringLiteral("exception")][QStringLiteral("description")].toString();
            *error = description.isEmpty() ? details[QStringLiteral("text")].toString() : description;
        }
        return QJsonValue(QJsonValue::Undefined);
    }
    // call() failed and has already filled in error. A script whose own value is undefined passes
    // this test and also gives undefined, with error untouched.
    if (!result.contains(QStringLiteral("result")))
        return QJsonValue(QJsonValue::Undefined);
    return result[QStringLiteral("result")][QStringLiteral("value")];
}

bool DevToolsClient::waitUntil(const QString& expression, int timeoutMs, QString* error)
{
    const QDeadlineTimer deadline(timeoutMs);
    return runUntil(
        [&] {
            // With 45000 ms left an evaluation gets 10000, so one that is never answered is given
            // up and tried again; with 300 ms left it still gets 1000, so the wait can end
            // slightly late.
            const qint64 left = deadline.remainingTime();
            return truthy(evaluate(expression, int(qBound<qint64>(1000, left, 10000)), error));
        },
        deadline);
}

QByteArray DevToolsClient::screenshot(int timeoutMs)
{
    const QJsonObject result =
        call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}}, timeoutMs);
    // A failed call gives an empty object, which decodes to an empty array.
    return QByteArray::fromBase64(result[QStringLiteral("data")].toString().toLatin1());
}

bool DevToolsClient::saveScreenshot(const QString& path, int timeoutMs)
{
    const QByteArray png = screenshot(timeoutMs);
    QFile file(path);
    // The empty test comes first so that a failed screenshot does not truncate an existing file; a
    // short write counts as failure.
    return !png.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size();
}

} // namespace clienttest
