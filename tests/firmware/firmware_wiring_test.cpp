// The window's side of firmware updates: a finished firmware download and "ExecuteUpdate--" start an update
// through the hook, which tells the page how it goes, refuses images it may not use and a second update
// while one runs. The window runs on recording fakes; the devices are the library's emulated ones.
#include "app/firmware_wiring.h"
#include "firmware_test_support.h"
#include "tests/window/window_fakes.h"
#include "window/window.h"

#include "../device_io/library_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>

namespace {

// Sends page messages and finished downloads into a window built on fakes and checks the event
// texts and image files that the resulting updates leave behind. Each test calls makeWindow()
// first: the firmware wiring is filled into the services before the window takes them over, and
// attached to the window once it exists. Updates run on after the triggering call returns, so
// tests read the outcome through settled(), which waits until none is running. One recorder
// receives both kinds of sender, and its "bin-less" mark tells which one was used.
class FirmwareWiringTest : public LibraryTest {
protected:
    static void SetUpTestSuite() { qputenv("QUENMAR_EMULATOR_CONTROL", "off"); }

    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_TRUE(appDir.isValid() && tempDir.isValid() && elsewhere.isValid());
    }

    void TearDown() override
    {
        // The window goes first, while the emulated devices behind its updates are still set up.
        window.reset();
        LibraryTest::TearDown();
    }

    void makeWindow()
    {
        WindowServices services;
        services.appFolder = appFolder();
        services.tempFolder = tempDir.path();
        services.browser = std::make_unique<FakeBrowserPort>();
        services.desktop = std::make_unique<FakeDesktop>();
        auto fileDialogs = std::make_unique<FakeFileDialogs>();
        // The plain pointer is taken before ownership moves on, so that tests can still set the
        // dialog's answer. It is valid only as long as the window lives.
        dialogs = fileDialogs.get();
        services.dialogs = std::move(fileDialogs);
        services.media = std::make_unique<FakeMedia>();
        services.keyboardCapture = std::make_unique<FakeKeyboardCapture>();

        FirmwareEnvironment environment;
        const QString library = testsupport::realLibraryPath();
        environment.makeFunctions = [library] { return std::make_unique<DeviceFunctions>(library, nullptr); };
        environment.sleeper = [](int ms) { QThread::msleep(std::max(1, ms / 100)); };
        recorder.bind(environment);
        // Must come before the services are moved into the window, since the hook is part of them.
        wiring = FirmwareWiring::fill(services, environment);
        window = std::make_unique<Window>(std::move(services));
        // The wiring needs the finished window, so it cannot be attached in the step above.
        wiring->attach(window.get(), nullptr);
        // The update side's "ExecuteUpdate--" hands its firmware state to the window's firmware entry.
        window->setPageFunction("ExecuteUpdate--", [this](PageCall& call) {
            if (call.text("UpdateState") != "UpdateFirmware")
                return;
            const QString path = call.text("FilePath");
            // The whole path is searched for "bin", not just its ending: "fw.img" selects the
            // bin-less sender, while "fw.bin" selects the ordinary one. The last argument marks
            // the image as one that is not to be removed.
            window->startFirmwareUpdate(path, !path.contains("bin"), false);
        });
    }

    // Links in the temporary folder's own path are resolved here, so that expected paths compare
    // equal to resolved ones.
    QString appFolder() const { return QDir(appDir.path()).canonicalPath(); }

    bool inBootLoader(const QString& device) { return firmwaretest::inBootLoader(state(device)); }
    bool keyboardBack() { return firmwaretest::runningProgram(state("258AB202")); }


    // The events once no update runs any more.
    QStringList settled()
    {
        // An update counts as running as soon as its start returns, so waiting right after a
        // trigger does not end too early. When nothing was started, this returns at once.
        EXPECT_TRUE(waitFor([&] { return !wiring->updateRunning(); }, 20000));
        return recorder.events();
    }

    QString writeImage(const QString& path)
    {
        EXPECT_TRUE(firmwaretest::writeImageFile(path)) << path.toStdString();
        return path;
    }

    Reply page(QJsonObject arguments)
    {
        auto callback = QSharedPointer<RecordingCallback>::create();
        // The arguments travel as compact JSON text through the same entry a page message uses.
        // The reply is read as soon as the call returns, so it holds only what was answered by
        // then.
        window->onJsMessage(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)), callback);
        return callback->reply;
    }

    Reply executeUpdate(const QString& path, const QString& state = "UpdateFirmware")
    {
        return page({{"FuncName", "ExecuteUpdate--"}, {"UpdateState", state}, {"FilePath", path}});
    }

    QTemporaryDir appDir;
    QTemporaryDir tempDir;
    QTemporaryDir elsewhere;
    // Null until makeWindow() has run; the window's services own the object.
    FakeFileDialogs* dialogs = nullptr;
    std::shared_ptr<FirmwareWiring> wiring;
    std::unique_ptr<Window> window;
    firmwaretest::EventRecorder recorder;
};

} // namespace

TEST_F(FirmwareWiringTest, FinishedDownloadUpdatesFromUpdateBin)
{
    makeWindow();
    EXPECT_EQ(window->firmwarePath(), appFolder() + "/update.bin");
    writeImage(appFolder() + "/update.bin");
    window->slot_downBinFinish();
    // A download announces itself with "updating", where the page's own request gives
    // "StartUpdate".
    EXPECT_EQ(settled(), (QStringList{"updating", "updated"}));
    // This image is the client's own download, so it is removed after the success.
    EXPECT_FALSE(QFile::exists(appFolder() + "/update.bin"));
}

TEST_F(FirmwareWiringTest, ExecuteUpdateStartsTheUpdateOfTheNamedImage)
{
    makeWindow();
    writeImage(appFolder() + "/fw.img");
    // The relative name keeps the temporary folder's random name out of the search for "bin".
    EXPECT_EQ(executeUpdate("fw.img").kind, Reply::None) << "the page hears the outcome as events";
    EXPECT_EQ(settled(), (QStringList{"bin-less StartUpdate", "bin-less updated"})) << "no \"bin\" in the path";

    recorder.clear();
    writeImage(appFolder() + "/fw.bin");
    // The image is valid and in an allowed place, so only the state text keeps these two calls
    // from starting an update.
    executeUpdate(appFolder() + "/fw.bin", "UpdateFile");
    executeUpdate(appFolder() + "/fw.bin", "Something");
    EXPECT_EQ(settled(), QStringList()) << "other states are not the firmware's";
    EXPECT_TRUE(QFile::exists(appFolder() + "/fw.bin"));
}

TEST_F(FirmwareWiringTest, ImagesOutsideTheApplicationFolderOnlyWhenPicked)
{
    makeWindow();
    const QString outside = writeImage(elsewhere.filePath("fw.bin"));
    executeUpdate(outside);
    // The page is told of the start even for a refused image, and the failure follows.
    EXPECT_EQ(settled(), (QStringList{"StartUpdate", "updatefailed"}));
    EXPECT_TRUE(QFile::exists(outside)) << "a refused file is not touched";

    recorder.clear();
    dialogs->answer = outside;
    // Answering the dialog is what makes this path acceptable; the same request was refused just
    // before.
    EXPECT_EQ(page({{"FuncName", "OpenFileDialog"}}).text, outside);
    executeUpdate(outside);
    EXPECT_EQ(settled(), (QStringList{"StartUpdate", "updated"}));
    EXPECT_TRUE(QFile::exists(outside)) << "the user's own file is only read";
}

// A failed update leaves the image for another try; only the client's own download goes, once it was used.
TEST_F(FirmwareWiringTest, FailedUpdatesCanBeTriedAgain)
{
    makeWindow();
    const QString picked = writeImage(elsewhere.filePath("keyboard.bin"));
    const QString downloaded = writeImage(appFolder() + "/update.bin");
    dialogs->answer = picked;
    // Picked once, the file stays allowed for both of its attempts below.
    page({{"FuncName", "OpenFileDialog"}});
    struct Attempt {
        QString path;
        std::function<void()> start;
        QStringList events;
    };
    // Each list covers two tries, the failed one and the repeat, because the recorder is not
    // cleared between them.
    const std::vector<Attempt> attempts = {
        {picked, [&] { executeUpdate(picked); }, {"StartUpdate", "updatefailed", "StartUpdate", "updated"}},
        {downloaded, [&] { window->slot_downBinFinish(); }, {"updating", "updatefailed", "updating", "updated"}},
    };
    for (const Attempt& attempt : attempts) {
        // The successful repeat of the first attempt restarts the keyboard, so the second waits
        // until it runs again.
        ASSERT_TRUE(waitFor([&] { return keyboardBack(); }));
        recorder.clear();
        // The image's device is unplugged: the update fails and the file stays.
        emu({{"cmd", "unplug"}, {"device", "258AB202"}});
        attempt.start();
        // Both conditions are needed: the two events show that the failure was reported, and the
        // idle wiring shows that the next start will not be refused as a second update.
        EXPECT_TRUE(waitFor([&] { return recorder.events().size() == 2 && !wiring->updateRunning(); }, 20000));
        EXPECT_TRUE(QFile::exists(attempt.path)) << attempt.path.toStdString();
        // Plugged in again, the same file updates it.
        emu({{"cmd", "plug"}, {"device", "258AB202"}});
        attempt.start();
        EXPECT_EQ(settled(), attempt.events) << attempt.path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(picked));
    EXPECT_FALSE(QFile::exists(downloaded)) << "the used download is removed";
}

// Through both entries, an image reaches its own device while another keyboard waits in its boot loader.
TEST_F(FirmwareWiringTest, AWaitingBootLoaderOfAnotherDeviceIsNotWritten)
{
    makeWindow();
    struct Case {
        const char* entry;
        QString waiting;
        QString target;
        QString image;
        std::function<void()> start;
        QStringList events;
    };
    // This file lies in the application folder, so it is accepted without a file dialog.
    const QString picked = appFolder() + "/keyboard.bin";
    // The two keyboards swap roles between the cases, so each is once the target and once the one
    // left waiting.
    const std::vector<Case> cases = {
        {"ExecuteUpdate--", "258AB101", "258AB202", picked, [&] { executeUpdate(picked); }, {"StartUpdate", "updated"}},
        {"download", "258AB202", "258AB101", window->firmwarePath(), [&] { window->slot_downBinFinish(); },
         {"updating", "updated"}},
    };
    for (const Case& c : cases) {
        // A fresh emulator puts both keyboards back to running with no updates counted, so the
        // counts below belong to this case alone.
        emu({{"cmd", "load"}, {"bootDelayMs", 30}});
        recorder.clear();
        emu({{"cmd", "bootLoader"}, {"device", c.waiting}});
        // The other keyboard has to be waiting before the start, or the update would see two new
        // boot loaders.
        ASSERT_TRUE(waitFor([&] { return inBootLoader(c.waiting); })) << c.entry;
        firmwaretest::ImageLayout layout;
        layout.target = c.target;
        ASSERT_TRUE(firmwaretest::writeImageFile(c.image, layout));
        c.start();
        EXPECT_EQ(settled(), c.events) << c.entry;
        EXPECT_EQ(state(c.target).value("firmwareUpdates").toInt(), 1) << c.entry;
        EXPECT_EQ(state(c.waiting).value("firmwareUpdates").toInt(), 0) << c.entry;
        EXPECT_TRUE(inBootLoader(c.waiting)) << c.entry << ": still waiting, untouched";
    }
}

TEST_F(FirmwareWiringTest, SecondUpdateIsRefusedWhileOneRuns)
{
    makeWindow();
    writeImage(appFolder() + "/one.bin");
    writeImage(appFolder() + "/two.bin");
    executeUpdate(appFolder() + "/one.bin");
    // Stops the test if the first update is not under way, since the second would then be
    // accepted.
    ASSERT_TRUE(wiring->updateRunning());
    executeUpdate(appFolder() + "/two.bin");
    // The middle event belongs to the second request: it is refused at once, without a
    // "StartUpdate" of its own, and the first update still runs to its end.
    EXPECT_EQ(settled(), (QStringList{"StartUpdate", "updatefailed", "updated"}));
    EXPECT_TRUE(QFile::exists(appFolder() + "/two.bin"));
}
