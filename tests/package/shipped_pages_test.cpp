// The shipped pages: skn.dat in the application folder holds the page templates where the client looks for
// them, and the page scripts build the calls the device code expects.
#include "package_fixture.h"

#include "update/package_reader.h"

#include <QDirIterator>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace packagetest;

namespace {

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
    QStringList expected;
    QDirIterator it(pages, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(pages).relativeFilePath(it.next());
        if (relative == QLatin1String("CMakeLists.txt"))
            continue;
        expected.append(relative);
        EXPECT_EQ(readFile(root + QLatin1Char('/') + relative), readFile(pages + QLatin1Char('/') + relative))
            << qPrintable(relative);
    }
    expected.sort();
    EXPECT_EQ(filesBelow(root), expected);
}

class PageScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_.globalObject().setProperty(QStringLiteral("window"), engine_.globalObject());
        const QJSValue result = engine_.evaluate(QString::fromUtf8(readFile(script(QStringLiteral("devices.js")))));
        ASSERT_FALSE(result.isError()) << qPrintable(result.toString());
    }

    static QString script(const QString& name) { return sourceDir() + QStringLiteral("/pages/Brisvale/js/") + name; }

    // Evaluates an expression and returns its value as compact JSON.
    QString json(const QString& expression)
    {
        const QJSValue value = engine_.evaluate(QStringLiteral("JSON.stringify(") + expression + QLatin1Char(')'));
        return value.isError() ? QStringLiteral("error: ") + value.toString() : value.toString();
    }
    QString text(const QString& expression) { return engine_.evaluate(expression).toString(); }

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
        QJSValue compile = engine_.globalObject().property(QStringLiteral("Function"));
        const QJSValue result = compile.call({QString::fromUtf8(readFile(path))});
        EXPECT_FALSE(result.isError()) << qPrintable(path) << ": " << qPrintable(result.toString());
    }
    EXPECT_GT(scripts, 0);
}

struct WriteCase {
    const char* expression;
    const char* expected;
};

TEST_F(PageScripts, WriteDeviceArguments)
{
    const std::vector<WriteCase> cases = {
        {"Devices.dpiWrite('1A2B', 'M2.0', 2, 1600)",
         R"({"Version":"1A2B","DriverVersion":"M2.0","Index":"52","Task":"1|1600|1600","TaskType":"DPI","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.dpiWrite('1A2B', 'M2.0', 0, 1234)",
         R"({"Version":"1A2B","DriverVersion":"M2.0","Index":"50","Task":"1|1250|1250","TaskType":"DPI","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.currentStageWrite('1A2B', 'M1.0', 3)",
         R"({"Version":"1A2B","DriverVersion":"M1.0","Index":"48","Task":"0x03","TaskType":"SwitchProfile","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.reportRateWrite('1A2B', 'M4.0', '8')",
         R"({"Version":"1A2B","DriverVersion":"M4.0","Index":"40","Task":"0x08","TaskType":"SwitchProfile","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.lightingWrite('1A2B', 'M2.0', {mode: 1, brightness: 8, speed: 5, color: '#ff8000'})",
         R"({"Version":"1A2B","DriverVersion":"M2.0","Index":"42","Task":"0x01,0x08,0x05,0xff,0x80,0x00,0x00,0x00,0x00,0x00","TaskType":"Light","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.lightingWrite('25A7FA91', 'W1.0', {mode: 2, brightness: 10, speed: 1, color: '#00ff00'})",
         R"({"Version":"25A7FA91","DriverVersion":"W1.0","Index":"42","Task":"0x02,0x0a,0x01,0x00,0xff,0x00","TaskType":"","TaskCount":"1","TaskDelay":"0","TaskManner":"0x00"})"},
        {"Devices.lightingWrite('K', 'K1.0', {mode: 0, brightness: 0, speed: 0, color: 'bad'}).Task.split(',').length", "11"},
        {"Devices.lightingWrite('K', 'K2.0', {mode: 0, brightness: 0, speed: 0, color: ''}).Index", R"("21")"},
        {"[Devices.guessDriver('25A7FA00'), Devices.guessDriver('25A7FAFF'), Devices.guessDriver('25A7FB00'), Devices.guessDriver('K1')]",
         R"(["W1.0","W1.0","M2.0","M2.0"])"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(json(QString::fromLatin1(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
}

TEST_F(PageScripts, MouseConfigTextIsSplitByKeyNames)
{
    const QString parsed = json(QStringLiteral(
        "Devices.parseMouseConfig('reporVal:1,curDpi:2,DpiXVal:800,DpiYVal:800,lightVal:1,8,5,ff80,0,0,0,"
        "jittersVal:3,4,soundVal:0,0,defaultMouseAccel:0,defaultScrollLinesX:3,defaultMouseSpeed:5,"
        "defaultMouseDoubleClick:4,defaultScrollLinesY:3')"));
    const QJsonObject object = QJsonDocument::fromJson(parsed.toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("reporVal")).toString(), QStringLiteral("1"));
    EXPECT_EQ(object.value(QStringLiteral("curDpi")).toString(), QStringLiteral("2"));
    EXPECT_EQ(object.value(QStringLiteral("lightVal")).toString(), QStringLiteral("1,8,5,ff80,0,0,0"));
    EXPECT_EQ(object.value(QStringLiteral("jittersVal")).toString(), QStringLiteral("3,4"));
    EXPECT_EQ(object.value(QStringLiteral("defaultScrollLinesY")).toString(), QStringLiteral("3"));
    EXPECT_EQ(object.size(), 12);
}

// The device code finds a device's configuration by Conf Key 2 and reads Mode keys by index.
TEST_F(PageScripts, DefaultConfigurationIsFoundByTheDeviceCode)
{
    for (const char* driver : {"M2.0", "W1.0", "K1.0", "K2.0"}) {
        const QByteArray xml =
            text(QStringLiteral("Devices.defaultConfig('AB\"<&12', '%1')").arg(QLatin1String(driver))).toUtf8();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size()))) << driver;
        EXPECT_STREQ(doc.select_node("/Configuration/Conf/Key[@Index=2]").node().attribute("Value").value(), "AB\"<&12")
            << driver;
        const bool keyboard = driver[0] == 'K';
        const pugi::xml_node light = doc.select_node(keyboard ? "/Configuration/Mode/Key[@Index=21]"
                                                              : "/Configuration/Mode/Key[@Index=42]").node();
        EXPECT_TRUE(QString::fromUtf8(light.attribute("Name").value()).contains(QStringLiteral("Light"))) << driver;
        // The keyboard light length must match the number of items the page writes.
        if (keyboard) {
            const QString items =
                text(QStringLiteral("Devices.lightingWrite('x', '%1', {}).Task.split(',').length").arg(QLatin1String(driver)));
            EXPECT_EQ(QString::fromUtf8(light.attribute("Length").value()), items) << driver;
        }
    }
    EXPECT_EQ(text(QStringLiteral("Devices.configFileName('25A7/FA..91')")), QStringLiteral("device_25A7_FA..91.xml"));
}

} // namespace
