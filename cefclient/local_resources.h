// Serving of local page addresses from the template root, and of the custom scheme's images.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

// Maps the edition's page addresses under "/local/" to the local scheme and back, and tells which pages
// are ours.
class LocalAddressMap {
public:
    LocalAddressMap() = default;
    // `pageAddress` is the edition's "LoadPath"; its part up to and including "/local/" is the prefix.
    // `appFolder`: the application folder, whose files "loadurl" shows as pages (none when empty).
    explicit LocalAddressMap(const QString& pageAddress, const QString& appFolder = QString());

    // The page-address prefix (empty when the address has no "/local/" segment).
    QString prefix() const { return prefix_; }
    // True when `url` lies under the prefix: same scheme, host and port, path beginning with the prefix's.
    bool isLocalAddress(const QUrl& url) const;
    // True when `url` is on the page address's host (same scheme, host and port) outside the prefix. That host
    // is plain http, so anyone on the way could answer it: only its "/local/" tree is served, from the
    // templates, and such an address is never fetched.
    bool isRefusedAddress(const QUrl& url) const;
    // http://host/local/a/b.html?q=1 -> quenmar://local/a/b.html?q=1 (unchanged when not local).
    QUrl toLocalScheme(const QUrl& url) const;
    // The inverse: a local-scheme address back in page-address form (unchanged for other addresses).
    QUrl toPageAddress(const QUrl& url) const;
    // Pages that get the call interface, those the client serves itself: the local scheme's page host and the
    // files inside the application folder (where their real place is, symbolic links followed). No page from
    // the network is ours, on whatever host.
    bool isOwnOrigin(const QUrl& url) const;

private:
    bool isPageOrigin(const QUrl& url) const;

    QString prefix_;
    QUrl prefixUrl_;
    QString appFolder_; // canonical; empty when none
};

// How a local-scheme request is answered.
struct LocalReply {
    enum Status { Serve, NotFound, Refused };
    Status status = NotFound;
    QString filePath;   // Serve: the file to send as it is
    QByteArray mimeType; // Serve: may be empty (images named .png/.jpg go without a type)
};

// Resolves a request for the local scheme's page host. `relative` is the part after "quenmar://local/",
// query included, still percent-encoded. Never answers with a file outside `root`.
LocalReply resolveLocalFile(const QString& root, const QString& relative);

// The response of an image request of the custom scheme's "settings" host.
struct ImageReply {
    bool handled = false;  // false: the request fails (the address names no ".png")
    QByteArray mimeType;
    QByteArray data;       // the re-encoded image; empty when it could not be loaded or encoded
};
// `relative` is the part after "quenmar://settings/", query included.
ImageReply resolveSchemeImage(const QString& root, const QString& relative);

// Hands out response bytes in pieces no larger than asked for, from the start to the end.
class ResponseDevice : public QIODevice {
    Q_OBJECT
public:
    explicit ResponseDevice(const QByteArray& data, QObject* parent = nullptr);
    // Copies up to `wanted` bytes; false (and 0 read) once everything has been handed out.
    bool readResponse(char* buffer, qint64 wanted, qint64* read);
    bool isSequential() const override { return false; }
    qint64 size() const override { return data_.size(); }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 offset_ = 0;
};

// The application folder: appDirectory(), else the program's folder (before the application set it).
QString processAppFolder();

// Settings shared by the scheme handler and the interceptor; read on the engine's threads.
class LocalResourceConfig {
public:
    // The application folder is the process's (appDirectory(), else the program's folder).
    void set(const QString& templateRoot, const QString& pageAddress);
    QString templateRoot() const;
    LocalAddressMap map() const;

private:
    mutable QMutex lock_;
    QString root_;
    LocalAddressMap map_;
};

class LocalSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    LocalSchemeHandler(const LocalResourceConfig* config, const QString& imageDomain, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const LocalResourceConfig* config_;
    QString imageDomain_;
};

// Sends requests for local page addresses to the local scheme and refuses every other request for the page
// origin, so nothing of the edition host goes to the network.
class LocalRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit LocalRequestInterceptor(const LocalResourceConfig* config, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    const LocalResourceConfig* config_;
};
