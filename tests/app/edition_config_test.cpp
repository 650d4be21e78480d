// Edition table: the shipped record, the tray-mode rule and the reload rules, through the application object.
#include "app/application.h"
#include "app/edition_table.h"
#include "core/process_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// All tests share the one application object made in main, and with it the configuration source,
// the loaded record and the tray mode. SetUp resets the source and the tray mode but not the
// record, so a test that needs a certain record loads it first.
class EditionConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty mode lets a test tell a load that sets "EnableTray" from one that leaves the
        // mode alone.
        trayMode().clear();
        // An earlier test may have left the source pointing to a file in its own deleted folder.
        app()->setConfigurationSource(QStringLiteral(":/file/confxml"));
    }
    // The cast holds because main creates an Application before any test runs.
    static Application* app() { return static_cast<Application*>(QCoreApplication::instance()); }

    QString writeTable(const QByteArray& xml)
    {
        // The counter goes up before use, giving conf1.xml, conf2.xml and so on, so each table of
        // a test has its own file.
        const QString path = dir.filePath(QStringLiteral("conf%1.xml").arg(++count));
        QFile file(path);
        // An assertion that returns early is not possible in a function with a return value, hence
        // EXPECT.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        // The file is flushed and closed as this function returns, before loadConf reads it.
        return path;
    }
    void loadFrom(const QByteArray& xml)
    {
        app()->setConfigurationSource(writeTable(xml));
        app()->loadConf();
    }

    QTemporaryDir dir;
    int count = 0;
};

TEST_F(EditionConfigTest, ShippedTableYieldsTheBrisvaleRecord)
{
    app()->loadConf();
    const ClientConfig cfg = app()->configuration();
    // The checks below name all 13 values, so an added attribute shows up here.
    EXPECT_EQ(cfg.size(), 13);
    EXPECT_EQ(cfg.value("Name"), "Brisvale");
    EXPECT_EQ(cfg.value("Debug"), "false");
    EXPECT_EQ(cfg.value("UA"), "VelkorTessarine-Brisvale-En");
    EXPECT_EQ(cfg.value("ClientSize"), "500,400");
    EXPECT_EQ(cfg.value("Version"), "BV1.0.1");
    EXPECT_EQ(cfg.value("AutoStart"), "true");
    EXPECT_EQ(cfg.value("CloseFunc"), "minisize");
    EXPECT_EQ(cfg.value("AutoUpdate"), "true");
    EXPECT_EQ(cfg.value("AutoUpload"), "false");
    EXPECT_EQ(cfg.value("Language"), "en");
    EXPECT_EQ(cfg.value("Skin"), "");
    const QString loadPath = cfg.value("LoadPath");
    EXPECT_TRUE(loadPath.endsWith("/local/Brisvale/login.html")) << loadPath.toStdString();
    // "/local/" has 7 characters, so this is the position just after it. A value of 32 means that
    // "/local/" starts at index 25.
    EXPECT_EQ(loadPath.indexOf("/local/") + 7, 32);
    EXPECT_TRUE(cfg.value("upgrade").startsWith("https://"));
    EXPECT_TRUE(cfg.value("upgrade").endsWith("/api/system/upgrade"));
    // SetUp emptied the mode, so loadConf must have set it.
    EXPECT_EQ(trayMode(), "EnableTray");
}

TEST_F(EditionConfigTest, ShippedTableHoldsFourteenEditionsWithTheFixedValues)
{
    QFile resource(":/file/confxml");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray bytes = resource.readAll();
    // The resource starts with the UTF-8 byte order mark. The last hex escape ends at '<', which
    // is not a hex digit.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\""));
    const QStringList sizes = {"500,400", "540,425", "800,600", "1000,640", "1200,768"};
    for (const QString& name : {QString("Brisvale"), QString("Pelmo"), QString("Drumlet TRV7")}) {
        QByteArray renamed = bytes;
        // Only the name in the root element changes, and it decides which edition is chosen. If
        // this text were not found, the table would still yield Brisvale and the other two names
        // would fail.
        renamed.replace("<root name=\"Brisvale\">", "<root name=\"" + name.toUtf8() + "\">");
        const EditionTableResult table = readEditionTable(renamed);
        ASSERT_TRUE(table.parsed);
        EXPECT_EQ(table.config.value("Name"), name);
    }
    EXPECT_EQ(bytes.count("<client "), 14);
    // Every edition keeps the values all editions share.
    for (const QByteArray& line : bytes.split('\n')) {
        // The checks work line by line, so each client element has to stand on one line with all
        // its attributes.
        if (!line.contains("<client "))
            continue;
        EXPECT_TRUE(line.contains("CloseFunc=\"minisize\"") && line.contains("AutoStart=\"true\"")
                    && line.contains("AutoUpdate=\"true\"") && line.contains("AutoUpload=\"false\"")
                    && line.contains("Skin=\"\"") && line.contains("/api/system/upgrade\""))
            << line.constData();
        // One match with a listed size is enough.
        bool sizeOk = false;
        for (const QString& s : sizes)
            sizeOk |= line.contains("ClientSize=\"" + s.toUtf8() + "\"");
        EXPECT_TRUE(sizeOk) << line.constData();
    }
}

TEST_F(EditionConfigTest, TableVariants)
{
    struct Case {
        const char* label;
        QByteArray xml;
        QString expectedName;  // "Name" of the record, empty for an empty record
        QString expectedValue; // the "Version" of the chosen element
        // Empty for Pelmo and Drumlet TRV7: loading those two leaves the mode as it was, and it
        // was cleared just before.
        QString trayMode;
    };
    const QByteArray two = "<client Name=\"A\" Version=\"1\"/><client Name=\"B\" Version=\"2\"/>";
    const QList<Case> cases = {
        {"matching edition", "<root name=\"B\">" + two + "</root>", "B", "2", "EnableTray"},
        {"root names Pelmo", "<root name=\"Pelmo\"><client Name=\"Pelmo\" Version=\"9\"/></root>", "Pelmo", "9", ""},
        {"root names Drumlet TRV7", "<root name=\"Drumlet TRV7\"><client Name=\"Drumlet TRV7\" Version=\"7\"/></root>",
         "Drumlet TRV7", "7", ""},
        {"no matching edition", "<root name=\"C\">" + two + "</root>", "", "", "EnableTray"},
        {"two editions with one name: the first wins",
         "<root name=\"A\"><client Name=\"A\" Version=\"first\"/><client Name=\"A\" Version=\"second\"/></root>", "A",
         "first", "EnableTray"},
        {"siblings after the first client count whatever their name",
         "<root name=\"X\"><client Name=\"A\"/><edition Name=\"X\" Version=\"5\"/></root>", "X", "5", "EnableTray"},
        {"name compared exactly", "<root name=\"b\">" + two + "</root>", "", "", "EnableTray"},
    };
    for (const Case& c : cases) {
        // Without this, "EnableTray" from the round before would hide a load that fails to set it.
        trayMode().clear();
        loadFrom(c.xml);
        const ClientConfig cfg = app()->configuration();
        EXPECT_EQ(cfg.value("Name"), c.expectedName) << c.label;
        EXPECT_EQ(cfg.value("Version"), c.expectedValue) << c.label;
        EXPECT_EQ(trayMode(), c.trayMode) << c.label;
        // A table that parses but has no match replaces the previous round's record with an empty
        // one. Only a table that does not parse keeps the old record.
        if (c.expectedName.isEmpty()) {
            EXPECT_TRUE(cfg.isEmpty()) << c.label;
            EXPECT_EQ(cfg.value("ClientSize"), "") << c.label;
        }
    }
}

TEST_F(EditionConfigTest, UnparsableReloadKeepsThePreviousRecordAndTrayMode)
{
    app()->loadConf();
    // A value that loadConf would overwrite on success, so its survival shows that the failed load
    // changed nothing.
    trayMode() = QStringLiteral("DisableTray");
    // The text breaks off inside a tag, so the parser must fail.
    loadFrom("<root name=\"Brisvale\"><client Name=");
    EXPECT_EQ(app()->configuration().value("Name"), "Brisvale");
    EXPECT_EQ(trayMode(), "DisableTray");
}

TEST_F(EditionConfigTest, ReloadSetsTheTrayModeBackExceptForTheTwoEditions)
{
    app()->loadConf();
    trayMode() = QStringLiteral("DisableTray");
    app()->loadConf();
    EXPECT_EQ(trayMode(), "EnableTray");

    // Set again because the reload above changed it; the Pelmo table must now leave it alone.
    trayMode() = QStringLiteral("DisableTray");
    loadFrom("<root name=\"Pelmo\"><client Name=\"Pelmo\"/></root>");
    EXPECT_EQ(trayMode(), "DisableTray");
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the tests run and alive until they end, since app() relies on it. This is why
    // the file has its own main.
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
