// The transport rules every request of the client follows.
#include "update/network_policy.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace NetworkPolicy {

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literals and looks up no names, so any other host name gives a null
    // address and is not loopback, even if DNS maps it to 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QList<QSslCertificate> extraCaCertificates()
{
    const QByteArray path = qgetenv(kExtraCaEnvironment);
    if (path.isEmpty())
        return {};
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

void prepare(QNetworkRequest& request, int transferTimeoutMs)
{
    request.setTransferTimeout(transferTimeoutMs);
    // Under this policy a redirect waits for redirectAllowed, so the reply to a prepared request
    // also needs guardRedirects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    const QList<QSslCertificate> extra = extraCaCertificates();
    if (!extra.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        // The setter replaces the whole list, so the certificates already configured are passed
        // along with the extra ones.
        ssl.setCaCertificates(ssl.caCertificates() + extra);
        request.setSslConfiguration(ssl);
    }
}

void guardRedirects(QNetworkReply* reply)
{
    const QString scheme = reply->url().scheme().toLower();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, scheme](const QUrl& target) {
        const QUrl resolved = reply->url().resolved(target);
        if (resolved.scheme().toLower() == scheme && isAllowedUrl(resolved))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
}

} // namespace NetworkPolicy
