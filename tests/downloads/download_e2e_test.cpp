// The real client under Xvfb: a test page downloads a package from the loopback HTTPS server with
// "DownloadFile" and applies a staged page update with "UnPackFile" and "ExecuteUpdate--".
#include "download_test_support.h"
#include "loopback_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace downloadtest;

namespace {

QJsonObject stepOf(const QJsonArray& records, const QString& step)
{
    for (const QJsonValue& value : records) {
        if (value.toObject().value("step").toString() == step)
            return value.toObject();
    }
    return QJsonObject();
}

TEST(DownloadEndToEnd, ThePageDownloadsAndAppliesAStagedUpdate)
{
    ServedFolder served;
    ASSERT_TRUE(writeFile(served.filePath("pages.dat"), packageWith("got/hello.txt", "hello from the server")));
    ASSERT_TRUE(served.start());

    QTemporaryDir appDir;
    const auto app = [&appDir](const QString& name) { return appDir.filePath(name); };
    ASSERT_TRUE(QFile::copy(CLIENT_PATH, app("Quenmar")));
    QFile::setPermissions(app("Quenmar"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::copy(USB_LIBRARY_PATH, app("libUsbInterface.so")));
    ASSERT_TRUE(writeFile(app("present.dat"), "already here"));
    ASSERT_TRUE(writeFile(app("update.dat"), packageWith("html/updated.txt", "staged page file")));

    // The test page, with the server's address, packed as the page templates.
    QTemporaryDir pages;
    QByteArray page = readFile(QStringLiteral(TEST_PAGE));
    page.replace("@SERVER@", QStringLiteral("https://127.0.0.1:%1").arg(served.server().port()).toUtf8());
    ASSERT_TRUE(writeFile(pages.filePath("Brisvale/login.html"), page));
    QProcess pack;
    pack.start(PACKWRITER_PATH, {"--prefix", "template", app("skn.dat"), pages.path()});
    ASSERT_TRUE(pack.waitForFinished(30000));
    ASSERT_EQ(pack.exitCode(), 0);

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QUENMAR_EXTRA_CA_FILE", served.server().certificatePath());
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(appDir.path());
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(app("Quenmar"), QStringList());
    ASSERT_TRUE(client.waitForStarted(10000));

    // The page stores its records and then closes the client.
    const bool ended = client.waitForFinished(120000);
    if (!ended) {
        client.kill();
        client.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the client did not close";
    QSettings conf(app("conf.ini"), QSettings::IniFormat);
    conf.setIniCodec("UTF-8");
    const QJsonArray records = QJsonDocument::fromJson(conf.value("info/downloads").toString().toUtf8()).array();
    ASSERT_FALSE(records.isEmpty()) << "the page stored no records";

    const QString folder = appDir.path() + QLatin1Char('/');
    const struct {
        const char* step;
        const char* kind;
        QString text;
    } expected[] = {
        {"download", "success", folder + "downloads/pages.dat"},
        {"present", "success", folder + "present.dat"},
        {"outside", "failure", "downloadFaild"},
        {"failed", "failure", "downloadFaild"},
        {"stage", "success", "success!"},
        {"apply", "none", QString()},
    };
    for (const auto& e : expected) {
        const QJsonObject record = stepOf(records, e.step);
        EXPECT_EQ(record.value("kind").toString(), e.kind) << e.step;
        EXPECT_EQ(record.value("text").toString(), e.text) << e.step;
    }
    // The download landed and unpacked into the application folder, and left no partial file behind.
    EXPECT_EQ(readFile(app("got/hello.txt")), "hello from the server");
    EXPECT_FALSE(QFileInfo::exists(app("downloads/pages.dat.part")));
    // The staged update was copied over the application folder and its staging folder removed.
    EXPECT_EQ(readFile(app("html/updated.txt")), "staged page file");
    EXPECT_FALSE(QFileInfo::exists(app("tupdates")));
    EXPECT_FALSE(QFileInfo::exists(app("update.dat")));
}

} // namespace
