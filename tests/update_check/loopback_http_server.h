// A plain HTTP server on 127.0.0.1 for the update-check tests: records every request and answers through a
// handler (status, body, extra headers), or never answers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

// Accepts connections on the owning thread's event loop and collects each one's bytes until parse
// finds a whole request. respond then stores it, asks the handler for a reply, emits
// requestReceived and either writes the reply and closes or leaves the connection open. Each
// connection gets at most one reply, and without a handler that is an empty 200.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

// Tests fill this by position, as in {404, "page body", {}, false}, so the order of the fields
// matters.
struct CannedResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hold = false; // never answer; keep the connection open
};

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    LoopbackHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Every request answers with the same status and body.
    void answer(int status, const QByteArray& body)
    {
        m_handler = [status, body](const RecordedRequest&) {
            CannedResponse response;
            response.status = status;
            response.body = body;
            return response;
        };
    }

    QString url(const QString& path = QStringLiteral("/api/system/upgrade")) const
    {
        // The path needs its own leading slash. It is inserted last, so percent signs in it are
        // not taken for placeholders.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    // Connections the client closed before it got an answer.
    int abandonedConnections() const { return m_abandoned; }

signals:
    void requestReceived();

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // Shared by the two handlers below, which outlive this call; each connection has its
            // own pair.
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
                buffer->append(socket->readAll());
                RecordedRequest request;
                if (!*answered && parse(*buffer, request)) {
                    *answered = true;
                    respond(socket, request);
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, answered] {
                // A held request is already marked answered, so the property is what lets its
                // closing count.
                if (!*answered || socket->property("held").toBool())
                    ++m_abandoned;
                socket->deleteLater();
            });
        }
    }

    // False means that more bytes are needed; the caller then retries on the whole buffer with a
    // fresh request, so half-filled fields do not matter.
    static bool parse(const QByteArray& data, RecordedRequest& request)
    {
        const int headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        // The 4 is the blank line's length: with headers ending at 50 and a length of 7, 61 bytes
        // are needed. A missing length counts as 0.
        if (data.size() < headerEnd + 4 + length)
            return false;
        request.body = data.mid(headerEnd + 4, length);
        return true;
    }

    void respond(QTcpSocket* socket, const RecordedRequest& request)
    {
        // Stored before the handler runs, so the handler and the signal's receivers already find
        // it in requests().
        m_requests.append(request);
        const CannedResponse response = m_handler ? m_handler(request) : CannedResponse{};
        emit requestReceived();
        if (response.hold) {
            socket->setProperty("held", true);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
        for (const auto& header : response.headers)
            out += header.first + ": " + header.second + "\r\n";
        // HEAD gets the full body's length here, though the body itself is left out.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (request.method != "HEAD")
            out += response.body;
        socket->write(out);
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    int m_abandoned = 0;
};
