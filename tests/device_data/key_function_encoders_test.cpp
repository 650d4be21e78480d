// Key-function encoders per device family, with the Driver maps as shipped: mouse functions, hot keys,
// macros (parsing and storage), repeat keys, media, DPI and light values.
#include "handler_fixture.h"

#include "device/payload_text.h"

using payload::MacroStep;
using payload::MacroSteps;

namespace {

// Runs key settings through the handler's three encoders and compares the resulting byte text, or
// for the W1.0 family the writes that the fake device recorded. A test first selects a Driver map
// with useMap, since the same setting encodes differently per map, then encodes and checks the
// text together with encodingFailed. The expected bytes are plain text, so "1", "04" and "0x00"
// keep the form in which the encoder or the map row wrote them.
struct EncoderCase {
    const char* map;
    const char* type;
    const char* value;
    const char* expected;
};

} // namespace

// Each test gets a new handler and fake device from SetUp. Within a test the handler keeps its
// mode fields from one call to the next, so the order of calls matters.
class KeyFunctionEncoders : public HandlerFixture {};

TEST_F(KeyFunctionEncoders, DefaultEncoderVectors)
{
    // Modifiers are added into one byte placed before the keys, wherever they stand in the text:
    // Shift+Win is 2 + 8 = a, and A+Ctrl equals Ctrl+A. A lone modifier as HotKey is sent as a key
    // code instead, E2 for Alt. DPI values are divided by 50, so 800 becomes 16, or 0x10, and 1600
    // becomes 0x20. The colour is FF,FF,FF unless there are exactly four fields.
    const EncoderCase cases[] = {
        {"M2.0", "MouseFunction", "DpiUp", "0x01,0x21,0x00,0x00"},
        {"M2.0", "MouseFunction", "VolumeUp", "0x03,0x00,0xE9,0x00"},
        {"K2.0", "MouseFunction", "ScrollUp", "0x01,0x11,0x00,0x00"},
        {"M2.0", "MouseFunction", "NoSuchFunction", ""},
        {"M2.0", "HotKey", "Alt", "0x02,E2,0x00,0x00"},
        {"K2.0", "HotKey", "Win", "0x02,E3,0x00,0x00"},
        {"M4.0", "HotKey", "Alt", "0x02,0x00,0x00,0x00"},
        {"M2.0", "HotKey", "Ctrl+A", "0x02,1,04,0x00"},
        {"M2.0", "Keyboard", "Alt", "0x02,4,0x00,0x00"},
        {"M2.0", "Keyboard", "Shift+Win+A", "0x02,a,04,0x00"},
        {"M2.0", "Keyboard", "A+B", "0x02,04,05,0x00"},
        {"M2.0", "Keyboard", "A", "0x02,04,0x00,0x00"},
        {"M2.0", "Keyborad", "A", "0x02,04,0x00,0x00"},
        {"M2.0", "HotKey", "A+B+C+D", "0x02,04,05,06"},
        {"M2.0", "HotKey", "A+Ctrl", "0x02,1,04,0x00"},
        {"M2.0", "HotKey", "Nothing+A", "0x02,04,0x00,0x00"},
        {"M4.0", "Keyboard", "Ctrl+NUMLOCK", "0x02,1,53,0x00"},
        {"M2.0", "Keyboard", "'+\\", "0x02,34,31,0x00"},
        {"M2.0", "GKey", "A|10|100", "0x05,04,a,64"},
        {"M2.0", "MultiMedia", "AABBCC", "AABBCC"},
        {"M2.0", "DPI", "1|800|800", "1,10,0x00,10,0x00,FF,FF,FF"},
        {"M2.0", "DPI", "0|800|1600|00FF00", "0,10,0x00,20,0x00,00,FF,00"},
        {"M2.0", "DPI", "0|800|1600|00FF00|x", "0,10,0x00,20,0x00,FF,FF,FF"},
        {"M2.0", "LightRGB", "FF8000", "FF,80,00"},
        {"M2.0", "LightMode", "10", "a"},
        {"M2.0", "pLights", "1,2,3", "1,2,3"},
        {"M2.0", "SwitchProfile", "2", "2"},
        {"M2.0", "Unknown", "2", ""},
    };
    for (const EncoderCase& c : cases) {
        useMap(c.map);
        EXPECT_EQ(handler->encodeKeyFunction(c.type, QString::fromUtf8(c.value), "1"), QString::fromUtf8(c.expected))
            << c.map << " " << c.type << " " << c.value;
        // An unknown type or function gives an empty text but is not a failure, so the text alone
        // cannot tell the two apart.
        EXPECT_FALSE(handler->encodingFailed()) << c.type << " " << c.value;
    }
    // Looks at all calls, so even a read of the device would fail this.
    EXPECT_TRUE(device->calls.empty()) << "none of these touches the device";
}

TEST_F(KeyFunctionEncoders, ModeFieldsFollowTheType)
{
    useMap("M2.0");
    // A modifier on its own sets the single hot-key mode, and the next combination or Keyboard
    // value clears it.
    handler->encodeKeyFunction("HotKey", "Alt", "");
    EXPECT_EQ(handler->singleHotKeyMode(), 1);
    handler->encodeKeyFunction("HotKey", "Ctrl+A", "");
    EXPECT_EQ(handler->singleHotKeyMode(), 0);
    handler->encodeKeyFunction("Keyboard", "A", "");
    EXPECT_EQ(handler->singleHotKeyMode(), 0);
    EXPECT_EQ(handler->driverKeyCode("Alt"), "4") << "both mode fields clear: the modifier row";
    // The type alone switches the macro mode on; the macro text may be empty. From then on Alt
    // resolves to the left key's code E2 instead of the modifier value 4.
    handler->encodeKeyFunction("Macro", "", "");
    EXPECT_EQ(handler->macroKeyMode(), 1);
    EXPECT_EQ(handler->driverKeyCode("Alt"), "E2");
    useMap("M4.0");
    // Macro mode is still set from the Macro call above, so Alt is looked up as "Left Alt", for
    // which this map has no row.
    EXPECT_EQ(handler->driverKeyCode("Alt"), "") << "M4.0 names its left Alt LALT";
}

TEST_F(KeyFunctionEncoders, MalformedValuesAreRefused)
{
    useMap("M2.0");
    // Covers missing fields, a colour with three digits instead of six, a delay of 70000, which is
    // more than two bytes can hold (65535), and a move with one coordinate.
    for (const auto& [type, value] : std::vector<std::pair<const char*, const char*>>{
             {"GKey", "A|10"}, {"DPI", "1|800"}, {"DPI", "1|800|800|FFF"}, {"Macro", "延迟(70000)"},
             {"Macro", "相对位移XY(10)"}}) {
        EXPECT_EQ(handler->encodeKeyFunction(type, QString::fromUtf8(value), "1"), "") << type << value;
        EXPECT_TRUE(handler->encodingFailed()) << type << " " << value;
    }
    EXPECT_TRUE(device->writes().empty());
}

TEST_F(KeyFunctionEncoders, K4EncoderAnswersClearnForWhatItDoesNotKnow)
{
    useMap("K2.0");
    // This encoder is stricter than the default one, which accepts DPI, SwitchProfile and the
    // spelling Keyborad. Here they all end in the same fallback word.
    for (const char* type : {"DPI", "SwitchProfile", "Keyborad", "Unknown", ""})
        EXPECT_EQ(handler->encodeKeyFunctionK4(type, "1|800|800", "1"), "Clearn") << type;
    EXPECT_EQ(handler->encodeKeyFunctionK4("HotKey", "Ctrl+A", "1"), "0x02,1,04,0x00");
    EXPECT_EQ(handler->encodeKeyFunctionK4("LightRGB", "102030", "1"), "10,20,30");
}

TEST_F(KeyFunctionEncoders, MacroTextParsing)
{
    struct Case {
        const char* map;
        const char* text;
        bool withMoves;
        MacroSteps expected;
    } cases[] = {
        {"K2.0", "按下(Left Ctrl)按下(A)延迟(50)弹起(A)弹起(Left Ctrl)", true,
         {{"keyDown", "E0"}, {"keyDown", "04"}, {"delay", "50"}, {"keyUp", "04"}, {"keyUp", "E0"}}},
        {"M2.0", "按下(Ctrl)弹起( Ctrl )", true, {{"keyDown", "E0"}, {"keyUp", "E0"}}},
        {"M2.0", "按下(左键)弹起(右键)", true, {{"mDown", "0x81"}, {"mUp", "0x82"}}},
        {"K2.0", "按下(左键)", true, {}},
        {"M4.0", "按下(中键)", true, {{"keyDown", "0x84"}}},
        {"M2.0", "滚轮(上滚)滚轮(下滚)滚轮(左滚)", true, {{"ScrollUp", "0"}, {"ScrollDown", "0"}}},
        {"M2.0", "相对位移XY(10,-5)", true, {{"moveXY", "10,-5"}}},
        {"W1.0", "相对位移XY(10,-5)按下(A)", false, {{"keyDown", "04"}}},
        {"M2.0", "(A)按下A)按下(Nothing)未知(A)按下", true, {}},
    };
    for (const Case& c : cases) {
        useMap(c.map);
        EXPECT_EQ(handler->parseMacroText(QString::fromUtf8(c.text), c.withMoves), c.expected) << c.text;
    }
}

TEST_F(KeyFunctionEncoders, DpiFamilyValues)
{
    useMap("W1.0");
    const struct {
        // For 25A7FA91, 3200 is 64 steps of 50 (0x40, last byte 00), while 8000 is 80 steps of 100
        // (0x50, last byte 01); the version decides the scaling. For Index 42, a check byte
        // follows the first three values and then each single one, bringing each group's sum to
        // 0x55: 01 + 02 + 03 + 4f, then 04 + 51. That makes ten bytes, the length W1.0 gives for
        // this Index.
        const char *version, *index, *type, *value, *expected;
    } cases[] = {
        {"25A7FA91", "50", "DPI", "1|8000|8000", "50,50,01"},
        {"25A7FA91", "50", "DPI", "1|3200|3200", "40,40,00"},
        {"25A7FA96", "50", "DPI", "1|12000|12000", "3c,3c,01"},
        {"25A7FA10", "50", "DPI", "1|16000|16000", "40,40,00"},
        {"25A7FA91", "209", "DPIRGB", "FF8000", "FF,80,00"},
        {"25A7FA91", "209", "DPIRGB", "", "FF,FF,FF"},
        {"25A7FA91", "61", "MouseFunction", "DoubleLeftClick", "0x04,0x10,0x02"},
        {"25A7FA91", "61", "GKey", "A|1|2", "0x05,04,1,2"},
        {"25A7FA91", "42", "LightMode", "3", "3"},
        {"25A7FA91", "40", "", "0x02", "0x02"},
        {"25A7FA91", "48", "Whatever", "0x01", "0x01"},
        {"25A7FA91", "42", "", "01,02,03,04,05,06", "01,02,03,4f,04,51,05,50,06,4f"},
        {"25A7FA91", "41", "", "1", ""},
        {"25A7FA91", "61", "MultiMedia", "AABBCC", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handler->encodeKeyFunctionDpi(c.version, c.index, c.type, c.value, "1"), QString(c.expected))
            << c.version << " " << c.type << " " << c.value;
    EXPECT_TRUE(device->writes().empty());
}

TEST_F(KeyFunctionEncoders, DpiFamilyHotKeysGoToTheKeysHotKeySpace)
{
    useMap("W1.0");
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "61", "HotKey", "A", "1"), "HotKey");
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "62", "Keyboard", "Ctrl+C", "1"), "HotKey");
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "63", "Keyboard", "Ctrl+Shift+Alt+A", "1"), "HotKey");
    // The first byte counts the entries, each three bytes long, and the last byte brings the low
    // byte of the total to 0x55: for A the sum is 0xCC, so 0x89 follows. Ctrl+C has four entries,
    // 1 + 4 * 3 + 1 = 14 bytes, and goes out as ten at 0x120 and four at 0x12a. Buttons 61, 62 and
    // 63 start 0x20 apart.
    EXPECT_EQ(describeAll(device->writes()), (std::vector<std::string>{
        "w1WriteAddress 100 02,81,04,00,41,04,00,89 8 code7",
        "w1WriteAddress 120 04,80,01,00,81,06,00,41,06,00 a code7",
        "w1WriteAddress 12a 40,01,00,c1 4 code7",
        // Four or more codes: entries 3 and 4 as one (code, extra) pair.
        "w1WriteAddress 140 02,82,e2,04,42,e2,04,c3 8 code7",
    }));
    // One pause of 300 per write, recorded by the fixture's sleeper instead of being waited out.
    EXPECT_EQ(pauses, (std::vector<int>{300, 300, 300, 300}));
    EXPECT_FALSE(handler->encodingFailed());

    device->calls.clear();
    // The returned word is the same as on success, so a caller has to check encodingFailed to
    // notice the refusal.
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "40", "HotKey", "A", "1"), "HotKey");
    EXPECT_TRUE(handler->encodingFailed()) << "no hot-key space for a setting index";
    EXPECT_TRUE(device->writes().empty());
}

TEST_F(KeyFunctionEncoders, DpiFamilyMacrosGoToTheButtonsMacroArea)
{
    useMap("W1.0");
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "61", "Macro", "按下(A)延迟(100)弹起(A)", "1"), "Macro");
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "62", "Macro", "按下(Alt)", "1"), "Macro");
    // Writes start 0x1f into the button's macro area: 0x300 + 0x1f for Index 61 and 0x480 + 0x1f
    // for Index 62. The step count comes first, then five bytes per step, the last two being the
    // delay: 100 is 0,64, and a step without one gets 0x00,0x05. The closing byte again makes the
    // sum end in 0x55. Twelve bytes are split into ten and two, the second part at 0x31f + 10 =
    // 0x329.
    EXPECT_EQ(describeAll(device->writes()), (std::vector<std::string>{
        "w1WriteAddress 31f 2,0x81,04,0x00,0,64,0x41,04,0x00,0x00 a code7",
        "w1WriteAddress 329 0x05,20 2 code7",
        "w1WriteAddress 49f 1,0x80,04,0x00,0x00,0x05,cb 7 code7",
    }));
    // Clears the log so that the check for no writes below covers just the refused macro.
    device->calls.clear();
    EXPECT_EQ(handler->encodeKeyFunctionDpi("25A7FA91", "50", "Macro", "按下(A)", "1"), "Macro");
    EXPECT_TRUE(handler->encodingFailed()) << "an index below the buttons would wrap to a far slot";
    EXPECT_TRUE(device->writes().empty());
}
