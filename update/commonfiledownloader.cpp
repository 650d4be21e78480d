// Resumable package downloads; see commonfiledownloader.h.
#include "update/commonfiledownloader.h"

#include "core/app_log.h"
#include "core/confined_path.h"
#include "core/process_state.h"
#include "update/content_range.h"
#include "update/download_claims.h"
#include "update/download_texts.h"
#include "update/package_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>

namespace download {

// A segment followed by another "/" can't match, so the search moves on: "/a/b.bin?x=1" gives
// "b.bin", while "/a/" gives nothing.
QString rawFileName(const QString& url)
{
    static const QRegularExpression pattern(QStringLiteral("/([^/\\?]+)(\\?|$)"));
    return pattern.match(url).captured(1);
}

bool isSafeFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString capturedFileName(const QString& url)
{
    const QString name = rawFileName(url);
    return isSafeFileName(name) ? name : QString();
}

// The folder is checked as text first, then the joined path as a whole. An empty folder is allowed
// and puts the file directly into appDir.
QString confinedOutputPath(const QString& appDir, const QString& relativeFolder, const QString& name)
{
    if (name.isEmpty() || appDir.isEmpty())
        return {};
    if (!relativeFolder.isEmpty() && confinedpath::isUnsafeRelativePath(relativeFolder))
        return {};
    const QString path = appDir + relativeFolder + name;
    if (!confinedpath::isBelowFolder(appDir, path))
        return {};
    return path;
}

QString partialPath(const QString& outputPath)
{
    return outputPath + QStringLiteral(".part");
}

// 250000 bytes give 204800 (two units), 102400 stay 102400, and 102399 give 0.
qint64 resumeOffset(qint64 size)
{
    if (size < kResumeUnit)
        return 0;
    return size - size % kResumeUnit;
}

// An empty result stays empty instead of becoming "/", so confinedOutputPath refuses it rather
// than writing below the root.
QString DownloadSettings::resolvedAppDirectory() const
{
    QString folder = appDirectory.isEmpty() ? ::appDirectory() : appDirectory;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace download

namespace {

// 416 counts as usable because it can mean that the kept file is already complete; partFailed
// decides that.
bool isUsableStatus(int status)
{
    return status == 200 || status == 206 || status == 416;
}

// The HTTP status of a reply, or 0 before one arrived.
int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// ---- commonFileDownloader

commonFileDownloader::commonFileDownloader(QThread* thread, const QString& url, const QString& relativeFolder,
                                           const download::DownloadSettings& settings)
    : m_url(url)
    , m_relativeFolder(relativeFolder)
    , m_settings(settings)
{
    // Resolved once here, since the output path, the folder creation and the unpacking all read
    // this member as a finished path.
    m_settings.appDirectory = m_settings.resolvedAppDirectory();
    // Once moved, start() runs on the new thread when that thread starts. Without a thread the
    // caller has to call start() itself.
    if (thread) {
        moveToThread(thread);
        connect(thread, &QThread::started, this, &commonFileDownloader::start);
    }
    // An address without a name saves under a made-up one; a name that could leave its folder is refused.
    QString name = download::rawFileName(m_url);
    if (name.isEmpty())
        name = QStringLiteral("file-%1").arg(QRandomGenerator::global()->bounded(1 << 30));
    else if (!download::isSafeFileName(name))
        name.clear();
    m_outputPath = download::confinedOutputPath(m_settings.appDirectory, m_relativeFolder, name);
    // m_output keeps an empty name here, which later tells releasePartialFile and failAndRemove
    // that there is no file; start() reports the failure.
    if (m_outputPath.isEmpty())
        return;
    m_output.setFileName(download::partialPath(m_outputPath));
    // The claim comes first, because resumePartialFile may cut or delete a file that another
    // download is still writing.
    if (claimPartialFile())
        resumePartialFile();
}

// The reply is disconnected before it is deleted, so none of its signals reaches a half-destroyed
// object. The file is closed before the claim goes, so buffered bytes are written before another
// download takes over.
commonFileDownloader::~commonFileDownloader()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        delete m_reply;
    }
    m_output.close();
    releasePartialFile();
}

// Locked because the count is readable from other threads while the download's thread appends.
qint64 commonFileDownloader::already() const
{
    QMutexLocker lock(&m_mutex);
    return m_already;
}

void commonFileDownloader::setAlready(qint64 value)
{
    QMutexLocker lock(&m_mutex);
    m_already = value;
}

// Made absolute and cleaned, so different spellings of one path give the same key.
QString commonFileDownloader::claimKey() const
{
    return QDir::cleanPath(QFileInfo(m_output.fileName()).absoluteFilePath());
}

bool commonFileDownloader::claimPartialFile()
{
    // The wake comes from the thread of the download that let the file go; the claim is made again here.
    m_claimed = download::DestinationClaims::process().claim(claimKey(), this, [this] {
        QMetaObject::invokeMethod(this, &commonFileDownloader::retryClaim, Qt::QueuedConnection);
    });
    return m_claimed;
}

// A wake can arrive late, so it is ignored once the file is claimed or the outcome is given. The
// claim may also fail again, and then this download goes on waiting.
void commonFileDownloader::retryClaim()
{
    if (m_claimed || m_outcomeGiven || !claimPartialFile())
        return;
    // The size is measured only now, since the previous holder may have extended or removed the
    // file in the meantime.
    resumePartialFile();
    // Before start() has run nothing is sent; start() then finds the claim made and sends the
    // request itself.
    if (m_started)
        sendRequest();
}

// Runs from giveOutcome and again from the destructor, and also for a download that is still
// waiting for its file.
void commonFileDownloader::releasePartialFile()
{
    if (m_output.fileName().isEmpty())
        return;
    download::DestinationClaims::process().release(claimKey(), this);
    m_claimed = false;
}

// Must run with the claim held and before the request, because the offset set here becomes the
// start of the range. mkdir creates only the last folder of the path, so its parent has to exist.
void commonFileDownloader::resumePartialFile()
{
    const QString folder = m_settings.appDirectory + m_relativeFolder;
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);

    // The bytes of an earlier attempt wait in the partial file; a tail that is not a whole unit is cut off
    // in place, so nothing is read back.
    const QString partial = m_output.fileName();
    qint64 offset = 0;
    const QFileInfo info(partial);
    if (info.isFile()) {
        const qint64 size = info.size();
        offset = download::resumeOffset(size);
        // A file of 250000 bytes is cut to 204800. If the cut fails, the offset no longer matches
        // the file's end and appending would corrupt it, so the download starts over.
        if (offset != size && offset > 0 && !QFile::resize(partial, offset))
            offset = 0;
    }
    // Reached for a file below one unit as well as after a failed cut.
    if (offset == 0 && info.isFile())
        QFile::remove(partial);
    setAlready(offset);
}

// Ends in one of three ways: a failure without a path, a wait without the claim, or a request.
void commonFileDownloader::start()
{
    // Set before the checks, so that a later retryClaim knows it has to send the request.
    m_started = true;
    if (m_outputPath.isEmpty()) {
        APP_LOG(downloadtext::partFailed(0, QNetworkReply::ProtocolUnknownError));
        giveOutcome(false);
        return;
    }
    // Another download writes the file: the request goes out once it has ended (retryClaim).
    if (!m_claimed) {
        APP_LOG(downloadtext::waiting(m_output.fileName()));
        return;
    }
    sendRequest();
}

// Both start() and retryClaim lead here.
void commonFileDownloader::sendRequest()
{
    if (m_outcomeGiven)
        return;
    const QUrl url(m_url, QUrl::TolerantMode);
    // A refused address says nothing about the bytes already on disk, so they are kept.
    if (!NetworkPolicy::isAllowedUrl(url)) {
        APP_LOG(downloadtext::partFailed(already(), QNetworkReply::ProtocolUnknownError));
        failKeeping();
        return;
    }
    // Created here and not in the constructor, which runs on the caller's thread; the manager has
    // to belong to the thread that uses it.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);

    QNetworkRequest request(url);
    // An open range such as "bytes=204800-". A fresh download sends "bytes=0-", so it can be
    // answered with 206 too.
    request.setRawHeader("Range", "bytes=" + QByteArray::number(already()) + '-');
    // Byte ranges count the bytes as stored; a compressed transfer would shift them.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    NetworkPolicy::prepare(request, m_settings.transferTimeoutMs);

    // What was learnt from an earlier reply must not decide about the next one, so the reply and
    // both fields are reset before the new request.
    dropReply();
    m_responseAccepted = false;
    m_expectedEnd = -1;
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    NetworkPolicy::guardRedirects(reply);
    connect(reply, &QNetworkReply::downloadProgress, this, &commonFileDownloader::partFinished);
    // Progress reports come at most every few milliseconds; the bytes are stored as they arrive, so a
    // transfer that breaks keeps all of them.
    connect(reply, &QNetworkReply::readyRead, this, &commonFileDownloader::takeData);
    connect(reply, &QNetworkReply::errorOccurred, this, &commonFileDownloader::partFailed);
    connect(reply, &QNetworkReply::finished, this, &commonFileDownloader::replyFinished);
}

// Status 0 means that no response header has arrived yet and is let through. An unusable status
// stops the transfer here, without waiting for the rest of the error body.
void commonFileDownloader::partFinished(qint64 got, qint64 total)
{
    if (!m_reply || m_outcomeGiven)
        return;
    const int status = httpStatus(m_reply);
    if (status != 0 && !isUsableStatus(status)) {
        APP_LOG(downloadtext::badStatus(status));
        dropReply();
        failAndRemove();
        return;
    }
    // A 416 carries no part of the file; the end of the reply decides.
    if (status == 416)
        return;
    APP_LOG(downloadtext::part(got, total));
    emit finishPart(got, total);
    takeData();
}

// Called on progress, on new data, at the end and on failure. Repeated calls do no harm, since
// each one takes only what the reply has ready. It may give the outcome, so callers that go on
// must check m_outcomeGiven and m_reply again.
void commonFileDownloader::takeData()
{
    if (!m_reply || m_outcomeGiven)
        return;
    const int status = httpStatus(m_reply);
    if (status != 200 && status != 206)
        return;
    // Has to come before the open mode is chosen: a 200 can set the offset back to 0, which turns
    // appending into truncating.
    if (!m_responseAccepted && !acceptResponse(status))
        return;
    // From byte 0 the file starts empty, whatever an earlier attempt left that could not be removed.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (already() == 0 ? QIODevice::Truncate : QIODevice::Append);
    // The mode matters only for the first open of a reply; later calls go on writing to the open
    // file.
    if (!m_output.isOpen() && !m_output.open(mode)) {
        APP_LOG(downloadtext::cannotOpen(m_output.fileName()));
        dropReply();
        failAndRemove();
        return;
    }
    if (!appendAvailable()) {
        dropReply();
        failAndRemove();
    }
}

// Decides once per reply whether its body fits behind the bytes on disk, and sets m_expectedEnd
// for the checks at the end.
bool commonFileDownloader::acceptResponse(int status)
{
    m_responseAccepted = true;
    const qint64 offset = already();
    if (status == 206) {
        const std::optional<ContentRange> range = parseContentRange(m_reply->rawHeader("Content-Range"));
        // Bytes from another position would be appended in the wrong place. Nothing has been
        // written yet, so the partial file is still good and stays.
        if (!range || range->first != offset) {
            APP_LOG(downloadtext::wrongRange(offset));
            dropReply();
            failKeeping();
            return false;
        }
        m_expectedEnd = range->end();
        return admitLength();
    }
    // A whole file: after a ranged request the server ignored the range, so the kept prefix goes.
    if (offset > 0) {
        // With 204800 bytes kept, appending a whole file would store its beginning twice, so the
        // file is emptied and the count follows.
        m_output.close();
        if (!QFile::resize(m_output.fileName(), 0)) {
            dropReply();
            failAndRemove();
            return false;
        }
        setAlready(0);
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // -1 stands for an unknown length: the size checks before and after the transfer are then
    // skipped, and only the running bound in appendAvailable applies.
    m_expectedEnd = length.isValid() ? length.toLongLong() : -1;
    return admitLength();
}

// Runs before the first byte is written. A length equal to maxBytes is still accepted.
bool commonFileDownloader::admitLength()
{
    if (m_expectedEnd < 0)
        return true;
    if (m_expectedEnd > m_settings.maxBytes) {
        APP_LOG(downloadtext::tooLarge(m_expectedEnd, m_settings.maxBytes));
        dropReply();
        failAndRemove();
        return false;
    }
    // Only the rest needs room: with 300000 announced and 204800 kept, 95200 bytes must be free.
    const qint64 missing = m_expectedEnd - already();
    const QStorageInfo disk(QFileInfo(m_output.fileName()).absolutePath());
    // If the volume can't be queried the check is skipped, and a full disk shows up as a short
    // write instead.
    if (disk.isValid() && disk.bytesAvailable() < missing) {
        APP_LOG(downloadtext::noRoom(missing, disk.bytesAvailable()));
        dropReply();
        // The bytes stay, so a later attempt can resume once there is room.
        failKeeping();
        return false;
    }
    return true;
}

// False means the file can't go on and the caller removes it; having nothing to read counts as
// success.
bool commonFileDownloader::appendAvailable()
{
    if (!m_reply->isOpen())
        return true; // aborted: its buffer is gone
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return true;
    // Checked before writing, so the file doesn't grow past the bound even when no length was
    // announced.
    if (already() + bytes.size() > m_settings.maxBytes) {
        APP_LOG(downloadtext::tooLarge(already() + bytes.size(), m_settings.maxBytes));
        return false;
    }
    if (m_output.write(bytes) != bytes.size()) {
        APP_LOG(downloadtext::cannotWrite(m_output.fileName()));
        return false;
    }
    // Taken only here because the mutex isn't recursive: the already() calls above lock it too and
    // would block if it were held.
    QMutexLocker lock(&m_mutex);
    m_already += bytes.size();
    return true;
}

void commonFileDownloader::replyFinished()
{
    // Errors reach partFailed first, which lets the reply go.
    if (!m_reply || m_outcomeGiven || m_reply->error() != QNetworkReply::NoError)
        return;
    const int status = httpStatus(m_reply);
    // A reply can finish without an error and still carry no file, for example with status 204.
    if (status != 200 && status != 206) {
        APP_LOG(downloadtext::badStatus(status));
        dropReply();
        failAndRemove();
        return;
    }
    // The rest of the body, and the file itself when the body is empty.
    takeData();
    // takeData may have refused the reply or failed to write, and the outcome is then already
    // given.
    if (m_outcomeGiven || !m_reply)
        return;
    dropReply();
    m_output.close();
    // A length announced and not reached: the connection ended early; the bytes stay for a resume.
    const qint64 kept = already();
    // With 300000 announced and 250000 kept the download fails, and the next attempt resumes at
    // 204800.
    if (m_expectedEnd >= 0 && kept < m_expectedEnd) {
        APP_LOG(downloadtext::partFailed(kept, QNetworkReply::RemoteHostClosedError));
        failKeeping();
        return;
    }
    // More bytes than announced means the content doesn't match its length, so it isn't kept for a
    // resume.
    if (m_expectedEnd >= 0 && kept > m_expectedEnd) {
        failAndRemove();
        return;
    }
    unpackPackage();
}

// The status is read first, because takeData and dropReply can both clear m_reply.
void commonFileDownloader::partFailed(QNetworkReply::NetworkError e)
{
    if (!m_reply || m_outcomeGiven)
        return;
    const int status = httpStatus(m_reply);
    // What arrived before the transfer broke is kept for the next attempt.
    takeData();
    // If storing the last bytes failed, that path has already given the outcome.
    if (m_outcomeGiven || !m_reply)
        return;
    // This runs inside the reply's own error signal, so the reply is only scheduled for deletion
    // and not aborted.
    dropReply(false);
    m_output.close();
    // The range starts at or past the end: the kept file may be complete already.
    if (status == 416) {
        // A complete file of exactly 204800 bytes asks for "bytes=204800-" and gets a 416.
        // Unpacking tells whether it really is complete; if it fails, the file is removed and the
        // next attempt starts at 0.
        unpackPackage();
        return;
    }
    // An error status ends the file; a refused redirect (3xx) is a transfer failure like any other.
    if (status >= 400) {
        APP_LOG(downloadtext::badStatus(status));
        failAndRemove();
        return;
    }
    APP_LOG(downloadtext::partFailed(already(), e));
    // Reached for a broken connection, a timeout or a refused redirect, where the bytes on disk
    // are still usable.
    failKeeping();
}

// Closing comes first, so the unpacker finds every buffered byte in the file.
void commonFileDownloader::unpackPackage()
{
    m_output.close();
    const QString input = m_output.fileName();
    APP_LOG(input);
    bool unpacked = false;
    {
        // Held only inside this block, so one download unpacks at a time but the outcome signals
        // are sent with the lock free.
        const QMutexLocker lock(&package::unpackSerialiser());
        if (m_settings.unpack) {
            unpacked = m_settings.unpack(input, m_settings.appDirectory);
        } else {
            package::UnpackOptions options = package::UnpackOptions::forDownload();
            options.programFolder = m_settings.appDirectory;
            unpacked = package::PackageReader(options).unpack(input, m_settings.appDirectory)
                == package::UnpackStatus::Ok;
        }
    }
    // A file that can't be unpacked is removed, since resuming it would only fail again.
    if (unpacked)
        giveOutcome(true);
    else
        failAndRemove();
}

// The file is removed before giveOutcome releases the claim; afterwards the path may belong to
// another download.
void commonFileDownloader::failAndRemove()
{
    m_output.close();
    if (!m_output.fileName().isEmpty() && QFileInfo(m_output.fileName()).isFile())
        QFile::remove(m_output.fileName());
    setAlready(0);
    giveOutcome(false);
}

// Leaves the file and the count as they are, so the next download of this address resumes from
// them.
void commonFileDownloader::failKeeping()
{
    m_output.close();
    giveOutcome(false);
}

// The pointer is cleared and the signals are cut before abort(), which emits error and finished at
// once and would otherwise re-enter partFailed. deleteLater is used because the caller may be
// running inside one of the reply's signals.
void commonFileDownloader::dropReply(bool abort)
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (abort && reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

// Gives exactly one of the two signals, once. The claim is released before the signal, so a slot
// that starts the same download again can take the file.
void commonFileDownloader::giveOutcome(bool finished)
{
    if (m_outcomeGiven)
        return;
    m_outcomeGiven = true;
    m_output.close();
    releasePartialFile();
    if (finished)
        emit downLoadFinished();
    else
        emit downLoadFailed();
}

// ---- wrapFileDownload

wrapFileDownload::wrapFileDownload(QObject* parent, const download::DownloadSettings& settings)
    : QObject(parent)
    , m_settings(settings)
{
}

// Both threads are stopped before the callback goes. An unfinished download reports nothing, and
// done() isn't emitted.
wrapFileDownload::~wrapFileDownload()
{
    stop(m_fileThread, m_fileDownloader);
    stop(m_binThread, m_binDownloader);
    m_callback.reset();
}

void wrapFileDownload::setCallback(const QueryCallbackPtr& callback)
{
    m_callback = callback;
}

// The thread isn't started here, so the caller can connect the outcome signals first and miss none
// of them.
commonFileDownloader* wrapFileDownload::startOn(QThread*& thread, const QString& url, const QString& folder)
{
    thread = new QThread;
    return new commonFileDownloader(thread, url, folder, m_settings);
}

void wrapFileDownload::startFileDownload(const QString& url, const QString& relativePath)
{
    // A page-file download still running is replaced without telling the callback.
    stop(m_fileThread, m_fileDownloader);
    m_url = url;
    m_relativePath = relativePath;
    m_fileDownloader = startOn(m_fileThread, url, relativePath);
    connect(m_fileDownloader, &commonFileDownloader::downLoadFinished, this, &wrapFileDownload::on_downloadfileFinished);
    connect(m_fileDownloader, &commonFileDownloader::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
    // Started last, because start() can fail at once.
    m_fileThread->start(QThread::InheritPriority);
}

void wrapFileDownload::startBinDownload(const QString& url, const QString& relativeFolder)
{
    stop(m_binThread, m_binDownloader);
    m_binDownloader = startOn(m_binThread, url, relativeFolder);
    connect(m_binDownloader, &commonFileDownloader::downLoadFinished, this,
            &wrapFileDownload::on_downloadbinfileFinished);
    // Shares the failure slot with the page-file download; the slot tells them apart by the
    // sender.
    connect(m_binDownloader, &commonFileDownloader::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
    m_binThread->start(QThread::InheritPriority);
}

// The callback hears the path before the download is released and before done() allows this object
// to be deleted.
void wrapFileDownload::on_downloadfileFinished()
{
    if (m_callback) {
        m_callback->Success(m_settings.resolvedAppDirectory() + m_relativePath + download::capturedFileName(m_url));
    }
    release(m_fileThread, m_fileDownloader);
    reportDoneWhenIdle();
}

void wrapFileDownload::on_downloadfileFaild()
{
    if (m_callback)
        m_callback->Failure(0, QString::fromLatin1(downloadtext::kDownloadFailed));
    // Without a sender the slot was called directly, and that counts as the page-file download. A
    // sender that is neither current download releases nothing.
    const QObject* from = sender();
    if (from && from == m_binDownloader) {
        release(m_binThread, m_binDownloader);
        // Emitted after the release, so running() no longer counts this download when a slot asks.
        emit signal_downBinFailed();
    } else if (!from || from == m_fileDownloader) {
        release(m_fileThread, m_fileDownloader);
    }
    reportDoneWhenIdle();
}

void wrapFileDownload::on_downloadbinfileFinished()
{
    // The signal goes out only while a callback is set; the release happens either way.
    if (m_callback)
        emit signal_downBinFinish();
    release(m_binThread, m_binDownloader);
    reportDoneWhenIdle();
}

// For a download that has ended: nothing is waited for, and the thread deletes itself once
// finished. Clearing both pointers at once makes running() false although the thread may still be
// winding down.
void wrapFileDownload::release(QThread*& thread, commonFileDownloader*& downloader)
{
    if (downloader)
        downloader->deleteLater(); // runs on the download's thread, at the latest when it finishes
    if (thread) {
        // Connected before quit(), so the finished signal can't be missed.
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
    }
    thread = nullptr;
    downloader = nullptr;
}

// For a download that may still run: the caller blocks until its thread has ended. The signals are
// cut first, so the ending download doesn't report to this object.
void wrapFileDownload::stop(QThread*& thread, commonFileDownloader*& downloader)
{
    if (downloader) {
        disconnect(downloader, nullptr, this, nullptr);
        downloader->deleteLater();
    }
    if (thread) {
        thread->quit();
        // Deleting a QThread that is still running aborts the program, so the wait has to come
        // before the delete.
        thread->wait();
        delete thread;
    }
    thread = nullptr;
    downloader = nullptr;
}

// If the page file finishes while a firmware download runs, nothing is emitted; done() comes when
// the second one is released.
void wrapFileDownload::reportDoneWhenIdle()
{
    if (!running())
        emit done();
}
