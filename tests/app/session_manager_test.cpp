// The end of the desktop session through a real session-management connection: the stand-in client (the real
// application object and its session end) registers with the test's own session manager; a checkpoint's save
// request writes the page files and the client goes on, and only the end of the session ends it.
#include "tests/app/session_manager_standin.h"
#include "tests/support/wait_for.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::waitFor;

namespace {
class SessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (!manager.error().isEmpty())
            GTEST_SKIP() << "no session manager can listen here: " << manager.error().toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SESSION_MANAGER", manager.address());
        // The session connection belongs to the X11 platform.
        env.insert("QT_QPA_PLATFORM", "xcb");
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(dir.path());
        client.start(APP_PROBE_PATH, QStringList());
        ASSERT_TRUE(client.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return output().contains("started") && manager.clients() == 1; }, 30000))
            << "the client did not register with the session manager: " << output().constData();
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(10000);
        }
    }

    // Everything the client printed so far.
    const QByteArray& output()
    {
        printed += client.readAllStandardOutput();
        return printed;
    }
    // Asks for a save and waits until the client has answered it.
    bool saved(bool shutdown)
    {
        const int before = manager.savesDone();
        manager.saveYourself(shutdown);
        return waitFor([&] { return manager.savesDone() > before || manager.closedConnections() > 0; }, 30000)
               && manager.savesDone() > before;
    }

    QTemporaryDir dir;
    SessionManagerStandIn manager;
    QProcess client;
    QByteArray printed;
};
} // namespace

TEST_F(SessionManagerTest, ACheckpointSavesAndOnlyTheSessionsEndQuits)
{
    // Checkpoints: each save request writes the page files, and the client stays to answer the next one.
    for (int checkpoint = 1; checkpoint <= 2; ++checkpoint) {
        ASSERT_TRUE(saved(false)) << "checkpoint " << checkpoint << ": the client left the session";
        EXPECT_EQ(output().count("flushed\n"), checkpoint);
        EXPECT_EQ(manager.closedConnections(), 0);
        EXPECT_EQ(client.state(), QProcess::Running);
    }

    // A logout: the save request, then the end of the session, which writes the files and ends the client.
    ASSERT_TRUE(saved(true));
    EXPECT_EQ(client.state(), QProcess::Running);
    manager.die();
    ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_EQ(output().count("flushed\n"), 4);
}
