// The device and mouse-setting page functions: their replies, exact texts and argument reading.
#include "core/page_arguments.h"
#include "device/device_page_functions.h"
#include "device/device_page_texts.h"
#include "library_fixture.h"
#include "platform/mouse_settings.h"

#include <QMutex>
#include <QMutexLocker>

#include <numeric>
#include <vector>

namespace {

using testsupport::RecordingCallback;

// Sends page function calls by name through `DevicePageFunctions` and compares the recorded reply
// texts with what really happened underneath. Device calls run against the emulator, whose journal
// shows which library call was made, while mouse settings go through the device manager into a
// fake store. The base `SetUp` must come first, because the page is built on the `functions`
// object it provides. One test builds a second page object with its own hook to inject reports in
// the middle of a list refresh.
class PageFunctionsTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        settings = std::make_shared<platform::FakeMouseSettings>();
        platform::setMouseSettings(settings);
        manager = std::make_unique<devices_handler>(testsupport::realLibraryPath(), nullptr);
        DevicePageFunctions::Hooks hooks;
        // Asks for the pointer at each call instead of storing it, so a test can reset `manager`
        // and the page then sees null.
        hooks.deviceManager = [this] { return manager.get(); };
        page = std::make_unique<DevicePageFunctions>(*functions, hooks);
    }
    void TearDown() override
    {
        platform::setMouseSettings(nullptr);
        LibraryTest::TearDown();
    }

    // Returns the answers recorded by the time the call returns; an empty list means the function
    // took the name but gave no answer.
    QStringList call(const QString& name, const QVariantMap& args)
    {
        auto callback = QSharedPointer<RecordingCallback>::create();
        EXPECT_TRUE(page->call(name, args, callback));
        return callback->answers;
    }

    std::shared_ptr<platform::FakeMouseSettings> settings;
    std::unique_ptr<devices_handler> manager;
    std::unique_ptr<DevicePageFunctions> page;
};

TEST_F(PageFunctionsTest, GetDevicesListAnswersTheRegistryAndStartsReading)
{
    const QStringList answers = call("GetDevicesList", {});
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(answers[0].startsWith("success:["));
    // Skips the 8 characters of "success:" and keeps the bracket that opens the JSON array.
    const QJsonArray devices = QJsonDocument::fromJson(answers[0].mid(8).toUtf8()).array();
    ASSERT_EQ(devices.size(), 6);
    EXPECT_EQ(devices[0].toObject().value("Version").toString(), "258A1011");
    EXPECT_EQ(devices[5].toObject().value("Version").toString(), "25A7FA91");
    EXPECT_EQ(journal().last().toObject().value("call").toString(), "DeviceData");

    // With no devices loaded the page gets no answer at all, neither an empty array nor a failure.
    emu(QJsonObject{{"cmd", "load"}, {"devices", QJsonArray()}});
    EXPECT_TRUE(call("GetDevicesList", {}).isEmpty());
}

// Reports at 8000 per second while the page asks for the device list 400 times a second: 20 reports arrive
// during each "GetDevicesList", after the list was rebuilt and before the reads restart. Every report of the
// device that is still read reaches the page side, once and in order.
TEST_F(PageFunctionsTest, GetDevicesListLosesNoReportOfADeviceStillRead)
{
    constexpr int kCalls = 400;
    constexpr int kReportsPerCall = 20;
    constexpr int kReports = kCalls * kReportsPerCall;
    // Guards `received`, which the data sender fills while the test thread polls its size.
    QMutex mutex;
    std::vector<int> received;
    DeviceFunctions::setDeviceDataSender([&](const QString& text) {
        const QStringList bytes = text.split(',');
        QMutexLocker lock(&mutex);
        // Rebuilds the report number from its two hex bytes: "1F" and "3F" give 0x1F3F = 7999, the
        // last one. A text without exactly three parts becomes -1 and so spoils the final
        // comparison.
        received.push_back(bytes.size() == 3 ? bytes[1].toInt(nullptr, 16) << 8 | bytes[2].toInt(nullptr, 16) : -1);
    });
    int sent = 0;
    DevicePageFunctions::Hooks hooks;
    // Rebuilds the list first and injects afterwards, which puts the reports into the gap before
    // reading restarts. `sent` runs on across calls, so the numbers continue from 0 to 7999.
    hooks.refreshDeviceList = [&] {
        const DeviceRegistry registry = functions->getDevicesList();
        for (int r = 0; r < kReportsPerCall && sent < kReports; ++r, ++sent) {
            const std::uint8_t report[] = {0x05, std::uint8_t(sent >> 8), std::uint8_t(sent)};
            EXPECT_EQ(inject("25A7FA91", report, 3), 1);
        }
        return registry;
    };
    DevicePageFunctions reading(*functions, hooks);
    const QueryCallbackPtr ignored = QSharedPointer<RecordingCallback>::create();
    // Reading has to be running before the first call, or the first batch would be injected for a
    // device nobody reads yet.
    functions->getDevicesList();
    functions->startReadDevices();
    for (int c = 0; c < kCalls; ++c)
        reading.call("GetDevicesList", {}, ignored);

    // Holds the lock only while taking the size, so polling does not stall the sender.
    const auto count = [&] {
        QMutexLocker lock(&mutex);
        return int(received.size());
    };
    EXPECT_TRUE(waitFor([&] { return count() >= kReports; }, 30000)) << count() << " of " << kReports << " arrived";
    QMutexLocker lock(&mutex);
    // Comparing with 0, 1, 2 up to 7999 catches a lost, repeated or reordered report alike; the
    // count alone would not.
    std::vector<int> expected(kReports);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_TRUE(received == expected) << received.size() << " reports arrived of " << kReports;
}

TEST_F(PageFunctionsTest, RestDeviceChoosesResetOrTheCodedWrite)
{
    // The version decides the route: this device gets a plain `Reset`, while the next one gets a
    // write of a single zero byte with code 9.
    EXPECT_EQ(call("RestDevice", {{"Version", "258A1011"}}), QStringList{"success:RestDevice success"});
    EXPECT_EQ(journal().last().toObject().value("call").toString(), "Reset");
    EXPECT_EQ(call("RestDevice", {{"Version", "25A7FA91"}}), QStringList{"success:RestDevice success"});
    const QJsonObject last = journal().last().toObject();
    EXPECT_EQ(last.value("call").toString(), "dcW1WriteAddress");
    EXPECT_EQ(last.value("code").toInt(), 9);
    EXPECT_EQ(last.value("data").toString(), "00");
    // A version that is not connected and a missing "Version" end in the same failure text.
    EXPECT_EQ(call("RestDevice", {{"Version", "25A7FB00"}}), QStringList{"failure:0:RestDevice failed"});
    EXPECT_EQ(call("RestDevice", {}), QStringList{"failure:0:RestDevice failed"});
}

TEST_F(PageFunctionsTest, DeviceReadsAnswerTheirTexts)
{
    // The index is passed as a double, the form numbers take in these page arguments.
    EXPECT_EQ(call("ReadDevicesDpiVal", {{"Version", "258A1011"}, {"DpiIndex", 2.0}}),
              QStringList{R"(success:{"DpiXVal":"1600","DpiYVal":"1600"})"});
    const QStringList mouse = call("GetWindowsMouseConfig", {{"Version", "258A1011"}});
    ASSERT_EQ(mouse.size(), 1);
    EXPECT_TRUE(mouse[0].startsWith("success:reporVal:1,curDpi:1,DpiXVal:800,"));
    EXPECT_TRUE(mouse[0].endsWith(",defaultScrollLinesY:3"));
    EXPECT_EQ(call("GetWindowsKeyboreadConfig", {}), QStringList{"success:"});
}

// One row of the table below: a call, its "Num" argument and the exact reply expected.
struct MouseCase {
    const char* funcName;
    QVariant num;  // invalid: "Num" absent
    QString answer;  // empty: no answer
};

TEST_F(PageFunctionsTest, MouseSettingsAnswerByTheirResult)
{
    // The rows run in order on one fake store, and the checks after the loop read what the whole
    // table left behind. A refused row must therefore change nothing: double-click index 3 stores
    // 760 ms, and neither 12 nor the absent "Num" may alter it. The first function is called
    // `modifyMouseAcce`, yet its replies say `modifyMouseAccel`.
    const MouseCase cases[] = {
        {"modifyMouseAcce", 0.0, "success:modifyMouseAccel success"},
        {"modifyMouseAcce", 4.0, "failure:0:modifyMouseAccel failed"},
        {"ModifyWindowAcceleratedSpeed", 11.0, "success:ModifyWindowAcceleratedSpeed success"},
        {"ModifyWindowAcceleratedSpeed", -1.0, "failure:0:ModifyWindowAcceleratedSpeed failed"},
        {"ModifyMouseScrollLines", 65535.0, "success:ModifyMouseScrollLines success"},
        {"modifyMouseScrollLinesX", QString("5"), "success:modifyMouseScrollLinesX success"},
        {"modifyMouseDoubleClick", QString("3"), "success:modifyMouseDoubleClick success"},
        {"modifyMouseDoubleClick", 12.0, "failure:0:modifyMouseDoubleClick failed"},
        {"modifyMouseDoubleClick", QVariant(), ""},
    };
    for (const MouseCase& c : cases) {
        QVariantMap args;
        if (c.num.isValid())
            args.insert("Num", c.num);
        const QStringList answers = call(c.funcName, args);
        EXPECT_EQ(answers, c.answer.isEmpty() ? QStringList() : QStringList{c.answer}) << c.funcName;
    }
    EXPECT_EQ(settings->values.acceleration, (platform::MouseAcceleration{{0, 0, 0}}));
    EXPECT_EQ(settings->values.speed, 20);
    EXPECT_EQ(settings->values.scrollLines, platform::kWheelPageScroll);
    EXPECT_EQ(settings->values.scrollChars, 5u);
    EXPECT_EQ(settings->values.doubleClickMs, 760);

    settings->setFailing(true);
    EXPECT_EQ(call("modifyMouseScrollLinesX", {{"Num", 3.0}}), QStringList{"failure:0:modifyMouseScrollLinesX failed"});
    // Switched off again so that the next failure can only come from the missing manager.
    settings->setFailing(false);
    manager.reset();  // no device manager: an honest failure
    EXPECT_EQ(call("ModifyMouseScrollLines", {{"Num", 3.0}}), QStringList{"failure:0:ModifyMouseScrollLines failed"});
}

TEST_F(PageFunctionsTest, OnlyItsOwnNamesAreTaken)
{
    auto callback = QSharedPointer<RecordingCallback>::create();
    // This spelling occurs only in the reply text, and the next name differs only in case; both
    // must be left untaken and unanswered.
    EXPECT_FALSE(page->call("modifyMouseAccel", {}, callback));
    EXPECT_FALSE(page->call("getdeviceslist", {}, callback));
    EXPECT_TRUE(callback->answers.isEmpty());
    EXPECT_EQ(DevicePageFunctions::names().size(), 10);
}

TEST(PageArguments, TextAndNumberReading)
{
    // Covers the kinds of value an argument can hold. Null, list, map and missing all read as
    // empty text, so a caller cannot tell them apart.
    const QVariantMap args{{"s", "25A7FA91"}, {"n", 2.0}, {"f", 2.5}, {"t", true}, {"nul", QVariant()},
                           {"list", QVariantList{1}}, {"map", QVariantMap{}}, {"num", QString("3")}, {"bad", "x3"}};
    EXPECT_EQ(pagearg::text(args, "s"), "25A7FA91");
    EXPECT_EQ(pagearg::text(args, "n"), "2");
    EXPECT_EQ(pagearg::text(args, "f"), "2.5");
    EXPECT_EQ(pagearg::text(args, "t"), "true");
    EXPECT_EQ(pagearg::text(args, "nul"), "");
    EXPECT_EQ(pagearg::text(args, "list"), "");
    EXPECT_EQ(pagearg::text(args, "map"), "");
    EXPECT_EQ(pagearg::text(args, "missing"), "");
    // Rounds instead of cutting off: 2.5 becomes 3.
    EXPECT_EQ(pagearg::integer(args, "f"), 3);
    EXPECT_EQ(pagearg::integer(args, "num"), 3);
    EXPECT_EQ(pagearg::integer(args, "t"), 1);
    // Text that is not a number reads as 0, the same as a real 0.
    EXPECT_EQ(pagearg::integer(args, "bad"), 0);
    EXPECT_EQ(pagearg::integer(args, "list"), 0);
}

} // namespace
