// Encoder vectors of the pure payload formatters: DPI, repeat and hot keys, macro byte codes with their
// 0x55 check bytes, the hot-key record, the DPI scaling and light groups of the address-written mice, and
// the keyboards' play payloads.
#include "device/key_payload.h"
#include "device/payload_text.h"

#include <gtest/gtest.h>

using namespace payload;

namespace {

// Keeps a refused encoding apart from one that is merely empty. A stored move of "0,0" prints as
// "", while a move with only one number prints as "<refused>".
QString joined(const std::optional<QStringList>& list)
{
    return list ? list->join(QLatin1Char(',')) : QStringLiteral("<refused>");
}

MacroSteps steps(std::initializer_list<std::pair<const char*, const char*>> list)
{
    MacroSteps out;
    for (const auto& [action, value] : list)
        out.append({QString::fromUtf8(action), QString::fromUtf8(value)});
    return out;
}

} // namespace

TEST(PayloadText, HexFormsAndChecksums)
{
    EXPECT_EQ(hex(0), "0");
    EXPECT_EQ(hex(300), "12c");
    EXPECT_EQ(hex2(10), "0a");
    // The two digits are a minimum, not a limit: 10 gains a leading zero, but 0x12c keeps its
    // three digits.
    EXPECT_EQ(hex2(0x12c), "12c");
    EXPECT_EQ(parseHex("0x1FF"), 0x1FFu);
    EXPECT_EQ(parseHex("E2"), 0xE2u);
    EXPECT_EQ(parseHex("zz"), 0u);
    EXPECT_EQ(parseSignedHex("-5"), -5);
    // The checksum is 0x55 minus the sum of the bytes, kept to one byte: 0x55 - 0x05 = 0x50, and
    // with 6 + 0 + 1 it is 0x4E. An empty list therefore gives 0x55 itself.
    EXPECT_EQ(byteListChecksum("0x05,0x00,0x00"), 0x50);
    EXPECT_EQ(byteListChecksum(""), 0x55);
    EXPECT_EQ(byteListChecksum("0x06,00,0x01"), 0x4E);
    EXPECT_EQ(padBytes({"1"}, 3), (QStringList{"1", "0x00", "0x00"}));
    // Padding only fills up; a list already longer than the target is not cut.
    EXPECT_EQ(padBytes({"1", "2", "3", "4"}, 3).size(), 4);
}

// A DPI value is divided by 50 and split into low and high byte: 16000 / 50 = 320 = 0x140 gives
// "40,1", and 800 gives 16, written "10,0x00". An empty colour becomes FF,FF,FF. A refused input
// returns an empty string, not a shortened payload.
TEST(PayloadFormatters, KeyCode8)
{
    struct Case {
        const char *mode, *x, *y, *colour, *expected;
    } cases[] = {
        {"1", "800", "1600", "", "1,10,0x00,10,0x00,FF,FF,FF"},       // mode 1 ignores dpiY
        {"0", "16000", "800", "FF8000", "0,40,1,10,0x00,FF,80,00"},   // above 255: two-digit low, bare high
        {"0", "6400", "6400", "", "0,80,0x00,80,0x00,FF,FF,FF"},
        {"0", "", "abc", "", "0,0,0x00,0,0x00,FF,FF,FF"},            // non-numeric counts 0
        {"2", "100", "200", "a0b0c0", "2,2,0x00,4,0x00,a0,b0,c0"},    // letter case kept
        {"1", "800", "800", "FFF", ""},                               // colour of the wrong length refused
        {"1", "800", "800", "GG0000", ""},
        {"1", "-800", "800", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatKeyCode8(c.mode, c.x, c.y, c.colour), QString(c.expected)) << c.x << " " << c.colour;
}

// The repeat key passes its code through but turns the two decimal numbers into hexadecimal, 10 to
// a and 100 to 64. The hot key drops empty pieces first, then takes at most three codes and fills
// up with 0x00.
TEST(PayloadFormatters, RepeatAndHotKey)
{
    EXPECT_EQ(formatRepeatKey("04", "10", "100"), "0x05,04,a,64");
    const std::pair<const char*, const char*> hotKeys[] = {
        {"5,04", "0x02,5,04,0x00"},
        {"04", "0x02,04,0x00,0x00"},
        {"", "0x02,0x00,0x00,0x00"},
        {"1,2,3,4", "0x02,1,2,3"},
        {",,04,", "0x02,04,0x00,0x00"},
    };
    for (const auto& [keys, expected] : hotKeys)
        EXPECT_EQ(formatHotKey(keys), QString(expected)) << keys;
}

// Each entry is three items. A delay is stored low byte first, 300 = 0x12c as "2c,1". A move reads
// its numbers as hexadecimal, writes the high byte first, negates the second number (3 becomes
// ff,fd) and leaves out an axis that is 0. Unknown actions are skipped, while a malformed move or
// a delay outside 16 bits refuses the whole macro.
TEST(MacroEncoding, StoredMacroEntries)
{
    struct Case {
        MacroSteps steps;
        bool withRepeat;
        const char* count;
        const char* expected;
    } cases[] = {
        {steps({{"keyDown", "04"}, {"delay", "300"}, {"keyUp", "04"}}), false, "1",
         "0x84,04,0x00,0x06,2c,1,0x04,04,0x00"},
        {steps({{"keyDown", "04"}, {"delay", "300"}, {"keyUp", "04"}}), true, "1",
         "0x84,04,0x00,0x06,2c,1,0x04,04,0x00,0x07,1,0x00"},
        {steps({{"mDown", "0x81"}, {"mUp", "0x81"}}), false, "", "0x81,0x81,0x00,0x01,0x81,0x00"},
        {steps({{"ScrollDown", "0"}, {"ScrollUp", "0"}}), false, "", "0x03,0xff,0x00,0x03,0x01,0x00"},
        {steps({{"delay", "0"}}), false, "", "0x06,0,0"},
        {steps({{"moveXY", "10,-5"}}), false, "", "0x85,00,10,0x05,00,05"},
        {steps({{"moveXY", "0,0"}}), false, "", ""},
        {steps({{"moveXY", "0,3"}}), false, "", "0x05,ff,fd"},
        {steps({{"jump", "1"}}), true, "2", "0x07,2,0x00"},  // no entries but the repeat entry
        {steps({{"moveXY", "10"}}), false, "", "<refused>"},
        {steps({{"delay", "70000"}}), false, "", "<refused>"},
        {steps({{"delay", "-1"}}), false, "", "<refused>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(storedMacroEntries(c.steps, c.withRepeat, c.count)), QString(c.expected)) << c.expected;
}

// The first item counts key events, not delays, and a delay is written high byte first, unlike in
// stored macros. Codes E0 to E7 turn into a single modifier bit, so E1 is 02 and E7 is 80. The
// pair 0x00,0x05 closes the list before the check byte: for no steps, 0x55 - 5 = 0x50.
TEST(MacroEncoding, DirectFramesSumTo55)
{
    struct Case {
        MacroSteps steps;
        const char* expected;
    } cases[] = {
        {steps({{"keyDown", "04"}, {"delay", "100"}, {"keyUp", "04"}}), "2,0x81,04,0x00,0,64,0x41,04,0x00,0x00,0x05,20"},
        {{}, "0,0x00,0x05,50"},
        {steps({{"keyDown", "E1"}}), "1,0x80,02,0x00,0x00,0x05,cd"},
        {steps({{"keyUp", "E7"}, {"delay", "0"}}), "1,0x40,80,0x00,0,0,0x00,0x05,8f"},
        {steps({{"keyDown", "E8"}}), "1,0x80,00,0x00,0x00,0x05,cf"},  // no modifier bit above E7
        {steps({{"delay", "65536"}}), "<refused>"},
    };
    for (const Case& c : cases) {
        const std::optional<QStringList> frame = directMacroFrame(c.steps);
        EXPECT_EQ(joined(frame), QString(c.expected));
        if (frame) {
            // The check byte of a list that already ends in its own check byte has to be 0.
            EXPECT_EQ(checkByte(*frame), 0) << "frame bytes sum to 0x55: " << c.expected;
        }
    }
}

// Keys go down in order and come up in reverse, so E0 encloses 06. Mode 2 takes the codes in pairs
// and sends each pair as one event, which is why an odd number is refused.
TEST(HotKeyRecords, EventsAndCheckByte)
{
    struct Case {
        QStringList keys;
        int mode;
        const char* expected;
    } cases[] = {
        {{"04"}, 0, "02,81,04,00,41,04,00,89"},
        {{"E0", "06"}, 0, "04,80,01,00,81,06,00,41,06,00,40,01,00,c1"},
        {{"E2", "04"}, 2, "02,82,e2,04,42,e2,04,c3"},
        {{}, 0, "00,55"},
    };
    for (const Case& c : cases) {
        const std::optional<HotKeyRecord> record = buildHotKeyRecord(c.keys, c.mode);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->items().join(','), QString(c.expected));
        // Twenty bytes hold the largest record: the count, six events of three bytes for three
        // keys, and the check byte. The sum runs over the full array, so the unused tail must not
        // add to it.
        const std::array<std::uint8_t, 20> bytes = record->bytes();
        unsigned sum = 0;
        for (std::uint8_t b : bytes)
            sum += b;
        EXPECT_EQ(sum & 0xFF, 0x55u) << c.expected;
    }
    EXPECT_FALSE(buildHotKeyRecord({"04", "05", "06", "07"}, 0)) << "more than three keys do not fit";
    EXPECT_FALSE(buildHotKeyRecord({"04", "05", "06"}, 2)) << "unpaired code";
    EXPECT_FALSE(buildHotKeyRecord({"zz"}, 0));
}

// The input is in steps of 50 DPI, and the version decides how it is scaled. For 25A7FA91, 3200
// stays 64 = 0x40 with a last item of 00, while 8000, which is 160 steps, is halved to 0x50 with
// 01.
TEST(AddressWrittenMice, DpiScalingAndLightGroups)
{
    struct Case {
        const char *version, *x;
        const char* expected;
    } cases[] = {
        {"25A7FA91", "8000", "50,50,01"}, {"25A7FA91", "3200", "40,40,00"}, {"25A7FA92", "7200", "90,90,00"},
        {"25A7FA96", "12000", "3c,3c,01"}, {"25A7FA93", "4000", "28,28,00"}, {"25A7FA10", "16000", "40,40,00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaleDpiForVersion(c.version, formatKeyCode8("1", c.x, c.x, "")), QString(c.expected)) << c.x;
    // The first three values share one check byte and the others get one each: 0x55 - (1 + 2 + 3)
    // = 4f, then 51, 50 and 4f.
    EXPECT_EQ(lightColourGroups("01,02,03,04,05,06"), "01,02,03,4f,04,51,05,50,06,4f");
    EXPECT_EQ(lightColourGroups("01,02,03"), "");
}

TEST(PlayPayloads, KeyboardPlayFields)
{
    drivermap::ConfiguredKey key;
    key.playWay = "0";
    key.playType = "1";
    key.playCount = "3";
    key.playDelay = "300";
    key.playLight = "FF8000";
    key.playVoices = "2";
    key.playJitters = "1";
    // Eleven play items come before the four function items, 15 in all. The colour appears whole
    // and again as three bytes.
    EXPECT_EQ(playPayload(key, "0x04,1,c,0").join(','), "0x01,01,3,2c,1,FF8000,FF,80,00,2,1,0x04,1,c,0");
    EXPECT_EQ(playPayload(key, "0x02,04,0x00,0x00").join(','), "0x01,0,0,0,0,0,0,0,0,0,0,0x02,04,0x00,0x00");

    key.lod = "3";
    key.playWay = "2";
    const std::array<std::uint8_t, 45> record = playRecord(key, "0x04,1,c,0");
    // A lod of 3 is stored as the two bytes 1 and 2; with lod "0" the first of them is 0.
    const std::uint8_t head[] = {1, 2, 3, 0x2c, 1, 1, 2, 0x04, 1, 0x0c, 0};
    for (std::size_t i = 0; i < sizeof head; ++i)
        EXPECT_EQ(record[i], head[i]) << i;
    key.playCount.clear();
    key.lod = "0";
    EXPECT_EQ(playRecord(key, "").at(2), 1) << "empty count plays once";
    EXPECT_EQ(playRecord(key, "").at(5), 0);
    QStringList many;
    for (int i = 0; i < 50; ++i)
        many << "0x7f";
    // Seven play bytes plus 38 function bytes fill the 45, so the last 12 of the 50 given here are
    // dropped.
    EXPECT_EQ(playRecord(key, many.join(',')).back(), 0x7f) << "the record keeps 38 function bytes";

    EXPECT_EQ(k4Payload("0x01", "2", "300", "0x02,04,0x00,0x00").value_or(""),
              "0x01,0x01,02,2c,01,0x00,0x00,0x00,0x00,0x00,0x00,0x02,04,0x00,0x00");
    // A fifth function item would make 16 items, and the list is refused instead of cut.
    EXPECT_FALSE(k4Payload("0x01", "2", "300", "1,2,3,4,5"));
}
