// The real client under Xvfb: a SIGSEGV sent after its page has loaded leaves a dump in the application folder
// and starts the reporter beside it with the dump's path.
#include "tests/app/crash_dump_checks.h"
#include "tests/support/client_process.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

TEST(ClientCrash, SegvAfterThePageLoadedWritesADumpAndStartsTheReporter)
{
    // The child inherits this limit, so the deliberate crash leaves no core file.
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The space in the folder name also tests that the dump path reaches the reporter as one
    // argument.
    const QString appFolder = root.filePath("client folder");
    ASSERT_TRUE(QDir().mkpath(appFolder));
    ASSERT_TRUE(clienttest::installClient(appFolder));
    ASSERT_TRUE(clienttest::installProgram(REPORTER_STANDIN_PATH, appFolder, "CrashReporter.exe"));
    ASSERT_TRUE(clienttest::packPages(TEST_PAGES_DIR, appFolder + "/skn.dat"));

    QProcess client;
    client.setWorkingDirectory(appFolder);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(appFolder + "/Quenmar", QStringList());
    ASSERT_TRUE(client.waitForStarted(10000));

    ASSERT_EQ(clienttest::waitForConfValue(client, appFolder + "/conf.ini", "crashProbe", 90000), "loaded")
        << "the page never loaded";

    // Kept now because QProcess no longer gives the pid once the process has finished.
    const pid_t clientPid = static_cast<pid_t>(client.processId());
    ::kill(clientPid, SIGSEGV);
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);

    QString dumpPath;
    const std::optional<CrashDump> dump = onlyDumpIn(appFolder, &dumpPath);
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->header.signal, std::uint32_t(SIGSEGV));
    // A signal sent with kill carries SI_USER and the sender's pid, here this test's own.
    EXPECT_EQ(dump->header.code, SI_USER);
    EXPECT_EQ(dump->header.pid, std::uint32_t(clientPid));
    EXPECT_EQ(dump->header.sender, ::getpid());
    EXPECT_TRUE(dump->memoryMap.contains("Qt5WebEngineCore"));

    EXPECT_EQ(reporterRecord(appFolder), (QStringList{"argc=2", dumpPath, "complete=1"}));
}

} // namespace
