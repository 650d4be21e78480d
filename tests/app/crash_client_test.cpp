// The real client under Xvfb: a SIGSEGV sent after its page has loaded leaves a dump in the application folder
// and starts the reporter beside it with the dump's path.
#include "tests/app/crash_dump_checks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

TEST(ClientCrash, SegvAfterThePageLoadedWritesADumpAndStartsTheReporter)
{
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString appFolder = root.filePath("client folder");
    ASSERT_TRUE(QDir().mkpath(appFolder));
    const auto install = [&](const QString& from, const QString& name) {
        ASSERT_TRUE(QFile::copy(from, appFolder + "/" + name)) << name.toStdString();
        QFile::setPermissions(appFolder + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    install(CLIENT_PATH, "Quenmar");
    install(USB_LIBRARY_PATH, "libUsbInterface.so");
    install(REPORTER_STANDIN_PATH, "CrashReporter.exe");
    QProcess pack;
    pack.start(PACKWRITER_PATH, {"--prefix", "template", appFolder + "/skn.dat", TEST_PAGES_DIR});
    ASSERT_TRUE(pack.waitForFinished(30000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().constData();

    QProcess client;
    client.setWorkingDirectory(appFolder);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(appFolder + "/Quenmar", QStringList());
    ASSERT_TRUE(client.waitForStarted(10000));

    QElapsedTimer timer;
    timer.start();
    bool loaded = false;
    while (!loaded && timer.elapsed() < 90000 && client.state() == QProcess::Running) {
        QSettings conf(appFolder + "/conf.ini", QSettings::IniFormat);
        loaded = conf.value("info/crashProbe").toString() == "loaded";
        if (!loaded)
            QThread::msleep(200);
    }
    ASSERT_TRUE(loaded) << "the page never loaded";

    const pid_t clientPid = static_cast<pid_t>(client.processId());
    ::kill(clientPid, SIGSEGV);
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);

    QString dumpPath;
    const std::optional<CrashDump> dump = onlyDumpIn(appFolder, &dumpPath);
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->header.signal, std::uint32_t(SIGSEGV));
    EXPECT_EQ(dump->header.code, SI_USER);
    EXPECT_EQ(dump->header.pid, std::uint32_t(clientPid));
    EXPECT_EQ(dump->header.sender, ::getpid());
    EXPECT_TRUE(dump->memoryMap.contains("Qt5WebEngineCore"));

    EXPECT_EQ(reporterRecord(appFolder), (QStringList{"argc=2", dumpPath, "complete=1"}));
}

} // namespace
