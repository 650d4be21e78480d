// Downloads against the loopback HTTPS server: resume offsets and "Range" values, servers that ignore ranges,
// 416, error statuses, dropped and stalled connections, missing lengths, redirects, certificates, packages
// the reader refuses, two downloads of one file, and (against a server that makes up gigabytes) the bound on
// a download's size and the disk's free space; every download ends in exactly one answer.
#include "download_test_support.h"
#include "loopback_server.h"

#include "core/app_log.h"
#include "tests/support/generator_http_server.h"
#include "tests/support/tiny_disk.h"
#include "tests/support/wait_for.h"
#include "update/commonfiledownloader.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using namespace downloadtest;

namespace {

constexpr qint64 kUnit = download::kResumeUnit;
// A body of gigabytes from the generator server, which closes a connection after kGiveUp bytes; a download
// that stops reading gets no more than the bound plus what the connection buffers on its way.
constexpr qint64 kHuge = qint64(3) << 30;
constexpr qint64 kGiveUp = qint64(256) << 20;
constexpr qint64 kReadAtMost = qint64(32) << 20;

class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        served_ = new ServedFolder;
        payload_ = new QByteArray(noise(330000, 7));
        package_ = new QByteArray(packageWith(QStringLiteral("data.bin"), *payload_));
        ASSERT_TRUE(writeFile(served_->filePath("pkg.dat"), *package_));
        ASSERT_TRUE(writeFile(served_->filePath("unit.dat"), unitSizedPackage()));
        ASSERT_TRUE(writeFile(served_->filePath("junk.dat"), noise(300000, 9)));
        ASSERT_TRUE(writeFile(served_->filePath("prog.dat"), packageWith(QStringLiteral("Quenmar"), "#!/bin/sh\n")));
        ASSERT_TRUE(served_->start());
        server_ = &served_->server();
    }
    static void TearDownTestSuite()
    {
        delete served_;
        delete payload_;
        delete package_;
    }

    // A package whose size is a whole number of resume units, so a kept copy of it is resumed unchanged.
    static QByteArray unitSizedPackage()
    {
        const qint64 target = 3 * kUnit;
        int length = int(target) - 200;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QByteArray package = packageWith(QStringLiteral("unit.bin"), noise(length, 11));
            if (package.size() == target)
                return package;
            length += int(target - package.size()) + (attempt > 20 ? 1 : 0);
        }
        return {};
    }

    void SetUp() override
    {
        ASSERT_TRUE(appDir_->isValid());
        server_->clearRequests();
    }

    QString app(const QString& relative = QString()) const { return appDir_->path() + QLatin1Char('/') + relative; }

    download::DownloadSettings settings(int transferTimeoutMs = 15000) const
    {
        download::DownloadSettings result;
        result.appDirectory = app();
        result.transferTimeoutMs = transferTimeoutMs;
        return result;
    }

    // Runs one page-file download to its end and returns every answer the page got.
    QStringList download(const QString& url, const QString& relativePath = QString(), int transferTimeoutMs = 15000)
    {
        return download(url, relativePath, settings(transferTimeoutMs));
    }
    // The same with given settings; watch runs again and again while the download is under way.
    QStringList download(const QString& url, const QString& relativePath, const download::DownloadSettings& settings,
                         const std::function<void()>& watch = {})
    {
        auto callback = QSharedPointer<RecordingCallback>::create();
        {
            wrapFileDownload wrapper(nullptr, settings);
            QSignalSpy done(&wrapper, &wrapFileDownload::done);
            wrapper.setCallback(callback);
            wrapper.startFileDownload(url, relativePath);
            EXPECT_TRUE(testsupport::waitFor(
                [&] {
                    if (watch)
                        watch();
                    return !done.isEmpty();
                },
                30000))
                << url.toStdString();
        }
        // Late signals of a download that already answered would show up here.
        QCoreApplication::processEvents();
        return callback->answers;
    }

    // Runs two page-file downloads at the same time to their ends and returns the answers of each.
    std::pair<QStringList, QStringList> downloadTwoAtOnce(const QString& firstUrl, const QString& secondUrl)
    {
        auto first = QSharedPointer<RecordingCallback>::create();
        auto second = QSharedPointer<RecordingCallback>::create();
        wrapFileDownload a(nullptr, settings());
        wrapFileDownload b(nullptr, settings());
        QSignalSpy aDone(&a, &wrapFileDownload::done);
        QSignalSpy bDone(&b, &wrapFileDownload::done);
        a.setCallback(first);
        b.setCallback(second);
        a.startFileDownload(firstUrl, QString());
        b.startFileDownload(secondUrl, QString());
        EXPECT_TRUE(testsupport::waitFor([&] { return !aDone.isEmpty() && !bDone.isEmpty(); }, 30000));
        return {first->answers, second->answers};
    }

    QString success(const QString& relativePath, const QString& name) const
    {
        return QStringLiteral("success:") + app() + relativePath + name;
    }
    static QString failure() { return QStringLiteral("failure:0:downloadFaild"); }

    static ServedFolder* served_;
    static LoopbackServer* server_;
    static QByteArray* payload_;
    static QByteArray* package_;
    std::unique_ptr<QTemporaryDir> appDir_ = std::make_unique<QTemporaryDir>();
};

ServedFolder* DownloadTest::served_ = nullptr;
LoopbackServer* DownloadTest::server_ = nullptr;
QByteArray* DownloadTest::payload_ = nullptr;
QByteArray* DownloadTest::package_ = nullptr;

// What was kept from an earlier attempt, what the server does, and what the download asks and ends with.
TEST_F(DownloadTest, ResumesFromWholeUnitsAndEndsWithOneAnswer)
{
    struct Case {
        const char* name;
        qint64 kept;       // bytes of pkg.dat already in pkg.dat.part; -1: no partial file
        const char* path;  // server path
        const char* range; // the request's "Range"
        bool succeeds;
    };
    const Case cases[] = {
        {"fresh download", -1, "range/pkg.dat", "bytes=0-", true},
        {"partial cut to two units", 250000, "range/pkg.dat", "bytes=204800-", true},
        {"partial of one whole unit", kUnit, "range/pkg.dat", "bytes=102400-", true},
        {"partial of two whole units", 2 * kUnit, "range/pkg.dat", "bytes=204800-", true},
        {"partial below one unit", 50000, "range/pkg.dat", "bytes=0-", true},
        {"empty partial", 0, "range/pkg.dat", "bytes=0-", true},
        {"server ignores the range", 2 * kUnit, "norange/pkg.dat", "bytes=204800-", true},
        {"no length announced", -1, "nolength/pkg.dat", "bytes=0-", true},
        {"slow server", 2 * kUnit, "slow/20/pkg.dat", "bytes=204800-", true},
        {"redirect within https", -1, "redirect-https/pkg.dat", "bytes=0-", true},
        {"error status", 2 * kUnit, "status/503/pkg.dat", "bytes=204800-", false},
        {"ranged reply from the wrong offset", 2 * kUnit, "badrange/pkg.dat", "bytes=204800-", false},
        {"redirect to plain http", -1, "redirect-http/pkg.dat", "bytes=0-", false},
        {"not a package", -1, "range/junk.dat", "bytes=0-", false},
        {"package with a program file", -1, "range/prog.dat", "bytes=0-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appDir_ = std::make_unique<QTemporaryDir>();
        server_->clearRequests();
        const QString file = QString::fromLatin1(c.path).section(QLatin1Char('/'), -1);
        if (c.kept >= 0) {
            ASSERT_TRUE(writeFile(app(file + ".part"), package_->left(int(c.kept))));
        }

        const QString workingFolder = QDir::currentPath();
        const QStringList answers = download(server_->url(QString::fromLatin1(c.path)));
        EXPECT_EQ(QDir::currentPath(), workingFolder) << "a download leaves the working folder alone";
        ASSERT_FALSE(server_->ranges().isEmpty());
        EXPECT_EQ(server_->ranges().first(), QString::fromLatin1(c.range));
        if (c.succeeds) {
            EXPECT_EQ(answers, QStringList{success(QString(), file)});
            EXPECT_EQ(readFile(app("data.bin")), *payload_);
            EXPECT_FALSE(QFileInfo::exists(app(file + ".part")));
        } else {
            EXPECT_EQ(answers, QStringList{failure()});
            EXPECT_FALSE(QFileInfo::exists(app("data.bin")));
            EXPECT_FALSE(QFileInfo::exists(app("Quenmar")));
        }
        EXPECT_FALSE(QFileInfo::exists(app(file))) << "only the partial file is ever written under the name";
    }
}

TEST_F(DownloadTest, FailuresKeepOrRemoveThePartialFile)
{
    struct Case {
        const char* name;
        const char* path;
        qint64 kept;
        qint64 keptAfter; // -1: removed
    };
    const Case cases[] = {
        // A reply that cannot be part of the file ends the partial file; a broken transfer keeps it.
        {"error status", "status/404/pkg.dat", 2 * kUnit, -1},
        {"ranged reply from the wrong offset", "badrange/pkg.dat", 2 * kUnit, 2 * kUnit},
        {"redirect to plain http", "redirect-http/pkg.dat", 2 * kUnit, 2 * kUnit},
        {"416 with an incomplete kept file", "416/pkg.dat", 2 * kUnit, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(app("pkg.dat.part"), package_->left(int(c.kept))));
        EXPECT_EQ(download(server_->url(QString::fromLatin1(c.path))), QStringList{failure()});
        if (c.keptAfter < 0) {
            EXPECT_FALSE(QFileInfo::exists(app("pkg.dat.part")));
        } else {
            EXPECT_EQ(readFile(app("pkg.dat.part")), package_->left(int(c.keptAfter)));
        }
        QFile::remove(app("pkg.dat.part"));
    }
}

TEST_F(DownloadTest, AnInterruptedDownloadResumesAtTheRightByte)
{
    // The connection breaks after 150000 bytes: they stay, and the next attempt asks from the last whole unit.
    EXPECT_EQ(download(server_->url("drop/150000/pkg.dat")), QStringList{failure()});
    EXPECT_EQ(readFile(app("pkg.dat.part")), package_->left(150000));

    server_->clearRequests();
    EXPECT_EQ(download(server_->url("drop/120000/pkg.dat")), QStringList{failure()});
    EXPECT_EQ(server_->ranges(), QStringList{"bytes=102400-"});
    EXPECT_EQ(readFile(app("pkg.dat.part")), package_->left(102400 + 120000));

    server_->clearRequests();
    EXPECT_EQ(download(server_->url("range/pkg.dat")), QStringList{success(QString(), "pkg.dat")});
    EXPECT_EQ(server_->ranges(), QStringList{"bytes=204800-"});
    EXPECT_EQ(readFile(app("data.bin")), *payload_);
}

TEST_F(DownloadTest, A416WithACompleteKeptFileUnpacksIt)
{
    const QByteArray unit = readFile(served_->filePath("unit.dat"));
    ASSERT_EQ(unit.size(), 3 * kUnit) << "no package of a whole number of units could be made";
    ASSERT_TRUE(writeFile(app("unit.dat.part"), unit));
    EXPECT_EQ(download(server_->url("range/unit.dat")), QStringList{success(QString(), "unit.dat")});
    EXPECT_EQ(server_->ranges(), QStringList{"bytes=307200-"});
    EXPECT_TRUE(QFileInfo::exists(app("unit.bin")));
    EXPECT_FALSE(QFileInfo::exists(app("unit.dat.part")));
}

TEST_F(DownloadTest, AStalledTransferEndsAtItsTimeLimit)
{
    EXPECT_EQ(download(server_->url("stall/pkg.dat"), QString(), 1500), QStringList{failure()});
    EXPECT_EQ(readFile(app("pkg.dat.part")), package_->left(1000));
}

TEST_F(DownloadTest, AnUntrustedCertificateFails)
{
    qunsetenv(NetworkPolicy::kExtraCaEnvironment);
    const QStringList answers = download(server_->url("range/pkg.dat"));
    qputenv(NetworkPolicy::kExtraCaEnvironment, server_->certificatePath().toLocal8Bit());
    EXPECT_EQ(answers, QStringList{failure()});
    EXPECT_FALSE(QFileInfo::exists(app("data.bin")));
}

TEST_F(DownloadTest, TheFolderAndNameStayInsideTheApplicationFolder)
{
    // The relative folder is joined as it is and created one level deep; the answer names the output path.
    EXPECT_EQ(download(server_->url("range/pkg.dat"), "pages/"), QStringList{success("pages/", "pkg.dat")});
    EXPECT_TRUE(QFileInfo(app("pages")).isDir());
    EXPECT_EQ(readFile(app("data.bin")), *payload_) << "the package unpacks into the application folder";

    server_->clearRequests();
    for (const char* folder : {"../", "/tmp/", "a/../../"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(download(server_->url("range/pkg.dat"), folder), QStringList{failure()});
    }
    EXPECT_EQ(download(server_->url("range/..")), QStringList{failure()});
    EXPECT_TRUE(server_->requests().isEmpty()) << "nothing is requested for a place outside the folder";
}

TEST_F(DownloadTest, TwoDownloadsAtOnceBothUnpack)
{
    ASSERT_TRUE(writeFile(served_->filePath("second.dat"), packageWith("second.bin", noise(200000, 3))));
    const auto answers = downloadTwoAtOnce(server_->url("range/pkg.dat"), server_->url("range/second.dat"));
    EXPECT_EQ(answers.first, QStringList{success(QString(), "pkg.dat")});
    EXPECT_EQ(answers.second, QStringList{success(QString(), "second.dat")});
    EXPECT_EQ(readFile(app("data.bin")), *payload_);
    EXPECT_EQ(readFile(app("second.bin")), noise(200000, 3));
}

// Two downloads of one address at once write one partial file: the second waits for the first to end, then
// runs on its own, and both succeed.
TEST_F(DownloadTest, TwoDownloadsOfOneAddressBothSucceed)
{
    const auto answers = downloadTwoAtOnce(server_->url("slow/20/pkg.dat"), server_->url("slow/20/pkg.dat"));
    EXPECT_EQ(answers.first, QStringList{success(QString(), "pkg.dat")});
    EXPECT_EQ(answers.second, QStringList{success(QString(), "pkg.dat")});
    EXPECT_EQ(readFile(app("data.bin")), *payload_);
    EXPECT_FALSE(QFileInfo::exists(app("pkg.dat.part")));
    EXPECT_EQ(server_->ranges(), (QStringList{"bytes=0-", "bytes=0-"})) << "the second starts after the first";
}

// A download that waits for another one of the same file can be dropped; the other one goes on.
TEST_F(DownloadTest, AWaitingDownloadCanBeDropped)
{
    auto first = QSharedPointer<RecordingCallback>::create();
    auto second = QSharedPointer<RecordingCallback>::create();
    wrapFileDownload a(nullptr, settings());
    QSignalSpy aDone(&a, &wrapFileDownload::done);
    a.setCallback(first);
    a.startFileDownload(server_->url("slow/20/pkg.dat"), QString());
    {
        wrapFileDownload b(nullptr, settings());
        b.setCallback(second);
        b.startFileDownload(server_->url("slow/20/pkg.dat"), QString());
    }
    ASSERT_TRUE(aDone.count() == 1 || aDone.wait(30000));
    EXPECT_EQ(first->answers, QStringList{success(QString(), "pkg.dat")});
    EXPECT_TRUE(second->answers.isEmpty());
    EXPECT_EQ(server_->ranges(), QStringList{"bytes=0-"});
    // The file is free again for the next download.
    EXPECT_EQ(download(server_->url("range/pkg.dat")), QStringList{success(QString(), "pkg.dat")});
}

// A file announced larger than any package is refused before a byte of it is written, whether it starts fresh
// or would resume a partial file (which then goes: it can never be completed); its body is not read on.
TEST_F(DownloadTest, AFileAnnouncedBeyondTheBoundIsRefusedBeforeWriting)
{
    testsupport::GeneratorHttpServer generator({kHuge, true, kGiveUp});
    for (const qint64 kept : {qint64(-1), 2 * kUnit}) {
        SCOPED_TRACE(kept);
        const qint64 sentBefore = generator.bodyBytesSent();
        if (kept >= 0) {
            ASSERT_TRUE(writeFile(app("huge.dat.part"), noise(int(kept), 1)));
        }
        qint64 largest = 0;
        const QStringList answers = download(generator.url("huge.dat"), QString(), settings(), [&] {
            largest = std::max(largest, QFileInfo(app("huge.dat.part")).size());
        });
        EXPECT_EQ(answers, QStringList{failure()});
        EXPECT_LE(largest, std::max<qint64>(kept, 0)) << "nothing was appended";
        EXPECT_FALSE(QFileInfo::exists(app("huge.dat.part")));
        EXPECT_LT(generator.bodyBytesSent() - sentBefore, kReadAtMost);
    }
}

// A file without an announced length that grows past the bound is stopped and removed; the disk never holds
// more than the bound, and the body is not read on.
TEST_F(DownloadTest, AFileGrowingPastTheBoundIsStoppedAndRemoved)
{
    testsupport::GeneratorHttpServer generator({kHuge, false, kGiveUp});
    download::DownloadSettings bounded = settings();
    bounded.maxBytes = qint64(1) << 20;
    qint64 largest = 0;
    const QStringList answers = download(generator.url("endless.dat"), QString(), bounded, [&] {
        largest = std::max(largest, QFileInfo(app("endless.dat.part")).size());
    });
    EXPECT_EQ(answers, QStringList{failure()});
    EXPECT_LE(largest, bounded.maxBytes);
    EXPECT_GT(generator.bodyBytesSent(), bounded.maxBytes) << "the download went up to the bound";
    EXPECT_FALSE(QFileInfo::exists(app("endless.dat.part")));
    EXPECT_LT(generator.bodyBytesSent(), kReadAtMost);
}

// Without room on the disk for the rest of the file nothing is written, and what an earlier attempt kept
// stays for a later one.
TEST_F(DownloadTest, NoRoomForTheRestKeepsThePartialFile)
{
    const QString folder = app("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::TinyDisk disk(folder, 128);
    SKIP_UNLESS_MOUNTED(disk);
    const QByteArray kept = package_->left(int(2 * kUnit));
    ASSERT_TRUE(writeFile(app("disk/pkg.dat.part"), kept));
    ASSERT_TRUE(disk.leaveFree(8));
    ASSERT_GT(package_->size() - kept.size(), 8 * testsupport::TinyDisk::kPage);

    EXPECT_EQ(download(server_->url("range/pkg.dat"), "disk/"), QStringList{failure()});
    EXPECT_EQ(server_->ranges(), QStringList{"bytes=204800-"});
    EXPECT_EQ(readFile(app("disk/pkg.dat.part")), kept);
}

TEST_F(DownloadTest, LogLines)
{
    const QString log = app("test.log");
    applog::setLogFile(log);
    download(server_->url("range/pkg.dat"));
    download(server_->url("status/503/pkg.dat"));
    download(server_->url("drop/150000/pkg.dat"));
    QFile::remove(app("pkg.dat.part"));
    QDir().mkdir(app("pkg.dat.part")); // the partial file cannot be opened
    download(server_->url("range/pkg.dat"));
    applog::setLogFile(QStringLiteral("app.log"));

    const QString text = QString::fromUtf8(readFile(log));
    for (const QString& line : {
             QStringLiteral("INFO:commonfiledownloader.cpp("),
             QStringLiteral("Update Info:part %1 of %1").arg(package_->size()),
             QStringLiteral("] ") + app("pkg.dat.part") + QLatin1Char('\n'),
             QStringLiteral("Update Error:Bad HTTP status received in partFinished():503"),
             QStringLiteral("Update Error: failed to download part starting from 150000, error 2"),
             QStringLiteral("Update Error: Could not open output file '%1' for appending").arg(app("pkg.dat.part")),
         }) {
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    }
}

TEST_F(DownloadTest, DestroyingADownloadUnderWayStopsItSilently)
{
    auto callback = QSharedPointer<RecordingCallback>::create();
    {
        wrapFileDownload wrapper(nullptr, settings());
        wrapper.setCallback(callback);
        wrapper.startFileDownload(server_->url("stall/pkg.dat"), QString());
        QSignalSpy progress(&wrapper, &wrapFileDownload::done);
        progress.wait(500);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(callback->answers.isEmpty());
}

} // namespace
