// The quit routine and the updater launch at exit.
#include "app/application.h"
#include "app/updater_launch.h"
#include "core/process_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(QuitRoutine, ActsOnceAndEndsTheEventLoop)
{
    resetProcessState();
    setApplicationInstance(static_cast<Application*>(QCoreApplication::instance()));
    int quits = 0;
    auto connection = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { ++quits; });
    QTimer::singleShot(0, [] {
        quitApplication();
        quitApplication();
    });
    // A loop that is still running 2 s later would mean the routine did not end it.
    QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
    const int code = QCoreApplication::exec();
    QObject::disconnect(connection);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(isQuitting());
    EXPECT_EQ(quits, 1);
    resetProcessState();
    EXPECT_FALSE(isQuitting());
}

TEST(QuitRoutine, WithoutAnApplicationOnlySetsTheFlag)
{
    resetProcessState();
    quitApplication();
    EXPECT_TRUE(isQuitting());
    resetProcessState();
}

class UpdaterLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessState();
        ASSERT_TRUE(dir.isValid());
        appDirectory() = dir.path() + "/";
        updaterDirectory() = dir.path() + "/";
        record = dir.filePath("record.txt");
        // The stand-in updater writes its working folder and then one argument a line.
        QFile updater(dir.filePath("Updater.exe"));
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
        updater.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > record.tmp && mv record.tmp "
                      "record.txt\n");
        updater.close();
        updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override { resetProcessState(); }

    QStringList waitForRecord(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QFile file(record);
            if (file.open(QIODevice::ReadOnly))
                return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
            QThread::msleep(20);
        }
        return {"<no record>"};
    }

    QTemporaryDir dir;
    QString record;
};

TEST_F(UpdaterLaunchTest, PendingUpdateStartsTheUpdaterWithTheArgumentsAsAList)
{
    updatePending() = true;
    pendingUpdaterArguments() = "--update=VelkorTessarine --down=\"/tmp/a b/pkg.bin\" --version=BV1.0.2 --SilentUpgrade";
    launchUpdaterIfPending();
    const QStringList got = waitForRecord(5000);
    ASSERT_EQ(got.size(), 5) << got.join('|').toStdString();
    EXPECT_EQ(QDir(got[0]).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(got.mid(1), QStringList({"--update=VelkorTessarine", "--down=/tmp/a b/pkg.bin", "--version=BV1.0.2",
                                       "--SilentUpgrade"}));
}

TEST_F(UpdaterLaunchTest, ShellTextInTheArgumentsIsNeverRun)
{
    updatePending() = true;
    pendingUpdaterArguments() = "--down=x;touch${IFS}pwned $(touch pwned2)";
    launchUpdaterIfPending();
    const QStringList got = waitForRecord(5000);
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[1], "--down=x;touch${IFS}pwned");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));
}

TEST_F(UpdaterLaunchTest, EmptyArgumentsStartTheUpdaterWithoutParameters)
{
    updatePending() = true;
    launchUpdaterIfPending();
    EXPECT_EQ(waitForRecord(5000).size(), 1);
}

TEST_F(UpdaterLaunchTest, NothingStartsWithoutAPendingUpdate)
{
    pendingUpdaterArguments() = "--SilentUpgrade";
    launchUpdaterIfPending();
    EXPECT_EQ(waitForRecord(500), QStringList({"<no record>"}));
}

} // namespace
