// The page functions "DownloadFile", "UpdateFirmware" and "ExecuteUpdate--" on recording hooks, with the
// loopback HTTPS server behind the downloads.
#include "download_test_support.h"
#include "loopback_server.h"

#include "update/download_page_functions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace downloadtest;

namespace {

// The hooks write here instead of acting, and the tests compare the fields afterwards.
// programStarts is the exception: a test sets it to choose what the startProgram hook returns.
struct Recorder {
    // A QPointer turns null when its object is destroyed, so the tests can see a download being
    // released without owning it.
    QList<QPointer<QObject>> downloads;
    QStringList events;
    int pendingCallbacks = 0;
    int firmwareDownloads = 0;
    QStringList firmwareUpdates; // "<path>|<noBin>|<afterDownload>"
    int applied = 0;
    QStringList started; // program, then each argument in [ ]
    int closed = 0;
    bool programStarts = true;
};

// The served files and the server are shared by the whole suite, since they are only read. The
// application folder and the recorder belong to the fixture object and so are new for each test.
class DownloadPageFunctionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        served_ = new ServedFolder;
        ASSERT_TRUE(writeFile(served_->filePath("page.dat"), packageWith("page.txt", "page text")));
        ASSERT_TRUE(writeFile(served_->filePath("fw.dat"), packageWith("update.bin", noise(5000, 5))));
        ASSERT_TRUE(served_->start());
        server_ = &served_->server();
    }
    static void TearDownTestSuite() { delete served_; }

    // The server outlives a single test, so its request log is emptied here. Otherwise the request
    // counts would include those of earlier tests.
    void SetUp() override { server_->clearRequests(); }

    // The hooks capture this and reach rec_ through it, so the returned object must not outlive
    // the fixture. Replacing the contents of rec_ is fine, as the hooks then write to the new
    // values. Without the firmware hook, startFirmwareUpdate stays empty, which is a case
    // ExecuteUpdate has to handle.
    DownloadPageFunctions functions(bool withFirmwareHook = true)
    {
        DownloadPageHooks hooks;
        hooks.keepDownload = [this](QObject* download) { rec_.downloads.append(download); };
        hooks.keepPendingCallback = [this](const QueryCallbackPtr&) { ++rec_.pendingCallbacks; };
        hooks.sendFirmwareEvent = [this](const QString& text) { rec_.events.append(text); };
        hooks.firmwareDownloaded = [this] { ++rec_.firmwareDownloads; };
        if (withFirmwareHook) {
            hooks.startFirmwareUpdate = [this](const QString& path, bool noBin, bool afterDownload) {
                // The flags are written as 1 or 0, so a .bin image started directly is recorded as
                // "/fw/image.bin|0|0".
                rec_.firmwareUpdates.append(QStringLiteral("%1|%2|%3").arg(path).arg(noBin).arg(afterDownload));
            };
        }
        hooks.applyUpdateFiles = [this] {
            ++rec_.applied;
            return true;
        };
        hooks.startProgram = [this](const QString& program, const QStringList& arguments) {
            rec_.started.append(program);
            // The brackets show where an argument begins and ends. An argument holding a space
            // stays one entry, while a split one would appear as two.
            for (const QString& argument : arguments)
                rec_.started.append(QLatin1Char('[') + argument + QLatin1Char(']'));
            return rec_.programStarts;
        };
        hooks.closeApp = [this] { ++rec_.closed; };
        download::DownloadSettings settings;
        settings.appDirectory = app();
        return DownloadPageFunctions(std::move(hooks), settings);
    }

    // With no argument this gives the folder with its trailing slash, which is why an expected
    // answer can be written as "%1present.dat" with nothing between.
    QString app(const QString& relative = QString()) const { return appDir_.path() + QLatin1Char('/') + relative; }

    // Waits until every download made so far has been released.
    bool waitForDownloads()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            // No exec() loop runs in these tests, and plain event processing can leave
            // deleteLater() requests queued. Sending them explicitly lets finished downloads
            // really go away.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(20);
            // An empty list counts as released, so cases that start no download pass after one
            // short wait. A download still alive after 30 seconds makes the function return false.
            if (std::all_of(rec_.downloads.cbegin(), rec_.downloads.cend(), [](const auto& d) { return d.isNull(); }))
                return true;
        }
        return false;
    }

    static ServedFolder* served_;
    // This is the server that served_ hands out. It is not deleted separately and must not be used
    // after TearDownTestSuite.
    static LoopbackServer* server_;
    QTemporaryDir appDir_;
    Recorder rec_;
};

ServedFolder* DownloadPageFunctionsTest::served_ = nullptr;
LoopbackServer* DownloadPageFunctionsTest::server_ = nullptr;

TEST_F(DownloadPageFunctionsTest, DownloadFileAnswersAtOnceOrAfterTheDownload)
{
    DownloadPageFunctions page = functions();
    struct Case {
        const char* name;
        const char* url; // relative to the server, or absolute when it has a scheme
        const char* relativePath;
        const char* answer; // "%1" stands for the application folder
        bool downloads;
    };
    // The address asks for present.dat?v=2, so finding this file shows that the query is not part
    // of the file name.
    ASSERT_TRUE(writeFile(app("present.dat"), "x"));
    ASSERT_TRUE(writeFile(app("page.dat.part"), "partial"));
    // The order of the rows matters. The last one asks for page.dat again and expects a download,
    // so it relies on the package no longer being in the folder after the successful row before
    // it. Were it still there, the answer would be an immediate success.
    const Case cases[] = {
        {"address without a name", "range/", "", "failure:0:url file is not captured", false},
        {"name that leaves the folder", "range/..", "", "failure:0:url file is not captured", false},
        {"folder that leaves the application folder", "range/page.dat", "../", "failure:0:downloadFaild", false},
        {"file already there", "range/present.dat?v=2", "", "success:%1present.dat", false},
        // A partial file is no finished download: the download runs and resumes.
        {"only a partial file there", "range/page.dat", "", "success:%1page.dat", true},
        {"failed download", "status/500/page.dat", "", "failure:0:downloadFaild", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearRequests();
        // Cleared for each row so that the count below covers this call alone.
        rec_.downloads.clear();
        auto callback = QSharedPointer<RecordingCallback>::create();
        page.DownloadFile(server_->url(QString::fromLatin1(c.url)), QString::fromLatin1(c.relativePath), callback);
        // Checked before any events are processed: a download must be handed to keepDownload
        // during the call itself.
        EXPECT_EQ(rec_.downloads.size(), c.downloads ? 1 : 0);
        ASSERT_TRUE(waitForDownloads()) << "a download was not released after its outcome";
        // Comparing the whole list also catches a callback answered twice or not at all. Answers
        // without a %1 come through arg() unchanged.
        EXPECT_EQ(callback->answers, QStringList{QString::fromLatin1(c.answer).arg(app())});
        // Refused addresses and files already present must be settled without contacting the
        // server.
        EXPECT_EQ(server_->requests().size(), c.downloads ? 1 : 0);
    }
    // Success means more than a stored package: its content has been unpacked into the application
    // folder.
    EXPECT_EQ(readFile(app("page.txt")), QByteArray("page text"));
}

TEST_F(DownloadPageFunctionsTest, UpdateFirmwareDownloadsAndHandsOverTheImage)
{
    DownloadPageFunctions page = functions();
    auto callback = QSharedPointer<RecordingCallback>::create();
    page.UpdateFirmware(server_->url("range/fw.dat"), callback);
    // These three checks come before the wait, so they cover what UpdateFirmware does at once: it
    // answers the page, sends the event and keeps the callback for a later failure.
    EXPECT_EQ(callback->answers, QStringList{"success:start download"});
    EXPECT_EQ(rec_.events, QStringList{"downLoading"});
    EXPECT_EQ(rec_.pendingCallbacks, 1);
    ASSERT_TRUE(waitForDownloads());
    // A finished download is reported through the firmwareDownloaded hook. The page gets no
    // further event, as the unchanged list two lines below shows.
    EXPECT_EQ(rec_.firmwareDownloads, 1);
    EXPECT_TRUE(QFileInfo::exists(app("update.bin")));
    EXPECT_EQ(rec_.events, QStringList{"downLoading"});

    // The same name again: the file is there, nothing is downloaded.
    server_->clearRequests();
    // Puts the package where the existence check looks. QFile::copy does not overwrite, so a file
    // already there would serve equally well.
    QFile::copy(served_->filePath("fw.dat"), app("fw.dat"));
    auto again = QSharedPointer<RecordingCallback>::create();
    page.UpdateFirmware(server_->url("range/fw.dat"), again);
    EXPECT_EQ(again->answers, QStringList{"success:" + app("fw.dat")});
    // For a file already there the event carries its path, the same text as the answer.
    EXPECT_EQ(rec_.events.last(), app("fw.dat"));
    EXPECT_TRUE(server_->requests().isEmpty());
}

TEST_F(DownloadPageFunctionsTest, AFailedFirmwareDownloadTellsThePage)
{
    DownloadPageFunctions page = functions();
    auto callback = QSharedPointer<RecordingCallback>::create();
    page.UpdateFirmware(server_->url("status/500/fw.dat"), callback);
    ASSERT_TRUE(waitForDownloads());
    // The kept callback is used a second time here: the early success only says that the download
    // began, and the failure follows on the same callback.
    EXPECT_EQ(callback->answers, (QStringList{"success:start download", "failure:0:downloadFaild"}));
    EXPECT_EQ(rec_.events, (QStringList{"downLoading", "updatefailed"}));
    EXPECT_EQ(rec_.firmwareDownloads, 0);

    auto notCaptured = QSharedPointer<RecordingCallback>::create();
    rec_.events.clear();
    page.UpdateFirmware(server_->url("range/"), notCaptured);
    // An address without a file name fails at once, with the same text as answer and as event. No
    // "start download" comes first.
    EXPECT_EQ(notCaptured->answers, QStringList{"failure:0:url file is not captured"});
    EXPECT_EQ(rec_.events, QStringList{"url file is not captured"});
    EXPECT_EQ(rec_.pendingCallbacks, 1) << "only the download keeps its callback";
}

TEST_F(DownloadPageFunctionsTest, ExecuteUpdateStates)
{
    struct Case {
        const char* state;
        const char* filePath;
        bool withFirmwareHook;
        bool programStarts;
        int applied;
        QStringList started;
        int closed;
        QStringList firmwareUpdates;
        QStringList events;
    };
    const QString updater = app("update.exe");
    // This is the form the recorder produces: the program as it is, then each argument in
    // brackets. The version passed below contains " --down=x", which must stay inside its own
    // argument.
    const QStringList arguments{updater, "[--update=VelkorTessarine]", "[--version=1.0 --down=x]", "[--SilentUpgrade]"};
    // States are matched with regard to case, so "updatefile" does nothing, just like an empty
    // state. In the firmware rows the path decides the noBin flag: image.bin gives 0 and image.img
    // gives 1. With no firmware hook the page receives "updatefailed" instead.
    const Case cases[] = {
        {"UpdateFile", "", true, true, 1, {}, 0, {}, {}},
        // The version text stays one argument whatever it holds; the client quits only when the updater runs.
        {"UpdateClient", "", true, true, 0, arguments, 1, {}, {}},
        {"UpdateClient", "", true, false, 0, arguments, 0, {}, {}},
        {"UpdateFirmware", "/fw/image.bin", true, true, 0, {}, 0, {"/fw/image.bin|0|0"}, {}},
        {"UpdateFirmware", "/fw/image.img", true, true, 0, {}, 0, {"/fw/image.img|1|0"}, {}},
        {"UpdateFirmware", "/fw/image.bin", false, true, 0, {}, 0, {}, {"updatefailed"}},
        {"updatefile", "", true, true, 0, {}, 0, {}, {}},
        {"", "", true, true, 0, {}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        rec_ = Recorder();
        // Must follow the reset above, which sets programStarts back to true.
        rec_.programStarts = c.programStarts;
        DownloadPageFunctions page = functions(c.withFirmwareHook);
        page.ExecuteUpdate(QString::fromLatin1(c.filePath), QString::fromLatin1(c.state), "1.0 --down=x");
        // Each row checks the whole recorder output, so a state that triggers the action of
        // another one fails too.
        EXPECT_EQ(rec_.applied, c.applied);
        EXPECT_EQ(rec_.started, c.started);
        EXPECT_EQ(rec_.closed, c.closed);
        EXPECT_EQ(rec_.firmwareUpdates, c.firmwareUpdates);
        EXPECT_EQ(rec_.events, c.events);
    }
}

} // namespace
