// Per-key lighting through the device data handler, the real DeviceFunctions and the USB interface library:
// every packet is read back from the emulated keyboard byte for byte.
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/key_tables.h"
#include "device/rgb_lighting.h"
#include "emulated_library.h"

#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

constexpr const char* kKeyboard = "258AB202";  // the emulator's K2.0 keyboard

// One lit key of an expected packet; position is the key's index in the packet, not a byte offset.
struct Colour {
    int position;
    std::uint8_t r, g, b;
};

// Header, the given colours, zeros elsewhere.
QByteArray packet(const std::vector<Colour>& colours)
{
    // Each position takes three bytes after the 8-byte header, so W at 44 fills bytes 140 to 142.
    // With 1024 bytes the highest position that fits is 337.
    QByteArray p(1024, '\0');
    const char header[] = {'\x05', '\x02', '\xBB', '\xAA', '\x07', '\x00', '\xF8', '\x01'};
    std::copy(std::begin(header), std::end(header), p.begin());
    for (const Colour& c : colours) {
        p[8 + 3 * c.position] = char(c.r);
        p[9 + 3 * c.position] = char(c.g);
        p[10 + 3 * c.position] = char(c.b);
    }
    return p;
}

class RgbLighting : public ::testing::Test {
protected:
    // Runs once before the first SetUp, so the variable is already in the environment when the
    // library is loaded.
    static void SetUpTestSuite() { qputenv("QUENMAR_EMULATOR_CONTROL", "off"); }

    void SetUp() override
    {
        libraryPath = emulatedLibraryPath();
        auto functions = std::make_unique<DeviceFunctions>(libraryPath, nullptr);
        ASSERT_TRUE(functions->libraryLoaded()) << libraryPath.toStdString();
        // Opens the same path DeviceFunctions has loaded, so UsbEmuCommand acts on the library
        // instance the handler writes through, not on a second one with its own state.
        library.setFileName(libraryPath);
        ASSERT_TRUE(library.load());
        command = reinterpret_cast<int (*)(const char*, char*, int)>(library.resolve("UsbEmuCommand"));
        ASSERT_TRUE(command);
        emu(R"({"cmd":"load"})");
        handler = std::make_unique<device_data_handler>(nullptr, std::move(functions));
        // The key names of a write are looked up for a driver version, so the K2.0 map has to be
        // read before any test writes.
        handler->readDriverVersion(QStringLiteral(":/drive/K2.0"));
        ASSERT_TRUE(handler->deviceFunctions().getDevicesList().contains(kKeyboard));
    }

    // Sends one JSON request and parses the answer. The command returns the answer's length, and
    // the 64 KiB buffer is cut to it because the trailing zeros would not parse as JSON. An answer
    // that is no JSON object comes back as an empty object.
    QJsonObject emu(const char* request)
    {
        QByteArray reply(1 << 16, '\0');
        const int size = command(request, reply.data(), reply.size());
        return QJsonDocument::fromJson(reply.left(size)).object();
    }

    // The packet the emulated keyboard holds.
    QByteArray stored()
    {
        const QString request = QStringLiteral(R"({"cmd":"rgb","device":"%1"})").arg(kKeyboard);
        // An answer without "data" decodes to an empty array, which can't equal a 1024-byte
        // packet, so a failed query shows up as a mismatch.
        return QByteArray::fromHex(emu(request.toUtf8().constData()).value("data").toString().toLatin1());
    }

    // Runs the page function and returns its answer as text. Joining with a bar makes a second,
    // unexpected answer visible in the comparison.
    QString page(const QString& version, const QString& driverVersion, const QString& data)
    {
        auto replies = QSharedPointer<Replies>::create();
        writeRGBDevicePageCall(*handler, {{"Version", version}, {"DriverVersion", driverVersion}, {"Data", data}},
                               replies);
        return replies->texts.join('|');
    }

    QString libraryPath;
    QLibrary library;
    int (*command)(const char*, char*, int) = nullptr;
    // Owns the DeviceFunctions passed in SetUp. As the last member it is destroyed first, before
    // the library object.
    std::unique_ptr<device_data_handler> handler;
};

} // namespace

// Each call clears the keys named by the call before it, then sets its own. A key counts as named
// even if its colour was too short to set anything. A colour is read in pairs from the left and
// missing pairs are 0: "FFF" gives FF, 0F and 0, and "GG12ZZ" gives 0, 12 and 0.
TEST_F(RgbLighting, PacketAfterEachSequenceOfCalls)
{
    struct Case {
        const char* what;
        // An empty inner list is a call without entries, which still sends a packet.
        std::vector<QStringList> calls;  // entries of each call, in order
        std::vector<Colour> expected;    // the packet after the last call
    };
    // Positions: ESC 0, F1 2, W 44, A 64, S 65, the unused positions' empty name 125.
    const std::vector<Case> cases = {
        {"two keys", {{"ESC#FF0000", "F1#00FF00"}}, {{0, 0xFF, 0, 0}, {2, 0, 0xFF, 0}}},
        {"the previous call's keys are cleared", {{"ESC#FF0000", "F1#00FF00"}, {"F1#0000FF"}}, {{2, 0, 0, 0xFF}}},
        {"a colour shorter than three characters sets nothing", {{"A#112233"}, {"A#F"}}, {}},
        {"a key named with a short colour is cleared by the next call", {{"A#F", "S#010203"}, {}}, {}},
        {"not exactly two parts: ignored", {{"A#445566"}, {"A#12#34", "A12"}}, {}},
        {"pieces that are not hexadecimal read 0", {{"A#GG0000", "S#GG12ZZ"}}, {{64, 0, 0, 0}, {65, 0, 0x12, 0}}},
        {"an empty list clears the previous keys", {{"ESC#FF0000"}, {}}, {}},
        {"a later entry for the same key wins", {{"W#010203", "W#0A0B0C"}}, {{44, 0x0A, 0x0B, 0x0C}}},
        {"short colours fill from red", {{"ESC#FF00", "F1#FFF"}}, {{0, 0xFF, 0, 0}, {2, 0xFF, 0x0F, 0}}},
        {"names are case-sensitive", {{"esc#FF0000"}}, {}},
        {"the empty name is the last unused position", {{"#FFFFFF"}}, {{125, 0xFF, 0xFF, 0xFF}}},
        {"unknown names change nothing", {{"NOSUCHKEY#FFFFFF", "ESC#010101"}}, {{0, 1, 1, 1}}},
    };
    // The handler is shared by all cases of this test and remembers the last call's keys, so each
    // case needs its own clean start.
    for (const Case& c : cases) {
        // Each case starts from a packet without lit keys.
        ASSERT_TRUE(handler->writeRGBDevice(kKeyboard, "K2.0", {}));
        // Success means that a packet was sent, not that an entry was usable; calls with only
        // ignored entries also return true.
        for (const QStringList& entries : c.calls)
            EXPECT_TRUE(handler->writeRGBDevice(kKeyboard, "K2.0", entries)) << c.what;
        EXPECT_EQ(stored().toHex(' '), packet(c.expected).toHex(' ')) << c.what;
    }
}

TEST_F(RgbLighting, PageCallUnwrapsTheListAndAnswersIt)
{
    // Only the outer brackets and quotes are taken off, so the answer still contains the quotes
    // and comma between the entries.
    EXPECT_EQ(page(kKeyboard, "K2.0", R"(["ESC#FF0000","F1#00FF00"])"), R"(ESC#FF0000","F1#00FF00)");
    EXPECT_EQ(stored(), packet({{0, 0xFF, 0, 0}, {2, 0, 0xFF, 0}}));

    // The raw page text, the text after unwrapping, and the entries obtained by splitting that
    // text at the quote-comma-quote between them.
    struct Unwrap {
        const char* data;
        const char* unwrapped;
        QStringList entries;
    };
    const std::vector<Unwrap> table = {
        {R"([])", "", {""}},
        {R"(["x",""])", R"(x",")", {"x", ""}},
        {R"(["a\\b#1"])", R"(a\b#1)", {R"(a\b#1)"}},
        {R"(["a\"b"])", R"(a\"b)", {R"(a\"b)"}},
    };
    // This is not full JSON decoding. A doubled backslash becomes one, but an escaped quote keeps
    // its backslash, and an empty list yields one empty entry instead of none.
    for (const Unwrap& u : table) {
        const QString unwrapped = rgblighting::unwrapData(u.data);
        EXPECT_EQ(unwrapped, u.unwrapped) << u.data;
        EXPECT_EQ(rgblighting::splitEntries(unwrapped), u.entries) << u.data;
    }
}

TEST_F(RgbLighting, NothingSentIsAFailure)
{
    // Lights ESC first, so that the failing calls below have a packet and remembered keys they
    // could wrongly change.
    ASSERT_EQ(page(kKeyboard, "K2.0", R"(["ESC#FF0000"])"), "ESC#FF0000");
    const QByteArray before = stored();
    // A failure is recorded as its code, here 0, a colon and the message.
    const QString failed = "0:" + rgblighting::kWriteRgbFailed;

    EXPECT_EQ(page(kKeyboard, "K9.9", R"(["F1#00FF00"])"), failed) << "no Driver map";
    EXPECT_EQ(page("DEADBEEF", "K2.0", R"(["F1#00FF00"])"), failed) << "no such device";
    EXPECT_EQ(stored(), before);

    // Without the library's export nothing can be sent either.
    device_data_handler unbound(nullptr, std::make_unique<DeviceFunctions>("/nonexistent/libUsbInterface.so", nullptr));
    // The map is read here as well, so a missing map can't be what makes this call fail.
    unbound.readDriverVersion(QStringLiteral(":/drive/K2.0"));
    auto replies = QSharedPointer<Replies>::create();
    writeRGBDevicePageCall(unbound, {{"Version", kKeyboard}, {"DriverVersion", "K2.0"}, {"Data", R"(["F1#00FF00"])"}},
                           replies);
    EXPECT_EQ(replies->texts.join('|'), failed) << "missing export";

    // A failed map lookup changes nothing: the next call still clears ESC.
    EXPECT_EQ(page(kKeyboard, "K2.0", R"(["F2#000001"])"), "F2#000001");
    // F2 is position 3. Had the failed F1 call replaced the remembered keys, ESC would not have
    // been cleared and would still be lit here.
    EXPECT_EQ(stored(), packet({{3, 0, 0, 1}}));
}

// The lighting page names the same positions as the device code, and builds the Data text the page
// function unwraps into its entries.
TEST(RgbLightingPage, KeyGridAndWriteArguments)
{
    QFile script(qEnvironmentVariable("QUENMAR_SOURCE_DIR") + "/pages/Brisvale/js/rgb.js");
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    QJSEngine engine;
    // QJSEngine has no browser window, so the global object stands in for it, and what the script
    // attaches to window can be reached as a global name.
    engine.globalObject().setProperty("window", engine.globalObject());
    const QJSValue loaded = engine.evaluate(QString::fromUtf8(script.readAll()));
    ASSERT_FALSE(loaded.isError()) << loaded.toString().toStdString();

    const QStringList positions = engine.evaluate("RgbEditor.KEY_POSITIONS").toVariant().toStringList();
    // An assertion, because the loop below indexes the list up to this count.
    ASSERT_EQ(positions.size(), kKeyPositionCount);
    for (int p = 0; p < kKeyPositionCount; ++p)
        EXPECT_EQ(positions[p], QLatin1String(keyPositionNames[std::size_t(p)])) << p;

    // F1 is given before ESC to show that the order comes from the positions, not from the
    // argument. The leading # is dropped, letters become upper case, and the invalid colour of Q
    // turns into 000000, so Q is still written.
    const QVariantMap args =
        engine.evaluate("RgbEditor.writeArgs('258AB202', 'K2.0', {F1: '#00ff00', ESC: '#FF0000', Q: 'bad', NOPE: '#123456'})")
            .toVariant()
            .toMap();
    EXPECT_EQ(args.value("Version").toString(), "258AB202");
    EXPECT_EQ(args.value("DriverVersion").toString(), "K2.0");
    EXPECT_EQ(rgblighting::splitEntries(rgblighting::unwrapData(args.value("Data").toString())),
              (QStringList{"ESC#FF0000", "F1#00FF00", "Q#000000"}))
        << "entries in position order; unknown names left out";
}
