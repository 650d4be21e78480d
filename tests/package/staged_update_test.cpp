// The staged update folder: copying "tupdates" over the application folder, retries, and what stays behind.
#include "package_fixture.h"

#include "core/app_log.h"
#include "update/staged_update.h"

#include <gtest/gtest.h>

using namespace packagetest;
using stagedupdate::StagedUpdateOptions;

namespace {

// Keeps the application folder and the log side by side in one temporary directory, so the log
// lies outside the tree that is copied and deleted. The tests judge an update by its return value,
// the files on disk and the text of that log.
class StagedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash matters: app() and staged() append relative names without adding a
        // separator.
        app_ = dir_.filePath(QStringLiteral("app")) + QLatin1Char('/');
        QDir().mkpath(app_);
        // The log file is a global setting. Pointing it into this test's own directory means that
        // log() cannot pick up lines from an earlier test, which the negative log check relies on.
        applog::setLogFile(dir_.filePath(QStringLiteral("app.log")));
    }
    // Runs before dir_ is destroyed, so the logger has let go of the path by the time the
    // directory is removed.
    void TearDown() override { applog::setLogFile(QStringLiteral("app.log")); }

    QString app(const QString& relative) const { return app_ + relative; }
    QString staged(const QString& relative) const { return app_ + QStringLiteral("tupdates/") + relative; }
    QByteArray log() const { return readFile(dir_.filePath(QStringLiteral("app.log"))); }

    // Three attempts with 1 ms between them keep the failure tests short. The prompt is handed
    // over as a parameter, so a test can both count the questions and change the disk while the
    // update waits for the answer.
    static StagedUpdateOptions quick(stagedupdate::RetryPrompt prompt = {})
    {
        StagedUpdateOptions options;
        options.attemptsPerRound = 3;
        options.delayAfterFailureMs = 1;
        options.askRetry = std::move(prompt);
        return options;
    }

    QTemporaryDir dir_;
    QString app_;
};

// Covers a replaced file, new files at two depths whose folders do not exist yet, and a file
// without a staged counterpart, which has to stay as it was.
TEST_F(StagedUpdateTest, CopiesTheTreeOverTheApplicationFolderAndRemovesIt)
{
    writeFile(app(QStringLiteral("a.txt")), "old a");
    writeFile(app(QStringLiteral("untouched.txt")), "stays");
    writeFile(staged(QStringLiteral("a.txt")), "new a");
    writeFile(staged(QStringLiteral("sub/b.txt")), "new b");
    writeFile(staged(QStringLiteral("sub/deeper/c.txt")), "new c");

    EXPECT_TRUE(stagedupdate::applyUpdateFiles(app_, quick()));
    EXPECT_EQ(readFile(app(QStringLiteral("a.txt"))), "new a");
    EXPECT_EQ(readFile(app(QStringLiteral("sub/b.txt"))), "new b");
    EXPECT_EQ(readFile(app(QStringLiteral("sub/deeper/c.txt"))), "new c");
    EXPECT_EQ(readFile(app(QStringLiteral("untouched.txt"))), "stays");
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates"))));
    EXPECT_TRUE(log().contains("des path is"));
    // The double space belongs to the expected text.
    EXPECT_TRUE(log().contains("Parsing dir  in update tree.."));
    EXPECT_TRUE(log().contains("move html succeed! Clearing folder.."));
}

TEST_F(StagedUpdateTest, NothingToCopy)
{
    // A missing staging folder counts as success, because having no update waiting is the ordinary
    // case.
    EXPECT_TRUE(stagedupdate::applyUpdateFiles(app_, quick())) << "no staging folder";
    // Both calls write to the same log, so this check stands between them and speaks for the first
    // call alone.
    EXPECT_FALSE(log().contains("move html succeed!"));

    QDir().mkpath(app(QStringLiteral("tupdates")));
    EXPECT_TRUE(stagedupdate::applyUpdateFiles(app_, quick())) << "empty staging folder";
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates"))));
}

TEST_F(StagedUpdateTest, StagingThatIsNoFolderIsAnErrorAndIsDeleted)
{
    // A plain file takes the folder's name. The call has to report failure and still clear the
    // name, so that the same obstacle is not met again next time.
    writeFile(app(QStringLiteral("tupdates")), "not a folder");
    EXPECT_FALSE(stagedupdate::applyUpdateFiles(app_, quick()));
    EXPECT_TRUE(log().contains("Error: failed to find update files :("));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates"))));
}

// The obstacle is removed from inside the prompt, so the round that follows the answer true can
// succeed and the update finishes within the same call.
TEST_F(StagedUpdateTest, RetryAfterTheObstacleIsGoneCompletesTheUpdate)
{
    writeFile(staged(QStringLiteral("a.txt")), "new a");
    writeFile(staged(QStringLiteral("z.txt")), "new z");
    QDir().mkpath(app(QStringLiteral("z.txt/inner"))); // a folder where the file has to go
    QStringList asked;
    const bool result = stagedupdate::applyUpdateFiles(app_, quick([&](const QString& destination) {
        asked.append(destination);
        QDir(destination).removeRecursively();
        return true;
    }));
    EXPECT_TRUE(result);
    // One entry means one question: a.txt was copied without asking, and z.txt needed no second
    // prompt once the folder was gone.
    EXPECT_EQ(asked, QStringList{app(QStringLiteral("z.txt"))});
    EXPECT_EQ(readFile(app(QStringLiteral("z.txt"))), "new z");
    EXPECT_TRUE(log().contains("Error: failed to copy, asking to retry.."));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates"))));
}

TEST_F(StagedUpdateTest, CancelStopsAndKeepsTheStagingFolder)
{
    writeFile(staged(QStringLiteral("a.txt")), "new a");
    writeFile(staged(QStringLiteral("m.txt")), "new m");
    writeFile(staged(QStringLiteral("z.txt")), "new z");
    QDir().mkpath(app(QStringLiteral("m.txt")));
    int asked = 0;
    EXPECT_FALSE(stagedupdate::applyUpdateFiles(app_, quick([&](const QString&) {
        ++asked;
        return false;
    })));
    // The answer false ends the whole copy, not just this file, so no second question follows.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readFile(app(QStringLiteral("a.txt"))), "new a") << "copied before the failure";
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("z.txt")))) << "not reached";
    // The staging folder survives a cancel, which leaves the files there for a later run.
    EXPECT_TRUE(QFileInfo::exists(staged(QStringLiteral("z.txt"))));
    // Without a prompt the first file that cannot be replaced stops the copy the same way.
    EXPECT_FALSE(stagedupdate::applyUpdateFiles(app_, quick()));
    EXPECT_TRUE(QFileInfo::exists(staged(QStringLiteral("z.txt"))));
}

TEST_F(StagedUpdateTest, LinksAreNotFollowedInEitherTree)
{
    const QString outside = dir_.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/secret.txt"), "secret");
    // A link inside the staging tree is neither copied nor followed.
    writeFile(staged(QStringLiteral("a.txt")), "new a");
    // One link to a folder and one to a file, since each could lead out of the tree in its own
    // way.
    QFile::link(outside, staged(QStringLiteral("linked")));
    QFile::link(outside + QStringLiteral("/secret.txt"), staged(QStringLiteral("secret.txt")));
    // Links are skipped without counting as a failure, so the result is still true.
    EXPECT_TRUE(stagedupdate::applyUpdateFiles(app_, quick()));
    EXPECT_EQ(readFile(app(QStringLiteral("a.txt"))), "new a");
    // exists() looks through a link to its target, and both targets are still there, so false
    // means that neither a link nor a copy arrived.
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("linked"))));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("secret.txt"))));
    EXPECT_EQ(readFile(outside + QStringLiteral("/secret.txt")), "secret") << "the link's target survives the delete";

    // A link in the application folder that leads out of it is not written through.
    QFile::link(outside, app(QStringLiteral("data")));
    // The successful call above removed the staging folder, so it is built anew, with a path that
    // passes through the link "data".
    writeFile(staged(QStringLiteral("data/secret.txt")), "overwritten");
    EXPECT_FALSE(stagedupdate::applyUpdateFiles(app_, quick()));
    EXPECT_EQ(readFile(outside + QStringLiteral("/secret.txt")), "secret");
    // Unlike a cancel, this refusal removes the staging folder.
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates"))));
}

TEST(DeleteUpdateFolder, RemovesTreesAndFilesSilently)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("tree/a/b/c.txt")), "c");
    stagedupdate::deleteUpdateFolder(dir.filePath(QStringLiteral("tree")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("tree"))));
    // Neither a missing path nor an empty one may do harm. Qt takes an empty path for the current
    // directory, so an empty name must not reach a recursive delete.
    stagedupdate::deleteUpdateFolder(dir.filePath(QStringLiteral("missing")));
    stagedupdate::deleteUpdateFolder(QString());
    EXPECT_TRUE(QFileInfo::exists(dir.path()));
}

} // namespace
