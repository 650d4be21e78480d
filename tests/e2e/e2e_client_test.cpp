// The real client in a fresh application folder under Xvfb, with its emulated devices: a test page drives the
// page functions and stores what it got in conf.ini; a page of the application folder shown by "loadurl" calls
// page functions. The shipped pages have their own test (shipped_pages_e2e_test).
#include "tests/support/client_process.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class ClientRun : public clienttest::ClientTest {
protected:
    // A screenshot of the whole screen; the client window must show more than a flat colour.
    QImage screenshot(const QString& name)
    {
        const QString path = QDir(qEnvironmentVariable("QUENMAR_BINARY_DIR")).filePath("tests/" + name);
        QProcess::execute("import", {"-window", "root", path});
        return QImage(path);
    }
    static int distinctColours(const QImage& image)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }
};

QJsonObject stepOf(const QJsonArray& records, const QString& step)
{
    for (const QJsonValue& value : records) {
        if (value.toObject().value("step").toString() == step)
            return value.toObject();
    }
    return QJsonObject();
}

TEST_F(ClientRun, TestPageDrivesThePageFunctionsAndHearsTheEvents)
{
    ASSERT_TRUE(packPages(TEST_PAGES_DIR));

    ASSERT_TRUE(start());
    const QJsonArray records = waitForRecord("e2e_phase1", 90000).array();
    ASSERT_FALSE(records.isEmpty()) << "the test page stored no records";

    struct Expected {
        const char* step;
        const char* kind;
        const char* text; // exact text, or nullptr to skip
    };
    const Expected expected[] = {
        {"reset", "success", "RestDevice success"},
        {"saveConfiguration", "success", "ModifyFileFromStr success"},
        {"hotKey", "success", "writeDevices success!"},
        {"w1Dpi", "success", "writeDevices success!"},
        {"unknownDevice", "failure", "writeDevices failed!"},
        {"queryOutside", "failure", "queryProfile load xml file failed!"},
        {"writeConf", "success", "Write Success"},
        {"readConf", "success", "value 1"},
        {"readMissingConf", "failure", "File Or KeyName does not exist"},
        {"unknownFunction", "none", nullptr},
        {"misCased", "none", nullptr},
        {"goback", "success", "goback"},
        {"notJson", "none", nullptr},
        {"mouseAccel", "success", "modifyMouseAccel success"},
        {"unpackMissing", "failure", "failed!"},
    };
    for (const Expected& e : expected) {
        const QJsonObject record = stepOf(records, e.step);
        EXPECT_EQ(record.value("kind").toString(), e.kind) << e.step;
        if (e.text) {
            EXPECT_EQ(record.value("text").toString(), e.text) << e.step;
        }
        if (record.value("kind").toString() == "failure") {
            EXPECT_EQ(record.value("code").toInt(-1), 0) << e.step;
        }
    }

    const QJsonArray devices = QJsonDocument::fromJson(stepOf(records, "devices").value("text").toString().toUtf8()).array();
    EXPECT_EQ(devices.size(), 6);
    EXPECT_TRUE(stepOf(records, "dpi").value("text").toString().startsWith("{")) << "the DPI text is JSON";
    EXPECT_TRUE(stepOf(records, "query").value("text").toString().contains("258A2021"));
    EXPECT_TRUE(stepOf(records, "virtual").value("text").toString().contains("<"));
    EXPECT_TRUE(stepOf(records, "localConf").value("text").toString().contains("<"));

    // The settings reached the emulated devices.
    EXPECT_TRUE(usbctl({"property", "258A2021", "61", "8"}).contains("02 01 04 00 01 02 2c 01"))
        << usbctl({"property", "258A2021", "61", "8"}).toStdString();
    EXPECT_TRUE(usbctl({"memory", "25A7FA91", "0x0c", "4"}).contains("50 50 01 b4"))
        << usbctl({"memory", "25A7FA91", "0x0c", "4"}).toStdString();

    // An input report and an unplugged device reach the page as events.
    const QImage shot = screenshot("e2e-test-page.png");
    EXPECT_GT(distinctColours(shot), 8);
    usbctl({"inject", "25A7FA91", "05", "00", "1a"});
    usbctl({"unplug", "258A4041"});
    const QJsonObject events = waitForRecord("e2e_phase2", 30000).object();
    ASSERT_FALSE(events.isEmpty()) << "the page heard no device events";
    EXPECT_EQ(events.value("onDeviceData").toArray().first().toArray(), QJsonArray({"5,0,1a"}));
    EXPECT_GE(events.value("devicesChanged").toInt(), 1);
    EXPECT_EQ(events.value("devicesChangedArgs").toArray(), QJsonArray());
    QFile log(app("app.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("] devicesChanged")) << "the event left without its log line";

    // The page's "CloseApp" ends the client.
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
}

// A page of the application folder shown by "loadurl" has the page interface: it stores a record through
// "WriteConf" and ends the client through "CloseApp".
TEST_F(ClientRun, LoadurlPageOfTheApplicationFolderCallsPageFunctions)
{
    ASSERT_TRUE(packPages(LOADURL_PAGES_DIR));
    ASSERT_TRUE(QDir(appDir.path()).mkpath("loaded"));
    QFile page(app("loaded/page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
        var record = JSON.stringify({ href: location.href });
        cefQuery({ request: JSON.stringify({ FuncName: 'WriteConf', KeyName: 'e2e_loadurl', WriteData: record }),
                   onSuccess: function () { cefQuery({ request: JSON.stringify({ FuncName: 'CloseApp' }) }); },
                   onFailure: function (code) { document.title = 'refused ' + code; } });
    </script></body></html>)");
    page.close();

    ASSERT_TRUE(start());
    const QJsonObject record = waitForRecord("e2e_loadurl", 60000).object();
    ASSERT_FALSE(record.isEmpty()) << "the loaded page could not call WriteConf";
    const QUrl href(record.value("href").toString());
    EXPECT_EQ(href.toLocalFile(), QDir(appDir.path()).canonicalPath() + "/loaded/page.html");
    EXPECT_EQ(href.query(), "from=login");
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitCode(), 0);
}

} // namespace
