// Firmware updates through the real device functions and the USB interface library with its emulated
// devices (short boot delay, pauses shortened by the sleeper); the library's journal shows every device call.
#include "core/app_log.h"
#include "device/device_functions.h"
#include "device/firmware_image.h"
#include "device/firmware_update.h"

#include "../device_io/library_fixture.h"
#include "firmware_test_support.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Runs firmware updates against emulated keyboards and judges each by three traces: the events it
// sent, the device calls in the journal and the pauses it asked for. A test writes an image into
// the temporary folder, run() starts a runner on it and waits for the end, and the helpers turn
// the journal into short strings that compare as lists. The journal, the recorder and the pauses
// pile up over a whole test, so tests that run several updates clear what they compare before each
// one. Pauses are noted on the firmware thread, hence the mutex. The last test needs no device and
// checks only which image paths are accepted.
constexpr const char* kKeyboard = "258AB202";
constexpr const char* kOtherKeyboard = "258AB101";

using firmwaretest::ImageLayout;
using firmwaretest::imageBytes;

// The library fixture loads the emulator with a 30 ms boot delay and clears its journal.
class FirmwareUpdate : public LibraryTest {
protected:
    // Runs once before the first test's SetUp, so the variable is already set when the base
    // fixture does its work.
    static void SetUpTestSuite() { qputenv("QUENMAR_EMULATOR_CONTROL", "off"); }

    void SetUp() override
    {
        // The base set-up comes first because the emulator command below needs the loaded library.
        LibraryTest::SetUp();
        emu({{"cmd", "clearJournal"}});
        ASSERT_TRUE(folder.isValid());
        // Each test logs into its own folder, so log() finds only lines of this test.
        applog::setLogFile(folder.filePath("app.log"));
    }

    void TearDown() override
    {
        // The log leaves the temporary folder before the fixture's destructor deletes that folder.
        applog::setLogFile(QStringLiteral("app.log"));
        LibraryTest::TearDown();
    }

    // The sleeper and the recorder's senders point back into this fixture, so a runner given this
    // environment must end before the fixture does. The tests keep their runners local for that
    // reason.
    FirmwareEnvironment environment()
    {
        FirmwareEnvironment env;
        const QString path = testsupport::realLibraryPath();
        // The path is captured by value, because the factory is called after this function has
        // returned.
        env.makeFunctions = [path] { return std::make_unique<DeviceFunctions>(path, nullptr); };
        // Pauses shrink a hundredfold (at least 1 ms), so the emulator's boot delay still takes a few polls.
        env.sleeper = [this](int ms) {
            {
                // The lock covers only the push. The hook below runs without it, so a slow
                // emulator command there does not hold up a test reading the pauses.
                QMutexLocker lock(&pausesMutex);
                pauses.push_back(ms);
            }
            if (beforePause)
                beforePause(ms);
            // A pause of 3000 becomes 30 ms and one of 100 becomes 1 ms. One of 20 would divide to
            // 0, which the floor turns into 1 ms, so polling still gives the emulator time to move
            // on. The recorded value stays the unshortened one.
            QThread::msleep(std::max(1, ms / 100));
        };
        recorder.bind(env);
        return env;
    }


    // The default name is the same on every call, so a later image in the same test overwrites the
    // earlier one.
    QString writeImage(const ImageLayout& layout, const QString& name = "update.bin")
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(firmwaretest::writeImageFile(path, layout)) << path.toStdString();
        return path;
    }

    // Runs one update to its end and answers the events it sent.
    QStringList run(const QString& path, bool noBin = false, FirmwareImageFile imageFile = FirmwareImageFile::Keep)
    {
        FirmwareUpdateRunner runner(environment());
        bool finished = false;
        QObject::connect(&runner, &FirmwareUpdateRunner::updateFinished, [&] { finished = true; });
        EXPECT_TRUE(runner.start(path, noBin, imageFile));
        EXPECT_TRUE(waitFor([&] { return finished; }, 20000));
        // Checked after the finish signal: the runner must be idle by then, not merely have
        // announced its result.
        EXPECT_FALSE(runner.running()) << "the thread ends with the update";
        // These are all events since the recorder was last cleared, not just those of this run.
        return recorder.events();
    }

    // The library calls since the journal was cleared, "WriteRom" ones as "WriteRom count@offset".
    QStringList calls()
    {
        QStringList out;
        for (const QJsonValue& v : journal()) {
            const QJsonObject e = v.toObject();
            QString text = e.value("call").toString();
            // An entry with count 500 and offset 4000 reads "WriteRom 500@4000", so one string
            // checks both the block's length and its place.
            if (text == "WriteRom")
                text += QStringLiteral(" %1@%2").arg(e.value("count").toInt()).arg(e.value("offset").toInt());
            if (text == "Reset")
                text += QStringLiteral(" mode%1").arg(e.value("mode").toInt());
            if (text == "CheckRom")
                text += QStringLiteral(" %1").arg(e.value("result").toInt());
            // How often the update polls depends on timing, so neighbouring "DeviceExist" entries
            // collapse into one. One that follows a different call still gets its own entry.
            if (text == "DeviceExist" && !out.isEmpty() && out.last() == "DeviceExist")
                continue;  // the boot-loader polls
            out << text;
        }
        return out;
    }

    // The device paths the ROM calls (erase, write, check, finish) went to, in order.
    QStringList romCallPaths()
    {
        // Paths repeat, one for each call, so an empty result means that no ROM call was made at
        // all.
        static const QStringList romCalls{"EraseRom", "WriteRom", "CheckRom", "FinishUpdateRom"};
        QStringList paths;
        for (const QJsonValue& v : journal()) {
            if (romCalls.contains(v.toObject().value("call").toString()))
                paths << v.toObject().value("path").toString();
        }
        return paths;
    }

    QJsonObject keyboardState() { return state(kKeyboard); }
    // False both while the keyboard is absent during a restart and while it sits in its boot
    // loader, which makes it the condition to wait for between two updates.
    bool keyboardBack() { return firmwaretest::runningProgram(keyboardState()); }

    QString log()
    {
        QFile file(folder.filePath("app.log"));
        // A log file that does not exist yet reads as an empty string, so a search for expected
        // text then simply fails.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    firmwaretest::EventRecorder recorder;
    // Guards pauses only; beforePause is set and cleared while no update runs.
    QMutex pausesMutex;
    // The lengths the update asked for, before the sleeper shortens them.
    std::vector<int> pauses;
    // Called on the firmware thread before each pause, with its length.
    std::function<void(int)> beforePause;
};

} // namespace

TEST_F(FirmwareUpdate, WholeUpdateBringsTheDeviceBack)
{
    const QString image = writeImage({});
    EXPECT_EQ(run(image), QStringList{"updated"});
    // The default 4500 bytes go out as 2000 + 2000 + 500. The devices are listed twice: once
    // before the reset, and again after the boot-loader polls and before anything is erased.
    EXPECT_EQ(calls(), (QStringList{"dcDevices", "Reset mode1", "DeviceExist", "dcDevices", "EraseRom",
                                    "WriteRom 2000@0", "WriteRom 2000@2000", "WriteRom 500@4000", "CheckRom 1",
                                    "FinishUpdateRom"}));
    // Finishing the ROM update restarts the device, so its new state shows only after a while.
    ASSERT_TRUE(waitFor([&] { return keyboardBack(); }));
    EXPECT_EQ(keyboardState().value("version").toString(), kKeyboard);
    EXPECT_EQ(keyboardState().value("firmwareUpdates").toInt(), 1);

    // The pauses between the steps, in order (the block pauses between them).
    QMutexLocker lock(&pausesMutex);
    // The number of boot-loader polls varies, so only the last seven pauses are compared. This
    // check must stop the test first when there are fewer, because end() - 7 would then point
    // before the start of the vector.
    ASSERT_GE(pauses.size(), 7u);
    // The three pauses of 20 match the three blocks written.
    EXPECT_EQ(std::vector<int>(pauses.end() - 7, pauses.end()), (std::vector<int>{1000, 20, 20, 20, 1000, 100, 3000}));
}

TEST_F(FirmwareUpdate, BlockCounts)
{
    struct Case {
        std::uint64_t size;
        QStringList writes;
    };
    // The expected number of writes is size / 2000 + 1: the last one carries the remainder even
    // when that is zero. So 4000 bytes end with an empty write at 4000, and size 0 still gives one
    // empty write at 0.
    const std::vector<Case> cases = {
        {4000, {"WriteRom 2000@0", "WriteRom 2000@2000", "WriteRom 0@4000"}},
        {4500, {"WriteRom 2000@0", "WriteRom 2000@2000", "WriteRom 500@4000"}},
        {0, {"WriteRom 0@0"}},
        {1999, {"WriteRom 1999@0"}},
    };
    for (const Case& c : cases) {
        // The keyboard may still be restarting from the case before, and an update started then
        // would not find its target running.
        ASSERT_TRUE(waitFor([&] { return keyboardBack(); }));
        emu({{"cmd", "clearJournal"}});
        recorder.clear();
        // Only target and size are given; the other layout fields keep their defaults, so the
        // image is valid apart from its length.
        EXPECT_EQ(run(writeImage({kKeyboard, c.size})), QStringList{"updated"}) << c.size;
        EXPECT_EQ(calls().filter("WriteRom"), c.writes) << c.size;
    }
}

TEST_F(FirmwareUpdate, FailuresTouchNoMoreThanTheyMust)
{
    struct Case {
        const char* what;
        // Called after the emulator is reloaded, so a fault set here is still in force when the
        // update runs.
        std::function<QString()> prepare;  // answers the image path
        QStringList calls;
        bool fileKept;  // a failed update leaves the image for another try
    };
    // An image or target that is turned down costs one device listing and no reset, so the
    // keyboard keeps running its program.
    const QStringList listOnly{"dcDevices"};
    // Written in full, then the check fails.
    const QStringList writtenCheckFailed{"dcDevices", "Reset mode1", "DeviceExist", "dcDevices", "EraseRom",
                                         "WriteRom 2000@0", "WriteRom 2000@2000", "WriteRom 500@4000", "CheckRom 0"};
    // The cases go from refusals before the reset, through a boot loader that stays away, to
    // failures after the erase. For the size of 66937 the image writer caps the program bytes but
    // stores the field as given, so the field itself is what gets refused.
    const std::vector<Case> cases = {
        {"missing file", [&] { return folder.filePath("none.bin"); }, listOnly, false},
        {"bad magic", [&] { ImageLayout s; s.magic = 0x1017; return writeImage(s); }, listOnly, true},
        {"67201 bytes", [&] { ImageLayout s; s.fileSize = 67201; return writeImage(s); }, listOnly, true},
        {"size field past the buffer", [&] { ImageLayout s; s.size = 66937; return writeImage(s); }, listOnly, true},
        {"no device with the target text", [&] { ImageLayout s; s.target = "00000000"; return writeImage(s); },
         listOnly, true},
        {"check rejected",
         [&] {
             emu({{"cmd", "fault"}, {"device", kKeyboard}, {"checkRomFails", true}});
             return writeImage({});
         },
         writtenCheckFailed, true},
        {"unplugged in the middle",
         [&] {
             // A write that fails does not stop the sequence: the remaining blocks are still sent,
             // and the failed check at the end decides the outcome. That is why this case expects
             // the same calls as a rejected check.
             emu({{"cmd", "fault"}, {"device", kKeyboard}, {"writeRomFailAt", 1}, {"unplug", true}});
             return writeImage({});
         },
         writtenCheckFailed, true},
        {"boot loader never appears",
         [&] {
             // Ten minutes is far longer than the update waits, so the boot loader stays away for
             // the whole run.
             emu({{"cmd", "bootDelay"}, {"ms", 600000}});
             return writeImage({});
         },
         {"dcDevices", "Reset mode1", "DeviceExist"}, true},
    };
    for (const Case& c : cases) {
        // Loading the emulator afresh drops the faults, the unplugged state and the long boot
        // delay that an earlier case left behind.
        emu({{"cmd", "load"}, {"bootDelayMs", 30}});
        emu({{"cmd", "clearJournal"}});
        recorder.clear();
        const QString path = c.prepare();
        EXPECT_EQ(run(path), QStringList{"updatefailed"}) << c.what;
        EXPECT_EQ(calls(), c.calls) << c.what;
        EXPECT_EQ(QFile::exists(path), c.fileKept) << c.what;
        // For the missing file there is nothing to delete and the call just returns false.
        QFile::remove(path);
    }
}

TEST_F(FirmwareUpdate, BootLoaderWaitPollsForTenSeconds)
{
    emu({{"cmd", "bootDelay"}, {"ms", 600000}});
    // The update must give up by itself, as the boot delay outlasts every poll.
    EXPECT_EQ(run(writeImage({})), QStringList{"updatefailed"});
    QMutexLocker lock(&pausesMutex);
    // One hundred pauses of 100 ms make the ten seconds; the sleeper shortens each to 1 ms. The
    // parentheses matter: the first number is the count and the second the value, while braces
    // would make a list of two elements. Equality also shows that no other pause precedes or
    // follows the polls.
    EXPECT_EQ(pauses, std::vector<int>(100, 100));
}

// A boot loader does not say whose it is: an image goes only to the one boot loader that appeared after its
// own target was sent into its boot loader. Other devices waiting in their boot loaders are never written.
TEST_F(FirmwareUpdate, ImageGoesOnlyToTheBootLoaderItsTargetBecame)
{
    struct Case {
        const char* what;
        QString waiting;              // a device already waiting in its boot loader
        QString target;               // the image's target
        std::function<void()> before; // more preparation, just before the update
        bool settleAtFirstPoll;       // every restart under way completes at the update's first poll
        QString outcome;
        QString logged;
    };
    // The second case fails although the right keyboard is waiting, because a boot loader cannot
    // be matched to a target. The third shows that a boot loader which was there before does not
    // pass for the new one.
    const std::vector<Case> cases = {
        {"image for an absent target", kOtherKeyboard, "258A9999", {}, false, "updatefailed",
         "no connected device is 258A9999"},
        {"the target itself waits in its boot loader", kKeyboard, kKeyboard, {}, false, "updatefailed",
         "no connected device is 258AB202"},
        {"no new boot loader appears", kOtherKeyboard, kKeyboard, [&] { emu({{"cmd", "bootDelay"}, {"ms", 600000}}); },
         false, "updatefailed", "no new boot loader appeared"},
        {"two boot loaders appear at once", "", kKeyboard,
         [&] {
             // The long delay holds both restarts back, the other keyboard's and the target's.
             // Settling them at the first poll then makes two boot loaders appear between one look
             // and the next, and the update must not choose between them.
             emu({{"cmd", "bootDelay"}, {"ms", 600000}});
             emu({{"cmd", "bootLoader"}, {"device", kOtherKeyboard}});
         },
         true, "updatefailed", "2 boot loaders appeared"},
        {"its target's image while another device waits", kOtherKeyboard, kKeyboard, {}, false, "updated", ""},
    };
    for (const Case& c : cases) {
        emu({{"cmd", "load"}, {"bootDelayMs", 30}});
        if (!c.waiting.isEmpty()) {
            emu({{"cmd", "bootLoader"}, {"device", c.waiting}});
            // The device must have arrived in its boot loader before the update starts, or it
            // would count as newly appeared.
            ASSERT_TRUE(waitFor([&] { return firmwaretest::inBootLoader(state(c.waiting)); })) << c.what;
        }
        if (c.before)
            c.before();
        // Starts as true where no settling is wanted, which turns the hook below into a no-op.
        bool settled = !c.settleAtFirstPoll;
        // Runs on the firmware thread. The first pause is the first boot-loader poll, after the
        // target was reset, and the flag keeps the command from being sent again at later polls.
        beforePause = [&](int) {
            if (!settled) {
                settled = true;
                emu({{"cmd", "settle"}});
            }
        };
        emu({{"cmd", "clearJournal"}});
        recorder.clear();
        // Without this, a message logged by an earlier case could satisfy this case's search.
        QFile::remove(folder.filePath("app.log"));

        const QString image = writeImage({c.target});
        EXPECT_EQ(run(image), QStringList{c.outcome}) << c.what;
        // The hook refers to a variable of this loop pass, so it must be gone before the pass
        // ends. Clearing it needs no lock because run() has returned and the update is over.
        beforePause = nullptr;
        EXPECT_TRUE(QFile::exists(image)) << c.what;

        // The other keyboard was never written, wherever it was.
        const QJsonObject other = state(kOtherKeyboard);
        EXPECT_EQ(other.value("firmwareUpdates").toInt(), 0) << c.what;
        const QStringList romPaths = romCallPaths();
        // Every path listed for the other keyboard is compared with the paths the ROM calls went
        // to.
        for (const QJsonValue& path : other.value("paths").toArray())
            EXPECT_FALSE(romPaths.contains(path.toString())) << c.what;
        if (c.outcome == "updated") {
            // Guards against an empty proof: with no ROM calls recorded, the path comparison above
            // would pass without checking anything.
            EXPECT_FALSE(romPaths.isEmpty()) << c.what;
            EXPECT_TRUE(waitFor([&] { return keyboardBack(); })) << c.what;
            EXPECT_EQ(keyboardState().value("firmwareUpdates").toInt(), 1) << c.what;
            EXPECT_FALSE(log().contains("firmware update failed")) << c.what;
        } else {
            EXPECT_EQ(romPaths, QStringList()) << c.what << ": nothing is written";
            EXPECT_TRUE(log().contains(c.logged)) << c.what << ": " << log().toStdString();
        }
    }
}

// Only the client's own downloaded image is removed, and only after the device took it; any other image file
// stays, so a failed update can be tried again.
TEST_F(FirmwareUpdate, OnlyTheDownloadedImageIsRemovedAfterSuccess)
{
    struct Case {
        FirmwareImageFile file;
        QString target;
        QString outcome;
        bool kept;
    };
    // Only the last combination deletes the file: removal was asked for and the update succeeded.
    // Changing either one keeps it.
    const std::vector<Case> cases = {
        {FirmwareImageFile::Keep, kKeyboard, "updated", true},
        {FirmwareImageFile::Keep, "258A9999", "updatefailed", true},
        {FirmwareImageFile::RemoveAfterSuccess, "258A9999", "updatefailed", true},
        {FirmwareImageFile::RemoveAfterSuccess, kKeyboard, "updated", false},
    };
    for (const Case& c : cases) {
        // The first case restarts the keyboard, and the next needs it running its program again.
        ASSERT_TRUE(waitFor([&] { return keyboardBack(); }));
        recorder.clear();
        const QString image = writeImage({c.target});
        EXPECT_EQ(run(image, false, c.file), QStringList{c.outcome}) << c.target.toStdString();
        EXPECT_EQ(QFile::exists(image), c.kept) << c.target.toStdString() << " " << int(c.file);
    }
}

TEST_F(FirmwareUpdate, OneUpdateAtATimeAndShutDownWaits)
{
    const QString first = writeImage({});
    // A valid image too, so the running update is the only ground for refusing it.
    const QString second = writeImage({}, "second.bin");
    {
        FirmwareUpdateRunner runner(environment());
        ASSERT_TRUE(runner.start(first, false));
        EXPECT_TRUE(runner.running());
        EXPECT_FALSE(runner.start(second, false)) << "a second update is refused while one runs";
        // Destroying the runner waits for the running update instead of cutting it off.
    }
    // Read after the runner is gone, so the list is final. The refused start adds no event of its
    // own.
    EXPECT_EQ(recorder.events(), QStringList{"updated"});
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(calls().filter("FinishUpdateRom").size(), 1);
}

TEST(FirmwareImagePolicy, AcceptsTheApplicationFolderAndPickedFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("app/sub");
    QDir(root.path()).mkpath("elsewhere");
    const QString app = root.filePath("app");
    // The files stay empty: the policy judges where a path leads, not what the file contains.
    for (const char* name : {"app/update.bin", "app/sub/fw.bin", "elsewhere/fw.bin", "elsewhere/picked.bin"}) {
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // By its name the link lies in the application folder, but it leads to a file outside, which
    // must be refused.
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere/fw.bin"), root.filePath("app/link.bin")));

    FirmwareImagePolicy policy(app);
    policy.rememberPicked(root.filePath("elsewhere/picked.bin"));
    struct Case {
        QString path;
        // The absolute path to use, or no value when the image is refused.
        std::optional<QString> expected;
    };
    // Relative names are taken from the application folder. A missing file inside it is accepted,
    // so existence is left to whoever opens it, while ".." steps and the link are followed before
    // the place is judged. Outside, only the remembered file passes, not its neighbour in the same
    // folder.
    const std::vector<Case> cases = {
        {app + "/update.bin", app + "/update.bin"},
        {"update.bin", app + "/update.bin"},
        {"sub/fw.bin", app + "/sub/fw.bin"},
        {app + "/missing.bin", app + "/missing.bin"},
        {root.filePath("elsewhere/picked.bin"), root.filePath("elsewhere/picked.bin")},
        {root.filePath("elsewhere/fw.bin"), std::nullopt},
        {app + "/../elsewhere/fw.bin", std::nullopt},
        {"../elsewhere/fw.bin", std::nullopt},
        {app + "/link.bin", std::nullopt},
        {root.filePath("elsewhere/missing.bin"), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.accept(c.path), c.expected) << c.path.toStdString();
}
