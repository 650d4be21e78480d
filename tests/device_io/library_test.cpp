// DeviceFunctions through the real libUsbInterface.so and its emulated devices: device list, property and
// address I/O, reset, DPI, colour packets, input reports, plugging, firmware round trip, concurrent callers,
// and the neutral results of a missing library or missing exports.
#include "device/device_arrival_monitor.h"
#include "library_fixture.h"
#include "platform/mouse_settings.h"

#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace {

// Drives DeviceFunctions against the emulated devices and compares its answers with what the
// emulator itself recorded. Most tests use the fixture: they call an operation, then look at the
// device's stored bytes or at the last journal entry, which names the call and its arguments.
// Reports and plug events arrive asynchronously and are awaited with waitFor. The last two tests
// work without the fixture, on a missing and on a partial library, and therefore reset the device
// maps themselves.
QString items(int count, const QString& item)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << item;
    return list.join(',');
}

TEST_F(LibraryTest, ListsOneDeviceOfEachFamilyWithWindowsShapedPaths)
{
    EXPECT_EQ(deviceMap().keys(),
              (QStringList{"258A1011", "258A2021", "258A4041", "258AB101", "258AB202", "25A7FA91"}));
    EXPECT_EQ(readDeviceMap().keys(), QStringList{"25A7FA91"});
    EXPECT_EQ(readDeviceMap().value("25A7FA91").value("ReadDevice").toString(), "EnableRead");
    // Anchored at both ends, so the whole path must match: lower-case hex ids, two-digit interface
    // and collection numbers, and the Windows interface class GUID for HID devices.
    const QRegularExpression shape(
        R"(^\\\\\?\\hid#vid_[0-9a-f]{4}&pid_[0-9a-f]{4}&mi_\d\d&col\d\d#8&[0-9a-f]{8}&0&\d{4}#\{4d1e55b2-f16f-11cf-88cb-001111000030\}$)");
    for (const QJsonObject& device : deviceMap())
        EXPECT_TRUE(shape.match(device.value("DevicePath").toString()).hasMatch()) << device.value("DevicePath").toString().toStdString();
    // This device appears in both maps with different collections: col07 in the device map and
    // col05 in the read map.
    EXPECT_TRUE(pathOf("25A7FA91").contains("&col07"));
    EXPECT_TRUE(readDeviceMap().value("25A7FA91").value("DevicePath").toString().contains("&col05"));
    EXPECT_EQ(deviceMap().value("258A1011").value("Sn").toString(), "M1SN000001");

    emu(QJsonObject{{"cmd", "clearJournal"}});
    functions->dcDevices();
    // The filter is compared as raw bytes, eight set ones followed by 72 zeros, 80 in all.
    EXPECT_EQ(journal().last().toObject().value("filter").toString(),
              "01 00 a0 ff 01 00 aa ff" + QString(" 00").repeated(72));
}

TEST_F(LibraryTest, PropertyWritesReachTheDeviceAndReadBack)
{
    const QString lights = "0x02,0x04,0x01,0x00,0xff,0x00,0x01,0x00,0x00,0x00";
    EXPECT_TRUE(functions->writePropertyLogged("258A1011", "42", lights, "10"));
    const QJsonObject last = journal().last().toObject();
    EXPECT_EQ(last.value("call").toString(), "dcWriteProperty");
    EXPECT_EQ(last.value("index").toInt(), 42);
    EXPECT_EQ(last.value("length").toInt(), 10);
    // The value is checked twice, through the library's own read and then in the emulator's store,
    // so matching errors in writing and reading cannot cancel out.
    EXPECT_EQ(functions->readProperty("258A1011", "42", "10"), lights);
    EXPECT_EQ(property("258A1011", 42), "02 04 01 00 ff 00 01 00 00 00");

    const std::uint8_t record[45] = {1, 2, 3};
    EXPECT_TRUE(functions->writePropertyBytes("258AB202", "60", record, 45));
    EXPECT_EQ(functions->readProperty("258AB202", "60", "4"), "0x01,0x02,0x03,0x00");
    // An empty item is written as zero, and 0x1FF is cut to its low byte, 0xFF.
    EXPECT_TRUE(functions->writePropertyList("258A2021", 70, 3, "0x01,,0x1FF"));
    EXPECT_EQ(property("258A2021", 70), "01 00 ff");
    EXPECT_EQ(functions->readProperty("258A1011", "42", "0"), "");
}

TEST_F(LibraryTest, RefusedWritesSendNothing)
{
    // A refusal must happen before anything reaches the device, so the number of journal entries
    // has to be the same at the end.
    const int before = journal().size();
    EXPECT_FALSE(functions->writePropertyLogged("NOPE", "42", "0x01", "1"));          // unknown device
    EXPECT_FALSE(functions->writePropertyLogged("258A1011", "42", "0x01,0x02", "3"));  // count differs
    // The list really has 3000 items, so the count check passes and the size of the block is what
    // refuses it.
    EXPECT_FALSE(functions->writePropertyList("258A1011", 42, 3000, items(3000, "1")));  // beyond the block
    EXPECT_FALSE(functions->writeProperty("258A1011", 42, 4096));
    EXPECT_FALSE(functions->writeAddress("258A1011", "0", "-1"));
    // Two bytes are announced but one is supplied.
    EXPECT_FALSE(functions->w1WriteAddress("25A7FA91", "0", "0", "2", 7));
    EXPECT_FALSE(functions->notifyRGBDevice("258AB202", QByteArray(1000, 'x')));
    EXPECT_FALSE(functions->resetDevice("NOPE"));
    EXPECT_EQ(journal().size(), before);
}

TEST_F(LibraryTest, ReadsStayInsideTheBlock)
{
    // 5000 values are asked for, and the answer stops at the 2048 bytes of the block.
    EXPECT_EQ(functions->readProperty("258A1011", "42", "5000").split(',').size(), 2048);
    // True means that nothing but zeros was found. The requested range is larger than the block,
    // yet the scan has to end with it.
    EXPECT_TRUE(functions->readAddress("258A1011", "0", "4000"));
    EXPECT_TRUE(functions->compareProperty("258A1011", 100, 2100));
}

TEST_F(LibraryTest, EmptinessTestsLookBehindTheFirstEightBytes)
{
    EXPECT_TRUE(functions->compareProperty("258A1011", 100, 200));
    EXPECT_TRUE(functions->writePropertyList("258A1011", 100, 9, "1,0,0,0,0,0,0,0,0"));
    EXPECT_TRUE(functions->compareProperty("258A1011", 100, 200));  // byte 0 is not looked at
    // The 5 is the ninth value, at offset 8, which is the first position the test examines.
    EXPECT_TRUE(functions->writePropertyList("258A1011", 100, 9, "0,0,0,0,0,0,0,0,5"));
    EXPECT_FALSE(functions->compareProperty("258A1011", 100, 200));
    // Without a value list the range is overwritten with zeros, which makes the slot count as
    // empty again.
    EXPECT_TRUE(functions->writeProperty("258A1011", 100, 200));
    EXPECT_TRUE(functions->compareProperty("258A1011", 100, 200));

    EXPECT_TRUE(functions->writeAddressList("258A1011", "0x300", "3", "0x01,,0x03"));
    EXPECT_EQ(memory("258A1011", 0x300, 4), "01 00 03 00");
    EXPECT_TRUE(functions->readAddress("258A1011", "300", "200"));
    // 308 is eight past 300, so this 7 sits on the first byte the emptiness test examines.
    EXPECT_TRUE(functions->writeAddressList("258A1011", "308", "1", "7"));
    EXPECT_FALSE(functions->readAddress("258A1011", "300", "200"));
    EXPECT_TRUE(functions->writeAddress("258A1011", "300", "200"));
    EXPECT_TRUE(functions->readAddress("258A1011", "300", "200"));
}

TEST_F(LibraryTest, CommandCodedAddressWritesOfTheAddressWrittenRange)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(functions->w1WriteAddress("25A7FA91", "54", items(16, "0x11"), "10", 7));  // "10" is sixteen
    // The write has to take at least 25 ms. With a lower bound alone, a slow machine cannot fail
    // the check.
    EXPECT_GE(timer.elapsed(), 25);
    // Seventeen bytes are read for a write of sixteen; the closing 00 shows that the write did not
    // run over.
    EXPECT_EQ(memory("25A7FA91", 0x54, 17), QString("11 ").repeated(16) + "00");
    const QJsonObject last = journal().last().toObject();
    EXPECT_EQ(last.value("call").toString(), "dcW1WriteAddress");
    EXPECT_EQ(last.value("code").toInt(), 7);
    EXPECT_EQ(last.value("length").toInt(), 16);

    EXPECT_TRUE(functions->w1WriteAddress("25A7FA91", "0", "0", "1", 4));  // keep-alive
    EXPECT_EQ(emu(QJsonObject{{"cmd", "state"}, {"device", "25A7FA91"}}).value("device").toObject().value("keepAlives").toInt(), 1);
    // The last argument selects the command: with 9 the device drops the sixteen 0x11 bytes
    // written above and holds its factory values again.
    EXPECT_TRUE(functions->w1WriteAddress("25A7FA91", "0", "0", "1", 9));  // back to factory values
    EXPECT_EQ(memory("25A7FA91", 0x54, 3), "01 03 02");
    EXPECT_FALSE(functions->w1WriteAddress("NOPE", "0", "0", "1", 7));
}

TEST_F(LibraryTest, ResetRestoresFactoryValues)
{
    // 0x08 differs from the factory value 01, so a reset that did nothing would show.
    ASSERT_TRUE(functions->writePropertyList("258A1011", 40, 1, "0x08"));
    EXPECT_TRUE(functions->resetDevice("258A1011"));
    EXPECT_EQ(property("258A1011", 40), "01");
    const QJsonObject last = journal().last().toObject();
    EXPECT_EQ(last.value("call").toString(), "Reset");
    EXPECT_EQ(last.value("mode").toInt(), 2);
}

TEST_F(LibraryTest, DpiValuesOfASlot)
{
    EXPECT_EQ(functions->readDevicesDpiVal("258A1011", "2"), R"({"DpiXVal":"1600","DpiYVal":"1600"})");
    // Property 51 holds the values of slot 1. X and Y are set differently so that a swap would
    // show: 10 gives 800, and 20 gives twice that, 1600.
    ASSERT_TRUE(functions->writePropertyList("258A1011", 51, 8, "00,10,00,20,00,00,00,00"));
    EXPECT_EQ(functions->readDevicesDpiVal("258A1011", "1"), R"({"DpiXVal":"800","DpiYVal":"1600"})");
    EXPECT_EQ(functions->readDevicesDpiVal("258A1011", "7"), R"({"DpiXVal":"0","DpiYVal":"0"})");
    // Slot 1 is answered from property 51, but slot 7 is requested under its own number, 7, and
    // yields zeros.
    EXPECT_EQ(journal().last().toObject().value("index").toInt(), 7);
}

TEST_F(LibraryTest, MouseConfigurationJoinsDeviceAndDesktopValues)
{
    auto settings = std::make_shared<platform::FakeMouseSettings>();
    // 550 ms comes out as step 4 in the first text, while the second text shows 500 as it is.
    settings->values.doubleClickMs = 550;
    // Page scrolling is reported as 4294967295, the largest unsigned 32-bit number.
    settings->values.scrollLines = platform::kWheelPageScroll;
    platform::setMouseSettings(settings);
    EXPECT_EQ(functions->getWindowsMouseConfig("258A1011"),
              "reporVal:1,curDpi:1,DpiXVal:800,DpiYVal:800,lightVal:1,3,2,ff080,1,0,0,jittersVal:4,2,soundVal:1,5,"
              "defaultMouseAccel:1,defaultScrollLinesX:3,defaultMouseSpeed:5,defaultMouseDoubleClick:4,"
              "defaultScrollLinesY:4294967295");
    settings->values.doubleClickMs = 500;
    // The fake still holds the page-scroll value, so the 3 lines in the text below are a fallback
    // for settings that cannot be read. The unknown device turns the device fields to zero.
    settings->setFailing(true);
    EXPECT_EQ(functions->getWindowsMouseConfig("UNKNOWN"),
              "reporVal:0,curDpi:0,DpiXVal:0,DpiYVal:0,lightVal:0,0,0,000,0,0,0,jittersVal:0,0,soundVal:0,0,"
              "defaultMouseAccel:0,defaultScrollLinesX:0,defaultMouseSpeed:5,defaultMouseDoubleClick:500,"
              "defaultScrollLinesY:3");
    EXPECT_EQ(functions->getWindowsKeyboreadConfig(QString()), "");
    // Takes the fake out again so that later tests in this process do not see it.
    platform::setMouseSettings(nullptr);
}

TEST_F(LibraryTest, ColourPacketReachesTheKeyboard)
{
    // Markers in the first and last byte prove that the packet arrives whole and in order.
    QByteArray packet(1024, '\0');
    packet[0] = 0x05;
    packet[1023] = 0x7F;
    EXPECT_TRUE(functions->notifyRGBDevice("258AB202", packet));
    const QString rgb = emu(QJsonObject{{"cmd", "rgb"}, {"device", "258AB202"}}).value("data").toString();
    // 1024 bytes as two hex digits each, with a separator between them, make 1024 * 3 - 1 = 3071
    // characters.
    EXPECT_EQ(rgb.size(), 1024 * 3 - 1);
    EXPECT_TRUE(rgb.startsWith("05 00"));
    EXPECT_TRUE(rgb.endsWith("00 7f"));
    EXPECT_FALSE(functions->notifyRGBDevice("NOPE", packet));
}

// Filled on the library's thread and polled from the test's thread, so the sender and count() both
// take the mutex.
struct Received {
    QMutex mutex;
    QStringList texts;
    QList<Qt::HANDLE> threads;
    int count()
    {
        QMutexLocker lock(&mutex);
        return texts.size();
    }
};

TEST_F(LibraryTest, InputReportsArriveOnTheLibraryThreadAsDeviceDataText)
{
    // The sender captures the shared pointer by value, so the record lives for as long as the
    // library may still call it.
    auto received = std::make_shared<Received>();
    DeviceFunctions::setDeviceDataSender([received](QString text) {
        QMutexLocker lock(&received->mutex);
        received->texts << text;
        received->threads << QThread::currentThreadId();
    });
    EXPECT_EQ(functions->startReadDevices(), 1);
    const std::uint8_t report[] = {0x05, 0x00, 0x1A};
    ASSERT_EQ(inject("25A7FA91", report, 3), 1);
    ASSERT_TRUE(waitFor([&] { return received->count() == 1; }));
    // Bytes become lower-case hex without leading zeros, joined by commas: 0x05 gives "5" and 0x1A
    // gives "1a".
    EXPECT_EQ(received->texts.first(), "5,0,1a");
    EXPECT_NE(received->threads.first(), QThread::currentThreadId());

    // A device outside the read set is not read.
    inject("258A1011", report, 3);
    // This report differs from the one sent to the other device. Had that one been delivered, the
    // second text would be "5,0,1a".
    const std::uint8_t second[] = {0x00, 0xAB, 0x10};
    inject("25A7FA91", second, 3);
    ASSERT_TRUE(waitFor([&] { return received->count() == 2; }));
    EXPECT_EQ(received->texts.last(), "0,ab,10");
}

TEST_F(LibraryTest, NoReportIsDeliveredOnceReadingStopped)
{
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    std::atomic<int> delivered{0};
    DeviceFunctions::setDeviceDataSender([&](QString) {
        ++delivered;
        if (stopped)
            ++late;
    });
    functions->startReadDevices();
    std::atomic<bool> run{true};
    std::thread injector([&] {
        const std::uint8_t report[] = {1, 2, 3};
        while (run) {
            inject("25A7FA91", report, 3);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // More than twenty deliveries show that reports are really flowing when reading is stopped.
    ASSERT_TRUE(waitFor([&] { return delivered > 20; }));
    functions->stopReadDevices();
    // Set after stopReadDevices() has returned, so a report handed over while it was still
    // stopping does not count as late.
    stopped = true;
    // The injector keeps sending during this pause, up to about 500 times at 200 microseconds
    // apart, which gives a late delivery ample chance to show.
    QThread::msleep(100);
    run = false;
    // The thread uses local variables by reference and must end before they go out of scope.
    injector.join();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(journal().last().toObject().value("call").toString(), "StopDeviceData");
}

TEST_F(LibraryTest, ReadSetHoldsAtMostTenDevices)
{
    // Twelve devices marked for reading (more than one device list can even hold with their collections).
    const QJsonObject w1 = readDeviceMap().value("25A7FA91");
    // The keys run from 25A7FA00 to 25A7FA0B and share one record. Together with 25A7FA91 the map
    // holds thirteen entries, of which ten are passed on.
    for (int i = 0; i < 12; ++i)
        readDeviceMap().insert(QString::asprintf("25A7FA%02X", i), w1);
    functions->startReadDevices();
    const QJsonObject last = journal().last().toObject();
    EXPECT_EQ(last.value("call").toString(), "DeviceData");
    EXPECT_EQ(last.value("count").toInt(), 10);
}

TEST_F(LibraryTest, PlugAndUnplugBecomeArrivalNotices)
{
    DeviceArrivalMonitor monitor;
    ASSERT_TRUE(monitor.watchLibrary(functions.get()));
    QList<int> kinds;
    QObject::connect(&monitor, &DeviceArrivalMonitor::deviceNotice, [&](int kind, const QString&) { kinds << kind; });

    const QJsonObject unplugged = emu(QJsonObject{{"cmd", "unplug"}, {"device", "258A1011"}});
    ASSERT_TRUE(unplugged.value("ok").toBool()) << QJsonDocument(unplugged).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return kinds.size() == 1; }));
    EXPECT_EQ(kinds, QList<int>{DeviceRemoveComplete});
    EXPECT_FALSE(functions->getDevicesList().contains("258A1011"));

    ASSERT_TRUE(emu(QJsonObject{{"cmd", "plug"}, {"device", "258A1011"}}).value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return kinds.size() == 2; }));
    EXPECT_EQ(kinds.last(), int(DeviceArrival));
    EXPECT_TRUE(functions->getDevicesList().contains("258A1011"));
    // A further wait and one more pass through the event loop would bring out a duplicate notice;
    // one per event is expected.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(kinds.size(), 2);
}

TEST_F(LibraryTest, FirmwareRoundTripThroughTheBootLoader)
{
    const QString path1 = pathOf("258A1011");
    functions->enterBootLoader(path1);
    ASSERT_TRUE(waitFor([&] { return functions->bootLoaderPresent(path1); }));
    // The device has a different product id while in its boot loader, so its new path is searched
    // for in the raw list. The ROM calls below use path2, not path1.
    const DeviceListBlock list = functions->dcDevices();
    QString path2;
    for (int i = 0; i < list.count; ++i) {
        const QString path = recordWideText(list.records[i].devicePath, usbif::kPathUnits);
        if (path.contains("vid_258a&pid_ff12"))
            path2 = path;
    }
    ASSERT_FALSE(path2.isEmpty());
    EXPECT_TRUE(functions->eraseRom(path2));

    QByteArray image(4500, '\0');
    quint32 sum = 0;
    for (int i = 0; i < image.size(); ++i) {
        // Neighbouring bytes differ, so blocks written to the wrong offset would disturb the
        // image. The checksum is the plain sum of the bytes, at most 4500 * 255, which fits in 32
        // bits.
        image[i] = char(i * 7);
        sum += quint8(image[i]);
    }
    // 4500 bytes go out as blocks of 2000, 2000 and 500, each with its offset in the image.
    for (int offset = 0; offset < image.size(); offset += 2000) {
        UsbBlock block{};
        const int n = std::min(2000, image.size() - offset);
        std::memcpy(block.data(), image.constData() + offset, std::size_t(n));
        EXPECT_EQ(functions->writeRom(path2, block, n, offset), 1);
    }
    // The wrong sum is tried first, which shows that a failed check neither passes nor prevents
    // the correct one afterwards.
    EXPECT_EQ(functions->checkRom(path2, 4500, sum + 1), 0);
    EXPECT_EQ(functions->checkRom(path2, 4500, sum), 1);
    EXPECT_EQ(functions->finishUpdateRom(path2), 1);
    // Finishing restarts the device, so it is listed again until it returns under its old key.
    ASSERT_TRUE(waitFor([&] { return functions->getDevicesList().contains("258A1011"); }));
    EXPECT_EQ(emu(QJsonObject{{"cmd", "state"}, {"device", "258A1011"}}).value("device").toObject().value("firmwareUpdates").toInt(), 1);
}

TEST_F(LibraryTest, ConcurrentCallersNeverInterleaveTransfers)
{
    // The path is looked up once before the threads start, which keeps them away from the shared
    // device map.
    const QString path = pathOf("258A1011");
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has a binding of its own, so sharing one object cannot be what keeps the
            // transfers apart.
            devices_handler binding(testsupport::realLibraryPath(), nullptr);
            for (int i = 0; i < 150; ++i) {
                UsbBlock block{};
                // The four threads use 1-50, 51-100, 101-150 and 151-200. A foreign byte is
                // therefore recognisable, and so is a zero from a failed read.
                const std::uint8_t value = std::uint8_t(t * 50 + i % 50 + 1);
                std::fill_n(block.begin(), 150, value);
                // Each thread has its own property, 120 to 123, so a mismatch means mixed-up
                // transfers and not one thread overwriting another's value.
                binding.dcWriteProperty(path, block, std::uint8_t(120 + t), 150);
                const UsbBlock back = binding.dcReadProperty(path, std::uint8_t(120 + t), 150);
                if (!std::all_of(back.begin(), back.begin() + 150, [&](std::uint8_t b) { return b == value; }))
                    ++torn;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(LibraryTest, ControlToolDrivesTheEmulatorThroughTheSocket)
{
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/quenmar-usbemu.sock";
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo(socket).exists())
        GTEST_SKIP() << "no control socket in this environment";
    // Runs the control tool and returns its exit code: the checks below expect 0 for success, 1
    // for a refused request and 2 for an unknown command.
    auto usbctl = [](const QStringList& args, QByteArray* out = nullptr) {
        QProcess process;
        process.start(QStringLiteral(USBCTL_PATH), args);
        process.waitForFinished(10000);
        if (out)
            *out = process.readAllStandardOutput();
        return process.exitCode();
    };
    EXPECT_EQ(usbctl({"unplug", "258A2021"}), 0);
    EXPECT_FALSE(functions->getDevicesList().contains("258A2021"));
    EXPECT_EQ(usbctl({"unplug", "258A2021"}), 1);  // already out
    EXPECT_EQ(usbctl({"plug", "258A2021"}), 0);
    EXPECT_FALSE(functions->writePropertyLogged("258A2021", "40", "0x04", "1"));  // unknown until listed again
    ASSERT_TRUE(functions->getDevicesList().contains("258A2021"));
    EXPECT_TRUE(functions->writePropertyLogged("258A2021", "40", "0x04", "1"));
    QByteArray out;
    EXPECT_EQ(usbctl({"property", "258A2021", "40"}, &out), 0);
    EXPECT_EQ(QJsonDocument::fromJson(out).object().value("data").toString(), "04");
    EXPECT_EQ(usbctl({"frobnicate"}), 2);
}

TEST(MissingLibrary, EveryOperationGivesItsNeutralResult)
{
    resetDeviceMaps();
    DeviceFunctions functions(QStringLiteral("/nonexistent/libUsbInterface.so"), nullptr);
    EXPECT_FALSE(functions.libraryLoaded());
    EXPECT_EQ(functions.dcDevices().count, 0);
    EXPECT_TRUE(functions.getDevicesList().isEmpty());
    // Nothing can be listed without a library, so this entry is made by hand. It lets calls by key
    // get past the lookup and reach the missing functions.
    deviceMap().insert("K", QJsonObject{{"DevicePath", "p"}, {"Version", "K"}});
    EXPECT_EQ(functions.readProperty("K", "40", "3"), "0x00,0x00,0x00");
    const UsbBlock zero{};
    EXPECT_EQ(functions.dcReadAddress("p", 0, 16), zero);
    // The block read without a library is all zeros, and so it counts as empty.
    EXPECT_TRUE(functions.readAddress("K", "0", "200"));
    EXPECT_FALSE(functions.writePropertyLogged("K", "40", "1", "1"));
    EXPECT_FALSE(functions.w1WriteAddress("K", "0", "0", "1", 7));
    EXPECT_FALSE(functions.resetDevice("K"));
    EXPECT_FALSE(functions.notifyRGBDevice("K", QByteArray(1024, '\0')));
    EXPECT_EQ(functions.startReadDevices(), 0);
    EXPECT_FALSE(functions.bootLoaderPresent("p"));
    EXPECT_EQ(functions.checkRom("p", 1, 1), 0);
    EXPECT_EQ(functions.writeRom("p", zero, 1, 0), 0);
    EXPECT_FALSE(functions.stopDeviceData());
    EXPECT_EQ(functions.readDevicesDpiVal("K", "0"), R"({"DpiXVal":"0","DpiYVal":"0"})");
    // Removes the invented entry, since the maps are shared by the tests that follow.
    resetDeviceMaps();
}

TEST(PartialLibrary, MissingExportsGiveNeutralResultsAndTheRestWorks)
{
    resetDeviceMaps();
    DeviceFunctions functions(testsupport::partialLibraryPath(), nullptr);
    ASSERT_TRUE(functions.libraryLoaded());
    ASSERT_TRUE(functions.getDevicesList().contains("258A1011"));
    EXPECT_EQ(functions.startReadDevices(), 0);                              // no DeviceData
    EXPECT_FALSE(functions.writePropertyLogged("258A1011", "40", "1", "1"));  // no dcWriteProperty
    EXPECT_EQ(functions.readProperty("258A1011", "40", "1"), "0x01");         // reads still work
    const QString path = deviceMap().value("258A1011").value("DevicePath").toString();
    functions.enterBootLoader(path);                                          // no BootLoader: nothing happens
    // Leaves time for a switch to the boot loader to show before the device is looked for again.
    QThread::msleep(1200);
    EXPECT_TRUE(functions.getDevicesList().contains("258A1011"));
    resetDeviceMaps();
}

} // namespace
