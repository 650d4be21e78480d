// The buttons page's map text, built by its own script, read by the client's remap parser: every function
// the page offers becomes the items the player expects, and the left button never gets a mapping.
#include "input/define_table.h"
#include "input/remap_table.h"

#include <QFile>
#include <QJSEngine>

#include <gtest/gtest.h>

// Runs the page's own scripts in a QJSEngine and checks what they produce against the client's
// side. Most tests hand a mapping to ButtonMap.build, pass the resulting text to parseVirtualStr
// and compare the RemapTable, with key names resolved through the built-in Define table. Others
// call the page's macro, key name and validation helpers directly and compare their text. The
// fixture must register the resources and evaluate both scripts before a test can use either side.
static void registerDriveResources()
{
    // The macro declares a function at the place it is used, so it cannot stand inside a
    // namespace; that is why this helper precedes the anonymous one.
    Q_INIT_RESOURCE(drive);
}

namespace {

// A new fixture is made for each test, so globals set by one test's scripts never reach the next.
class ButtonsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerDriveResources();
        // A fatal failure here keeps the test body from running, so no test works with an empty
        // key table.
        ASSERT_TRUE(define.load(":/drive/Define"));
        // QJSEngine has no window object of its own. With the alias, whatever a script hangs on
        // window is also a plain global, as the expressions below need for ButtonMap.
        engine.globalObject().setProperty("window", engine.globalObject());
        for (const char* name : {"fields.js", "buttons_map.js"}) {
            // The variable must name the source tree. When it is unset the path starts at /pages
            // and the open below fails.
            QFile script(qEnvironmentVariable("QUENMAR_SOURCE_DIR") + "/pages/Brisvale/js/" + name);
            ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << name;
            const QJSValue result = engine.evaluate(QString::fromUtf8(script.readAll()), script.fileName());
            ASSERT_FALSE(result.isError()) << result.toString().toStdString();
        }
    }
    // Results come back as text, so a number compares as "2". A script error is reported but does
    // not stop the test; the caller then gets the error's text.
    QString evaluate(const QString& expression)
    {
        const QJSValue value = engine.evaluate(expression);
        EXPECT_FALSE(value.isError()) << value.toString().toStdString();
        return value.toString();
    }
    // The argument is JavaScript source rather than strict JSON, so a mapping may call ButtonMap
    // helpers to build its value.
    RemapTable parse(const QString& mappingsJson)
    {
        RemapTable table;
        const QString text = evaluate("ButtonMap.build(" + mappingsJson + ")");
        EXPECT_TRUE(parseVirtualStr(text, [this](const QString& key) { return define.hidCode(key); }, &table)) << text.toStdString();
        return table;
    }

    QJSEngine engine;
    DefineTable define;
};

TEST_F(ButtonsPage, EveryFunctionBecomesThePlayersItems)
{
    const QString ffff(QChar(0xFFFF));
    struct Case {
        const char* mapping;
        quint16 scancode;
        CommandItems items;
        int playtype;
    };
    // A combination such as Ctrl+Shift+A becomes one keyboard item with all codes, E0,E1,04, while
    // the single key ' a ' is trimmed and becomes a press and a release of 04. A mapping without a
    // playtype comes out with 1. The text row proves that <, & and quotes survive the trip through
    // the map's markup.
    const Case cases[] = {
        {"{right: {fn: 'key', value: 'Ctrl+Shift+A', playtype: 0}}", 4, {{"keyboard", "E0,E1,04"}}, 0},
        {"{middle: {fn: 'mouse', value: 'Back', playtype: 2, count: 3, delay: 40}}", 16, {{"mouse", "8"}}, 2},
        {"{back: {fn: 'macro', value: ButtonMap.macroStep('tap', 'a') + ButtonMap.macroStep('delay', 30) + "
         "ButtonMap.macroStep('move', 5, -2) + ButtonMap.macroStep('wheel', 'down')}}",
         64,
         {{"KeybroadDown", "04"}, {"KeybroadUp", "04"}, {"DelayTime", "30"}, {"moveXY", "5,-2"}, {"WheelDown", "-1"}},
         1},
        {"{forward: {fn: 'text', value: 'a<b & \"c\"'}}", 256, {{"text", "a<b & \"c\""}}, 1},
        {"{right: {fn: 'shortcut', value: 'calculatrice', playtype: 3}}", 4, {{"shortcut", "calculatrice"}}, 3},
        {"{right: {fn: 'key', value: ' a ', playtype: 2}}", 4, {{"KeybroadDown", "04"}, {"KeybroadUp", "04"}}, 2},
        {"{right: {fn: 'key', value: 'Ctrl+A', playtype: 2}}", 4, {{"keyboard", "E0,04"}}, 2},
        {"{right: {fn: 'customSwitch'}}", 4, {{"SwitchCustom", ffff}}, 1},
        {"{right: {fn: 'interrupt'}}", 4, {{"StopCustom", ffff}}, 1},
    };
    for (const Case& c : cases) {
        const RemapTable table = parse(c.mapping);
        // This must be fatal, because the next line dereferences begin().
        ASSERT_EQ(table.size(), 1u) << c.mapping;
        const auto& [key, entry] = *table.begin();
        EXPECT_EQ(key, (RemapKey{c.scancode, 10})) << c.mapping;
        EXPECT_EQ(entry.items, c.items) << c.mapping;
        EXPECT_EQ(entry.playtype, c.playtype) << c.mapping;
    }
    // The entry is copied because the table is a temporary that dies at the end of this statement;
    // a reference would dangle.
    const RemapEntry counted = parse("{middle: {fn: 'mouse', value: 'Back', playtype: 2, count: 3, delay: 40}}").begin()->second;
    EXPECT_EQ(counted.playcount, 3);
    EXPECT_EQ(counted.playdelay, 40);
}

TEST_F(ButtonsPage, UnmappedAndLeftButtonsGiveNoMapping)
{
    EXPECT_TRUE(parse("{}").empty());
    // The left button is dropped although its function is complete, and 'none' is dropped although
    // a value is still filled in.
    EXPECT_TRUE(parse("{left: {fn: 'key', value: 'A'}, right: {fn: 'none', value: 'A'}}").empty());
    // Two pieces count, the well-formed press of A and the delay of 5; a bare (B), the unknown
    // step word and the empty release do not.
    EXPECT_EQ(evaluate("ButtonMap.macroSteps('按下(A)(B)延迟(5)跳(C)弹起()').length"), "2");
}

// Keys recorded on the main page become press, release and delay steps under the client's own key names;
// keys the client has no name for are left out.
TEST_F(ButtonsPage, RecordedKeysBecomeMacroStepsTheClientKnows)
{
    // Delays are rounded and run from the last key that was kept: 1040.4 to 1120 gives 80,
    // although the skipped media key came at 1050. The 0.2 between the two releases rounds to 0
    // and writes no delay step.
    EXPECT_EQ(evaluate("ButtonMap.recordedMacro(["
                       "{down: true, code: 'ShiftLeft', t: 1000}, {down: true, code: 'KeyA', t: 1040.4},"
                       "{down: true, code: 'MediaPlayPause', t: 1050}, {down: false, code: 'KeyA', t: 1120},"
                       "{down: false, code: 'ShiftLeft', t: 1120.2}, {down: true, code: 'Numpad7', t: 1300}])"),
              QString::fromUtf8("按下(SHIFT)延迟(40)按下(A)延迟(80)弹起(A)弹起(SHIFT)延迟(180)按下(NUM7)"));
    EXPECT_EQ(evaluate("ButtonMap.recordedMacro([])"), "");

    const char* codes[] = {"KeyA", "KeyZ", "Digit0", "Digit9", "F1", "F12", "Numpad0", "Numpad9", "Escape",
                           "Backquote", "Minus", "Equal", "Backspace", "Tab", "BracketLeft", "BracketRight",
                           "Backslash", "CapsLock", "Semicolon", "Quote", "Enter", "Comma", "Period", "Slash",
                           "Space", "ContextMenu", "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                           "AltLeft", "AltRight", "MetaLeft", "MetaRight", "PrintScreen", "ScrollLock", "Pause",
                           "Insert", "Home", "PageUp", "Delete", "End", "PageDown", "ArrowUp", "ArrowDown",
                           "ArrowLeft", "ArrowRight", "NumLock", "NumpadDivide", "NumpadMultiply",
                           "NumpadSubtract", "NumpadAdd", "NumpadEnter", "NumpadDecimal"};
    // Two tables must agree here: the page needs a name for the code, and Define needs a HID code
    // for that very name.
    for (const char* code : codes) {
        const QString name = evaluate(QStringLiteral("ButtonMap.keyName('%1')").arg(code));
        EXPECT_FALSE(name.isEmpty()) << code;
        EXPECT_FALSE(define.hidCode(name).isEmpty()) << code << " -> " << name.toStdString();
    }
    // Near misses must give an empty string, not undefined, which would show up as text in the
    // joined result.
    EXPECT_EQ(evaluate("ButtonMap.keyName('F13') + ButtonMap.keyName('KeyAB') + ButtonMap.keyName('')"), "");
}

// The macro editor shows the interface's words and keeps the client's: what the client parses from the
// stored text is what the editor showed, and the stored text comes back unchanged.
TEST_F(ButtonsPage, MacroEditorShowsEnglishAndStoresTheClientsWords)
{
    const QString stored = evaluate("ButtonMap.macroStep('press', '左键') + ButtonMap.macroStep('delay', 50) + "
                                    "ButtonMap.macroStep('release', '左键') + ButtonMap.macroStep('wheel', 'up') + "
                                    "ButtonMap.macroStep('move', 5, -2) + ButtonMap.macroStep('tap', 'A')");
    // The text is spliced into a single-quoted script literal, so it must hold no quote, backslash
    // or line break.
    const QString shown = evaluate("ButtonMap.displayMacro('" + stored + "')");
    EXPECT_EQ(shown, "Press(Left button)Delay(50)Release(Left button)Wheel(up)Move(5,-2)Press(A)Release(A)");
    EXPECT_EQ(evaluate("ButtonMap.storedMacro('" + shown + "')"), stored);
    // An unknown step word keeps its whole step, even the argument that would otherwise become
    // Left button; a known word is translated while its unknown argument stays.
    EXPECT_EQ(evaluate("ButtonMap.displayMacro('跳(左键) 滚轮(左滚)')"), QString::fromUtf8("跳(左键) Wheel(左滚)"))
        << "words the client does not know stay as they are";

    // Typed in the editor's words, a macro reaches the player as the client's steps.
    const RemapTable table = parse("{back: {fn: 'macro', value: ButtonMap.storedMacro("
                                   "'Press(Ctrl) Press(c)Release(c)Release(Ctrl) Press(Middle button)Release(Middle button)"
                                   "Wheel(down)')}}");
    ASSERT_EQ(table.size(), 1u);
    // Names resolve whatever their case, so c gives 06, and the spaces between steps add no items.
    EXPECT_EQ(table.begin()->second.items,
              (CommandItems{{"KeybroadDown", "E0"}, {"KeybroadDown", "06"}, {"KeybroadUp", "06"}, {"KeybroadUp", "E0"},
                            {"MouseDown", "4"}, {"MouseUp", "4"}, {"WheelDown", "-1"}}));
}

// A mapping that would make its button do nothing, or play settings the devices cannot store, is refused
// at its field.
TEST_F(ButtonsPage, MappingsThatCannotWorkAreRefusedByField)
{
    // The rows sit on both sides of the limits: 255 and 65535 pass, 256 and 65536 do not. '1e3' is
    // refused as not being a whole number, and 'none' passes even with -1 because its play
    // settings are not checked.
    const struct {
        const char* mapping;
        const char* problems;  // JSON of the refused fields
    } cases[] = {
        {"{fn: 'key', value: '', count: 1, delay: 0}", R"({"setting":"Enter a key or a combination, e.g. Ctrl+Shift+A."})"},
        {"{fn: 'key', value: ' + ', count: 1, delay: 0}", R"({"setting":"Enter a key or a combination, e.g. Ctrl+Shift+A."})"},
        {"{fn: 'key', value: 'Ctrl+A', count: '0', delay: '-1'}",
         R"({"count":"Must be from 1 to 255.","delay":"Must be from 0 to 65535."})"},
        {"{fn: 'key', value: 'A', count: '256', delay: '65536'}",
         R"({"count":"Must be from 1 to 255.","delay":"Must be from 0 to 65535."})"},
        {"{fn: 'key', value: 'A', count: '1e3', delay: ''}",
         R"({"count":"Enter a whole number from 1 to 255.","delay":"Enter a whole number from 0 to 65535."})"},
        {"{fn: 'macro', value: '', count: 1, delay: 0}", R"({"setting":"Add at least one step to the macro."})"},
        {"{fn: 'text', value: '', count: 1, delay: 0}", R"({"setting":"Enter the text to type."})"},
        {"{fn: 'shortcut', value: ' ', count: 1, delay: 0}", R"({"setting":"Choose a program or enter an address."})"},
        {"{fn: 'key', value: 'Ctrl+Shift+A', count: '255', delay: '65535'}", "{}"},
        {"{fn: 'macro', value: ButtonMap.macroStep('tap', 'A'), count: 1, delay: 0}", "{}"},
        {"{fn: 'mouse', value: 'Back', count: 1, delay: 0}", "{}"},
        {"{fn: 'interrupt', value: '', count: 1, delay: 0}", "{}"},
        {"{fn: 'none', value: '', count: -1, delay: -1}", "{}"},
    };
    // The comparison is of exact text, so count must be reported before delay; {} means the
    // mapping is accepted.
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(QStringLiteral("JSON.stringify(ButtonMap.mappingProblems(%1))").arg(c.mapping)), c.problems)
            << c.mapping;
}

} // namespace
