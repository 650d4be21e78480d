// Setting writes of "WriteDevice" against a recording DeviceFunctions: property writes, address writes with
// their check bytes, macro storage, hot keys, the keyboards' configured keys, and the page function's reply.
#include "handler_fixture.h"

#include "device/device_page_texts.h"
#include "device/payload_text.h"
#include "device/write_device_call.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr const char* kMouse = "258A0014";
constexpr const char* kKeyboard = "258A0020";
constexpr const char* kW1 = "25A7FA91";

// Builds a list of n zero bytes in the spelling the payloads use, for expected values too long to
// type out.
QString zeros(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << "0x00";
    return items.join(',');
}

// Keeps the answers in the order they arrive, with the failure code in the text, so one list
// comparison checks kind, order and number of answers.
class RecordingCallback : public QueryCallback {
public:
    QStringList replies;
    void Success(const QString& response) override { replies << "success:" + response; }
    void Failure(int code, const QString& message) override { replies << QString("failure%1:%2").arg(code).arg(message); }
};

} // namespace

class SettingWrites : public HandlerFixture {
protected:
    // Shortens the calls: a count of 1, no delay and manner 0x01 unless a test says otherwise. The
    // task is a QString because macro tasks contain non-ASCII text.
    bool write(const char* version, const char* driver, const char* index, const QString& task,
               const char* type, const char* count = "1", const char* delay = "0", const char* manner = "0x01")
    {
        return handler->writeDevice(version, driver, index, task, type, count, delay, manner);
    }
};

// The version decides the payload's shape. M1.0 sends the bare four items. M2.0 and M4.0 add four
// more, so a delay of 300 ends the list as 2c,1. The DPI and light payloads are sent without these
// extras, and an unknown type is written as eight zeros, even for M1.0.
TEST_F(SettingWrites, DefaultPathPropertyWrites)
{
    addConfiguration(kMouse);
    struct Case {
        const char *driver, *index, *task, *type, *count, *delay, *manner, *expected;
    } cases[] = {
        {"M1.0", "61", "LeftClick", "MouseFunction", "1", "0", "0x01",
         "writePropertyLogged 61 0x01,0x01,0x00,0x00 4"},
        {"M1.0", "61", "x", "Unknown", "1", "0", "0x01", "writePropertyLogged 61 0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00 8"},
        // M2.0 and M4.0 append manner, count and the delay's two bytes to key functions.
        {"M2.0", "62", "Ctrl+A", "HotKey", "2", "300", "0x01", "writePropertyLogged 62 0x02,1,04,0x00,0x01,2,2c,1 8"},
        {"M4.0", "63", "Back", "MouseFunction", "1", "0", "0x00", "writePropertyLogged 63 0x01,0x08,0x00,0x00,0x00,1,0,0 8"},
        {"M2.0", "50", "1|800|1600", "DPI", "1", "0", "0x01",
         "writePropertyLogged 50 1,10,0x00,10,0x00,FF,FF,FF 8"},
        {"M2.0", "42", "0x01,0x02", "pLights", "1", "0", "0x01", "writePropertyLogged 42 0x01,0x02 2"},
        // Index 45 writes the encoded decimal number in hexadecimal and nine zeros.
        {"M2.0", "45", "12", "SwitchProfile", "1", "0", "0x01",
         "writePropertyLogged 45 c,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00 10"},
        {"K1.0", "44", "A", "Keyboard", "1", "0", "0x01", "writePropertyLogged 44 0x02,04,0x00,0x00 4"},
    };
    for (const Case& c : cases) {
        device->calls.clear();
        EXPECT_TRUE(handler->writeDevice(kMouse, c.driver, c.index, c.task, c.type, c.count, c.delay, c.manner))
            << c.expected;
        // Comparing the whole list also proves that there was exactly one write.
        EXPECT_EQ(describeAll(device->writes()), std::vector<std::string>{c.expected});
        // A successful write also makes its driver version and device the current ones.
        EXPECT_EQ(currentDriverVersion(), c.driver);
        EXPECT_EQ(handler->currentDevice(), kMouse);
    }
}

TEST_F(SettingWrites, RefusedAndImpossibleWritesAnswerFalse)
{
    addConfiguration(kMouse);
    // An unknown key gives an empty entry: two commas in a row, and the item count no longer fits.
    EXPECT_FALSE(write(kMouse, "M1.0", "61", "Nothing|1|2", "GKey"));
    // The empty entry still counts as an item between commas, so the list has four while the
    // length says 3; the recording device refuses it and the write returns false.
    EXPECT_EQ(describeAll(device->writes()), std::vector<std::string>{"writePropertyLogged 61 0x05,,1,2 3 refused"});
    device->calls.clear();

    EXPECT_FALSE(write(kMouse, "K4.0", "61", "A", "Keyboard")) << "no K4.0 map";
    EXPECT_FALSE(write("NOCONFIG", "M2.0", "61", "LeftClick", "MouseFunction")) << "no configuration file";
    EXPECT_FALSE(write(kMouse, "X9.9", "61", "LeftClick", "MouseFunction"));
    EXPECT_FALSE(write(kMouse, "M2.0", "50", "1|800", "DPI")) << "a value that cannot be encoded";
    // Looks at all calls, not only writes: these four attempts fail before the device is touched
    // at all.
    EXPECT_TRUE(device->calls.empty());

    device->failWrite = [](const DeviceCall&) { return true; };
    // The same arguments succeed when the device accepts them, so false here comes from the
    // device's refusal.
    EXPECT_FALSE(write(kMouse, "M2.0", "61", "LeftClick", "MouseFunction"));
}

// Data comes first, then the button's setting, then the check byte right behind the setting.
// LeftClick puts three bytes at 0x60 and 0x55 - 2 = 53 at 63. Buttons are 4 bytes apart from 0x60
// and their macro frames 0x180 apart from 0x31f, so button 64 uses 0x6C and 0x79f. A repeat count
// of 0 is written as 0x01.
TEST_F(SettingWrites, AddressWrittenMiceWriteTheSettingAndItsCheckByte)
{
    struct Case {
        const char *index, *task, *type, *count;
        std::vector<std::string> expected;
    } cases[] = {
        {"61", "LeftClick", "MouseFunction", "1",
         {"w1WriteAddress 0x60 0x01,0x01,0x00 03 code7", "w1WriteAddress 63 53 1 code7"}},
        {"62", "A", "HotKey", "1",
         {"w1WriteAddress 120 02,81,04,00,41,04,00,89 8 code7", "w1WriteAddress 0x64 0x05,0x00,0x00 3 code7",
          "w1WriteAddress 67 50 1 code7"}},
        {"61", "", "Macro", "0",
         {"w1WriteAddress 31f 0,0x00,0x05,50 4 code7", "w1WriteAddress 0x60 0x06,00,0x01 3 code7",
          "w1WriteAddress 63 4e 1 code7"}},
        {"64", "按下(A)", "Macro", "3",
         {"w1WriteAddress 79f 1,0x81,04,0x00,0x00,0x05,ca 7 code7", "w1WriteAddress 0x6C 0x06,03,3 3 code7",
          "w1WriteAddress 6f 49 1 code7"}},
        {"50", "1|8000|8000", "DPI", "1", {"w1WriteAddress 0x0C 50,50,01 03 code7", "w1WriteAddress f b4 1 code7"}},
        {"42", "01,02,03,04,05,06", "", "1",
         {"w1WriteAddress 0x54 01,02,03,4f,04,51,05,50,06,4f 0a code7", "w1WriteAddress 5e 01 1 code7"}},
        {"48", "0x02", "", "1", {"w1WriteAddress 0x04 0x02 01 code7", "w1WriteAddress 5 53 1 code7"}},
    };
    for (const Case& c : cases) {
        device->calls.clear();
        EXPECT_TRUE(write(kW1, "W1.0", c.index, QString::fromUtf8(c.task), c.type, c.count)) << c.index << c.type;
        // The order is part of the check: a button must not be bound before the macro or hot key
        // it refers to has been written.
        EXPECT_EQ(describeAll(device->writes()), c.expected) << c.index << " " << c.type;
        // Every write of the sequence has to go to the mouse that was asked for.
        for (const DeviceCall& call : device->writes())
            EXPECT_EQ(call.key, kW1);
    }
}

// A write succeeds only if each of its steps does. The steps are made to fail one at a time, and
// the number of recorded writes shows where the sequence stopped.
TEST_F(SettingWrites, AddressWrittenFailuresAreReported)
{
    // A row without an address: nothing at all is written, not even the hot key.
    EXPECT_FALSE(write(kW1, "W1.0", "41", "A", "HotKey"));
    EXPECT_FALSE(write(kW1, "W1.0", "5", "A", "HotKey"));
    EXPECT_TRUE(device->writes().empty());

    // The setting fails: no check byte for data that is not there.
    device->failWrite = [](const DeviceCall& c) { return c.target == "0x60"; };
    EXPECT_FALSE(write(kW1, "W1.0", "61", "LeftClick", "MouseFunction"));
    // One write: the refused setting itself.
    EXPECT_EQ(device->writes().size(), 1u);

    // Only the check byte fails: still a failure.
    device->calls.clear();
    device->failWrite = [](const DeviceCall& c) { return c.target == "63"; };
    EXPECT_FALSE(write(kW1, "W1.0", "61", "LeftClick", "MouseFunction"));
    // Two writes: the setting was accepted, the check byte was tried and refused.
    EXPECT_EQ(device->writes().size(), 2u);

    // A failed chunk of the macro frame: the button is not bound to it.
    device->calls.clear();
    device->failWrite = [](const DeviceCall& c) { return c.target == "31f"; };
    EXPECT_FALSE(write(kW1, "W1.0", "61", "按下(A)延迟(100)弹起(A)", "Macro"));
    // The frame has 12 items and goes out as 10 and 2, the second part at 0x31f + 10 = 0x329. It
    // is sent although the first was refused, but no write to 0x60 follows.
    EXPECT_EQ(describeAll(device->writes()), (std::vector<std::string>{
        "w1WriteAddress 31f 2,0x81,04,0x00,0,64,0x41,04,0x00,0x00 a code7 refused",
        "w1WriteAddress 329 0x05,20 2 code7"}));

    // A failed hot-key chunk: no binding either.
    device->calls.clear();
    device->failWrite = [](const DeviceCall& c) { return c.target == "100"; };
    EXPECT_FALSE(write(kW1, "W1.0", "61", "A", "HotKey"));
    // Only the record's own write is there; the button's setting and its check byte are left out.
    EXPECT_EQ(device->writes().size(), 1u);
}

// Long lists are cut into pieces of at most ten items, each sent to the start address plus the
// items already sent. 23 items from 0x100 go to 100, 10a and 114; addresses and lengths are
// hexadecimal.
TEST_F(SettingWrites, ChunkedAddressWrites)
{
    QStringList items;
    for (int i = 0; i < 23; ++i)
        items << payload::hex2(quint64(i));
    EXPECT_TRUE(handler->writeByteList(kW1, "0x100", items.join(',')));
    EXPECT_EQ(describeAll(device->writes()), (std::vector<std::string>{
        "w1WriteAddress 100 00,01,02,03,04,05,06,07,08,09 a code7",
        "w1WriteAddress 10a 0a,0b,0c,0d,0e,0f,10,11,12,13 a code7", "w1WriteAddress 114 14,15,16 3 code7"}));

    device->calls.clear();
    device->failWrite = [](const DeviceCall& c) { return c.target == "10a"; };
    // One refused piece makes the whole call false, even though the last piece was accepted.
    EXPECT_FALSE(handler->writeByteList(kW1, "0x100", items.join(',')));
    EXPECT_EQ(device->writes().size(), 3u) << "later chunks are still written";
}

// Slots start at 0xA00 and are 0x100 apart. The button's setting names the slot and the macro's
// length in bytes: "0x04,0,0,9" is slot 0 with three entries of three bytes. For M2.0 the manner,
// count and delay follow.
TEST_F(SettingWrites, MouseMacroIsStoredInAFreeSlotAndBound)
{
    addConfiguration(kMouse);
    EXPECT_TRUE(write(kMouse, "M2.0", "61", "按下(A)延迟(300)弹起(A)", "Macro", "1", "0", "0x02"));
    const std::vector<DeviceCall> writes = device->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].op, "writeAddressList");
    EXPECT_EQ(writes[0].target, "0xA00");
    EXPECT_EQ(writes[0].length, "200");
    // The list always fills 200 items, so zeros follow the nine macro bytes.
    EXPECT_TRUE(writes[0].bytes.startsWith("0x84,04,0x00,0x06,2c,1,0x04,04,0x00,0x00,"));
    EXPECT_EQ(describe(writes[1]), "writePropertyLogged 61 0x04,0,0,9,0x02,1,0,0 8");

    // The stored macro is nine bytes long, inside the first eight bytes plus one: the slot is not free.
    device->calls.clear();
    EXPECT_TRUE(write(kMouse, "M2.0", "62", "按下(B)", "Macro", "1", "0", "0x02"));
    EXPECT_EQ(device->writes()[0].target, "0xB00");
    // Slot 1 and one entry of three bytes.
    EXPECT_EQ(describe(device->writes()[1]), "writePropertyLogged 62 0x04,0,1,3,0x02,1,0,0 8");

    // A macro of six bytes in slot 2 (written by someone else) is also seen.
    device->memory[0xC00] = 0x84;
    device->calls.clear();
    EXPECT_TRUE(write(kMouse, "M1.0", "63", "按下(C)", "Macro", "2"));
    EXPECT_EQ(device->writes()[0].target, "0xD00");
    // Three bytes for the key and three for the repeat entry make the length 6.
    EXPECT_EQ(describe(device->writes()[1]), "writePropertyLogged 63 0x04,0,3,6 4") << "M1.0 adds the repeat entry";
}

// Once every slot holds data, the choice depends on the buttons' settings: a slot that no button
// refers to may be overwritten.
TEST_F(SettingWrites, MouseMacroSlotsAreReused)
{
    addConfiguration(kMouse);
    // Every slot holds a macro; buttons 62 .. 76 are bound to slots 1 .. 15, nothing refers to slot 0 or 16 on.
    for (int slot = 0; slot < 30; ++slot)
        device->memory[0xA00 + 0x100 * quint64(slot) + 1] = 0x04;
    // Gives each button a setting of the form 04, 00, slot, length, as a stored macro's binding
    // has.
    for (int k = 0; k < 15; ++k)
        device->properties[62 + k] = QByteArray("\x04\x00", 2) + char(1 + k) + '\x03';
    EXPECT_TRUE(write(kMouse, "M2.0", "61", "按下(A)", "Macro"));
    ASSERT_EQ(device->writes().size(), 2u);
    EXPECT_EQ(device->writes()[0].target, "0xA00") << "the first slot no button is bound to";
    EXPECT_EQ(describe(device->writes()[1]), "writePropertyLogged 61 0x04,0,0,3,0x01,1,0,0 8");

    // Saving a macro again on the same button keeps its slot, however often.
    for (int pass = 0; pass < 40; ++pass) {
        // Forty passes are more than the 30 slots, so a save that used up a slot each time could
        // not get through the loop.
        device->calls.clear();
        ASSERT_TRUE(write(kMouse, "M2.0", "61", "按下(B)", "Macro")) << pass;
        ASSERT_EQ(device->writes()[0].target, "0xA00") << pass;
    }
    // A new macro on button 62 goes to slot 1, the slot that button was bound to.
    device->calls.clear();
    EXPECT_TRUE(write(kMouse, "M2.0", "62", "按下(C)", "Macro"));
    // Slot 1 is taken only by button 62 itself, so overwriting it harms no other button.
    EXPECT_EQ(device->writes()[0].target, "0xB00");

    // A slot write that fails moves on to the next free slot.
    device->memory.clear();
    // Without the old bindings too, each slot is free and the search starts again at slot 0.
    device->properties.clear();
    device->calls.clear();
    device->failWrite = [](const DeviceCall& c) { return c.target == "0xA00"; };
    EXPECT_TRUE(write(kMouse, "M2.0", "61", "按下(A)", "Macro"));
    // The first recorded write is the refused one to 0xA00, which is why the second is examined.
    EXPECT_EQ(device->writes()[1].target, "0xB00");
}

// A keyboard stores macros in properties from 181 on, one property per slot. With 181 taken the
// macro goes to 182, and the key names it as slot 1. Three entries and the repeat entry make 12
// bytes, the c in "0x04,1,c,0".
TEST_F(SettingWrites, KeyboardMacroSlotsLiveInProperties)
{
    addConfiguration(kKeyboard, "<Key Index=\"50\" Name=\"Button6\" Length=\"15\" PlayCount=\"1\" PlayWay=\"0\" "
                                "PlayType=\"1\" PlayDelay=\"300\" PlayLight=\"FF8000\" PlayVoices=\"2\" PlayJitters=\"3\">"
                                "<Function Type=\"Macro\" Value=\"按下(A)延迟(300)弹起(A)\"/></Key>");
    device->properties[181] = QByteArray("\x84\x04", 2);  // a stored macro of two bytes
    // Task and type stay empty because the function and its play values come from the key's
    // configuration.
    EXPECT_TRUE(write(kKeyboard, "K2.0", "50", "", ""));
    const std::vector<DeviceCall> writes = device->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].op, "writePropertyList");
    EXPECT_EQ(writes[0].target, "182");
    EXPECT_TRUE(writes[0].bytes.startsWith("0x84,04,0x00,0x06,2c,1,0x04,04,0x00,0x07,1,0x00,0x00"));
    EXPECT_EQ(describe(writes[1]), "writePropertyLogged 50 0x01,01,1,2c,1,FF8000,FF,80,00,2,3,0x04,1,c,0 15");
    EXPECT_EQ(handler->keyboardDriver(), 1);

    // Saved again, the key keeps its slot.
    device->calls.clear();
    EXPECT_TRUE(write(kKeyboard, "K2.0", "50", "", ""));
    // Property 182 is no longer empty by now, so a plain search for an empty slot would have moved
    // on.
    EXPECT_EQ(device->writes()[0].target, "182");
}

// The keyboard has twenty slots, properties 181 to 200. When all hold data, the settings of the
// configured keys decide which may be overwritten, and if none may, the write has to fail without
// touching the device.
TEST_F(SettingWrites, KeyboardMacroSlotsFreeOnlyWhenNoKeyIsBoundToThem)
{
    // Twenty configured keys, 51 .. 70, and key 50 holding a macro that is not stored yet.
    QString keys = "<Key Index=\"50\" Name=\"K\" Length=\"15\"><Function Type=\"Macro\" Value=\"按下(A)\"/></Key>";
    for (int k = 51; k <= 70; ++k)
        keys += QString("<Key Index=\"%1\" Name=\"K\" Length=\"15\"><Function Type=\"Macro\" Value=\"按下(B)\"/></Key>").arg(k);
    addConfiguration(kKeyboard, keys);
    // Fills every slot, so that none can be chosen for being empty.
    for (int s = 181; s <= 200; ++s)
        device->properties[s] = QByteArray("\x01", 1);
    // Keys 51 .. 69 are bound to slots 0 .. 18; slot 19 holds a macro no key refers to.
    auto bind = [&](int key, int slot) {
        // The binding sits behind the eleven play bytes: 0x04, the slot, and a length of 1 in two
        // bytes. Eleven and four make the key's 15 bytes.
        device->properties[key] = QByteArray(11, '\x00') + QByteArray("\x04", 1) + char(slot) + QByteArray("\x01\x00", 2);
    };
    // Key 70 is left unbound, which keeps slot 19 unreferenced.
    for (int k = 51; k <= 69; ++k)
        bind(k, k - 51);
    EXPECT_TRUE(write(kKeyboard, "K2.0", "50", "", ""));
    EXPECT_EQ(device->writes()[0].target, "200") << "slot 19, which no key refers to";

    // Every slot bound to a key: nothing cleared, nothing bound.
    bind(70, 19);
    device->calls.clear();
    // Key 50 must not keep the slot it got above, since a key that has a slot is allowed to reuse
    // it.
    device->properties.remove(50);
    EXPECT_FALSE(write(kKeyboard, "K2.0", "50", "", ""));
    // Failing after a partial write would have damaged a macro that another key still uses.
    EXPECT_TRUE(device->writes().empty());
}

// For keyboards the configured entry for the index decides what is written, not the type passed
// in. A Lights entry sends the task as it is, LightRGB splits its six digits into three bytes, and
// an index without an entry is written as zeros, 15 for K2.0 and 45 for K3.0.
TEST_F(SettingWrites, KeyboardConfiguredKeys)
{
    addConfiguration(kKeyboard,
                     "<Key Index=\"21\" Name=\"Lights\" Length=\"10\"/>"
                     "<Key Index=\"22\" Name=\"LightRGB\" Length=\"3\"/>"
                     "<Key Index=\"23\" Name=\"Lights\" Length=\"99999\"/>"
                     "<Key Index=\"44\" Name=\"Button0\" Length=\"15\"><Function Type=\"Keyboard\" Value=\"A\"/></Key>"
                     "<Key Index=\"45\" Name=\"Button1\" Length=\"15\" Lod=\"2\">"
                     "<Function Type=\"MouseFunction\" Value=\"Mute\"/></Key>");
    struct Case {
        const char *driver, *index, *task;
        bool ok;
        const char* expected;
    } cases[] = {
        {"K2.0", "21", "1,2,3,4,5,6,7,8,9,a", true, "writePropertyLogged 21 1,2,3,4,5,6,7,8,9,a 10"},
        {"K2.0", "22", "102030", true, "writePropertyLogged 22 10,20,30 3"},
        {"K2.0", "23", "", false, ""},
        {"K2.0", "44", "", true, "writePropertyLogged 44 0x01,0,0,0,0,0,0,0,0,0,0,0x02,04,0x00,0x00 15"},
        {"K2.0", "99", "", true, "writePropertyLogged 99 0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00 15"},
        {"K3.0", "99", "", true, "writePropertyLogged 99 " "0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00 45"},
        {"K3.0", "5", "", false, ""},
    };
    for (const Case& c : cases) {
        device->calls.clear();
        EXPECT_EQ(write(kKeyboard, c.driver, c.index, c.task, "Ignored"), c.ok) << c.driver << " " << c.index;
        // An empty text stands for no write at all, not for a write without data.
        const std::vector<std::string> expected = *c.expected ? std::vector<std::string>{c.expected}
                                                               : std::vector<std::string>{};
        EXPECT_EQ(describeAll(device->writes()), expected) << c.driver << " " << c.index;
    }

    // K3.0: the play record with the function's bytes, written as 45 raw bytes.
    device->calls.clear();
    EXPECT_TRUE(write(kKeyboard, "K3.0", "45", "", ""));
    ASSERT_EQ(device->writes().size(), 1u);
    const DeviceCall record = device->writes()[0];
    EXPECT_EQ(record.op, "writePropertyBytes");
    EXPECT_EQ(record.length, "45");
    // No PlayCount is configured, so the third byte is 1. The Lod of 2 gives the bytes 0x01,0x01,
    // and the function follows from the eighth byte on.
    EXPECT_TRUE(record.bytes.startsWith("0x01,0x00,0x01,0x00,0x00,0x01,0x01,0x03,0x00,0xe2,0x00,0x00,0x00"))
        << record.bytes.toStdString();
    EXPECT_EQ(currentDriverVersion(), "K3.0");
}

TEST_F(SettingWrites, K4KeyboardsWithAMap)
{
    // The handler has no K4.0 map of its own in these tests, so a small one is written to a
    // temporary directory that is removed with the test.
    QTemporaryDir dir;
    QFile map(dir.filePath("K4.0"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("<Driver Name=\"k4\" Version=\"K4.0\"><Key Task=\"A\" Code=\"04\"/><Key Task=\"Ctrl\" Code=\"1\"/></Driver>");
    // Closing flushes the text, so the handler reads the complete file.
    map.close();
    handler->readDriverVersion(map.fileName());
    addConfiguration(kKeyboard);
    EXPECT_TRUE(write(kKeyboard, "K4.0", "70", "233", "MultiMedia"));
    EXPECT_TRUE(write(kKeyboard, "K4.0", "71", "Ctrl+A", "HotKey", "2", "300", "0x03"));
    EXPECT_TRUE(write(kKeyboard, "K4.0", "72", "1|800|800", "DPI"));
    // 233 becomes the single byte e9. The hot key is wrapped in 15 items: manner 0x03, count 02,
    // delay 300 as 2c,01, six zeros, then the codes 1 and 04 from the map above. The DPI task
    // comes out as 15 zeros.
    EXPECT_EQ(describeAll(device->writes()), (std::vector<std::string>{
        "writePropertyLogged 70 e9 1",
        "writePropertyLogged 71 0x01,0x03,02,2c,01,0x00,0x00,0x00,0x00,0x00,0x00,0x02,1,04,0x00 15",
        "writePropertyLogged 72 " + zeros(15).toStdString() + " 15"}));
}

// The slot returns nothing, so its result arrives through the signal, once per call for success
// and failure alike. The page function answers through its callback.
TEST_F(SettingWrites, SlotSignalAndPageCall)
{
    addConfiguration(kMouse);
    QSignalSpy spy(handler.get(), &device_data_handler::SigcallbackReasult);
    handler->slot_writeDevice(kMouse, "M2.0", "61", "LeftClick", "MouseFunction", "1", "0", "0x01");
    handler->slot_writeDevice(kMouse, "K4.0", "61", "LeftClick", "MouseFunction", "1", "0", "0x01");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());

    auto callback = QSharedPointer<RecordingCallback>::create();
    // The index arrives as a number, and count, delay and manner are missing; the write still goes
    // through.
    writeDevicePageCall(*handler, {{"Version", kMouse}, {"DriverVersion", "M1.0"}, {"Index", 61},
                                   {"Task", "RightClick"}, {"TaskType", "MouseFunction"}},
                        callback);
    writeDevicePageCall(*handler, {{"Version", kMouse}, {"DriverVersion", "K4.0"}}, callback);
    EXPECT_EQ(callback->replies, (QStringList{"success:" + devicetexts::kWriteDevicesSuccess,
                                              "failure0:" + devicetexts::kWriteDevicesFailed}));
    EXPECT_EQ(devicetexts::kWriteDevicesSuccess, "writeDevices success!");
    EXPECT_EQ(devicetexts::kWriteDevicesFailed, "writeDevices failed!");
    // The last write is still that of the first page call, so the failed second one wrote nothing.
    EXPECT_EQ(describe(device->writes().back()), "writePropertyLogged 61 0x01,0x02,0x00,0x00 4");
}

// The constructor starts the thread and moves the handler to it, but a plain method call still
// runs on the caller's thread, so the results can be checked directly without an event loop or
// signals.
TEST(DeviceThread, HandlerLivesOnItsThreadAndIsCalledFromTheCaller)
{
    QThread thread;
    {
        device_data_handler handler(&thread, std::make_unique<FakeDeviceFunctions>());
        EXPECT_TRUE(thread.isRunning());
        EXPECT_EQ(handler.thread(), &thread);
        // The length is given because the header contains a zero byte, at which a plain C string
        // would end.
        EXPECT_EQ(QByteArray(handler.rgbPacket().constData(), 8), QByteArray("\x05\x02\xBB\xAA\x07\x00\xF8\x01", 8));
        EXPECT_EQ(handler.rgbPacket().size(), 1024);
        // With the map read, the missing configuration is what makes the write below return false.
        handler.readDriverVersion(":/drive/M2.0");
        EXPECT_FALSE(handler.writeDevice(kMouse, "M2.0", "61", "LeftClick", "MouseFunction", "1", "0", "0x01"))
            << "runs on the calling thread; no configuration";
    }
    // The handler is already gone when its thread is told to stop. A QThread must not be destroyed
    // while it is running, so the test waits for its end.
    thread.quit();
    thread.wait();
}
