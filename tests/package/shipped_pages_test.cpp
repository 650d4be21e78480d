// The shipped pages: skn.dat in the application folder holds the page templates where the client looks for
// them, and the page scripts build the calls the device code expects.
#include "package_fixture.h"

#include "device/device_functions.h"
#include "update/package_reader.h"

#include <QDirIterator>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>

using namespace packagetest;

namespace {

// The root of the source tree, taken from the environment. When the variable is unset this is
// empty and the paths built from it start at "/pages", so the tests need the variable set by
// whoever runs them.
QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("QUENMAR_SOURCE_DIR"));
}

QString appDir()
{
    return QString::fromLocal8Bit(qgetenv("QUENMAR_APP_DIR"));
}

TEST(ShippedPages, SknDatUnpacksIntoTheTemplateRoot)
{
    // Stops early when the variable is unset; otherwise the path would become "/skn.dat" in the
    // file system root.
    ASSERT_FALSE(appDir().isEmpty());
    QTemporaryDir temp;
    ASSERT_TRUE(package::unpackPackage(appDir() + QStringLiteral("/skn.dat"), temp.path(),
                                       package::UnpackOptions::forApplication()));
    // The edition's page address ends in /local/Brisvale/login.html; the template root is <temp>/template.
    const QString root = temp.filePath(QStringLiteral("template"));
    for (const char* page : {"Brisvale/login.html", "Brisvale/main.html", "Brisvale/set.html"})
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + QLatin1String(page)).isFile()) << page;

    // Every page file is packed, byte for byte, and nothing else.
    const QString pages = sourceDir() + QStringLiteral("/pages");
    // Built from the source tree rather than written out, so a page added there but not packed
    // makes the final comparison fail.
    QStringList expected;
    QDirIterator it(pages, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(pages).relativeFilePath(it.next());
        // Only the build file at the top of the pages folder is left out; one in a subfolder has a
        // longer relative path and would be expected in the package.
        if (relative == QLatin1String("CMakeLists.txt"))
            continue;
        expected.append(relative);
        EXPECT_EQ(readFile(root + QLatin1Char('/') + relative), readFile(pages + QLatin1Char('/') + relative))
            << qPrintable(relative);
    }
    // QDirIterator promises no order, so the list is sorted before it is compared with filesBelow.
    // Comparing whole lists catches both a missing file and an extra one.
    expected.sort();
    EXPECT_EQ(filesBelow(root), expected);
}

// Loads the page scripts into a bare JavaScript engine without a browser. googletest builds a new
// fixture for each test, so globals that one test sets or changes do not reach the next.
class PageScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes window the global object itself, as in a browser: whatever a script stores as
        // window.Name can then be used as plain Name, which is how the tests call it.
        engine_.globalObject().setProperty(QStringLiteral("window"), engine_.globalObject());
        for (const char* name : {"fields.js", "devices.js", "report_log.js", "firmware_progress.js"}) {
            const QString path = script(QString::fromLatin1(name));
            // The path is passed as the file name so that a script error names its source.
            const QJSValue result = engine_.evaluate(QString::fromUtf8(readFile(path)), path);
            ASSERT_FALSE(result.isError()) << name << ": " << qPrintable(result.toString());
        }
    }

    static QString script(const QString& name) { return sourceDir() + QStringLiteral("/pages/Brisvale/js/") + name; }

    // Evaluates an expression and returns its value as compact JSON.
    QString json(const QString& expression)
    {
        // The argument must be a single expression, because it is placed inside a call. Inside an
        // array, undefined becomes null, which some expected values rely on.
        const QJSValue value = engine_.evaluate(QStringLiteral("JSON.stringify(") + expression + QLatin1Char(')'));
        return value.isError() ? QStringLiteral("error: ") + value.toString() : value.toString();
    }
    QString text(const QString& expression)
    {
        // Unlike json(), this also runs a sequence of statements and gives the last value as plain
        // text, so tests use it to drive a script as well as to read from it. An error comes back
        // as text, which shows the reason in a failed comparison.
        const QJSValue value = engine_.evaluate(expression);
        return value.isError() ? QStringLiteral("error: ") + value.toString() : value.toString();
    }

    QJSEngine engine_;
};

TEST_F(PageScripts, EveryScriptCompiles)
{
    QDirIterator it(sourceDir() + QStringLiteral("/pages"), {QStringLiteral("*.js")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int scripts = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++scripts;
        // Calling the Function constructor with a script as the body parses it without running it.
        // That way scripts that need a real page can be checked for syntax here too.
        QJSValue compile = engine_.globalObject().property(QStringLiteral("Function"));
        const QJSValue result = compile.call({QString::fromUtf8(readFile(path))});
        EXPECT_FALSE(result.isError()) << qPrintable(path) << ": " << qPrintable(result.toString());
    }
    // Without this the test would pass on an empty or wrong folder, where the loop never runs.
    EXPECT_GT(scripts, 0);
}

struct ScriptCase {
    const char* expression;
    const char* expected;  // compact JSON of the value
};

// Compares text, not parsed values: the expected JSON must have the properties in the order the
// script creates them and no spaces between them. The evaluator is passed in because json() is a
// protected member of the fixture, which a free function cannot call.
void expectCases(const std::vector<ScriptCase>& cases, const std::function<QString(const QString&)>& json)
{
    for (const ScriptCase& c : cases)
        EXPECT_EQ(json(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
}

TEST_F(PageScripts, WriteDeviceArguments)
{
    // Numbers become two-digit hex items: brightness 10 gives 0x0a, and '#ff8000' gives
    // 0xff,0x80,0x00 after mode, brightness and speed. The number of items depends on the family:
    // 10 for M2.0 and K2.0, 6 for W1.0 and 11 for K1.0, even when the colour is unreadable. A DPI
    // value is written twice, so 1600 gives "1|1600|1600".
    expectCases({
        {"Devices.dpiWrite('1A2B', 'M2.0', 2, '1600')",
         R"({"Version":"1A2B","DriverVersion":"M2.0","Index":"52","Task":"1|1600|1600","TaskType":"DPI","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.currentStageWrite('1A2B', 'M1.0', 3)",
         R"({"Version":"1A2B","DriverVersion":"M1.0","Index":"48","Task":"0x03","TaskType":"SwitchProfile","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.reportRateWrite('1A2B', 'M4.0', '8')",
         R"({"Version":"1A2B","DriverVersion":"M4.0","Index":"40","Task":"0x08","TaskType":"SwitchProfile","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.lightingWrite('1A2B', 'M2.0', {mode: 1, brightness: 8, speed: 5, color: '#ff8000'})",
         R"({"Version":"1A2B","DriverVersion":"M2.0","Index":"42","Task":"0x01,0x08,0x05,0xff,0x80,0x00,0x00,0x00,0x00,0x00","TaskType":"Light","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.lightingWrite('25A7FA91', 'W1.0', {mode: 2, brightness: 10, speed: 1, color: '#00ff00'})",
         R"({"Version":"25A7FA91","DriverVersion":"W1.0","Index":"42","Task":"0x02,0x0a,0x01,0x00,0xff,0x00","TaskType":"","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.lightingWrite('K', 'K1.0', {mode: 0, brightness: 0, speed: 0, color: 'bad'}).Task.split(',').length", "11"},
        {"Devices.lightingWrite('K', 'K2.0', {mode: 1, brightness: 4, speed: 2, color: '#0a0b0c'})",
         R"({"Version":"K","DriverVersion":"K2.0","Index":"21","Task":"0x01,0x04,0x02,0x0a,0x0b,0x0c,0x00,0x00,0x00,0x00","TaskType":"Light","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
    }, [this](const QString& e) { return json(e); });
}

// The supported devices are known by their Version; the address-written range is its own family; any other
// device has the family the user chose, or none: nothing is guessed.
TEST_F(PageScripts, DevicesAreKnownByTheirVersion)
{
    // The second argument is the user's choice, and it loses to the Version: 258AB202 stays K2.0
    // although M2.0 was chosen, and 25A7FA10 stays W1.0 although its model is not known. For
    // 1234ABCD the choice K2.0 counts, while K9.9 is no family and gives an empty driver. In the
    // last case both a missing property and a missing family show as null.
    expectCases({
        {"Devices.identify('258A1011')", R"({"driver":"M1.0","name":"M1 mouse","known":true})"},
        {"Devices.identify('258AB202', 'M2.0')", R"({"driver":"K2.0","name":"K2 keyboard","known":true})"},
        {"Devices.identify('258AB101').driver", R"("K1.0")"},
        {"Devices.identify('25A7FA91').name", R"("W1 wireless mouse")"},
        {"Devices.identify('25A7FA10', 'K2.0')", R"({"driver":"W1.0","name":"USB device 25A7:FA10","known":false})"},
        {"Devices.identify('1234ABCD', 'K2.0')", R"({"driver":"K2.0","name":"USB device 1234:ABCD","known":false})"},
        {"Devices.identify('1234ABCD', 'K9.9').driver", R"("")"},
        {"Devices.identify('1234ABCD').driver", R"("")"},
        {"[Devices.family('K2.0').perKeyLighting, Devices.family('M2.0').perKeyLighting, Devices.family('')]",
         "[true,null,null]"},
    }, [this](const QString& e) { return json(e); });
}

// A DPI stage holds its value divided by 50 in one byte: 50 to 12750 in steps of 50, nothing else.
TEST_F(PageScripts, DpiIsRefusedUnlessTheStageHoldsIt)
{
    // An empty answer means no problem. Spaces around the number are accepted, and 12750 is the
    // top because 12750 / 50 = 255, the largest value of a byte.
    for (const char* held : {"50", "1600", " 12750 "})
        EXPECT_EQ(text(QStringLiteral("Devices.dpiProblem('%1')").arg(QLatin1String(held))), "") << held;
    // 12800 / 50 = 256 no longer fits a byte. The range is judged before the step: 999999 is no
    // multiple of 50 either, yet gets the range message. '1.5e3' equals 1500, which a stage could
    // hold, but is refused for the way it is written.
    const std::vector<ScriptCase> refused = {
        {"Devices.dpiProblem('12800')", R"("Must be from 50 to 12750.")"},
        {"Devices.dpiProblem('16000')", R"("Must be from 50 to 12750.")"},
        {"Devices.dpiProblem('999999')", R"("Must be from 50 to 12750.")"},
        {"Devices.dpiProblem('0')", R"("Must be from 50 to 12750.")"},
        {"Devices.dpiProblem('-50')", R"("Must be from 50 to 12750.")"},
        {"Devices.dpiProblem('1234')", R"("Must be a multiple of 50 (50 to 12750).")"},
        {"Devices.dpiProblem('1.5e3')", R"("Enter a whole number from 50 to 12750.")"},
        {"Devices.dpiProblem('')", R"("Enter a whole number from 50 to 12750.")"},
    };
    expectCases(refused, [this](const QString& e) { return json(e); });
}

TEST_F(PageScripts, MouseConfigTextIsSplitByKeyNames)
{
    // A comma separates entries as well as the values inside one entry, so splitting at commas
    // alone would tear lightVal and jittersVal apart. Only a key name followed by a colon starts a
    // new entry.
    const QString parsed = json(QStringLiteral(
        "Devices.parseMouseConfig('reporVal:1,curDpi:2,DpiXVal:800,DpiYVal:800,lightVal:1,8,5,ff80,0,0,0,"
        "jittersVal:3,4,soundVal:0,0,defaultMouseAccel:0,defaultScrollLinesX:3,defaultMouseSpeed:5,"
        "defaultMouseDoubleClick:4,defaultScrollLinesY:3')"));
    // The values are read with toString(), which gives an empty string for a JSON number, so the
    // checks below also require that the parser keeps values as text.
    const QJsonObject object = QJsonDocument::fromJson(parsed.toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("reporVal")).toString(), QStringLiteral("1"));
    EXPECT_EQ(object.value(QStringLiteral("curDpi")).toString(), QStringLiteral("2"));
    EXPECT_EQ(object.value(QStringLiteral("lightVal")).toString(), QStringLiteral("1,8,5,ff80,0,0,0"));
    EXPECT_EQ(object.value(QStringLiteral("jittersVal")).toString(), QStringLiteral("3,4"));
    EXPECT_EQ(object.value(QStringLiteral("defaultScrollLinesY")).toString(), QStringLiteral("3"));
    // The twelve keys of the input: no part of a list such as "1,8,5,ff80,0,0,0" may turn into an
    // entry of its own.
    EXPECT_EQ(object.size(), 12);
}

// The client writes a lighting colour without leading zeros ("ff080" for ff 00 80): the page finds every
// colour the text can stand for, and red read alone leaves the device's own.
TEST_F(PageScripts, LightingReadoutsGiveTheDevicesColour)
{
    // A reading cuts the text into three bytes of one or two digits, where a two-digit byte cannot
    // start with 0. "ff080" can be f,f0,80 or ff,0,80, but not ff,08,0. A known red of 255 leaves
    // only the second. mouseLight gets red from DpiYVal, 12750 / 50 = 255, and keeps both readings
    // when that text cannot be parsed. The keyboard text separates its bytes, so it has one
    // reading. lightMatches accepts any of the readings and ignores upper and lower case.
    expectCases({
        {"Devices.colourReadings('ff080')", R"(["#0ff080","#ff0080"])"},
        {"Devices.colourReadings('ff080', 255)", R"(["#ff0080"])"},
        {"Devices.colourReadings('000')", R"(["#000000"])"},
        {"Devices.colourReadings('ffffff')", R"(["#ffffff"])"},
        {"Devices.colourReadings('ff123', 255)", R"(["#ff0123","#ff1203"])"},
        {"Devices.colourReadings('fg0')", "[]"},
        {"Devices.mouseLight('1,3,2,ff080,1,0,0', '{\"DpiXVal\":\"150\",\"DpiYVal\":\"12750\"}')",
         R"({"mode":1,"brightness":3,"speed":2,"colours":["#ff0080"]})"},
        {"Devices.mouseLight('1,3,2,ff080,1,0,0', 'not read').colours", R"(["#0ff080","#ff0080"])"},
        {"Devices.keyboardLight('lightVal:0x01,0x04,0x02,0xff,0xff,0xff,0x00,0x00,0x00,0x00,0x00')",
         R"({"mode":1,"brightness":4,"speed":2,"colours":["#ffffff"]})"},
        {"[Devices.keyboardLight(''), Devices.keyboardLight('lightVal:0x01,0x02')]", "[null,null]"},
        {"Devices.lightMatches({mode: 1, brightness: 3, speed: 2, colours: ['#ff0123', '#ff1203']}, "
         "{mode: '1', brightness: '3', speed: '2', color: '#FF1203'})", "true"},
        {"Devices.lightMatches({mode: 1, brightness: 3, speed: 2, colours: ['#ff0123']}, "
         "{mode: '1', brightness: '3', speed: '2', color: '#ff1203'})", "false"},
        {"Devices.lightMatches(null, {mode: '0', brightness: '0', speed: '0', color: '#000000'})", "false"},
    }, [this](const QString& e) { return json(e); });
}

// Every colour the client can hold reads back, through the client's own readout text, as a set of readings
// that holds it (with red known, some colours with green or blue below 0x10 keep a second reading).
TEST_F(PageScripts, EveryColourIsAmongItsReadings)
{
    int ambiguous = 0;
    // The steps of 3 and 5 sample 86 green and 52 blue values, 4472 colours in all, instead of the
    // full 16 million. Red is derived from the other two so that it varies as well without a third
    // loop.
    for (int g = 0; g < 256; g += 3) {
        for (int b = 0; b < 256; b += 5) {
            const int r = (g * 7 + b) % 256;
            const QString bytes = QStringLiteral("0x01,0x03,0x02,0x%1,0x%2,0x%3,0x00,0x00,0x00")
                                      .arg(r, 2, 16, QLatin1Char('0')).arg(g, 2, 16, QLatin1Char('0'))
                                      .arg(b, 2, 16, QLatin1Char('0'));
            // Goes through the client's real function rather than a copy of its format, so a
            // change to the readout text that the page cannot follow fails here.
            const QString light = DeviceFunctions::lightText(bytes);
            const QString colour = QStringLiteral("#%1%2%3").arg(r, 2, 16, QLatin1Char('0'))
                                       .arg(g, 2, 16, QLatin1Char('0')).arg(b, 2, 16, QLatin1Char('0'));
            // Red is passed as a DPI value, which mouseLight divides by 50. For g = 3 and b = 20,
            // red is 3 * 7 + 20 = 41, or 0x29, and is sent as 2050. The colour text "29314" then
            // reads as 29,3,14 or 29,31,4, so #290314 comes with a second reading, #293104.
            const QString readings =
                json(QStringLiteral("Devices.mouseLight('%1', '{\"DpiYVal\":\"%2\"}').colours").arg(light).arg(r * 50));
            // Fatal, so that a broken reading stops at the first colour instead of reporting
            // thousands.
            ASSERT_TRUE(readings.contains(colour)) << qPrintable(light) << " " << qPrintable(readings);
            // Each reading starts with one '#', so counting them in the JSON text counts the
            // readings.
            if (readings.count(QLatin1Char('#')) > 1)
                ++ambiguous;
        }
    }
    // Shows that the sample really includes colours with more than one reading; without them the
    // loop would cover only the easy case.
    EXPECT_GT(ambiguous, 0);
}

// The device code finds a device's configuration by Conf Key 2 and reads Mode keys by index; a keyboard's
// lighting Key has a name with "Light" and the length of the items the page writes.
TEST_F(PageScripts, DefaultConfigurationIsFoundByTheDeviceCode)
{
    for (const char* driver : {"M2.0", "W1.0", "K1.0", "K2.0"}) {
        // The made-up Version holds a quote, a less-than sign and an ampersand. Unless the script
        // escapes them, the document does not load or the value read back below differs.
        const QByteArray xml =
            text(QStringLiteral("Devices.defaultConfig('AB\"<&12', '%1')").arg(QLatin1String(driver))).toUtf8();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size()))) << driver;
        EXPECT_STREQ(doc.select_node("/Configuration/Conf/Key[@Index=2]").node().attribute("Value").value(), "AB\"<&12")
            << driver;
        EXPECT_STREQ(doc.select_node("/Configuration/Conf/Key[@Index=1]").node().attribute("Value").value(), driver);
        // In this list the families whose name starts with K are the keyboards.
        const bool keyboard = driver[0] == 'K';
        // The same indexes that lightingWrite puts into its calls: 21 for K2.0, 42 for M2.0 and
        // W1.0. The configuration and the write must agree on them.
        const pugi::xml_node light = doc.select_node(keyboard ? "/Configuration/Mode/Key[@Index=21]"
                                                              : "/Configuration/Mode/Key[@Index=42]").node();
        EXPECT_TRUE(QString::fromUtf8(light.attribute("Name").value()).contains(QStringLiteral("Light"))) << driver;
        // The mice must have a Key with Index 50 and the keyboards must not. An empty search
        // result converts to false.
        EXPECT_EQ(bool(doc.select_node("/Configuration/Mode/Key[@Index=50]")), !keyboard) << driver;
        if (keyboard) {
            // The settings are empty on purpose: the number of items comes from the family alone.
            // Taking it from lightingWrite keeps the configuration and the write in step,
            // whichever of them changes.
            const QString items =
                text(QStringLiteral("Devices.lightingWrite('x', '%1', {}).Task.split(',').length").arg(QLatin1String(driver)));
            EXPECT_EQ(QString::fromUtf8(light.attribute("Length").value()), items) << driver;
        }
    }
    // The slash becomes an underscore, so a Version cannot lead the file name into another folder.
    // The dots may stay, since without a separator they are ordinary characters.
    EXPECT_EQ(text(QStringLiteral("Devices.configFileName('25A7/FA..91')")), QStringLiteral("device_25A7_FA..91.xml"));
}

// The report log with a hand-driven clock and timers: what a test needs to see when it draws and when it
// does not wake at all.
class ReportLogScript : public PageScripts {
protected:
    void SetUp() override
    {
        // Has to come first, because the script below calls ReportLog.create, which the base class
        // loads.
        PageScripts::SetUp();
        // Time passes only when a test sets clock or calls send, which adds 1 ms per report, and a
        // timer runs only when a test calls fire. fire swaps the list out before running it, so a
        // timer set during a callback waits for the next fire. sets counts the timers ever asked
        // for. lines() cuts off the first ten characters of each line, the part in front of the
        // report text.
        ASSERT_FALSE(engine_.evaluate(QStringLiteral(R"(
            var clock = 0, pending = [], sets = 0, limit = 5;
            var box = { textContent: '', scrollTop: 0, clientHeight: 10, scrollHeight: 10 };
            var stats = { textContent: '' };
            var log = ReportLog.create({ box: box, stats: stats, limit: function () { return limit; },
              now: function () { return clock; }, wallClock: function () { return 0; },
              timers: { set: function (fn) { sets++; pending.push(fn); return pending.length; },
                        clear: function (id) { pending[id - 1] = null; } } });
            function fire() { var fns = pending; pending = []; fns.forEach(function (fn) { if (fn) fn(); }); }
            function lines() { return box.textContent ? box.textContent.split('\n').map(function (l) { return l.substr(10); }) : []; }
            function send(n, from) { for (var i = 0; i < n; i++) { log.add('r' + (from + i)); clock += 1; } }
        )")).isError());
    }
};

TEST_F(ReportLogScript, HiddenLogKeepsTheLastLinesAndWakesNobody)
{
    // Afterwards the clock stands at 1000, and with a limit of 5 only r995 to r999 are kept,
    // although all 1000 are counted.
    text("send(1000, 0)");
    EXPECT_EQ(text("sets"), "0") << "no timer while the log is hidden";
    EXPECT_EQ(text("box.textContent"), "");
    EXPECT_EQ(json("log.kept().map(function (l) { return l.substr(10); })"), R"(["r995","r996","r997","r998","r999"])");

    // Shown, it draws at once what it kept, and then only while reports arrive.
    text("log.setVisible(true)");
    EXPECT_EQ(json("lines()"), R"(["r995","r996","r997","r998","r999"])");
    // Compares just the 13 characters of the count, leaving the rate shown at this moment open.
    EXPECT_EQ(text("stats.textContent").left(13), "1000 reports,");
    text("fire()");
    EXPECT_EQ(text("stats.textContent"), "1000 reports, 1000/s");
    // No report came since the last drawing, so the rate falls to 0/s. That last drawing is needed
    // before the log stops, or the old rate would stay on the page.
    text("fire()");
    EXPECT_EQ(text("stats.textContent"), "1000 reports, 0/s");
    EXPECT_EQ(text("log.running()"), "false") << "a quiet device stops the drawing";
}

TEST_F(ReportLogScript, VisibleLogDrawsInBatchesAndShowsTheRate)
{
    text("log.setVisible(true)");
    // 250 reports at 1 ms each move the clock to 250, so the first drawing shows 250 / 0.25 s =
    // 1000/s.
    text("send(250, 0)");
    EXPECT_EQ(text("sets"), "1") << "one timer for the whole batch";
    EXPECT_EQ(text("box.textContent"), "") << "nothing drawn before the timer";
    text("clock = 250; fire()");
    EXPECT_EQ(json("lines()"), R"(["r245","r246","r247","r248","r249"])");
    EXPECT_EQ(text("stats.textContent"), "250 reports, 1000/s");
    EXPECT_EQ(text("log.running()"), "true");

    // The rate covers only the time since the last drawing: 125 reports in 250 ms make 500/s,
    // while the count runs on to 375.
    text("send(125, 250); clock = 500; fire()");
    EXPECT_EQ(text("stats.textContent"), "375 reports, 500/s");
    text("clock = 750; fire()");
    EXPECT_EQ(text("stats.textContent"), "375 reports, 0/s");
    EXPECT_EQ(text("log.running()"), "false");

    // Hidden again: the timer goes; paused reports are counted but not kept.
    text("send(3, 1000); log.setVisible(false)");
    EXPECT_EQ(text("log.running()"), "false");
    // The two reports sent while paused must not push out kept lines. The smaller limit drops the
    // oldest lines at once and leaves exactly the three sent before hiding.
    text("log.setPaused(true); send(2, 2000); log.setPaused(false); limit = 3; log.limitChanged()");
    EXPECT_EQ(json("log.kept().map(function (l) { return l.substr(10); })"), R"(["r1000","r1001","r1002"])");
    text("log.setVisible(true)");
    // 375 + 3 + 2 = 380: the total includes the reports that arrived while the log was paused.
    EXPECT_EQ(text("stats.textContent").left(12), "380 reports,");
}

// What the client's firmware events let the page tell apart.
TEST_F(PageScripts, FirmwareFailuresSayWhatThePageSaw)
{
    // One run of the firmware dialog as a list of steps separated by spaces, which therefore
    // cannot contain a space themselves. The message is only the beginning of the expected text.
    struct Case {
        const char* steps;  // events, "changed" for a device list change
        const char* message;
    };
    // What counts is a device list change after StartUpdate: it means the device has restarted. A
    // change before StartUpdate does not count, and a second StartUpdate forgets the changes of
    // the first attempt, as the last case shows. An event that is a path reports a file already in
    // the way.
    const Case cases[] = {
        {"downLoading updatefailed", "The firmware download failed; no device was touched."},
        {"StartUpdate updatefailed", "The update failed before any device was touched"},
        {"downLoading updating updatefailed", "The update failed before any device was touched"},
        {"StartUpdate changed changed updatefailed", "The update failed after the device had restarted"},
        {"changed StartUpdate updatefailed", "The update failed before any device was touched"},
        {"StartUpdate changed updated", "Firmware updated"},
        {"/app/fw.bin", "A file of that name is already in the client's folder (/app/fw.bin)"},
        {"StartUpdate changed updatefailed StartUpdate updatefailed", "The update failed before any device"},
    };
    for (const Case& c : cases) {
        // A new progress object for each case, so that no step carries over from the one before.
        engine_.evaluate("var progress = FirmwareProgress.create(), last = null;");
        for (const QString& step : QString::fromLatin1(c.steps).split(QLatin1Char(' '))) {
            // Only onEvent sets last. A device list change alters what the object remembers, and
            // its effect shows in the message of a later event.
            engine_.evaluate(step == QLatin1String("changed")
                                 ? QStringLiteral("progress.onDevicesChanged()")
                                 : QStringLiteral("last = progress.onEvent('%1')").arg(step));
        }
        EXPECT_TRUE(text("last.message").startsWith(QString::fromUtf8(c.message))) << c.steps << ": "
                                                                                    << qPrintable(text("last.message"));
        // Each case ends in a final event, after which the page must know that nothing more will
        // come.
        EXPECT_EQ(text("last.over"), "true") << c.steps;
    }
}

} // namespace

// The title bar's drag: moves go to the client at most once per frame while the left button is held; a move
// without it (the desktop took the drag over and the page never saw the release) or a refused move ends the
// drag, so the page stops asking.
TEST(TitleBarScript, DragEndsWithoutItsButtonOrWhenTheMoveIsRefused)
{
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("window"), engine.globalObject());
    // The few page objects that window.js needs here, with each effect recorded. Frames wait in a
    // list until frame() runs them, so a test decides how many mouse moves fall into one frame.
    // Only 'dragArea' is found; other ids give null. Removing a listener works only with the same
    // function that was added, as in a browser.
    const QJSValue stage = engine.evaluate(QStringLiteral(R"(
        var listeners = {}, frames = [], moves = [], refuse = false;
        function element() {
            var own = {};
            return { addEventListener: function (type, fn) { own[type] = fn; }, fire: function (type, e) { own[type](e); } };
        }
        var dragArea = element();
        var document = { getElementById: function (id) { return id === 'dragArea' ? dragArea : null; } };
        window.innerWidth = 500; window.innerHeight = 400;
        window.addEventListener = function (type, fn) { listeners[type] = fn; };
        window.removeEventListener = function (type, fn) { if (listeners[type] === fn) delete listeners[type]; };
        window.requestAnimationFrame = function (fn) { frames.push(fn); };
        var Bridge = { window: { move: function (dx, dy, w, h, onFailure) {
            moves.push([dx, dy]); if (refuse && onFailure) onFailure(0, 'MoveWindow failed'); } } };
        function frame() { var due = frames; frames = []; due.forEach(function (fn) { fn(); }); }
        function move(x, y, buttons) { if (listeners.mousemove) listeners.mousemove({ screenX: x, screenY: y, buttons: buttons }); }
    )"));
    ASSERT_FALSE(stage.isError()) << qPrintable(stage.toString());
    const QString path = sourceDir() + QStringLiteral("/pages/Brisvale/js/window.js");
    const QJSValue loaded = engine.evaluate(QString::fromUtf8(readFile(path)), path);
    ASSERT_FALSE(loaded.isError()) << qPrintable(loaded.toString());

    // Returns the last value as text, or the error text, which then fails the comparison with the
    // reason visible.
    const auto run = [&engine](const char* script) {
        const QJSValue value = engine.evaluate(QString::fromLatin1(script));
        return value.isError() ? QStringLiteral("error: ") + value.toString() : value.toString();
    };
    // Two moves, to (15, 12) and (20, 20), fall into one frame and go out as a single call with
    // the whole distance from the press at (10, 10). In the events, button 0 names the left
    // button, while buttons is a bit mask in which 1 means that it is held.
    ASSERT_EQ(run("PageWindow.setUpTitleBar({}); dragArea.fire('mousedown', { button: 0, screenX: 10, screenY: 10 });"
                  " move(15, 12, 1); move(20, 20, 1); frame(); JSON.stringify(moves)"),
              QStringLiteral("[[10,10]]"));
    // The button is no longer held: the drag is over, later moves send nothing.
    EXPECT_EQ(run("move(30, 30, 0); move(40, 40, 0); frame(); JSON.stringify(moves)"), QStringLiteral("[[10,10]]"));
    // Stopping the calls is not enough: the listener itself must be gone, or each later mouse move
    // would still run the handler.
    EXPECT_EQ(run("'mousemove' in listeners"), QStringLiteral("false"));
    // A refused move ends the drag as well.
    EXPECT_EQ(run("refuse = true; moves = []; dragArea.fire('mousedown', { button: 0, screenX: 0, screenY: 0 });"
                  " move(5, 0, 1); frame(); move(9, 0, 1); frame(); JSON.stringify(moves)"),
              QStringLiteral("[[5,0]]"));
    EXPECT_EQ(run("'mousemove' in listeners"), QStringLiteral("false"));
}
