// The real client under Xvfb: a page opens the music page under its fixed address, which plays "ttd.mp3" and
// hears the spectrum until the song ends; the main page hears none of it.
#include "tests/music/music_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class MusicClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appDir.isValid());
        ASSERT_TRUE(QFile::copy(CLIENT_PATH, app("Quenmar")));
        QFile::setPermissions(app("Quenmar"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(USB_LIBRARY_PATH, app("libUsbInterface.so")));
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(10000);
        }
    }

    QString app(const QString& name) const { return appDir.filePath(name); }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUENMAR_EMULATOR_CONTROL", app("emulator.sock"));
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(appDir.path());
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(app("Quenmar"), QStringList());
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    // A record a page stored in conf.ini; waits for it up to timeoutMs.
    QJsonObject waitForRecord(const QString& key, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && client.state() == QProcess::Running) {
            QSettings conf(app("conf.ini"), QSettings::IniFormat);
            conf.setIniCodec("UTF-8");
            const QString text = conf.value("info/" + key).toString();
            if (!text.isEmpty())
                return QJsonDocument::fromJson(text.toUtf8()).object();
            QThread::msleep(200);
        }
        return QJsonObject();
    }

    QTemporaryDir appDir;
    QProcess client;
};

TEST_F(MusicClient, TheMusicPageHearsTheSongUntilItEnds)
{
    QProcess pack;
    pack.start(PACKWRITER_PATH, {"--prefix", "template", app("skn.dat"), TEST_PAGES_DIR});
    ASSERT_TRUE(pack.waitForFinished(30000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().constData();
    // A song of a second and a half.
    ASSERT_TRUE(music_test::writeSong(app("ttd.mp3"), music_test::sine(880.0, 44100, 1.5, 0.5), 44100, 1,
                                      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));

    start();
    const QJsonObject page = waitForRecord("e2e_music_page", 90000);
    ASSERT_FALSE(page.isEmpty()) << "the music page stored no record";
    EXPECT_EQ(page.value("reply").toObject().value("kind").toString(), "success");
    EXPECT_EQ(page.value("reply").toObject().value("text").toString(), "RGBMusicPlay success");
    // 50 events a second for 1.5 s; the timer of a busy machine may drop some, never add any.
    const int events = page.value("events").toInt();
    EXPECT_GE(events, 20);
    EXPECT_LE(events, 80);
    EXPECT_EQ(page.value("bad").toInt(), 0);
    EXPECT_LE(page.value("spanMs").toInt(), 3000);

    // The main page is not the music page: it heard nothing.
    QThread::msleep(700);
    const QJsonObject main = waitForRecord("e2e_music_main", 10000);
    ASSERT_FALSE(main.isEmpty());
    EXPECT_EQ(main.value("heard").toInt(), 0);
}

} // namespace
