// The built-in Driver maps and key tables as resources, the Driver map lookups and the configuration file
// lookups (including page texts that look like query syntax).
#include "device/configuration_source.h"
#include "device/device_data_handler.h"
#include "device/driver_map.h"
#include "device/key_tables.h"
#include "fake_device_functions.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Loads the XML tables built into the program and pins their contents through the lookup
// functions, so that a lost, renamed or renumbered row shows up here. Text goes from resourceText
// to drivermap::loadText and from there into the lookups; mapDocument keeps each Driver map parsed
// for later use. The configuration tests use short XML written in place, and the cache-order test
// passes it to a handler through a MapSource. Codes and addresses are compared as text, so the
// case of hex digits and the 0x prefix count.
QString resourceText(const QString& name)
{
    // Called before each open, because the path lies among the resources under :/drive/ and any
    // test may be the first to need them.
    initDriveResources();
    QFile file(QStringLiteral(":/drive/") + name);
    // A resource that cannot be opened yields a null string without a failure at this point;
    // callers notice by checking what they load from it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

pugi::xml_document& mapDocument(const QString& version)
{
    // A std::map leaves its elements in place when others are inserted, so a reference returned
    // for one version stays valid while further versions are loaded.
    static std::map<QString, pugi::xml_document> documents;
    pugi::xml_document& document = documents[version];
    // An empty document means not loaded so far or failed to load, so a version that fails is
    // tried and reported again at each use. EXPECT is needed because ASSERT cannot be used in a
    // function that returns a value.
    if (!document.first_child()) {
        EXPECT_TRUE(drivermap::loadText(document, resourceText(version))) << version.toStdString();
    }
    return document;
}

int childCount(const pugi::xml_node& node, const char* name)
{
    int n = 0;
    // Counts direct children of that name, not deeper ones. A null node has no children in
    // pugixml, so a document without the parent element gives 0 rather than an error.
    for (pugi::xml_node c = node.child(name); c; c = c.next_sibling(name))
        ++n;
    return n;
}

// The QMap hands the files out sorted by path, whatever order a test lists them in; the
// cache-order test depends on that.
class MapSource : public ConfigurationSource {
public:
    QMap<QString, QString> files;
    QMap<QString, QString> cachedFiles() const override { return files; }
};

} // namespace

TEST(KeyTables, PositionNames)
{
    EXPECT_STREQ(keyPositionNames[0], "ESC");
    EXPECT_STREQ(keyPositionNames[2], "F1");
    EXPECT_STREQ(keyPositionNames[110], "SPACEBAR");
    EXPECT_STREQ(keyPositionNames[124], "NUMPERIOD");
    const QMap<QString, int> index = keyPositionIndexMap();
    EXPECT_EQ(index.size(), 104) << "104 named positions, no name twice";
    const QSet<int> empty{1, 17, 18, 19, 20, 76, 77, 78, 79, 83, 95, 97, 98, 100, 108, 109, 111, 112, 113, 117, 123, 125};
    // Checks the gaps both ways: a listed position must have no name and any other position must
    // have one. A table shifted by one place fails here even if it still holds 104 names.
    for (int i = 0; i < kKeyPositionCount; ++i)
        EXPECT_EQ(keyPositionNames[std::size_t(i)][0] == '\0', empty.contains(i)) << i;
}

TEST(DriverMaps, HandlerLoadsTheSixBuiltInMaps)
{
    device_data_handler handler(nullptr, std::make_unique<FakeDeviceFunctions>());
    for (const char* name : {"M1.0", "M2.0", "M4.0", "K1.0", "K2.0", "W1.0", "K4.0"})
        handler.readDriverVersion(QStringLiteral(":/drive/") + name);
    // K4.0 was in the list of paths read above but has no entry of its own here, so seven reads
    // leave six maps.
    EXPECT_EQ(handler.driverMaps().keys(), (QStringList{"K1.0", "K2.0", "M1.0", "M2.0", "M4.0", "W1.0"}));
    EXPECT_TRUE(handler.driverMaps().value("M2.0").contains("鼠标按键驱动"));

    // A path that cannot be read must neither add an entry nor disturb the maps already held.
    handler.readDriverVersion(QStringLiteral("/nonexistent/map.xml"));
    EXPECT_EQ(handler.driverMaps().size(), 6);
}

TEST(DriverMaps, RowCountsAndCommonRows)
{
    // K4.0 is left out because it has no map of its own. The counts cover the Key elements
    // directly below Driver, so adding a row to a map means changing its number here.
    const std::pair<const char*, int> counts[] = {{"M1.0", 276}, {"M2.0", 276}, {"M4.0", 277},
                                                  {"K1.0", 311}, {"K2.0", 200}, {"W1.0", 303}};
    for (const auto& [version, rows] : counts) {
        const pugi::xml_document& doc = mapDocument(version);
        EXPECT_EQ(drivermap::driverVersion(doc), version);
        EXPECT_EQ(childCount(doc.child("Driver"), "Key"), rows) << version;
        EXPECT_EQ(drivermap::keyAttribute(doc, "Task", "deviceId", "Length"), "73") << version;
        EXPECT_EQ(drivermap::keyAttribute(doc, "Task", "deviceId", "Index"), "1") << version;
        EXPECT_EQ(drivermap::keyCode(doc, "light"), "{0},{1},{2},{3},{4},{5},{6},{7},{8},{9}") << version;
        EXPECT_EQ(drivermap::keyCode(doc, "Macro"), "0x04,{0},{1},{2}") << version;
        EXPECT_EQ(drivermap::keyCode(doc, "delayTime"), "0x06,{0},{1}") << version;
    }
    // K1.0 has no Index to give for pButtonData, and the lookup answers that with an empty text.
    // Callers therefore have to tell empty from a number.
    EXPECT_EQ(drivermap::keyAttribute(mapDocument("K1.0"), "Task", "pButtonData", "Index"), "");
    EXPECT_EQ(drivermap::keyAttribute(mapDocument("M2.0"), "Task", "pButtonData", "Index"), "60");
}

TEST(DriverMaps, FunctionAndKeyCodesPerFamily)
{
    // The same Task can stand for different bytes in different maps: 0x01,0x12 is ScrollUp in M2.0
    // but ScrollDown in K2.0, and W1.0 codes have three bytes instead of four. An empty code means
    // the map offers nothing under that name, as with "Left Alt" in M4.0, which says LALT. Plain
    // "Alt" gives the modifier value 4 in M2.0 but the key code E2 in W1.0.
    struct Case {
        const char *version, *task, *code;
    } cases[] = {
        {"M2.0", "LeftClick", "0x01,0x01,0x00,0x00"},   {"K2.0", "ResetToDefaults", "0x07,0x02,0x00,0x00"},
        {"M1.0", "VolumeUp", "0x03,0x00,0xE9,0x00"},    {"M2.0", "MediaPlayer", "0x03,0x00,0x83,0x01"},
        {"M2.0", "ScrollUp", "0x01,0x12,0x00,0x00"},    {"K2.0", "ScrollUp", "0x01,0x11,0x00,0x00"},
        {"K2.0", "ScrollDown", "0x01,0x12,0x00,0x00"},  {"W1.0", "LeftClick", "0x01,0x01,0x00"},
        {"W1.0", "ScrollDown", "0x03,0x01,0x00"},       {"W1.0", "ScrollRight", "0x03,0x02,0x00"},
        {"W1.0", "DpiDown", "0x02,0x03,0x00"},          {"W1.0", "Disable", "0x00,0x00,0x00"},
        {"W1.0", "DoubleLeftClick", "0x04,0x10,0x02"},  {"M2.0", "Disable", ""},
        {"K2.0", "HotKey", "0x01,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x02,{0},{1},{2}"},
        {"M2.0", "A", "04"},                            {"M2.0", "Left Alt", "E2"},
        {"M4.0", "LALT", "E2"},                         {"M4.0", "Left Alt", ""},
        {"M4.0", "NUMLOCK", "53"},                      {"W1.0", "RWIN", "E7"},
        {"W1.0", "Right Windows", "E7"},                {"W1.0", "Alt", "E2"},
        {"M2.0", "Alt", "4"},                           {"K2.0", "Win", "8"},
        {"M2.0", "'", "34"},                            {"K1.0", "\\", "31"},
        {"M2.0", "左键", "0x81"},                       {"M4.0", "中键", "0x84"},
        {"K2.0", "左键", ""},                           {"M2.0", "mode2", "0x35E"},
        {"K2.0", "MacroData", "181"},                   {"K2.0", "Macro3", "0x14A8"},
        {"K1.0", "Lights", "{0},{1},{2},{3},{4},{5},{6},{7},{8},{9},{10}"},
        {"K2.0", "Lights", "{0},{1},{2},{3},{4},{5},{6},{7},{8},{8}"},
        {"K2.0", "KeyboardKey", "Code"},
    };
    // The task names include Chinese ones, so both sides are decoded as UTF-8 explicitly.
    for (const Case& c : cases)
        EXPECT_EQ(drivermap::keyCode(mapDocument(c.version), QString::fromUtf8(c.task)), QString::fromUtf8(c.code))
            << c.version << " " << c.task;
}

TEST(DriverMaps, SettingRowsPerFamily)
{
    // (map, Task, attribute, value) of the setting rows that the writers and encoders depend on.
    const struct {
        // Several rows pin a spacing. In W1.0 the macros lie 0x180 apart: Macro0 at 0x300 puts
        // Macro14 at 0x300 + 14 * 0x180 = 0x1800, and its Length of 383 is one less than the
        // spacing. The K1.0 buttons are not evenly numbered: Button103 has Index 147 but Button104
        // has 174, after which they run on to 174 + 19 = 193 for Button123. An Index therefore has
        // to be looked up, not computed from the button number.
        const char *version, *task, *attribute, *value;
    } cases[] = {
        {"M1.0", "pButton29", "Index", "90"},   {"M1.0", "pButton0", "Length", "4"},
        {"M2.0", "pButton0", "Length", "8"},    {"M4.0", "pButton29", "Length", "8"},
        {"M2.0", "pLights", "Code", "{0},{1},{2},{3},{4},{5},{6},{7},{8},0x00"},
        {"M4.0", "pJitters", "Code", "{0},{1},0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00"},
        {"M1.0", "pVoices", "Index", "44"},     {"M2.0", "pDpi9", "Index", "59"},
        {"M2.0", "gDpi9", "Index", "20"},       {"M2.0", "gVoices", "Index", "25"},
        {"M1.0", "mode0", "Code", "0x106"},     {"M4.0", "mode5", "Code", "0x6E2"},
        {"M2.0", "mode5", "Length", "300"},     {"M2.0", "MacroData", "Length", "30"},
        {"M2.0", "MacroData", "Code", "0xA00"}, {"M2.0", "Macro29", "Code", "0x2700"},
        {"K1.0", "mode0", "Code", "0x94"},      {"K1.0", "MacroData", "Code", "0x1250"},
        {"K1.0", "Button103", "Index", "147"},  {"K1.0", "Button104", "Index", "174"},
        {"K1.0", "Button123", "Index", "193"},  {"K1.0", "Lights", "Length", "11"},
        {"K2.0", "Lights", "Length", "10"},     {"K2.0", "KeyLights", "Length", "18"},
        {"K2.0", "mode0", "Code", "0x37"},      {"K2.0", "mode0", "Length", "2250"},
        {"K2.0", "MacroData", "Length", "4000"},{"K2.0", "Macro2", "Code", "184"},
        {"K2.0", "repeatKey", "Code", "0x05,{0},{1},{2}"}, {"M2.0", "GKey", "Code", "0x05,{0},{1},{2}"},
        {"W1.0", "pReportrate", "Addr", "0x00"}, {"W1.0", "pJitters", "Addr", "0x06"},
        {"W1.0", "pVoices", "Addr", "0x08"},    {"W1.0", "pDpiCurrent", "Addr", "0x04"},
        {"W1.0", "Macro0", "Addr", "0x300"},    {"W1.0", "Macro14", "Addr", "0x1800"},
        {"W1.0", "Macro14", "Length", "383"},   {"W1.0", "Macro15", "Code", "0x1980"},
        {"W1.0", "MacroData", "Code", ""},      {"W1.0", "LeftClick", "Length", "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drivermap::keyAttribute(mapDocument(c.version), "Task", QString::fromUtf8(c.task), c.attribute),
                  QString::fromUtf8(c.value))
            << c.version << " " << c.task << " " << c.attribute;
}

TEST(DriverMaps, LengthAndAddressLookups)
{
    const pugi::xml_document& w1 = mapDocument("W1.0");
    // A key without digits, such as gDpidata below, is looked up by its Task. pDpi3 contains a 3,
    // so it is taken for an Index and matches none, although M2.0 does have a length under Index
    // 53.
    EXPECT_EQ(drivermap::keyLength(mapDocument("M2.0"), "pDpi3"), "") << "a key with a digit is an Index";
    EXPECT_EQ(drivermap::keyLength(mapDocument("M2.0"), "53"), "8");
    EXPECT_EQ(drivermap::keyLength(mapDocument("M1.0"), "61"), "4");
    EXPECT_EQ(drivermap::keyLength(mapDocument("M2.0"), "gDpidata"), "83");
    // The pair is the address and the length, and the length is hexadecimal without a prefix: "0a"
    // is ten bytes. The fake's w1WriteAddress reads its length the same way.
    EXPECT_EQ(drivermap::keyAddrLength(w1, "42"), (QStringList{"0x54", "0a"}));
    EXPECT_EQ(drivermap::keyAddrLength(w1, "61"), (QStringList{"0x60", "03"}));
    EXPECT_EQ(drivermap::keyAddrLength(w1, "201"), (QStringList{"0x2C", "03"}));
    // Two ways to get an empty list: an Index without an address in W1.0, and a map that has no
    // address for an Index W1.0 does know.
    EXPECT_TRUE(drivermap::keyAddrLength(w1, "41").isEmpty());
    EXPECT_TRUE(drivermap::keyAddrLength(mapDocument("M2.0"), "42").isEmpty());
    // For a button this is a different place from the one keyAddrLength gives: Index 61 has 0x60
    // there and 0x100 here, the address the hot-key encoder writes to. The spaces are 0x20 apart,
    // so Index 76 is at 0x100 + 15 * 0x20 = 0x2E0.
    EXPECT_EQ(drivermap::keyAddr(w1, "61"), "0x100");
    EXPECT_EQ(drivermap::keyAddr(w1, "76"), "0x2E0");
    EXPECT_EQ(drivermap::keyAddr(w1, "Macro1"), "0x480");
    EXPECT_EQ(drivermap::leftModifierName("Win"), "Left Windows");
    EXPECT_EQ(drivermap::leftModifierName("Shift"), "Left Shift");
    // A name that is not a modifier comes back unchanged, so callers can pass any key name
    // through.
    EXPECT_EQ(drivermap::leftModifierName("A"), "A");
}

TEST(DriverMaps, PageTextsAreComparedNotQueried)
{
    const pugi::xml_document& m2 = mapDocument("M2.0");
    // The first text would close a quoted value and add a branch that selects Task "A", which M2.0
    // has with code 04. Pasted into a query it would return 04, so the empty answer shows that the
    // text is compared as a whole.
    for (const char* hostile : {"\"] | /Driver/Key[@Task=\"A", "A\"]", "')]", "//Key", "*", "\"", ""})
        EXPECT_EQ(drivermap::keyCode(m2, hostile), "") << hostile;
    EXPECT_EQ(drivermap::keyCode(m2, "\""), "");
    // Starts with 42, an Index that does have an address in W1.0, so a partial match would be
    // caught as well as an evaluated condition.
    EXPECT_TRUE(drivermap::keyAddrLength(mapDocument("W1.0"), "42\" or \"1\"=\"1").isEmpty());
}

TEST(ConfigurationFiles, KeyByNumericIndexInAnyMode)
{
    pugi::xml_document doc;
    // The indexes are written awkwardly on purpose of the checks below: ' 2 ' with spaces, '061'
    // with a leading zero, and 40 in both modes. Key 61 also holds plain text and an Other element
    // beside its Function, which must not be mistaken for it.
    ASSERT_TRUE(drivermap::loadText(doc, QStringLiteral(
        "<Configuration><Conf><Key Index='1' Value='x'/><Key Index=' 2 ' Value='25A7FA91'/></Conf>"
        "<Mode Index='0'><Key Index='40' Name='first' Length='1'/></Mode>"
        "<Mode Index='1'><Key Index='061' Name='button' Length='8' Value='v' PlayCount='2' PlayLight='FF0000' Lod='3'>"
        "text<Function Type='MouseFunction' Value='LeftClick'/><Other Type='X'/></Key>"
        "<Key Index='40' Name='second'/></Mode></Configuration>")));
    // The device id is the Value of Key 2 inside Conf; the spaces around the 2 do not matter, and
    // Key 1 with its 'x' is passed over.
    EXPECT_EQ(drivermap::configurationDeviceId(doc), "25A7FA91");
    const drivermap::ConfiguredKey button = drivermap::configuredKey(doc, "61");
    EXPECT_TRUE(button.found);
    EXPECT_EQ(button.name, "button");
    EXPECT_EQ(button.playCount, "2");
    EXPECT_EQ(button.playLight, "FF0000");
    EXPECT_EQ(button.lod, "3");
    EXPECT_EQ(button.functionType, "MouseFunction");
    EXPECT_EQ(button.functionValue, "LeftClick");
    EXPECT_EQ(drivermap::configuredKey(doc, "40").name, "first") << "first in document order";
    // Indexes are compared as numbers, so 40.0 finds the same key as 40.
    EXPECT_EQ(drivermap::configuredKey(doc, "40.0").name, "first");
    // None of these is read as a decimal number, so none may match. 0x3D would be 61 in
    // hexadecimal and would find the button if prefixes were accepted.
    for (const char* index : {"abc", "61]", "61 or 1=1", "", "0x3D"})
        EXPECT_FALSE(drivermap::configuredKey(doc, index).found) << index;
    // The answer for a missing key has empty texts, so its name can be read without checking found
    // first.
    EXPECT_TRUE(drivermap::configuredKey(doc, "99").name.isEmpty());
}

TEST(ConfigurationFiles, FindByDeviceIdInCacheOrder)
{
    device_data_handler handler(nullptr, std::make_unique<FakeDeviceFunctions>());
    EXPECT_TRUE(handler.findConfigurationXml("25A7FA91").isNull()) << "no file cache yet";
    auto source = std::make_shared<MapSource>();
    const QString a = "<Configuration><Conf><Key Index='2' Value='258A0014'/></Conf><Mode/></Configuration>";
    const QString b = "<Configuration><Conf><Key Index='2' Value='258A0014'/></Conf></Configuration>";
    // Both a.xml and b.xml carry the wanted device id, and b.xml is listed first to show that path
    // order decides. The search passes 0.xml, which is not well-formed, before it reaches a.xml,
    // so one bad file must not end it.
    source->files = {{"/app/b.xml", b}, {"/app/a.xml", a}, {"/app/0.xml", "<broken"}, {"/app/c.xml", "<Configuration/>"}};
    handler.setConfigurationSource(source);
    EXPECT_EQ(handler.findConfigurationXml("258A0014"), a);
    EXPECT_TRUE(handler.findConfigurationXml("258a0014").isNull()) << "device ids compare case-sensitively";
}

TEST(BuiltInTables, DefineVirtualAndDefaultConfigurations)
{
    pugi::xml_document define;
    ASSERT_TRUE(drivermap::loadText(define, resourceText("Define")));
    QMap<QString, QString> table;
    int rows = 0;
    for (pugi::xml_node key : define.child("keyboard").children()) {
        ++rows;
        table.insert(QString::fromUtf8(key.attribute("value").value()).toUpper(),
                     QString::fromUtf8(key.attribute("hidCode").value()));
    }
    EXPECT_EQ(rows, 117);
    // One less than the rows: two values are equal once upper-cased, and QMap::insert keeps the
    // later one. The table is keyed in upper case, which is why the lookups below use PAGEUP and
    // LEFT CTRL.
    EXPECT_EQ(table.size(), 116);
    EXPECT_EQ(table.value("A"), "04");
    EXPECT_EQ(table.value("0"), "27");
    EXPECT_EQ(table.value("PAGEUP"), "4B");
    EXPECT_EQ(table.value("LEFT CTRL"), "E0");
    EXPECT_EQ(table.value("-120"), "-1");
    EXPECT_EQ(table.value("后退"), "10");

    pugi::xml_document virtualMap;
    ASSERT_TRUE(drivermap::loadText(virtualMap, resourceText("Virtual")));
    int keys = 0, mouse = 0, flagged = 0, withChildren = 0;
    for (pugi::xml_node key : virtualMap.child("map").children("key")) {
        ++keys;
        // Adds 1 for each match, since a bool counts as 0 or 1. The flags are compared as whole
        // texts, so a "10" is not counted among the "1" keys in the next line.
        mouse += QString(key.attribute("flag").value()) == "10";
        flagged += QString(key.attribute("flag").value()) == "1";
        withChildren += key.first_child() ? 1 : 0;
        EXPECT_STREQ(key.attribute("playtype").value(), "1");
    }
    EXPECT_EQ(keys, 79);
    EXPECT_EQ(mouse, 5);
    EXPECT_EQ(flagged, 3);
    EXPECT_EQ(withChildren, 0);

    for (const char* name : {"Keyboard", "Mouse"}) {
        pugi::xml_document configuration;
        ASSERT_TRUE(drivermap::loadText(configuration, resourceText(name))) << name;
        EXPECT_TRUE(configuration.child("Configuration").child("Conf")) << name;
        // The default configurations have a Conf but name no device, so a search by device id
        // cannot pick one of them by its id.
        EXPECT_TRUE(drivermap::configurationDeviceId(configuration).isEmpty()) << name;
    }
    pugi::xml_document mouseConfiguration;
    // The result can go unchecked, because the loop above has already asserted that this same text
    // loads.
    drivermap::loadText(mouseConfiguration, resourceText("Mouse"));
    EXPECT_EQ(drivermap::configuredKey(mouseConfiguration, "61").functionValue, "LeftClick");
}
