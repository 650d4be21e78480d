// The quit routine and the updater launch at exit.
#include "app/application.h"
#include "app/updater_launch.h"
#include "core/process_state.h"
#include "tests/update_check/recording_updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Tests the quit routine inside a running event loop and the start of the updater at exit. Both
// work on process-wide state: the quitting flag, the application instance, the pending-update flag
// and the updater's arguments. The tests therefore reset that state around their work. For the
// updater, a recording program is installed in a temporary folder, and what it writes down shows
// how it was started.
TEST(QuitRoutine, ActsOnceAndEndsTheEventLoop)
{
    resetProcessState();
    setApplicationInstance(static_cast<Application*>(QCoreApplication::instance()));
    int quits = 0;
    auto connection = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { ++quits; });
    // A zero timer fires only once exec() is running, so the quit meets a live loop; the second
    // call must add no further aboutToQuit.
    QTimer::singleShot(0, [] {
        quitApplication();
        quitApplication();
    });
    // A loop that is still running 2 s later would mean the routine did not end it.
    QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
    const int code = QCoreApplication::exec();
    QObject::disconnect(connection);
    // Code 0 means the routine ended the loop; the fallback timer would have given 7.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(isQuitting());
    EXPECT_EQ(quits, 1);
    resetProcessState();
    EXPECT_FALSE(isQuitting());
}

TEST(QuitRoutine, WithoutAnApplicationOnlySetsTheFlag)
{
    resetProcessState();
    // The reset before this leaves no application instance registered, so there is no loop to end
    // and the flag is all that changes.
    quitApplication();
    EXPECT_TRUE(isQuitting());
    resetProcessState();
}

// Each test gets its own folder, which poses as the application folder and holds the recording
// updater and its record. TearDown clears the pending flag and the arguments, so no test starts an
// updater on behalf of an earlier one.
class UpdaterLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        recordingupdater::useApplicationFolder(dir.path());
        record = dir.filePath("record.txt");
        ASSERT_TRUE(recordingupdater::install(dir.filePath("Updater.exe")));
    }
    void TearDown() override { resetProcessState(); }

    QStringList waitForRecord(int ms) { return recordingupdater::waitForRecord(record, ms); }

    QTemporaryDir dir;
    QString record;
};

TEST_F(UpdaterLaunchTest, PendingUpdateStartsTheUpdaterWithTheArgumentsAsAList)
{
    updatePending() = true;
    pendingUpdaterArguments() = QStringList{"--update=VelkorTessarine", "--down=/tmp/a b/pkg.bin", "--version=BV1.0.2",
                                            "--SilentUpgrade"};
    launchUpdaterIfPending();
    const QStringList got = waitForRecord(5000);
    // Five lines: a folder first, then the four arguments. The path with a space has to arrive as
    // one argument, or the count would be higher.
    ASSERT_EQ(got.size(), 5) << got.join('|').toStdString();
    EXPECT_EQ(QDir(got[0]).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(got.mid(1), QStringList({"--update=VelkorTessarine", "--down=/tmp/a b/pkg.bin", "--version=BV1.0.2",
                                       "--SilentUpgrade"}));
}

TEST_F(UpdaterLaunchTest, ShellTextInTheArgumentsIsNeverRun)
{
    // Had a shell seen these two arguments, it would have split them, expanded them and created
    // the files looked for below.
    updatePending() = true;
    pendingUpdaterArguments() = QStringList{"--down=x;touch${IFS}pwned $(touch pwned2)", "\"quoted\" 'words'"};
    launchUpdaterIfPending();
    const QStringList got = waitForRecord(5000);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1], "--down=x;touch${IFS}pwned $(touch pwned2)");
    EXPECT_EQ(got[2], "\"quoted\" 'words'");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));
}

TEST_F(UpdaterLaunchTest, EmptyArgumentsStartTheUpdaterWithoutParameters)
{
    updatePending() = true;
    launchUpdaterIfPending();
    // The one line left is the folder.
    EXPECT_EQ(waitForRecord(5000).size(), 1);
}

TEST_F(UpdaterLaunchTest, NothingStartsWithoutAPendingUpdate)
{
    // Arguments alone are not enough; the pending flag stays unset here.
    pendingUpdaterArguments() = QStringList{"--SilentUpgrade"};
    launchUpdaterIfPending();
    // Nothing announces that no start took place, so the wait runs its full 500 ms and ends with
    // the placeholder.
    EXPECT_EQ(waitForRecord(500), QStringList({"<no record>"}));
}

} // namespace
