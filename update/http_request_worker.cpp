// One HTTP request and its outcome; see http_request_worker.h.
#include "update/http_request_worker.h"

#include "update/network_limits.h"
#include "update/network_policy.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

static_assert(HttpRequestWorker::kRefusedError == QNetworkReply::ProtocolUnknownError,
              "a refused request reports the network layer's unknown-protocol error");
static_assert(HttpRequestWorker::kTooLargeError == QNetworkReply::UnknownContentError,
              "a reply refused for its size reports the network layer's unknown-content error");

namespace {

const QByteArray kCrLf("\r\n");
// How far the network layer reads ahead of the body taken out of a reply.
constexpr qint64 kReadAheadBytes = 64 * 1024;

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char c)
{
    return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void appendHexByte(QByteArray& out, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out.append('%');
    out.append(digits[byte >> 4]);
    out.append(digits[byte & 0x0F]);
}

// "key=value" pairs in key order, both sides percent-encoded, joined by "&".
QByteArray encodedPairs(const QMap<QString, QString>& parameters)
{
    QByteArray body;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!body.isEmpty())
            body.append('&');
        body.append(HttpRequestWorker::percentEncode(it.key()));
        body.append('=');
        body.append(HttpRequestWorker::percentEncode(it.value()));
    }
    return body;
}

// The file's bytes when it is a readable regular file that opens; false otherwise.
bool readWholeFile(const QString& path, QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    file.close();
    return true;
}

QByteArray multipartBody(const QString& boundary, const QMap<QString, QString>& parameters,
                         QList<HttpRequestFilePart>& files)
{
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    QByteArray body;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        body += dashBoundary + kCrLf;
        body += "Content-Disposition: form-data; "
                + HttpRequestWorker::encodeFormAttribute(QStringLiteral("name"), it.key()).toUtf8() + kCrLf;
        body += "Content-Type: text/plain" + kCrLf + kCrLf;
        body += it.value().toUtf8() + kCrLf;
    }
    for (HttpRequestFilePart& part : files) {
        QByteArray content;
        if (part.localFileName.isEmpty() || part.variableName.isEmpty() || !readWholeFile(part.localFileName, content))
            continue;
        if (part.requestFileName.isEmpty()) {
            part.requestFileName = QFileInfo(part.localFileName).fileName();
            if (part.requestFileName.isEmpty())
                part.requestFileName = QStringLiteral("file");
        }
        body += dashBoundary + kCrLf;
        body += QStringLiteral("Content-Disposition: form-data; %1; %2")
                    .arg(HttpRequestWorker::encodeFormAttribute(QStringLiteral("name"), part.variableName),
                         HttpRequestWorker::encodeFormAttribute(QStringLiteral("filename"), part.requestFileName))
                    .toUtf8()
                + kCrLf;
        if (!part.mimeType.isEmpty())
            body += "Content-Type: " + part.mimeType.toUtf8() + kCrLf;
        body += "Content-Transfer-Encoding: binary" + kCrLf + kCrLf;
        body += content + kCrLf;
    }
    body += dashBoundary + "--";
    return body;
}

} // namespace

HttpRequestParams::HttpRequestParams(const QString& url, const QString& method)
{
    reset();
    this->url = url;
    this->method = method;
}

void HttpRequestParams::reset()
{
    layout = HttpBodyLayout::unset;
    url.clear();
    method = QStringLiteral("GET");
}

void HttpRequestParams::addParameter(const QString& key, const QString& value)
{
    parameters.insert(key, value);
}

HttpRequestWorker::HttpRequestWorker(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_random(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpRequestWorker::on_manager_finished);
}

HttpRequestWorker::~HttpRequestWorker()
{
    // The manager goes later (it may be the sender of the signal being handled); it aborts what is still under
    // way then, and nothing of it reaches this worker any more.
    m_manager->disconnect(this);
    m_manager->setParent(nullptr);
    m_manager->deleteLater();
}

QByteArray HttpRequestWorker::percentEncode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c))
            out.append(c);
        else
            appendHexByte(out, static_cast<unsigned char>(c));
    }
    return out;
}

QString HttpRequestWorker::encodeFormAttribute(const QString& name, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray plain;
    bool needsExtended = false;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '/' || byte < 0x20 || byte >= 0x7F) {
            needsExtended = true;
        } else if (byte == '"') {
            plain.append("\\\"");
        } else {
            plain.append(c);
        }
    }
    if (plain.isEmpty())
        needsExtended = true;

    QString result = name + QStringLiteral("=\"") + QString::fromLatin1(plain) + QLatin1Char('"');
    if (!needsExtended)
        return result;
    QByteArray extended;
    for (const char c : utf8) {
        if (isAsciiLetterOrDigit(c))
            extended.append(c);
        else
            appendHexByte(extended, static_cast<unsigned char>(c));
    }
    return result + QStringLiteral("; ") + name + QStringLiteral("*=utf-8''") + QString::fromLatin1(extended);
}

QString HttpRequestWorker::standardBoundary()
{
    return QStringLiteral("__-----------------------") + QString::number(QDateTime::currentSecsSinceEpoch())
           + QString::number(m_random.bounded(RAND_MAX));
}

void HttpRequestWorker::execute(HttpRequestParams& params)
{
    m_response.clear();
    m_errorType = 0;
    m_errorText.clear();

    if (!params.files.isEmpty())
        params.layout = HttpBodyLayout::multipart;
    else if (params.layout == HttpBodyLayout::unset)
        params.layout = params.method == QLatin1String("GET") || params.method == QLatin1String("HEAD")
                            ? HttpBodyLayout::inQuery
                            : HttpBodyLayout::formUrlEncoded;

    QByteArray body;
    QString boundary;
    if (params.layout == HttpBodyLayout::multipart) {
        boundary = m_boundarySource ? m_boundarySource() : standardBoundary();
        body = multipartBody(boundary, params.parameters, params.files);
    } else if (!params.parameters.isEmpty()) {
        body = encodedPairs(params.parameters);
        if (params.layout == HttpBodyLayout::inQuery) {
            params.url += QLatin1Char('?') + QString::fromLatin1(body);
            body.clear();
        }
    }

    const QUrl url(params.url, QUrl::TolerantMode);
    if (!NetworkPolicy::isAllowedUrl(url)) {
        refuse(kRefusedError, QStringLiteral("Refused by the transport rules (https, or http to this machine only): ")
                                  + params.url);
        return;
    }
    // A reserved name never resolves: fail at once instead of asking the name service about it.
    if (url.host().endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive)) {
        refuse(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(url.host()));
        return;
    }

    QNetworkRequest request(url);
    NetworkPolicy::prepare(request);
    request.setRawHeader("User-Agent", kUserAgent);
    if (params.layout == HttpBodyLayout::formUrlEncoded)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    else if (params.layout == HttpBodyLayout::multipart)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("multipart/form-data; boundary=") + boundary);

    QNetworkReply* reply = nullptr;
    const QString& verb = params.method;
    if (verb == QLatin1String("GET"))
        reply = m_manager->get(request);
    else if (verb == QLatin1String("POST"))
        reply = m_manager->post(request, body);
    else if (verb == QLatin1String("PUT"))
        reply = m_manager->put(request, body);
    else if (verb == QLatin1String("HEAD"))
        reply = m_manager->head(request);
    else if (verb == QLatin1String("DELETE"))
        reply = m_manager->deleteResource(request);
    else
        // The byte-array form keeps the outgoing data alive until it has been sent.
        reply = m_manager->sendCustomRequest(request, verb.toLatin1(), body);
    NetworkPolicy::guardRedirects(reply);
    // The length a reply to "HEAD" announces is the resource's, not its body's.
    boundBody(reply, verb != QLatin1String("HEAD"));
}

void HttpRequestWorker::boundBody(QNetworkReply* reply, bool lengthIsBody)
{
    // The body is taken out of the reply as it arrives, and the network layer reads no more than a piece ahead
    // of that, so no more than the bound and one piece is ever held, however long the server goes on.
    reply->setReadBufferSize(kReadAheadBytes);
    m_bodies.insert(reply, {});
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, lengthIsBody] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (lengthIsBody && announced.isValid() && announced.toLongLong() > networklimits::kMaxReplyBytes)
            abandon(reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const auto body = m_bodies.find(reply);
        if (body == m_bodies.end() || body->tooLarge)
            return;
        body->bytes += reply->readAll();
        if (body->bytes.size() > networklimits::kMaxReplyBytes)
            abandon(reply);
    });
}

void HttpRequestWorker::abandon(QNetworkReply* reply)
{
    const auto body = m_bodies.find(reply);
    if (body == m_bodies.end() || !reply->isRunning())
        return;
    body->tooLarge = true;
    body->bytes.clear();
    reply->abort(); // finishes it: on_manager_finished runs from here
}

void HttpRequestWorker::refuse(int errorType, const QString& errorText)
{
    // Reported like a failure of the network layer, after execute has returned.
    m_errorType = errorType;
    m_errorText = errorText;
    QMetaObject::invokeMethod(this, [this] { emit on_execution_finished(this); }, Qt::QueuedConnection);
}

void HttpRequestWorker::on_manager_finished(QNetworkReply* reply)
{
    Body body = m_bodies.take(reply);
    if (!body.tooLarge)
        body.bytes += reply->readAll();
    m_errorType = reply->error();
    if (body.tooLarge || body.bytes.size() > networklimits::kMaxReplyBytes) {
        m_errorType = kTooLargeError;
        m_errorText = QStringLiteral("Reply refused: larger than %1 bytes").arg(networklimits::kMaxReplyBytes);
    } else if (m_errorType != QNetworkReply::NoError) {
        m_errorText = reply->errorString();
    } else {
        m_response = std::move(body.bytes);
    }
    reply->deleteLater();
    emit on_execution_finished(this);
}
