// The real client under Xvfb: a test page downloads a package from the loopback HTTPS server with
// "DownloadFile" and applies a staged page update with "UnPackFile" and "ExecuteUpdate--".
#include "download_test_support.h"
#include "loopback_server.h"
#include "tests/support/client_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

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

using DownloadEndToEnd = clienttest::ClientTest;

TEST_F(DownloadEndToEnd, ThePageDownloadsAndAppliesAStagedUpdate)
{
    ServedFolder served;
    ASSERT_TRUE(writeFile(served.filePath("pages.dat"), packageWith("got/hello.txt", "hello from the server")));
    ASSERT_TRUE(served.start());

    ASSERT_TRUE(writeFile(app("present.dat"), "already here"));
    ASSERT_TRUE(writeFile(app("update.dat"), packageWith("html/updated.txt", "staged page file")));

    // The test page, with the server's address, packed as the page templates.
    QTemporaryDir pages;
    QByteArray page = readFile(QStringLiteral(TEST_PAGE));
    page.replace("@SERVER@", QStringLiteral("https://127.0.0.1:%1").arg(served.server().port()).toUtf8());
    ASSERT_TRUE(writeFile(pages.filePath("Brisvale/login.html"), page));
    ASSERT_TRUE(packPages(pages.path()));

    QProcessEnvironment env;
    env.insert("QUENMAR_EXTRA_CA_FILE", served.server().certificatePath());
    ASSERT_TRUE(start({}, env));

    // The page stores its records and then closes the client.
    ASSERT_TRUE(client.waitForFinished(120000)) << "the client did not close";
    const QJsonArray records = waitForRecord("downloads", 0).array();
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
