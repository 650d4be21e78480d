// Under Xvfb with the real X server: the XTest sink as a probe window sees it, macro text under a US and a
// German layout, and the button filter with its X11 button source: a mapped click becomes the mapped key,
// other clicks pass, the player's own clicks are not caught again, played macros and clicks reach the window
// for every playtype, the left button never acts, and a button another program holds is left alone.
#include "input/system_sinks.h"
#include "input/vmulti_client.h"
#include "input/x11_macro_desktop.h"
#include "tests/input/filter_rig.h"
#include "tests/input/x11_probe.h"
#include "tests/support/wait_for.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using Seen = std::vector<std::string>;

class XTestSinkOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(probe.isOpen());
        client = vmulti_alloc(openXTestSink);
        ASSERT_TRUE(vmulti_connect(client)) << "XTest is available under Xvfb";
    }
    void TearDown() override { vmulti_free(client); }
    ProbeWindow probe;
    pvmulti_client client = nullptr;
};

TEST_F(XTestSinkOnScreen, KeysButtonsWheelAndMotionReachTheWindow)
{
    vmulti_update_keyboard(client, 0, {0x04, 0, 0, 0, 0, 0});
    vmulti_update_keyboard(client, 0x02, {0x04, 0, 0, 0, 0, 0});  // shift joins: A
    vmulti_update_keyboard(client, 0, {});
    EXPECT_EQ(probe.collect(200), (Seen{"a+", "Shift_L+", "A-", "Shift_L-"}));

    vmulti_update_relative_mouse(client, 0x02, 0, 0, 0);
    vmulti_update_relative_mouse(client, 0x04, 0, 0, 0);
    vmulti_update_relative_mouse(client, 0, 0, 0, std::uint8_t(-1));
    vmulti_update_relative_mouse(client, 0x10, 0, 0, 0);
    vmulti_update_relative_mouse(client, 0, 0, 0, 1);
    EXPECT_EQ(probe.collect(200), (Seen{"button 3+", "button 3-", "button 2+", "button 2-", "button 5+", "button 5-",
                                        "button 9+", "button 9-", "button 4+", "button 4-"}));

    const auto before = probe.pointer();
    vmulti_update_relative_mouse(client, 0, 10, std::uint8_t(-5), 0);
    probe.collect(100);
    EXPECT_EQ(probe.pointer(), std::make_pair(before.first + 10, before.second - 5));
}

TEST_F(XTestSinkOnScreen, DisconnectReleasesWhatIsHeld)
{
    vmulti_update_keyboard(client, 0x01, {0x06, 0, 0, 0, 0, 0});
    vmulti_update_relative_mouse(client, 0x04, 0, 0, 0);
    vmulti_disconnect(client);
    EXPECT_EQ(probe.collect(200), (Seen{"Control_L+", "c+", "button 2+", "c-", "Control_L-", "button 2-"}));
}

TEST_F(XTestSinkOnScreen, MacroDesktopMovesThePointerAndTypesText)
{
    X11MacroDesktop desktop(nullptr);
    desktop.movePointer(123, 45);
    probe.collect(50);
    EXPECT_EQ(probe.pointer(), std::make_pair(123, 45));
    desktop.movePointer(200, 150);
    desktop.typeText("aB€\n€");
    const Seen seen = probe.collect(300);
    EXPECT_EQ(seen, (Seen{"a+", "a-", "Shift_L+", "B+", "B-", "Shift_L-", "U20AC+", "U20AC-", "Return+", "Return-",
                          "U20AC+", "U20AC-"}));
}

// The X server's keyboard layout for as long as it lives, then the US layout again.
class KeyboardLayout {
public:
    explicit KeyboardLayout(const QString& layout) : m_set(setLayout(layout)) {}
    ~KeyboardLayout() { setLayout("us"); }
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
    bool isSet() const { return m_set; }

private:
    static bool setLayout(const QString& layout) { return QProcess::execute("setxkbmap", {layout}) == 0; }
    bool m_set;
};

// Text arrives as the user's layout types it: a character on the AltGr level with AltGr, a shifted one with
// Shift, and one the layout lacks through a spare keycode; no modifier stays down.
TEST(MacroDesktopOnScreen, TextTypesAsTheLayoutDoes)
{
    struct Case {
        const char* layout;
        const char* text;
        Seen seen;
    };
    const Case cases[] = {
        {"us", "a@{z",
         {"a+", "a-", "Shift_L+", "at+", "at-", "Shift_L-", "Shift_L+", "braceleft+", "braceleft-", "Shift_L-", "z+",
          "z-"}},
        {"de", "a@{z",
         {"a+", "a-", "ISO_Level3_Shift+", "at+", "at-", "ISO_Level3_Shift-", "ISO_Level3_Shift+", "braceleft+",
          "braceleft-", "ISO_Level3_Shift-", "z+", "z-"}},
        {"de", "Y|^",
         {"Shift_L+", "Y+", "Y-", "Shift_L-", "ISO_Level3_Shift+", "bar+", "bar-", "ISO_Level3_Shift-", "asciicircum+",
          "asciicircum-"}},
    };
    for (const Case& c : cases) {
        const KeyboardLayout layout(c.layout);
        ASSERT_TRUE(layout.isSet()) << c.layout;
        ProbeWindow probe;
        ASSERT_TRUE(probe.isOpen());
        X11MacroDesktop desktop(nullptr);
        desktop.typeText(QString::fromUtf8(c.text));
        EXPECT_EQ(probe.collectUntil(c.seen.back(), 5000), c.seen) << c.layout << " " << c.text;
    }
}

class FilterOnScreen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(probe.isOpen()); }
    void TearDown() override { EXPECT_TRUE(rig.stopFilter()) << "the filter thread ends when asked"; }
    void map(const QString& rows)
    {
        ASSERT_TRUE(rig.map(rows));
        probe.collect(50);
    }
    static QString row(int scancode, const char* type, const char* value, int playtype = 1)
    {
        return FilterRig::row(scancode, type, value, playtype);
    }

    ProbeWindow probe;
    UserMouse user;
    FilterRig rig;
    std::atomic<int>& runs = rig.runs;
};

TEST_F(FilterOnScreen, MappedRightClickBecomesTheKeyAndOtherButtonsPass)
{
    map(row(4, "Keyboard", "A"));
    user.click(3);
    EXPECT_EQ(probe.collect(400), (Seen{"a+", "a-"})) << "the right button never reaches the window";
    EXPECT_EQ(runs, 1);

    user.click(2);
    user.click(8);
    EXPECT_EQ(probe.collect(300), (Seen{"button 2+", "button 2-", "button 8+", "button 8-"}));
    EXPECT_EQ(runs, 1);

    map("");
    user.click(3);
    EXPECT_EQ(probe.collect(300), (Seen{"button 3+", "button 3-"})) << "an empty table lets go of the button";
}

TEST_F(FilterOnScreen, PlayerClicksOnAMappedButtonAreNotCaughtAgain)
{
    // Right is mapped to a right click played on release (a click played on press could be stopped by the
    // release before it starts): the player's click passes the filter's grab and reaches the window.
    map(row(4, "Mouse", "RightClick", 3));
    user.click(3);
    EXPECT_EQ(probe.collect(500), (Seen{"button 3+", "button 3-"}));
    EXPECT_EQ(runs, 1) << "the filter acted on the user's click only";
}

// Macros played by a mapped button reach the focused window as recorded: a key held down stays held over the
// keys pressed under it, and the navigation and main-block keys are not the keypad's.
TEST_F(FilterOnScreen, MacroKeysArriveAsRecorded)
{
    struct Case {
        const char* macro;
        Seen seen;
    };
    const Case cases[] = {
        {"按下(ctrl)按下(c)弹起(c)弹起(ctrl)", {"Control_L+", "c+", "c-", "Control_L-"}},
        {"按下(shift)按下(a)弹起(a)按下(b)弹起(b)弹起(shift)", {"Shift_L+", "A+", "A-", "B+", "B-", "Shift_L-"}},
        {"按下(a)按下(b)弹起(a)弹起(b)", {"a+", "b+", "a-", "b-"}},
        {"按下(pageup)弹起(pageup)按下(pagedown)弹起(pagedown)", {"Prior+", "Prior-", "Next+", "Next-"}},
        {"按下(minus)弹起(minus)按下(enter)弹起(enter)", {"minus+", "minus-", "Return+", "Return-"}},
    };
    for (const Case& c : cases) {
        map(row(4, "Macro", c.macro));
        user.press(3, true);
        EXPECT_EQ(probe.collectUntil(c.seen.back(), 5000), c.seen) << c.macro;
        user.press(3, false);
    }
}

int countOf(const Seen& seen, const std::string& event)
{
    return int(std::count(seen.begin(), seen.end(), event));
}

// The clicks and wheel notches that a held back button plays reach the window under the pointer for every
// playtype, as they play; the back button's press never does.
TEST_F(FilterOnScreen, PlayedClicksReachTheWindowForEveryPlaytype)
{
    struct Output {
        const char* type;
        const char* value;
        std::string button;
        bool clickOnRelease;  // playtype 0 plays a click again on the release; a wheel notch it does not
    };
    const Output outputs[] = {
        {"Mouse", "LeftClick", "button 1", true},
        {"Mouse", "RightClick", "button 3", true},
        {"Mouse", "MiddleClick", "button 2", true},
        {"Macro", "滚轮(下滚)", "button 5", false},
    };
    for (const Output& o : outputs) {
        const std::string pressed = o.button + "+";
        const std::string released = o.button + "-";
        for (int playtype = 0; playtype <= 3; ++playtype) {
            const std::string name = o.button + " playtype " + std::to_string(playtype);
            map(row(64, o.type, o.value, playtype));
            const int finishedBefore = rig.finished;

            // While held: one click on press, a stream of them when repeating, none when played on release.
            const int whileHeld = playtype == 2 ? 3 : playtype == 3 ? 0 : 1;
            user.press(8, true);
            Seen seen;
            if (whileHeld > 0) {
                seen = probe.collectUntil([&](const Seen& events) { return countOf(events, released) >= whileHeld; },
                                          5000);
                EXPECT_GE(countOf(seen, released), whileHeld) << name << ": clicks while the button is held";
            }
            user.press(8, false);

            // Then the click of the release, if any; once the player is done, nothing more than the marker.
            const int expected = playtype == 2 ? whileHeld : playtype == 0 && o.clickOnRelease ? 2 : 1;
            const int beforeRelease = countOf(seen, released);
            const Seen later = probe.collectUntil(
                [&](const Seen& events) { return beforeRelease + countOf(events, released) >= expected; }, 5000);
            seen.insert(seen.end(), later.begin(), later.end());
            const int tasks = playtype == 0 && o.clickOnRelease ? 2 : 1;
            EXPECT_TRUE(testsupport::waitFor([&] { return rig.finished - finishedBefore >= tasks; }, 5000)) << name;
            user.tapKey("F12");
            const Seen after = probe.collectUntil("F12-", 5000);
            seen.insert(seen.end(), after.begin(), after.end());

            const int clicks = countOf(seen, pressed);
            if (playtype == 2)
                EXPECT_GE(clicks, expected) << name;
            else
                EXPECT_EQ(clicks, expected) << name;
            EXPECT_EQ(countOf(seen, released), clicks) << name << ": every click ends";
            EXPECT_EQ(countOf(seen, "button 8+"), 0) << name << ": the held button's press";
        }
    }
}

TEST_F(FilterOnScreen, LeftButtonNeverActs)
{
    map(row(1, "Keyboard", "A") + row(16, "Keyboard", "A"));
    user.click(1);
    EXPECT_EQ(probe.collect(300), (Seen{"button 1+", "button 1-"}));
    EXPECT_EQ(runs, 0);
    user.click(2);
    EXPECT_EQ(probe.collect(400), (Seen{"a+", "a-"}));
}

TEST_F(FilterOnScreen, AButtonAnotherProgramGrabbedIsLeftToIt)
{
    user.grabButton(9, true);
    map(row(256, "Keyboard", "A") + row(4, "Keyboard", "A"));
    user.click(3);
    EXPECT_EQ(probe.collect(400), (Seen{"a+", "a-"})) << "the filter goes on with the buttons it could take";
    user.grabButton(9, false);
}

} // namespace
