// The virtual device's control report: its bytes, what the device side makes of a sequence of reports, the
// HID usage table, the release of held input when the client lets go, and the choice of its output.
#include "core/app_log.h"
#include "input/hid_keycodes.h"
#include "input/input_texts.h"
#include "input/sink_choice.h"
#include "input/synthetic_clicks.h"
#include "input/vmulti_client.h"
#include "input/vmulti_report.h"
#include "tests/input/input_fakes.h"

#include <QFile>
#include <QTemporaryDir>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <map>

namespace {

using Bytes = std::map<int, int>;  // index -> value; every other byte is 0

// Walks the whole report, so a byte missing from the map must be 0 and a stray write anywhere in
// the buffer fails too, not just a wrong value at a listed index.
void expectBytes(const VMultiControlReport& report, const Bytes& expected, const char* name)
{
    for (int i = 0; i < int(kVMultiReportSize); ++i) {
        const auto it = expected.find(i);
        EXPECT_EQ(int(report.bytes[std::size_t(i)]), it == expected.end() ? 0 : it->second) << name << " byte " << i;
    }
}

TEST(ControlReport, BytesOfEachKind)
{
    struct Case {
        const char* name;
        VMultiControlReport report;
        Bytes bytes;
    };
    // Byte 1 is the length of what starts at byte 2: a mouse report fills bytes 2 to 6 (kind,
    // buttons, x, y, wheel), so 5; a keyboard report fills 2 to 10 (kind, modifiers, an unused
    // byte 4, six keys), so 9. Movements are cut to their low 8 bits: -6 is 0xFA, 300 becomes 300
    // - 256 = 44, and -129 becomes 127, which changes its direction.
    const Case cases[] = {
        {"mouse right, move 10,-6, wheel -1", encodeMouseReport(0x02, 10, -6, -1),
         {{0, 0x40}, {1, 5}, {2, 4}, {3, 0x02}, {4, 10}, {5, 0xFA}, {6, 0xFF}}},
        {"mouse moves wrap to 8 bits", encodeMouseReport(0, 300, -129, 128), {{0, 0x40}, {1, 5}, {2, 4}, {4, 44}, {5, 127}, {6, 0x80}}},
        {"empty mouse", encodeMouseReport(0, 0, 0, 0), {{0, 0x40}, {1, 5}, {2, 4}}},
        {"ctrl+shift with C and D", encodeKeyboardReport(0x03, {0x06, 0x07, 0, 0, 0, 0}),
         {{0, 0x40}, {1, 9}, {2, 7}, {3, 0x03}, {5, 0x06}, {6, 0x07}}},
        {"six keys", encodeKeyboardReport(0, {1, 2, 3, 4, 5, 6}),
         {{0, 0x40}, {1, 9}, {2, 7}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {10, 6}}},
    };
    for (const Case& c : cases)
        expectBytes(c.report, c.bytes, c.name);
}

TEST(ControlReport, DecodesWhatItEncodesAndRefusesTheRest)
{
    // The negative x travels as 0xFD and has to come back as -3, so this checks that the decoder
    // widens the byte with its sign.
    const VMultiControlReport mouse = encodeMouseReport(0x11, -3, 7, 1);
    const DecodedReport m = decodeReport(mouse.bytes.data(), mouse.bytes.size());
    EXPECT_EQ(m.kind, DecodedReport::Kind::Mouse);
    EXPECT_EQ(m.buttons, 0x11);
    EXPECT_EQ(m.x, -3);
    EXPECT_EQ(m.y, 7);
    EXPECT_EQ(m.wheel, 1);

    // Filling the first and the last of the six slots, with empty ones between them, shows that a
    // key keeps its position and that decoding doesn't stop at the first 0.
    const VMultiControlReport keyboard = encodeKeyboardReport(0x80, {0x04, 0, 0, 0, 0, 0x1D});
    const DecodedReport k = decodeReport(keyboard.bytes.data(), keyboard.bytes.size());
    EXPECT_EQ(k.kind, DecodedReport::Kind::Keyboard);
    EXPECT_EQ(k.modifiers, 0x80);
    EXPECT_EQ(k.keys[0], 0x04);
    EXPECT_EQ(k.keys[5], 0x1D);

    struct Bad {
        const char* name;
        int index;
        int value;
        std::size_t size;
    };
    // An index of -1 leaves the bytes alone, so the last row differs from a good report in its
    // size alone.
    const Bad bad[] = {{"wrong report id", 0, 0x41, kVMultiReportSize},
                       {"mouse id with keyboard length", 1, 9, kVMultiReportSize},
                       {"unknown inner report", 2, 5, kVMultiReportSize},
                       {"short", -1, 0, kVMultiReportSize - 1}};
    // Each round starts from a fresh, valid mouse report and spoils one thing, so an Invalid
    // result can be put down to that one change.
    for (const Bad& b : bad) {
        VMultiControlReport report = encodeMouseReport(1, 0, 0, 0);
        if (b.index >= 0)
            report.bytes[std::size_t(b.index)] = std::uint8_t(b.value);
        EXPECT_EQ(decodeReport(report.bytes.data(), b.size).kind, DecodedReport::Kind::Invalid) << b.name;
    }
    EXPECT_EQ(decodeReport(nullptr, 0).kind, DecodedReport::Kind::Invalid);
}

TEST(HidUsageTable, KeyRowsOfTheUsageTables)
{
    // The rows take the ends of the runs (A and Z, 1 and 0, F1 and F12) because evdev numbers
    // letters by their place on the keyboard: a fixed offset from the usage would get A right and
    // Z wrong. The last row holds usages without a key, which must give 0.
    const std::pair<int, int> rows[] = {
        {0x04, KEY_A},        {0x1D, KEY_Z},       {0x1E, KEY_1},       {0x27, KEY_0},        {0x28, KEY_ENTER},
        {0x2C, KEY_SPACE},    {0x35, KEY_GRAVE},   {0x3A, KEY_F1},      {0x45, KEY_F12},      {0x46, KEY_SYSRQ},
        {0x4F, KEY_RIGHT},    {0x52, KEY_UP},      {0x53, KEY_NUMLOCK}, {0x58, KEY_KPENTER},  {0x62, KEY_KP0},
        {0x63, KEY_KPDOT},    {0x65, KEY_COMPOSE}, {0xE0, KEY_LEFTCTRL}, {0xE3, KEY_LEFTMETA}, {0xE7, KEY_RIGHTMETA},
        {0x00, 0},            {0x01, 0},           {0xA5, 0},           {0xFF, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hidUsageToEvdev(std::uint8_t(row.first)), row.second) << std::hex << row.first;
}

// Connects a client to a sink that writes each event into a log. The log is shared between fixture
// and sink, so what is recorded while the client is being freed can still be read afterwards.
class ClientOnSink : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = vmulti_alloc([this] { return std::make_unique<RecordingSink>(log); }, marks);
        ASSERT_TRUE(vmulti_connect(client));
    }
    void TearDown() override { vmulti_free(client); }
    // Sends a complete keyboard state, not a change: a key or modifier left out of the call counts
    // as released.
    void keyboard(std::uint8_t modifiers, std::uint8_t key1, std::uint8_t key2 = 0)
    {
        vmulti_update_keyboard(client, modifiers, {key1, key2, 0, 0, 0, 0});
    }

    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<SyntheticClicks> marks = std::make_shared<SyntheticClicks>();
    pvmulti_client client = nullptr;
};

TEST_F(ClientOnSink, ReportSequencesBecomeEvents)
{
    using Events = std::vector<std::string>;
    // The steps share one client and depend on their order, since the events expected of a step
    // are the difference between its report and the one before. For example, buttons going from
    // 0x02 to 0x18 drop the right button and add two others, so the release comes first, then the
    // presses, then the wheel.
    struct Step {
        std::function<void()> report;
        Events events;
    };
    const Step steps[] = {
        {[&] { keyboard(0x01, 0x06); }, {"k29+", "k46+"}},  // ctrl goes down before C
        {[&] { keyboard(0x01, 0x06); }, {}},                 // the same state again changes nothing
        {[&] { keyboard(0x03, 0x06, 0x07); }, {"k42+", "k32+"}},
        {[&] { keyboard(0, 0); }, {"k46-", "k32-", "k29-", "k42-"}},  // keys go up before modifiers
        {[&] { keyboard(0, 0x02); }, {}},                    // an error code is no key
        {[&] { vmulti_update_relative_mouse(client, 0x02, 10, std::uint8_t(-6), 0); }, {"right+", "move 10,-6"}},
        {[&] { vmulti_update_relative_mouse(client, 0x18, 0, 0, std::uint8_t(-1)); },
         {"right-", "back+", "forward+", "wheel -1"}},
        {[&] { vmulti_update_relative_mouse(client, 0, 0, 0, 1); }, {"back-", "forward-", "wheel 1"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].report();
        // Taking the log also empties it, so a late or repeated event shows up as a failure of the
        // next step.
        EXPECT_EQ(log->take(), steps[i].events) << "step " << i;
    }
}

// Covers both ways to let go: an explicit disconnect, and freeing a client that is still
// connected.
TEST_F(ClientOnSink, EverythingHeldIsReleasedAtDisconnectAndFree)
{
    keyboard(0x04, 0x04);
    vmulti_update_relative_mouse(client, 0x05, 0, 0, 0);
    // Throws away the press events so that the comparison below sees the releases alone.
    log->take();
    vmulti_disconnect(client);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"k30-", "k56-", "left-", "middle-"}));
    EXPECT_FALSE(vmulti_is_connected(client));
    EXPECT_FALSE(vmulti_update_keyboard(client, 0, {4, 0, 0, 0, 0, 0})) << "an unconnected client writes nothing";
    EXPECT_TRUE(log->take().empty());

    // The same client can connect again, and it starts with nothing held: the final check expects
    // the space key's release and none of the keys from the first connection.
    ASSERT_TRUE(vmulti_connect(client));
    keyboard(0, 0x2C);
    log->take();
    vmulti_free(client);
    // Keeps TearDown from freeing the same client a second time.
    client = nullptr;
    EXPECT_EQ(log->take(), (std::vector<std::string>{"k57-"}));
}

// Marks are kept per X button number and used up by taking them. The press leaves one mark for
// button 3, the release adds none, and button 2 has none.
TEST_F(ClientOnSink, InjectedPressesAreMarkedForTheFilterOnce)
{
    vmulti_update_relative_mouse(client, 0x02, 0, 0, 0);  // right: X button 3
    vmulti_update_relative_mouse(client, 0, 0, 0, 0);
    EXPECT_TRUE(marks->take(3));
    EXPECT_FALSE(marks->take(3)) << "one mark per press";
    EXPECT_FALSE(marks->take(2));
}

// ---- the choice of output

// A sink that only says which it is and counts how many of its kind are open.
class NamedSink : public InputSink {
public:
    // The count goes up here and down in the destructor, so it shows whether a sink that was
    // opened and then rejected has really been destroyed.
    NamedSink(std::string name, std::shared_ptr<int> open) : name(std::move(name)), m_open(std::move(open)) { ++*m_open; }
    ~NamedSink() override { --*m_open; }
    void key(int, bool) override {}
    void button(PointerButton, bool) override {}
    void motion(int, int) override {}
    void wheel(int) override {}
    void flush() override {}
    const std::string name;

private:
    std::shared_ptr<int> m_open;
};

// Stands in for the system with every answer set to success; a case changes the flags before it
// calls chooseSink.
class FakeSinkPlatform : public SinkPlatform {
public:
    bool hasXDisplay() override { return display; }
    std::unique_ptr<InputSink> openUinput() override
    {
        return uinputOpens ? std::make_unique<NamedSink>("uinput", openUinputs) : nullptr;
    }
    bool xServerSeesUinput() override
    {
        askedWhetherSeen = true;
        return serverSees;
    }
    std::unique_ptr<InputSink> openXTest() override
    {
        // XTest sinks get a counter of their own, so openUinputs counts uinput sinks alone.
        return xtestOpens ? std::make_unique<NamedSink>("xtest", std::make_shared<int>()) : nullptr;
    }

    bool display = true;
    bool uinputOpens = true;
    bool serverSees = true;
    bool xtestOpens = true;
    bool askedWhetherSeen = false;
    std::shared_ptr<int> openUinputs = std::make_shared<int>(0);
};

TEST(SinkChoice, UinputOnlyWhenTheXServerSeesItElseXTest)
{
    using namespace input_texts;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        bool display, uinputOpens, serverSees, xtestOpens;
        std::string chosen;
        // The expected messages, in order; each has to be the end of its log line, which leaves
        // room for a prefix.
        std::vector<const char*> log;
    };
    // In the second case uinput opens, the X server doesn't see it, and XTest takes over with both
    // facts logged. Without a display the server isn't asked, and an opened uinput is used as it
    // is.
    const Case cases[] = {
        {"X server reads uinput", true, true, true, true, "uinput", {logSinkUinput}},
        {"X server without input devices", true, true, false, true, "xtest", {logSinkUinputUnseen, logSinkXTest}},
        {"no /dev/uinput", true, false, false, true, "xtest", {logSinkXTest}},
        {"no X display", false, true, false, false, "uinput", {logSinkUinput}},
        {"neither is read", true, true, false, false, "", {logSinkUinputUnseen, logSinkNone}},
        {"nothing opens", false, false, false, false, "", {logSinkNone}},
    };
    for (const Case& c : cases) {
        // The case's index names the file, so every case counts its log lines from an empty log.
        const QString logPath = folder.filePath(QString("%1.log").arg(&c - cases));
        applog::setLogFile(logPath);
        FakeSinkPlatform platform;
        platform.display = c.display;
        platform.uinputOpens = c.uinputOpens;
        platform.serverSees = c.serverSees;
        platform.xtestOpens = c.xtestOpens;
        const std::unique_ptr<InputSink> sink = chooseSink(platform);
        // Logging is turned away from the file before it is read below.
        applog::setLogFile({});

        // With no sink the cast gives null, which becomes the empty name that the failing cases
        // expect.
        const auto* named = dynamic_cast<const NamedSink*>(sink.get());
        EXPECT_EQ(named ? named->name : std::string(), c.chosen) << c.name;
        EXPECT_EQ(*platform.openUinputs, c.chosen == "uinput" ? 1 : 0) << c.name << ": an unchosen uinput device is closed";
        // The question makes sense only with a display and an opened device, so asking it in any
        // other case fails too.
        EXPECT_EQ(platform.askedWhetherSeen, c.display && c.uinputOpens) << c.name;
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.name;
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        // Has to stop the test on a mismatch, because the loop below uses the line number as an
        // index into c.log.
        ASSERT_EQ(lines.size(), int(c.log.size())) << c.name;
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines.at(i).endsWith(QLatin1String(c.log[std::size_t(i)]))) << c.name << ": " << lines.at(i).toStdString();
    }
}

// A factory that returns null makes connecting fail, and later updates report failure as well. The
// client still exists and has to be freed.
TEST(VirtualDeviceClient, NoSinkMeansNotConnected)
{
    pvmulti_client client = vmulti_alloc([] { return std::unique_ptr<InputSink>(); });
    EXPECT_FALSE(vmulti_connect(client));
    EXPECT_FALSE(vmulti_update_relative_mouse(client, 1, 0, 0, 0));
    vmulti_free(client);
}

} // namespace
