// Resumable package downloads for the page: commonFileDownloader fetches one file on a thread of its own,
// resuming a partial file in whole units of 102400 bytes with a "Range" request, and hands the finished file
// to the package reader; wrapFileDownload runs one such download for a page request and reports its outcome.
#pragma once

#include "core/query_callback.h"
#include "update/network_limits.h"
#include "update/network_policy.h"

#include <QFile>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QThread;

namespace download {

// Partial files are resumed in whole units of this many bytes.
inline constexpr qint64 kResumeUnit = 102400;

// The file name of a download address: the first capture of "/([^/\?]+)(\?|$)" (the path segment that ends at
// "?" or at the end of the address); empty when nothing matches.
QString rawFileName(const QString& url);
// False for a name that could leave its folder: empty, ".", "..", a separator or a NUL character.
bool isSafeFileName(const QString& name);
// rawFileName when it is safe, else empty.
QString capturedFileName(const QString& url);

// appDir + relativeFolder + name (the folder is joined without a separator, so it is empty or ends with "/"),
// or empty when the folder is unsafe or the result would not lie below appDir.
QString confinedOutputPath(const QString& appDir, const QString& relativeFolder, const QString& name);

// Where the bytes of a download wait until it is complete.
QString partialPath(const QString& outputPath);

// The resume offset for a partial file of size bytes: the size itself when it is a whole number of units,
// 0 below one unit, otherwise the size cut down to whole units.
qint64 resumeOffset(qint64 size);

// What a download needs besides its address and folder.
struct DownloadSettings {
    // The application folder with a trailing "/"; appDirectory() when empty.
    QString appDirectory;
    // A transfer that makes no progress for this long is aborted.
    int transferTimeoutMs = NetworkPolicy::kTransferTimeoutMs;
    // A file announced larger than this is refused before anything is written; one that grows past it is
    // stopped and removed.
    qint64 maxBytes = networklimits::kMaxDownloadBytes;
    // Unpacks a finished file into the application folder and removes it; empty: the package reader with the
    // download options.
    std::function<bool(const QString& file, const QString& appDirectory)> unpack;

    QString resolvedAppDirectory() const;
};

} // namespace download

class commonFileDownloader : public QObject {
    Q_OBJECT
public:
    // Moves itself to thread (started: the request goes out) and decides at once, on the calling thread,
    // where the file goes and from which byte it resumes. Only one download at a time writes a file: while
    // another download of this process holds it, this one waits, and decides once the other has ended.
    commonFileDownloader(QThread* thread, const QString& url, const QString& relativeFolder,
                         const download::DownloadSettings& settings = {});
    // Lets the file go for a download waiting for it.
    ~commonFileDownloader() override;

    // appDirectory + relative folder + file name; empty when the address or folder cannot be used.
    QString outputPath() const { return m_outputPath; }
    // The bytes kept so far: the resume offset plus what has been appended.
    qint64 already() const;

signals:
    void finishPart(qint64 got, qint64 total);
    void downLoadFinished();
    void downLoadFailed();

public slots:
    void start();
    void partFinished(qint64 got, qint64 total);
    void partFailed(QNetworkReply::NetworkError e);
    void sendRequest();

private:
    // Takes the partial file for this download, or waits for it (false).
    bool claimPartialFile();
    // Called after the download holding the partial file has let it go: claims it and, once started, sends
    // the request.
    void retryClaim();
    void releasePartialFile();
    // The partial file's path as the claims know it.
    QString claimKey() const;
    void resumePartialFile();
    // The file's whole length, once a reply announced it: a length beyond the bound is refused (the partial
    // file goes), one whose missing part does not fit the disk's free space fails keeping the partial file.
    // False when the reply cannot be used (the outcome has then been given).
    bool admitLength();
    // The first bytes of a reply: a 200 after a ranged request starts the file over; a 206 must start at
    // the resume offset. False when the reply cannot be used (the outcome has then been given).
    bool acceptResponse(int status);
    // Stores what the reply has ready (a 200 or 206 reply only).
    void takeData();
    bool appendAvailable();
    void replyFinished();
    void unpackPackage();
    void failAndRemove();
    void failKeeping();
    void setAlready(qint64 value);
    // Lets the reply go; abort stops one still running (never from inside its own error signal).
    void dropReply(bool abort = true);
    void giveOutcome(bool finished);

    QString m_url;
    QString m_relativeFolder;
    download::DownloadSettings m_settings;
    QString m_outputPath;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    qint64 m_already = 0;
    QFile m_output;
    mutable QMutex m_mutex;
    qint64 m_expectedEnd = -1; // the file's length once the reply announced it
    bool m_responseAccepted = false;
    bool m_outcomeGiven = false;
    bool m_started = false;
    bool m_claimed = false;
};

class wrapFileDownload : public QObject {
    Q_OBJECT
public:
    explicit wrapFileDownload(QObject* parent = nullptr, const download::DownloadSettings& settings = {});
    // Stops a download still under way (its thread is waited for) and releases the callback.
    ~wrapFileDownload() override;

    void setCallback(const QueryCallbackPtr& callback);
    // A page-file download into appDirectory + relativePath; the page hears the output path or "downloadFaild".
    void startFileDownload(const QString& url, const QString& relativePath);
    // A firmware download into appDirectory + relativeFolder; success emits signal_downBinFinish().
    void startBinDownload(const QString& url, const QString& relativeFolder);

    bool running() const { return m_fileThread || m_binThread; }

signals:
    void signal_downBinFinish();
    // A firmware download failed.
    void signal_downBinFailed();
    // Every download of this wrapper has reported its outcome; it may be deleted.
    void done();

private slots:
    void on_downloadfileFinished();
    void on_downloadfileFaild();
    void on_downloadbinfileFinished();

private:
    commonFileDownloader* startOn(QThread*& thread, const QString& url, const QString& folder);
    void release(QThread*& thread, commonFileDownloader*& downloader);
    void stop(QThread*& thread, commonFileDownloader*& downloader);
    void reportDoneWhenIdle();

    download::DownloadSettings m_settings;
    QString m_url;
    QString m_relativePath;
    QThread* m_fileThread = nullptr;
    QThread* m_binThread = nullptr;
    commonFileDownloader* m_fileDownloader = nullptr;
    commonFileDownloader* m_binDownloader = nullptr;
    QueryCallbackPtr m_callback;
};
