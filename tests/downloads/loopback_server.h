// The download tests' loopback HTTPS server (loopback_server.py) with a throwaway certificate made by the
// openssl tool; the client trusts that certificate through the extra-CA setting, certificate checks stay on.
#pragma once

#include "update/network_policy.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace downloadtest {

// A self-signed certificate for 127.0.0.1 and localhost, made in folder; false when openssl fails.
inline bool makeCertificate(const QString& folder)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", folder + "/key.pem", "-out",
                   folder + "/cert.pem"});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

class LoopbackServer {
public:
    // Serves root; the certificate is made in a folder of its own. The script lies in the source tree, named by
    // QUENMAR_SOURCE_DIR unless sourceDir is given.
    bool start(const QString& root, const QString& sourceDir = QString())
    {
        if (!certificates_.isValid() || !makeCertificate(certificates_.path()))
            return false;
        logPath_ = certificates_.filePath(QStringLiteral("requests.log"));
        const QString source = sourceDir.isEmpty() ? QString::fromLocal8Bit(qgetenv("QUENMAR_SOURCE_DIR")) : sourceDir;
        const QString script = source + QStringLiteral("/tests/downloads/loopback_server.py");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"), {script, "--root", root, "--cert", certificatePath(), "--key",
                                                   certificates_.filePath(QStringLiteral("key.pem")), "--log",
                                                   logPath_});
        if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(20000))
            return false;
        port_ = process_.readLine().trimmed().toInt();
        return port_ > 0;
    }
    ~LoopbackServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

    QString certificatePath() const { return certificates_.filePath(QStringLiteral("cert.pem")); }
    int port() const { return port_; }
    QString url(const QString& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(port_).arg(path);
    }

    // The "Range" values of the requests so far, in order ("" for a request without one).
    QStringList ranges() const
    {
        QStringList result;
        for (const QJsonObject& request : requests())
            result.append(request.value(QStringLiteral("range")).toString());
        return result;
    }
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> result;
        QFile log(logPath_);
        if (!log.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        }
        return result;
    }
    void clearRequests() const { QFile::remove(logPath_); }

private:
    QTemporaryDir certificates_;
    QProcess process_;
    QString logPath_;
    int port_ = 0;
};

// Points the client's extra trusted certificates at path for the life of the object.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const QString& path) { qputenv(NetworkPolicy::kExtraCaEnvironment, path.toLocal8Bit()); }
    ~TrustedCertificate() { qunsetenv(NetworkPolicy::kExtraCaEnvironment); }
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;
};

// A served folder, the server and the trust in its certificate, shared by the tests of one suite.
class ServedFolder {
public:
    QString filePath(const QString& name) const { return folder_.filePath(name); }
    // Starts serving once the files are in place.
    bool start(const QString& sourceDir = QString())
    {
        if (!server_.start(folder_.path(), sourceDir))
            return false;
        trust_ = std::make_unique<TrustedCertificate>(server_.certificatePath());
        return true;
    }
    LoopbackServer& server() { return server_; }

private:
    QTemporaryDir folder_;
    LoopbackServer server_;
    std::unique_ptr<TrustedCertificate> trust_;
};

} // namespace downloadtest
