// The real client under Xvfb against a loopback update service: at start it swaps in a delivered updater and
// checks every emulated device; a silent update answer makes it start the updater, with one argument per
// switch, after the page has closed it.
#include "loopback_http_server.h"
#include "recording_updater.h"
#include "tests/support/client_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QString queryValue(const QByteArray& target, const QByteArray& key)
{
    const QByteArray query = target.mid(target.indexOf('?') + 1);
    for (const QByteArray& pair : query.split('&')) {
        if (pair.startsWith(key + "="))
            return QUrl::fromPercentEncoding(pair.mid(key.size() + 1));
    }
    return QString();
}

using ClientUpdate = clienttest::ClientTest;

TEST_F(ClientUpdate, SilentUpdateFromTheStartUpChecksStartsTheNewUpdaterAtExit)
{
    ASSERT_TRUE(packPages(TEST_PAGES_DIR));
    // The delivered updater records its arguments; the old one would record nothing.
    ASSERT_TRUE(recordingupdater::install(app("Updater-new.exe")));
    {
        QFile old(app("Updater.exe"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("#!/bin/sh\nexit 0\n");
    }

    LoopbackHttpServer service;
    service.setHandler([](const RecordedRequest& request) {
        const QByteArray firmware = queryValue(request.target, "fwversion").toUtf8();
        CannedResponse response;
        response.body = R"({"code":0,"ret":{"type":"1","package":"https://pkg.example/)" + firmware
                        + R"( full.pkg","deployment":"D 1"}})";
        return response;
    });

    QProcessEnvironment env;
    env.insert("QUENMAR_UPDATE_SERVICE", service.url());
    ASSERT_TRUE(start({}, env));

    // The test page closes the client after the checks; the service must keep answering meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 90000);
    EXPECT_EQ(client.exitCode(), 0);

    const QList<RecordedRequest>& requests = service.requests();
    ASSERT_EQ(requests.size(), 6) << "one check per emulated device";
    QSet<QString> firmware;
    for (const RecordedRequest& request : requests) {
        EXPECT_TRUE(request.target.startsWith("/api/system/upgrade?fwversion="));
        EXPECT_EQ(queryValue(request.target, "noencrypt"), "1");
        EXPECT_EQ(queryValue(request.target, "version"), "BV1.0.1");
        firmware.insert(queryValue(request.target, "fwversion"));
    }
    EXPECT_EQ(firmware.size(), 6);

    // The delivered updater took the old one's place and was started with the last device's update.
    EXPECT_FALSE(QFile::exists(app("Updater-new.exe")));
    const QString last = queryValue(requests.last().target, "fwversion");
    const QStringList got = recordingupdater::waitForRecord(app("record.txt"), 10000);
    ASSERT_EQ(got.size(), 6) << got.join('|').toStdString();
    EXPECT_EQ(QDir(got[0]).canonicalPath(), QDir(appDir.path()).canonicalPath());
    EXPECT_EQ(got.mid(1), QStringList({"--update=VelkorTessarine", "--down=https://pkg.example/" + last + " full.pkg",
                                       "--deployment=D 1", "--version=" + last, "--SilentUpgrade"}));
}

} // namespace
