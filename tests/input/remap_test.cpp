// The Define key table as shipped, the parse of the page's virtual map into the remap table, and the button
// filter's decisions by playtype against a scripted button source.
#include "input/define_table.h"
#include "input/device_filter.h"
#include "input/input_texts.h"
#include "input/remap_table.h"
#include "tests/input/input_fakes.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

// The built-in resources sit in a static library: a program that reads them registers them itself.
static void registerDriveResources()
{
    // The macro declares a function of the resource code, so it has to be used outside any
    // namespace. Inside one it would name a different function, and the program would not link.
    Q_INIT_RESOURCE(drive);
}

namespace {

// The resources are registered once for the whole suite, while each test loads its own copy of the
// table, so a test cannot change what the next one sees.
class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerDriveResources(); }
    // A fatal failure here makes the framework skip the test body, so no test runs against an
    // empty table.
    void SetUp() override { ASSERT_TRUE(define.load(":/drive/Define")); }
    DefineLookup lookup() const
    {
        // The function refers to this fixture's table and must not outlive the test.
        return [this](const QString& key) { return define.hidCode(key); };
    }
    static QString mapping(const QString& attributes, const QString& value)
    {
        // The value is escaped, so quotes and angle brackets in it cannot end the attribute; the
        // attributes go in as they are and must be valid XML. Passing both texts in one call keeps
        // a "%1" inside a value from being replaced.
        return QString("<k %1><c value=\"%2\"/></k>").arg(attributes, value.toHtmlEscaped());
    }
    RemapTable parse(const QString& body, bool* ok = nullptr) const
    {
        RemapTable table;
        const bool parsed = parseVirtualStr("<map>" + body + "</map>", lookup(), &table);
        if (ok)
            *ok = parsed;
        return table;
    }
    CommandItems itemsOf(const QString& type, const QString& value) const
    {
        return itemsForMapping(type, value, lookup());
    }
    DefineTable define;
};

TEST_F(Tables, ShippedDefineTable)
{
    // The next test counts 117 key elements in the same file. Rows of one name share an entry, the
    // later replacing the earlier, so the table can be smaller than the file.
    EXPECT_EQ(define.size(), 116);
    // The lookup compares exactly: "A" is found and "a" gives an empty string, as an unknown name
    // does. Callers must convert to upper case first.
    const std::pair<const char*, const char*> rows[] = {
        {"A", "04"},        {"Z", "1D"},      {"0", "27"},       {"F12", "45"},   {"MINUS", "2D"},
        {"ENTER", "28"},    {"PAGEUP", "4B"}, {"LEFT CTRL", "E0"}, {"CTRL", "E0"}, {"SHIFT", "E1"},
        {"RWIN", "E7"},     {"=", "2E"},      {"-120", "-1"},    {"120", "1"},    {"左键", "1"},
        {"后退", "10"},     {"前进", "8"},    {"a", ""},         {"NOTHING", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(define.hidCode(QString::fromUtf8(row.first)), QString::fromUtf8(row.second)) << row.first;
}

// With Num Lock on, a keypad usage types a digit or a sign: only the keypad's own names may carry one.
TEST_F(Tables, OnlyKeypadNamesHaveKeypadUsages)
{
    const std::pair<const char*, const char*> rows[] = {
        {"PAGEUP", "4B"}, {"PAGEDOWN", "4E"}, {"MINUS", "2D"}, {"ENTER", "28"},
        {"NUM9", "61"},   {"NUM3", "5B"},     {"NUMMINUS", "56"}, {"NUMENTER", "58"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(define.hidCode(row.first).toStdString(), row.second) << row.first;

    QFile shipped(":/drive/Define");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&shipped);
    int keys = 0;
    while (!xml.atEnd()) {
        // Malformed XML also ends this loop, because the reader then reports its end. The count
        // after the loop catches that, and it catches a file without rows, for which the checks
        // inside would pass without testing anything.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("key"))
            continue;
        ++keys;
        const QString name = xml.attributes().value("value").toString();
        // The code is read as hexadecimal; an unreadable one gives 0, which lies outside the
        // keypad range.
        const int usage = xml.attributes().value("hidCode").toInt(nullptr, 16);
        // For example, NUM9 has 61, which is inside the range, while PAGEUP has 4B, which is below
        // it.
        const bool keypadUsage = usage >= 0x54 && usage <= 0x63;
        EXPECT_TRUE(name.startsWith("NUM") || !keypadUsage) << name.toStdString() << " has keypad usage " << std::hex << usage;
    }
    EXPECT_EQ(keys, 117);
}

TEST_F(Tables, DefineTableLoading)
{
    DefineTable table;
    EXPECT_FALSE(table.load(":/drive/NoSuchTable"));
    // Names are converted to upper case on loading, so both rows land on "X" and the second
    // replaces the first.
    table.parse("<keyboard><key value='x' hidCode='1'/><key value='X' hidCode='2'/></keyboard>");
    EXPECT_EQ(table.hidCode("X"), "2") << "the later row wins";
    table.parse("<other><key value='Y' hidCode='3'/></other>");
    table.parse("not xml");
    EXPECT_EQ(table.size(), 1) << "a document without the root keyboard leaves the table as it was";
}

TEST_F(Tables, MappingItemsByTypeAndText)
{
    struct Case {
        const char* type;
        const char* value;
        CommandItems items;
    };
    // Items of the type macrofun carry this character as their value, not an empty string, even
    // when the text is not recognised.
    const QString ffff(QChar(0xFFFF));
    // In a macro, a step with an unknown name or word is dropped and the others stay, while a
    // missing bracket or a missing word gives no item. Names are trimmed and converted to upper
    // case before the lookup. A key combination keeps an empty place for an unknown name, so
    // "Ctrl+Nothing" becomes "E0,". An empty Mouse value still gives one item, an empty Custom
    // value none.
    const Case cases[] = {
        {"Macro", "按下(ctrl)按下(c)弹起(c)弹起(ctrl)",
         {{"KeybroadDown", "E0"}, {"KeybroadDown", "06"}, {"KeybroadUp", "06"}, {"KeybroadUp", "E0"}}},
        {"Macro", "按下(中键)弹起(中键)", {{"MouseDown", "4"}, {"MouseUp", "4"}}},
        {"Macro", "按下( Shift )延迟(25)弹起(shift)", {{"KeybroadDown", "E1"}, {"DelayTime", "25"}, {"KeybroadUp", "E1"}}},
        {"Macro", "相对位移XY(10,-5)按下(后退)", {{"moveXY", "10,-5"}, {"MouseDown", "10"}}},
        {"Macro", "滚轮(上滚)滚轮(下滚)", {{"WheelUp", "1"}, {"WheelDown", "-1"}}},
        {"Macro", "(A)", {}},
        {"Macro", "按下A)", {}},
        {"Macro", "按下(nothing)弹起(A)跳(A)", {{"KeybroadUp", "04"}}},
        {"Macro", "", {}},
        {"macrofun", "自定义开关()", {{"SwitchCustom", ffff}}},
        {"macrofun", "打断执行()", {{"StopCustom", ffff}}},
        {"macrofun", "other", {{"", ffff}}},
        {"Keyboard", "Ctrl+Shift+A", {{"keyboard", "E0,E1,04"}}},
        {"HotKey", "Ctrl+Nothing", {{"keyboard", "E0,"}}},
        {"Keyboard", "a", {{"keyboard", "04"}}},
        {"Keyboard", "++", {}},
        {"shortcut", "calculatrice", {{"shortcut", "calculatrice"}}},
        {"Mouse", "RightClick", {{"mouse", "2"}}},
        {"MouseFunction", "Forward", {{"mouse", "10"}}},
        {"Mouse", "", {{"mouse", ""}}},
        {"text", "hello", {{"text", "hello"}}},
        {"", "anything", {{"", "anything"}}},
        {"Custom", "", {}},
        {"keyboard", "A", {{"keyboard", "A"}}},  // types compare case-sensitively
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemsOf(QString::fromUtf8(c.type), QString::fromUtf8(c.value)), c.items) << c.type << " " << c.value;
}

TEST_F(Tables, VirtualMapParse)
{
    bool ok = false;
    const RemapTable table = parse(
        mapping("name='r' scancode='4' flag='10' type='Keyboard' playtype='0' playcount='1' playdelay='5' playauxiliary='7'", "A")
            + "<k scancode='16' flag='10' type='Keyboard' playtype='1'/>"  // no child: skipped
            + mapping("scancode='64' flag='10' type='Mouse' playtype='x' playcount='-2'", "Back")
            + mapping("scancode='4' flag='10' type='text' playtype='3'", "later wins"),
        &ok);
    EXPECT_TRUE(ok);
    // Four rows leave two entries: the one without a child is skipped, and the two with scancode 4
    // and flag 10 share a key. Stopping here on a wrong count keeps the lookups below from
    // throwing on a missing key.
    ASSERT_EQ(table.size(), 2u);
    const RemapEntry& right = table.at(RemapKey{4, 10});
    EXPECT_EQ(right.playtype, 3);
    EXPECT_EQ(right.items, (CommandItems{{"text", "later wins"}}));
    const RemapEntry& back = table.at(RemapKey{64, 10});
    EXPECT_EQ(back.playtype, 0) << "unreadable numbers read as 0";
    EXPECT_EQ(back.playcount, -2);
    EXPECT_EQ(back.items, (CommandItems{{"mouse", "8"}}));

    EXPECT_TRUE(parse("<k scancode='4' flag='10' type='Macro'><c/></k>").at(RemapKey{4, 10}).items.isEmpty())
        << "a first child without value gives an empty macro";
    // 99999 does not fit into 16 bits and reads as 0; it is not wrapped to 99999 - 65536 = 34463.
    // The unreadable flag gives 0 as well, and the row is kept.
    EXPECT_EQ(parse("<k scancode='99999' flag='z' type='text'><c value='v'/></k>").begin()->first, (RemapKey{0, 0}));
}

TEST_F(Tables, VirtualMapRejectsWhatIsNotAMap)
{
    struct Case {
        const char* name;
        QString text;
        bool ok;
    };
    QFile shipped(":/drive/Virtual");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const Case cases[] = {
        {"shipped map sent back unchanged", QString::fromUtf8(shipped.readAll()), true},
        {"empty map", "<map/>", true},
        {"other root", "<keyboard><k scancode='4' flag='10'><c value='A'/></k></keyboard>", false},
        {"not xml", "<map><k>", false},
        {"empty text", "", false},
    };
    for (const Case& c : cases) {
        // The table starts with an entry so that finding it empty afterwards proves the parse
        // cleared it, on failure too. The shipped map parses well and still leaves no entries.
        RemapTable table{{RemapKey{4, 10}, RemapEntry{}}};
        EXPECT_EQ(parseVirtualStr(c.text, lookup(), &table), c.ok) << c.name;
        EXPECT_TRUE(table.empty()) << c.name;
    }
}

// ---- the button filter

struct FilterRun {
    std::vector<std::string> decisions;
    std::vector<std::string> actions;  // "run <playtype>/<releaseFlag>", "stop"
    std::vector<quint16> buttonSets;
};

// An empty map text means no refresh at all, so the filter keeps its initial table; parsing the
// empty text would be a failed refresh instead.
FilterRun runFilter(const QString& virtualMap, const std::vector<ButtonStroke>& strokes)
{
    // The source is handed over to the filter, so the record is shared to stay readable from here.
    auto record = std::make_shared<ScriptedButtonSource::Record>();
    FilterRun run;
    FilterActions actions;
    actions.runCommands = [&run](const CommandTask& task) {
        run.actions.push_back("run " + std::to_string(task.playtype) + "/" + std::to_string(task.releaseFlag));
    };
    actions.stopMacroOutput = [&run] { run.actions.push_back("stop"); };
    // The lookup answers "04" for any name, so these tests do not need the Define table.
    DEVICE_FILTER filter(nullptr, [](const QString&) { return QString("04"); },
                         std::make_unique<ScriptedButtonSource>(strokes, record), actions);
    if (!virtualMap.isEmpty())
        filter.refreshVirtualDrive(virtualMap);
    // The filter runs on this thread and returns when the script reports Stopped. The records are
    // complete by then and need no lock.
    filter.start();
    run.decisions = record->decisions;
    run.buttonSets = record->buttonSets;
    return run;
}

QString rightMappedWith(int playtype)
{
    // The scancode is the value of the stroke that presses the right button, 4, and flag 10 marks
    // the row as one of a mouse button.
    return QString("<map><k scancode='4' flag='10' type='Keyboard' playtype='%1' playcount='1'><c value='A'/></k></map>")
        .arg(playtype);
}

TEST(ButtonFilter, HandlerTableByPlaytype)
{
    using S = std::vector<std::string>;
    // A release has twice the value of its press: 4 and 8 for the right button, 64 and 128 for the
    // fourth. The second member marks a stroke that the program itself produced.
    const std::vector<ButtonStroke> click = {{RightDown, false}, {RightUp, false}};
    struct Case {
        const char* name;
        QString map;
        std::vector<ButtonStroke> strokes;
        S decisions;
        S actions;
    };
    // The filter remembers whether a button is down. A second press is swallowed without another
    // run, and a release whose press it did not see is swallowed without an action. Playtype 0
    // gives "run 0/0" on the press and "run 0/1" on the release; playtypes 1 and 2 turn the
    // release into a stop.
    const Case cases[] = {
        {"empty table: everything passes", "",
         {{RightDown, false}, {RightUp, false}, {MiddleDown, false}, {Button4Down, false}, {Button5Up, false}},
         {"pass 4", "pass 8", "pass 16", "pass 64", "pass 512"}, {}},
        {"playtype 0 runs on press and on release", rightMappedWith(0), click, {"swallow 4", "swallow 8"},
         {"run 0/0", "run 0/1"}},
        {"two presses run once", rightMappedWith(0), {{RightDown, false}, {RightDown, false}, {RightUp, false}},
         {"swallow 4", "swallow 4", "swallow 8"}, {"run 0/0", "run 0/1"}},
        {"playtype 1 stops on release", rightMappedWith(1), click, {"swallow 4", "swallow 8"}, {"run 1/0", "stop"}},
        {"playtype 2 stops on release", rightMappedWith(2), click, {"swallow 4", "swallow 8"}, {"run 2/0", "stop"}},
        {"playtype 3 runs on release only", rightMappedWith(3), click, {"swallow 4", "swallow 8"}, {"run 3/1"}},
        {"other playtypes swallow and do nothing", rightMappedWith(7), click, {"swallow 4", "swallow 8"}, {}},
        {"a release without its press is swallowed", rightMappedWith(0), {{RightUp, false}}, {"swallow 8"}, {}},
        {"other buttons pass", rightMappedWith(0), {{MiddleDown, false}, {MiddleUp, false}}, {"pass 16", "pass 32"}, {}},
        {"our own clicks pass", rightMappedWith(0), {{RightDown, true}}, {"pass 4"}, {}},
    };
    for (const Case& c : cases) {
        const FilterRun run = runFilter(c.map, c.strokes);
        EXPECT_EQ(run.decisions, c.decisions) << c.name;
        EXPECT_EQ(run.actions, c.actions) << c.name;
    }
}

// A press whose task plays pointer buttons while the button is held lets go of the pointer; every other
// stroke keeps it.
TEST(ButtonFilter, PressesThatPlayClicksWhileHeldFreeThePointer)
{
    const std::vector<ButtonStroke> click = {{Button4Down, false}, {Button4Up, false}};
    const std::vector<std::string> freed = {"swallow 64 free", "swallow 128"};
    const std::vector<std::string> kept = {"swallow 64", "swallow 128"};
    struct Case {
        const char* type;
        const char* value;
        int playtype;
        std::vector<std::string> decisions;
    };
    // Playtypes 3 and 7 keep the pointer even for a click, since their press plays nothing. The
    // wheel counts as a pointer button, because X11 sends wheel steps as button events; keys and
    // text do not count.
    const Case cases[] = {
        {"Mouse", "LeftClick", 0, freed},          {"Mouse", "LeftClick", 1, freed},
        {"Mouse", "RightClick", 2, freed},         {"Mouse", "LeftClick", 3, kept},
        {"Macro", "按下(左键)弹起(左键)", 1, freed}, {"Macro", "滚轮(上滚)", 2, freed},
        {"Macro", "按下(a)弹起(a)", 1, kept},       {"Keyboard", "A", 0, kept},
        {"text", "x", 1, kept},                    {"Mouse", "LeftClick", 7, kept},
    };
    for (const Case& c : cases) {
        const QString map = QString("<map><k scancode='64' flag='10' type='%1' playtype='%2' playcount='1'>"
                                    "<c value='%3'/></k></map>")
                                .arg(QString::fromUtf8(c.type))
                                .arg(c.playtype)
                                .arg(QString::fromUtf8(c.value));
        EXPECT_EQ(runFilter(map, click).decisions, c.decisions) << c.type << " " << c.value << " " << c.playtype;
    }
}

TEST(ButtonFilter, TakesOnlyTheMappedButtonsAndNeverTheLeft)
{
    const QString map = "<map>"
                        "<k scancode='1' flag='10' type='Keyboard' playtype='0'><c value='A'/></k>"
                        "<k scancode='16' flag='10' type='Keyboard' playtype='0'><c value='A'/></k>"
                        "<k scancode='256' flag='10' type='Keyboard' playtype='0'><c value='A'/></k>"
                        "<k scancode='4' flag='0' type='Keyboard' playtype='0'><c value='A'/></k>"
                        "</map>";
    // There are no strokes, so the filter ends at once, but it has told the source by then which
    // buttons to take.
    const FilterRun run = runFilter(map, {});
    ASSERT_FALSE(run.buttonSets.empty());
    // Of the four rows, scancode 1 is the left button and the last has flag 0, so 16 and 256
    // remain.
    EXPECT_EQ(run.buttonSets.back(), quint16(MiddleDown | Button5Down));

    // This checks the rule in the function itself: a table that holds only the left button gives
    // an empty set.
    RemapTable table;
    table[RemapKey{1, 10}] = {};
    EXPECT_EQ(DEVICE_FILTER::mappedButtons(table), 0) << "the left button is never taken";
}

TEST(ButtonFilter, RefreshReplacesTheTableEvenWhenItFails)
{
    // Replacing the table needs neither a source nor callbacks, and the filter is not started
    // here.
    DEVICE_FILTER filter(nullptr, {}, nullptr, {});
    EXPECT_TRUE(filter.refreshVirtualDrive(rightMappedWith(0)));
    EXPECT_EQ(filter.remapTable().size(), 1u);
    // A refused map must not leave the old mapping in force, or the button would go on doing what
    // the user had replaced.
    EXPECT_FALSE(filter.refreshVirtualDrive("<nomap/>"));
    EXPECT_TRUE(filter.remapTable().empty());
    // With the table empty, a right press is no longer claimed by the filter.
    EXPECT_FALSE(filter.filterStroke(RightDown));
}

} // namespace
