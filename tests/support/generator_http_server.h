// A plain HTTP server on 127.0.0.1 whose replies are made up as they are sent: every GET is answered with a
// body of a given length, written in pieces only as fast as the client takes them, so a reply of gigabytes
// costs this process neither memory nor disk. A body of announced length honours "Range: bytes=N-" (206 with
// Content-Range); one without is a 200 that ends when the connection closes. The server counts the body bytes
// it handed out, and gives up on a connection (closes it) after a cap, so that a client that never stops
// reading still ends.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <memory>

namespace testsupport {

class GeneratorHttpServer {
public:
    struct Body {
        qint64 length = 0;      // the whole body
        bool announced = true;  // its length is sent (Content-Length, Content-Range)
        qint64 giveUpAfter = std::numeric_limits<qint64>::max(); // a connection is closed after this many
    };

    explicit GeneratorHttpServer(const Body& body)
        : m_body(body)
        , m_piece(int(kPiece), 'x')
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    // Body bytes handed to every connection so far.
    qint64 bodyBytesSent() const { return m_sent; }

private:
    static constexpr qint64 kPiece = 64 * 1024;

    struct Connection {
        QByteArray request;
        bool answered = false;
        qint64 left = 0; // body bytes still to send
        qint64 sent = 0;
    };

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(&m_server);
            auto connection = std::make_shared<Connection>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
                connection->request += socket->readAll();
                if (!connection->answered && connection->request.contains("\r\n\r\n"))
                    answer(socket, *connection);
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                             [this, socket, connection] { fill(socket, *connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket* socket, Connection& connection)
    {
        connection.answered = true;
        static const QRegularExpression range(QStringLiteral("\\r\\nRange: bytes=(\\d+)-\\r\\n"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match =
            m_body.announced ? range.match(QString::fromLatin1(connection.request)) : QRegularExpressionMatch();
        const qint64 from = match.hasMatch() ? std::min(match.captured(1).toLongLong(), m_body.length) : 0;
        connection.left = m_body.length - from;
        QByteArray head = match.hasMatch() ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                                                 + QByteArray::number(from) + '-'
                                                 + QByteArray::number(m_body.length - 1) + '/'
                                                 + QByteArray::number(m_body.length) + "\r\n"
                                           : QByteArray("HTTP/1.1 200 OK\r\n");
        if (m_body.announced)
            head += "Content-Length: " + QByteArray::number(connection.left) + "\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        socket->write(head);
        fill(socket, connection);
    }

    // Keeps one piece waiting in the socket until the body is out or the cap is reached.
    void fill(QTcpSocket* socket, Connection& connection)
    {
        if (!connection.answered)
            return;
        while (connection.left > 0 && connection.sent < m_body.giveUpAfter && socket->bytesToWrite() < kPiece) {
            const qint64 piece = std::min({connection.left, kPiece, m_body.giveUpAfter - connection.sent});
            socket->write(m_piece.constData(), piece);
            connection.left -= piece;
            connection.sent += piece;
            m_sent += piece;
        }
        if ((connection.left == 0 || connection.sent >= m_body.giveUpAfter) && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    Body m_body;
    QByteArray m_piece;
    qint64 m_sent = 0;
    QTcpServer m_server; // last: its connections go first
};

} // namespace testsupport
