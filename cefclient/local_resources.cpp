// Serving of local page addresses and of the custom scheme's images; see local_resources.h.
#include "cefclient/local_resources.h"

#include "cefclient/client_app.h"
#include "core/process_state.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutexLocker>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>

#include <algorithm>

namespace {

// Maps page addresses below a "/local/" prefix to files in a template folder and answers the
// custom scheme with files or re-encoded images. The interceptor redirects a matching page request
// to the custom scheme; the scheme handler then resolves the path against the template root and
// replies or fails the job. Both read their settings from one shared LocalResourceConfig, which
// hands out copies under a lock. Until an address with a usable prefix has been set, the
// interceptor lets requests pass unchanged.
const QString kLocalSegment = QStringLiteral("/local/");

QString schemeName()
{
    return QString::fromLatin1(ClientApp::kScheme);
}

// The relative part with its query (from the first "?") removed.
QString withoutQuery(const QString& relative)
{
    const int q = relative.indexOf(QLatin1Char('?'));
    return q < 0 ? relative : relative.left(q);
}

// The port of `url`, the scheme's own when none is written (the engine drops a written default port).
int portOf(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1);
}

// `relative` (percent-encoded, no query) as a path inside `root`; empty when it would leave the root, also
// through "..", an absolute path, a NUL or a symbolic link pointing elsewhere.
QString pathInside(const QString& root, const QString& relative)
{
    if (root.isEmpty())
        return QString();
    // Decoding comes before the checks, so "%2e%2e" is seen as ".." and "%2F" as a separator.
    const QString decoded = QUrl::fromPercentEncoding(relative.toUtf8());
    // The split below knows only "/", so a backslash, which Windows also takes as a separator,
    // could carry a ".." past the segment test.
    if (decoded.contains(QChar(0)) || decoded.contains(QLatin1Char('\\')))
        return QString();
    // Dropping empty parts turns "/a//b" into "a/b", so a leading slash still lands under the
    // root.
    const QStringList parts = decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return QString();
    }
    const QString rootClean = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(rootClean + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    // The added slash keeps root "/srv/pages" from matching "/srv/pages2". It also refuses the
    // root itself, which is what an empty relative path yields.
    if (!path.startsWith(rootClean + QLatin1Char('/')))
        return QString();
    // Symbolic links: the file's real place must still be inside the root's real place.
    const QFileInfo info(path);
    // A missing file has no canonical path to compare, so its path is returned as it is and the
    // caller finds that it does not exist.
    if (info.exists()) {
        const QString realRoot = QFileInfo(rootClean).canonicalFilePath();
        const QString realPath = info.canonicalFilePath();
        if (realRoot.isEmpty() || !realPath.startsWith(realRoot + QLatin1Char('/')))
            return QString();
    }
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
LocalAddressMap::LocalAddressMap(const QString& pageAddress, const QString& appFolder)
    : appFolder_(appFolder.isEmpty() ? QString() : QFileInfo(appFolder).canonicalFilePath())
{
    const int at = pageAddress.indexOf(kLocalSegment);
    if (at < 0)
        return;
    prefix_ = pageAddress.left(at + kLocalSegment.size());
    prefixUrl_ = QUrl(prefix_);
    // isPageOrigin and toPageAddress test prefix_, not prefixUrl_, so clearing the text is enough
    // to disable an unusable address.
    if (!prefixUrl_.isValid() || prefixUrl_.host().isEmpty())
        prefix_.clear();
}

bool LocalAddressMap::isPageOrigin(const QUrl& url) const
{
    if (prefix_.isEmpty() || !url.isValid())
        return false;
    return url.scheme() == prefixUrl_.scheme() && url.host() == prefixUrl_.host() && portOf(url) == portOf(prefixUrl_);
}

// The prefix path ends in a slash, so "/localx/a" does not match "/local/". Both sides are
// compared in encoded form.
bool LocalAddressMap::isLocalAddress(const QUrl& url) const
{
    return isPageOrigin(url) && url.path(QUrl::FullyEncoded).startsWith(prefixUrl_.path(QUrl::FullyEncoded));
}

bool LocalAddressMap::isRefusedAddress(const QUrl& url) const
{
    return isPageOrigin(url) && !isLocalAddress(url);
}

QUrl LocalAddressMap::toLocalScheme(const QUrl& url) const
{
    if (!isLocalAddress(url))
        return url;
    const QString relative = url.path(QUrl::FullyEncoded).mid(prefixUrl_.path(QUrl::FullyEncoded).size());
    QUrl local(schemeName() + QStringLiteral("://") + QLatin1String(ClientApp::kLocalDomain) + QLatin1Char('/')
               + relative);
    if (url.hasQuery())
        local.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (url.hasFragment())
        local.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return local;
}

// The reverse of toLocalScheme; an address that is not on the local scheme and domain comes back
// unchanged.
QUrl LocalAddressMap::toPageAddress(const QUrl& url) const
{
    if (prefix_.isEmpty() || url.scheme() != schemeName() || url.host() != QLatin1String(ClientApp::kLocalDomain))
        return url;
    // The leading slash of the path is cut because prefix_ already ends in one.
    QUrl page(prefix_ + url.path(QUrl::FullyEncoded).mid(1));
    if (url.hasQuery())
        page.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (url.hasFragment())
        page.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return page;
}

bool LocalAddressMap::isOwnOrigin(const QUrl& url) const
{
    if (!url.isValid())
        return false;
    if (url.scheme() == schemeName() && url.host() == QLatin1String(ClientApp::kLocalDomain))
        return true;
    if (url.isLocalFile()) {
        // Canonical paths resolve links and "..", and appFolder_ was made canonical in the
        // constructor, so the two can be compared as text. A file that does not exist gives an
        // empty path and is not ours.
        const QString real = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return !appFolder_.isEmpty() && !real.isEmpty() && real.startsWith(appFolder_ + QLatin1Char('/'));
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
LocalReply resolveLocalFile(const QString& root, const QString& relative)
{
    LocalReply reply;
    if (relative.contains(QLatin1Char('?')))
        qDebug() << "local address with query:" << relative;
    const QString path = pathInside(root, withoutQuery(relative));
    if (path.isEmpty()) {
        reply.status = LocalReply::Refused;
        return reply;
    }
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        qDebug() << "local file missing:" << path;
        return reply;
    }

    // The tests look at the whole address as the page wrote it, query included.
    const QString& url = relative;
    // Searching the whole text lets "app.js?v=3" still count as a script. If both tests match,
    // script wins below.
    const bool js = url.contains(QLatin1String(".js"));
    const bool css = url.contains(QLatin1String(".css"));
    QByteArray mime;
    // Stays false for images, so the empty-file test below does not apply to them.
    bool textual = false;
    if (url.endsWith(QLatin1String(".png")) || url.endsWith(QLatin1String(".jpg")))
        mime = QByteArray();
    else if (url.contains(QLatin1String(".gif")) && !js && !css)
        mime = QByteArrayLiteral("image/gif");
    else if (!js && !css) {
        mime = QByteArrayLiteral("text/html");
        textual = true;
    } else {
        mime = js ? QByteArrayLiteral("application/javascript") : QByteArrayLiteral("text/css");
        textual = true;
    }
    // An empty page, script or style sheet is not served.
    if (textual && info.size() == 0)
        return reply;

    reply.status = LocalReply::Serve;
    reply.filePath = path;
    reply.mimeType = mime;
    return reply;
}

// Once the address contains ".png" the request counts as handled, and later failures return empty
// data instead of an error. requestStarted still replies in that case.
ImageReply resolveSchemeImage(const QString& root, const QString& relative)
{
    ImageReply reply;
    if (!relative.contains(QLatin1String(".png")))
        return reply;
    reply.handled = true;

    // The file: the first segment of the relative path, then its tail from the last "/image" on.
    const QString path = withoutQuery(relative);
    // "abc/x/image/k.png" gives first "abc" and tail "/image/k.png", so the file looked up is
    // "abc/image/k.png"; the segments between are dropped.
    const int slash = path.indexOf(QLatin1Char('/'));
    const QString first = slash < 0 ? path : path.left(slash);
    const int image = path.lastIndexOf(QLatin1String("/image"));
    const QString tail = image < 0 ? QString() : path.mid(image);

    // The three tests run in turn and a later match overwrites an earlier one, so format and
    // mimeType always change together.
    QByteArray format;
    const QString rebuilt = first + tail;
    if (rebuilt.contains(QLatin1String(".png"))) {
        format = "png";
        reply.mimeType = "image/png";
    }
    if (rebuilt.contains(QLatin1String(".jpg"))) {
        format = "jpg";
        reply.mimeType = "image/jpg";
    }
    if (rebuilt.contains(QLatin1String(".gif"))) {
        format = "gif";
        reply.mimeType = "image/gif";
    }
    if (tail.isEmpty())
        return reply;
    const QString file = pathInside(root, rebuilt);
    if (file.isEmpty())
        return reply;

    QImage img;
    // The picture is decoded and written again, so the bytes sent are in the format chosen from
    // the name, whatever the file held.
    if (!img.load(file))
        return reply;
    QBuffer buffer(&reply.data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A failed write may leave partial output, which must not be sent as an image.
    if (!writer.write(img))
        reply.data.clear();
    return reply;
}

// ---------------------------------------------------------------------------------------------------------
ResponseDevice::ResponseDevice(const QByteArray& data, QObject* parent) : QIODevice(parent), data_(data)
{
    // The device opens itself, so it can be handed straight to a job's reply.
    open(QIODevice::ReadOnly);
}

// Copies the next piece and moves offset_ on. With 10 bytes and 4 wanted per call it yields 4, 4
// and 2, then false with a count of 0.
bool ResponseDevice::readResponse(char* buffer, qint64 wanted, qint64* read)
{
    *read = 0;
    if (offset_ >= data_.size() || wanted <= 0)
        return false;
    const qint64 n = std::min<qint64>(wanted, data_.size() - offset_);
    std::copy_n(data_.constData() + offset_, n, buffer);
    offset_ += n;
    *read = n;
    return true;
}

qint64 ResponseDevice::bytesAvailable() const
{
    // QIODevice may have read ahead into its own buffer, which moves offset_ past what the reader
    // has taken; the base count adds those bytes back.
    return (data_.size() - offset_) + QIODevice::bytesAvailable();
}

qint64 ResponseDevice::readData(char* data, qint64 maxSize)
{
    qint64 n = 0;
    // -1 tells QIODevice that the data has ended; a request for no bytes gives 0 even at the end.
    if (!readResponse(data, maxSize, &n))
        return maxSize > 0 && offset_ >= data_.size() ? -1 : 0;
    return n;
}

// ---------------------------------------------------------------------------------------------------------
QString processAppFolder()
{
    const QString folder = appDirectory();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

// ---------------------------------------------------------------------------------------------------------
void LocalResourceConfig::set(const QString& templateRoot, const QString& pageAddress)
{
    // Looked up before locking, so lock_ is not held while appDirectory runs.
    const QString appFolder = processAppFolder();
    QMutexLocker locker(&lock_);
    // Root and map change under one lock, but readers fetch them through separate calls, so a
    // reader needing both could get them from different settings.
    root_ = templateRoot;
    map_ = LocalAddressMap(pageAddress, appFolder);
}

QString LocalResourceConfig::templateRoot() const
{
    QMutexLocker locker(&lock_);
    return root_;
}

LocalAddressMap LocalResourceConfig::map() const
{
    QMutexLocker locker(&lock_);
    return map_;
}

// ---------------------------------------------------------------------------------------------------------
LocalSchemeHandler::LocalSchemeHandler(const LocalResourceConfig* config, const QString& imageDomain,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), config_(config), imageDomain_(imageDomain)
{
}

// Each path through here ends in one reply or one fail. The local domain serves files,
// imageDomain_ serves images, and other hosts are reported as not found.
void LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    // The path without its leading slash, with the query put back, because both resolvers inspect
    // the query too.
    QString relative = url.path(QUrl::FullyEncoded).mid(1);
    if (url.hasQuery())
        relative += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    const QString root = config_->templateRoot();

    if (url.host() == QLatin1String(ClientApp::kLocalDomain)) {
        const LocalReply reply = resolveLocalFile(root, relative);
        if (reply.status == LocalReply::Refused) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (reply.status != LocalReply::Serve) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the file, which must outlive this call because the engine reads it after
        // reply returns.
        auto* file = new QFile(reply.filePath, job);
        // The file was readable when resolved but may have gone since, so opening can still fail.
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(reply.mimeType, file);
        return;
    }
    if (url.host() == imageDomain_) {
        const ImageReply reply = resolveSchemeImage(root, relative);
        if (!reply.handled) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // The data may be empty here, and the device belongs to the job as the file above does.
        job->reply(reply.mimeType, new ResponseDevice(reply.data, job));
        return;
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

// ---------------------------------------------------------------------------------------------------------
LocalRequestInterceptor::LocalRequestInterceptor(const LocalResourceConfig* config, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), config_(config)
{
}

void LocalRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    // One copy serves both tests and the redirect, so a settings change in between cannot mix two
    // prefixes. Addresses matching neither test go on untouched.
    const LocalAddressMap map = config_->map();
    if (map.isLocalAddress(url))
        info.redirect(map.toLocalScheme(url));
    else if (map.isRefusedAddress(url))
        info.block(true);
}
