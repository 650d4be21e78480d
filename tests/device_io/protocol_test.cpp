// The feature-report protocol between the library and a device, spoken to the emulator through the
// loopback transport: framing, chunking, errors, and the emulator's device set.
#include "usbif/backend.h"
#include "usbif/control_server.h"
#include "usbif/device_set.h"
#include "usbif/protocol.h"
#include "tests/support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace usbif;

namespace {

// Counts the frames that pass and can corrupt or drop them.
class TappedTransport : public FeatureTransport {
public:
    explicit TappedTransport(FeatureTransport& inner) : m_inner(inner) {}
    bool sendFeature(const std::uint8_t* frame, std::size_t size) override
    {
        sent.emplace_back(frame, frame + size);
        return m_inner.sendFeature(frame, size);
    }
    int getFeature(std::uint8_t* frame, std::size_t size) override
    {
        const int n = m_inner.getFeature(frame, size);
        if (corruptReply && n > 0)
            frame[2] ^= 0xFF;  // sequence no longer matches
        return n;
    }
    std::vector<std::vector<std::uint8_t>> sent;
    bool corruptReply = false;

private:
    FeatureTransport& m_inner;
};

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set.setBootDelay(10);
        node = set.nodesOf(0).back();  // the vendor interface of the M1.0 mouse
    }
    EmulatedDeviceSet set;
    std::string node;
};

TEST(ProtocolFrames, EncodeDecodeRoundTripAndRejects)
{
    proto::Message m;
    m.command = proto::W1WriteAddress;
    m.sequence = 9;
    m.flagsOrStatus = proto::First | proto::Final;
    m.arg0 = 0x12345678;
    m.arg1 = 48;
    m.total = 300;
    m.code = 7;
    m.payload = {1, 2, 3};
    const proto::Frame f = proto::encode(m);
    EXPECT_EQ(f[0], proto::kReportId);
    EXPECT_EQ(f[4], 0x78);
    EXPECT_EQ(f[7], 0x12);
    EXPECT_EQ(f[12], 300 & 0xFF);
    EXPECT_EQ(f[13], 300 >> 8);
    EXPECT_EQ(f[14], 3);
    proto::Message back;
    ASSERT_TRUE(proto::decode(f.data(), f.size(), back));
    EXPECT_EQ(back.arg0, m.arg0);
    EXPECT_EQ(back.total, 300);
    EXPECT_EQ(back.code, 7);
    EXPECT_EQ(back.payload, m.payload);

    proto::Frame bad = f;
    bad[0] = 0x01;
    EXPECT_FALSE(proto::decode(bad.data(), bad.size(), back));
    bad = f;
    bad[14] = 49;
    EXPECT_FALSE(proto::decode(bad.data(), bad.size(), back));
    EXPECT_FALSE(proto::decode(f.data(), 63, back));
}

TEST_F(ProtocolTest, LongWritesTravelInFlaggedChunks)
{
    LoopbackTransport loop(set, node);
    TappedTransport tap(loop);
    ProtocolClient client(tap);
    std::vector<std::uint8_t> data(100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i + 1);
    ASSERT_TRUE(client.writeProperty(77, data.data(), data.size()));
    ASSERT_EQ(tap.sent.size(), 3u);
    EXPECT_EQ(tap.sent[0][3], proto::First);
    EXPECT_EQ(tap.sent[1][3], 0);
    EXPECT_EQ(tap.sent[2][3], proto::Final);
    EXPECT_EQ(tap.sent[2][14], 4);
    std::vector<std::uint8_t> back(100);
    ASSERT_TRUE(client.readProperty(77, back.data(), back.size()));
    EXPECT_EQ(back, data);
    EXPECT_EQ(set.device(0)->readProperty(77, 100), data);

    ASSERT_TRUE(client.writeProperty(78, nullptr, 0));  // one empty final frame
    EXPECT_EQ(tap.sent.back()[3], proto::First | proto::Final);
}

TEST_F(ProtocolTest, OutOfOrderChunksAndUnknownCommandsAreRefused)
{
    LoopbackTransport loop(set, node);
    proto::Message m;
    m.command = proto::WriteAddress;
    m.sequence = 1;
    m.arg0 = 0x100;
    m.arg1 = 48;  // a middle chunk without its first
    m.total = 100;
    m.payload.assign(48, 0xAA);
    proto::Frame f = proto::encode(m);
    loop.sendFeature(f.data(), f.size());
    proto::Frame reply{};
    ASSERT_EQ(loop.getFeature(reply.data(), reply.size()), 64);
    EXPECT_EQ(reply[3], proto::BadFrame);
    EXPECT_EQ(set.device(0)->addressMemory()[0x100 + 48], 0);

    m.command = 0x7E;
    m.payload.clear();
    f = proto::encode(m);
    loop.sendFeature(f.data(), f.size());
    loop.getFeature(reply.data(), reply.size());
    EXPECT_EQ(reply[3], proto::UnknownCommand);

    f[0] = 0x33;  // not our report
    loop.sendFeature(f.data(), f.size());
    loop.getFeature(reply.data(), reply.size());
    EXPECT_EQ(reply[3], proto::BadFrame);
}

TEST_F(ProtocolTest, AddressMemoryBoundsAndMismatchedReplies)
{
    LoopbackTransport loop(set, node);
    TappedTransport tap(loop);
    ProtocolClient client(tap);
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(client.writeAddress(0xFFFC, bytes, 4));
    EXPECT_FALSE(client.writeAddress(0xFFFD, bytes, 4));
    std::uint8_t out[4] = {};
    EXPECT_FALSE(client.readAddress(0x10000, out, 4));
    tap.corruptReply = true;
    EXPECT_FALSE(client.readAddress(0, out, 4));
}

TEST_F(ProtocolTest, GoneDeviceAnswersNothing)
{
    LoopbackTransport loop(set, node);
    ProtocolClient client(loop);
    std::string name;
    ASSERT_TRUE(client.identify(proto::Name, name));
    EXPECT_EQ(name, "Quenmar M1 Mouse");
    ASSERT_TRUE(set.unplug(0));
    EXPECT_FALSE(client.identify(proto::Name, name));
    ASSERT_TRUE(set.plug(0));
    EXPECT_TRUE(client.identify(proto::VersionText, name));
    EXPECT_EQ(name, "258A1011");
}

TEST_F(ProtocolTest, BootLoaderRoundTrip)
{
    // The plug events come from the emulator's timer thread; the record outlives the test body in
    // case a late event is still being delivered when the fixture goes.
    struct PlugRecord {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<PlugEvent, std::string>> events;
        bool waitFor(std::size_t count)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() >= count; });
        }
    };
    auto record = std::make_shared<PlugRecord>();
    set.setPlugListener([record](PlugEvent kind, const NodeInfo& n) {
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->events.push_back({kind, n.id});
        }
        record->changed.notify_all();
    });
    LoopbackTransport loop(set, node);
    ProtocolClient client(loop);
    std::uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_FALSE(client.writeRom(0, data, 4));  // no program memory outside the boot loader
    ASSERT_TRUE(client.reset(1, 0));
    EXPECT_FALSE(set.present(0));
    ASSERT_TRUE(record->waitFor(2));  // the device left and its boot loader arrived
    ASSERT_TRUE(set.inBootLoader(0));
    const std::vector<std::string> nodes = set.nodesOf(0);
    ASSERT_EQ(nodes.size(), 1u);
    LoopbackTransport bootLoop(set, nodes[0]);
    ProtocolClient boot(bootLoop);
    ASSERT_TRUE(boot.eraseRom());
    EXPECT_FALSE(boot.writeRom(4, data, 4));  // blocks come in order
    ASSERT_TRUE(boot.writeRom(0, data, 4));
    EXPECT_FALSE(boot.checkRom(4, 35));
    EXPECT_TRUE(boot.checkRom(4, 36));
    ASSERT_TRUE(boot.finishRom());
    ASSERT_TRUE(record->waitFor(4));  // the boot loader left and the device came back
    EXPECT_TRUE(set.present(0));
    EXPECT_FALSE(set.inBootLoader(0));
    set.setPlugListener(nullptr);
    std::lock_guard<std::mutex> lock(record->mutex);
    const auto& events = record->events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].first, PlugEvent::RemoveComplete);
    EXPECT_EQ(events[1].first, PlugEvent::Arrival);
    EXPECT_EQ(events[1].second, nodes[0]);
    EXPECT_EQ(events[2].first, PlugEvent::RemoveComplete);
    EXPECT_EQ(events[3].first, PlugEvent::Arrival);
}

TEST(WindowsPaths, CollectionsOnlyWhenTheInterfaceHasSeveral)
{
    NodeInfo one{"emu1.0", 0x258A, 0x0013, 0, {{1, 2}}};
    NodeInfo many{"emu1.1", 0x258A, 0x0013, 1, {{0xFFA0, 1}, {0xFF01, 1}, {0xFF02, 1}, {0xFF03, 1}, {0xFF04, 1}}};
    const std::u16string single = windowsDevicePath(one, 0);
    EXPECT_EQ(single.find(u"&col"), std::u16string::npos);
    EXPECT_EQ(single.rfind(u"\\\\?\\hid#vid_258a&pid_0013&mi_00#", 0), 0u);
    const std::u16string fifth = windowsDevicePath(many, 4);
    EXPECT_EQ(fifth.rfind(u"\\\\?\\hid#vid_258a&pid_0013&mi_01&col05#", 0), 0u);
    EXPECT_EQ(windowsDeviceId(many, 4).rfind(u"HID\\VID_258A&PID_0013&MI_01&COL05\\", 0), 0u);
}

TEST(DeviceSetConfig, ParsesDevicesAndRefusesBadOnes)
{
    std::vector<DeviceIdentity> devices;
    int delay = 0;
    std::string error;
    ASSERT_TRUE(EmulatedDeviceSet::parseConfig(
        R"({"bootDelayMs":5,"devices":[{"name":"X","vid":"25a7","pid":"fa01","driver":"W1.0","interfaces":[{"number":2,"collections":7}]}]})",
        devices, delay, error));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(delay, 5);
    EXPECT_EQ(devices[0].versionText, "25A7FA01");
    EXPECT_EQ(devices[0].interfaces[0].number, 2);
    EXPECT_EQ(devices[0].interfaces[0].collections.size(), 7u);
    EXPECT_FALSE(EmulatedDeviceSet::parseConfig("[1,2]", devices, delay, error));
    EXPECT_FALSE(EmulatedDeviceSet::parseConfig(R"({"devices":[{"name":"no ids"}]})", devices, delay, error));
}

TEST(DeviceSetReports, QueueIsBoundedAndOnlyReadDevicesQueue)
{
    EmulatedDeviceSet set;
    EXPECT_TRUE(set.inject(0, {1}));  // not read: dropped at once
    std::vector<std::uint8_t> report;
    EXPECT_FALSE(set.waitReport(report, 1));
    set.setReadNodes({set.nodesOf(0).back()});
    for (std::size_t i = 0; i < EmulatedDeviceSet::kMaxQueuedReports + 100; ++i)
        set.inject(0, {std::uint8_t(i), std::uint8_t(i >> 8)});
    std::size_t got = 0;
    std::vector<std::uint8_t> first;
    while (set.waitReport(report, 0)) {
        if (got++ == 0)
            first = report;
    }
    EXPECT_EQ(got, EmulatedDeviceSet::kMaxQueuedReports);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{100, 0}));  // the oldest went first
}

// A new read set keeps the reports that wait for the devices staying in it, in order; only the reports of
// the devices that leave it go.
TEST(DeviceSetReports, ANewReadSetKeepsWhatWaitsForTheDevicesThatStay)
{
    EmulatedDeviceSet set;
    const std::string first = set.nodesOf(0).back();
    const std::string second = set.nodesOf(1).back();
    const std::string third = set.nodesOf(2).back();
    set.setReadNodes({first, second});
    for (std::uint8_t i = 0; i < 5; ++i) {
        set.inject(0, {0, i});
        set.inject(1, {1, i});
    }
    set.setReadNodes({third, first});
    set.inject(2, {2, 0});
    set.inject(1, {1, 9});  // no longer read

    std::vector<std::vector<std::uint8_t>> got;
    std::vector<std::uint8_t> report;
    while (set.waitReport(report, 0))
        got.push_back(report);
    const std::vector<std::vector<std::uint8_t>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {2, 0}};
    EXPECT_EQ(got, expected);
}

// Whether thread tid of this process is asleep (blocked in a wait).
bool threadSleeps(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "S";
}

// A wait without a time limit (the reader's) ends by a report or a wake and by nothing else, so an idle
// reader sleeps until one comes.
TEST(DeviceSetReports, AWaitWithoutLimitEndsOnlyByAReportOrAWake)
{
    EmulatedDeviceSet set;
    set.setReadNodes({set.nodesOf(0).back()});
    std::atomic<pid_t> readerTid{0};
    std::atomic<int> returned{0};
    bool results[2] = {};
    std::vector<std::uint8_t> reports[2];
    std::thread reader([&] {
        readerTid = gettid();
        for (int i = 0; i < 2; ++i) {
            results[i] = set.waitReport(reports[i], -1);
            ++returned;
        }
    });
    // The reader is in its next wait, or that wait has ended.
    const auto waiting = [&](int ended) {
        return testsupport::waitFor([&] { return returned > ended || (readerTid && threadSleeps(readerTid)); });
    };
    ASSERT_TRUE(waiting(0));
    EXPECT_EQ(returned, 0) << "the wait ended by itself";
    set.inject(0, {7});
    ASSERT_TRUE(testsupport::waitFor([&] { return returned > 0; }));
    ASSERT_TRUE(waiting(1));
    EXPECT_EQ(returned, 1) << "the second wait ended by itself";
    set.wake();
    reader.join();
    EXPECT_TRUE(results[0]);
    EXPECT_EQ(reports[0], std::vector<std::uint8_t>{7});
    EXPECT_FALSE(results[1]);
}

TEST(DeviceBackend, ListingFollowsTheUsageFilter)
{
    EmulatedDeviceSet set;
    DeviceBackend backend(std::make_unique<EmulatorProvider>(set));
    auto block = std::make_unique<DeviceListBlock>();
    UsagePageFilter filter{};
    filter.entries[0] = {1, 0xFFA0};
    filter.entries[1] = {1, 0xFFAA};
    // Six devices; the vendor interfaces pass (5 or 7 collections each), the boot interfaces do not.
    EXPECT_EQ(backend.list(*block, &filter), 5 * 5 + 7);
    filter.entries[0] = {9, 0x1234};
    filter.entries[1] = {};
    EXPECT_EQ(backend.list(*block, &filter), 0);
    EXPECT_TRUE(backend.deviceExist(u"Vid_258a&Pid_b101"));
    EXPECT_FALSE(backend.deviceExist(u"Vid_258a&Pid_ff12"));
}

// A node of the read set that hangs up (a device pulled out) is dropped: the reader waits again instead of
// being woken by the hang-up over and over. A FIFO stands in for the hidraw node.
TEST(HidrawReports, AHungUpNodeIsDroppedFromTheReadSet)
{
    QTemporaryDir dir;
    const std::string node = dir.filePath(QStringLiteral("hidraw0")).toStdString();
    ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
    const std::unique_ptr<TransportProvider> provider = makeHidrawProvider();
    provider->setReadNodes({node});
    std::vector<std::uint8_t> report;
    provider->waitReport(report, 0);  // opens the node

    const int writer = ::open(node.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::uint8_t bytes[] = {0x05, 0x00, 0x1A};
    ASSERT_EQ(write(writer, bytes, sizeof bytes), ssize_t(sizeof bytes));
    close(writer);  // the node hangs up
    ASSERT_TRUE(provider->waitReport(report, 1000));
    EXPECT_EQ(report, (std::vector<std::uint8_t>{0x05, 0x00, 0x1A}));

    provider->waitReport(report, 0);  // sees the hang-up
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(provider->waitReport(report, 200));
    EXPECT_GE(timer.elapsed(), 150);  // a full wait, not a return at once
}

// Each open hidraw file holds the reports waiting for its node: a new read set keeps the open file of a node
// that stays, so what waits there is still read, and opens only the nodes that are new. Pipes stand in for
// the nodes, a fresh one per open as a hidraw node gives a fresh report queue per open.
TEST(HidrawReports, ANewReadSetKeepsTheOpenFilesOfTheNodesThatStay)
{
    std::map<std::string, std::vector<int>> writers;  // per node, the write end of each open
    const std::unique_ptr<TransportProvider> provider = makeHidrawProvider([&](const std::string& node) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return -1;
        writers[node].push_back(ends[1]);
        return ends[0];
    });
    std::vector<std::uint8_t> report;
    provider->setReadNodes({"a"});
    provider->waitReport(report, 0);  // opens "a"
    ASSERT_EQ(writers["a"].size(), 1u);
    const std::uint8_t bytes[] = {0x05, 0x00, 0x1A};
    ASSERT_EQ(write(writers["a"].back(), bytes, sizeof bytes), ssize_t(sizeof bytes));

    provider->setReadNodes({"b", "a"});
    ASSERT_TRUE(provider->waitReport(report, 5000));
    EXPECT_EQ(report, (std::vector<std::uint8_t>{0x05, 0x00, 0x1A}));
    EXPECT_EQ(writers["a"].size(), 1u);
    EXPECT_EQ(writers["b"].size(), 1u);

    // A node that leaves the set is closed: its writer sees no reader any more.
    provider->setReadNodes({"b"});
    provider->waitReport(report, 0);
    pollfd writer{writers["a"].back(), POLLOUT, 0};
    ASSERT_EQ(poll(&writer, 1, 0), 1);
    EXPECT_TRUE(writer.revents & POLLERR);
    for (const auto& node : writers)
        for (int fd : node.second)
            close(fd);
}

// A control client that sends requests and never reads its replies cannot keep the server from stopping.
TEST(ControlServer, AClientThatReadsNothingDoesNotBlockTheShutDown)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("control.sock")).toStdString();
    auto server = std::make_unique<ControlServer>(path, [](const std::string&) { return std::string(1 << 16, 'x'); });
    ASSERT_TRUE(server->listening());
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string requests(200, '\n');  // 200 requests, 13 MB of replies nobody reads
    ASSERT_EQ(send(client, requests.data(), requests.size(), 0), ssize_t(requests.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server is now stuck sending
    server.reset();  // returns instead of waiting for the client forever
    close(client);
}

} // namespace
