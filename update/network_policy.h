// The transport rules every request of the client follows: https with certificate checks, plain http only to
// this machine, redirects only within the same scheme, and a time limit on every transfer.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

namespace NetworkPolicy {

// Without progress for this long a transfer is aborted.
constexpr int kTransferTimeoutMs = 30000;

// Names a PEM file whose certificates are trusted beside the system's (tests point it at their own loopback
// server's certificate; certificate checks stay on).
constexpr const char* kExtraCaEnvironment = "QUENMAR_EXTRA_CA_FILE";

// https to any host; http only to a loopback host ("localhost", 127.0.0.0/8, ::1). Anything else is refused.
bool isAllowedUrl(const QUrl& url);

// The certificates named by kExtraCaEnvironment; empty when unset or unreadable.
QList<QSslCertificate> extraCaCertificates();

// Sets the time limit, the user-verified redirect policy and the extra trusted certificates on a request.
void prepare(QNetworkRequest& request, int transferTimeoutMs = kTransferTimeoutMs);

// Follows a redirect of a prepared request only when the target keeps the scheme and is allowed; otherwise the
// reply is aborted (it then finishes with an error).
void guardRedirects(QNetworkReply* reply);

} // namespace NetworkPolicy
