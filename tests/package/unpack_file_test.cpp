// The page function "UnPackFile": replies, where the package may come from and go to, and what it removes.
#include "package_fixture.h"

#include "update/unpack_file.h"

#include <gtest/gtest.h>

using namespace packagetest;

namespace {

// Turns each reply into one string with its kind, code and message, so a test can compare the
// whole answer at once.
struct RecordingCallback : QueryCallback {
    void Success(const QString& response) override { replies.append(QStringLiteral("success:") + response); }
    void Failure(int errorCode, const QString& errorMessage) override
    {
        replies.append(QStringLiteral("failure:%1:%2").arg(errorCode).arg(errorMessage));
    }
    QStringList replies;
};

class UnPackFileTest : public ::testing::Test {
protected:
    // Each test starts with a leftover file in the staging folder and a package in "update". The
    // leftover shows whether a call added to the folder or deleted it.
    void SetUp() override
    {
        app_ = dir_.filePath(QStringLiteral("app")) + QLatin1Char('/');
        QDir().mkpath(app_);
        writeFile(app(QStringLiteral("tupdates/stale.txt")), "earlier staging");
        // Both entries lie below "pkg/". The tests expect that first folder to be dropped:
        // "pkg/sub/b.txt" arrives as "sub/b.txt" under the target.
        writeFile(app(QStringLiteral("update/pack.dat")),
                  packageOf({{QStringLiteral("pkg/a.txt"), "alpha"}, {QStringLiteral("pkg/sub/b.txt"), "beta"}}));
    }

    QString app(const QString& relative) const { return app_ + relative; }

    // Joining the replies with a bar exposes a callback that is answered twice, and one that is
    // not answered gives an empty string. The replies are read straight after the call, so the
    // answer has to come before UnPackFile returns.
    QString reply(const QString& fileName, const QString& unPath)
    {
        auto callback = QSharedPointer<RecordingCallback>::create();
        unpackfile::UnPackFile(app_, fileName, unPath, callback);
        return callback->replies.join(QLatin1Char('|'));
    }

    QTemporaryDir dir_;
    QString app_;
};

TEST_F(UnPackFileTest, UnpacksIntoTheFolderBelowTheApplicationFolder)
{
    EXPECT_EQ(reply(QStringLiteral("update/pack.dat"), QStringLiteral("tupdates")), QStringLiteral("success:success!"));
    EXPECT_EQ(readFile(app(QStringLiteral("tupdates/a.txt"))), "alpha");
    EXPECT_EQ(readFile(app(QStringLiteral("tupdates/sub/b.txt"))), "beta");
    // Unpacking adds to a folder that already exists and does not empty it first.
    EXPECT_EQ(readFile(app(QStringLiteral("tupdates/stale.txt"))), "earlier staging");
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("update/pack.dat")))) << "a package is used up";
}

// An empty target means the application folder itself, so a.txt lands directly in it.
TEST_F(UnPackFileTest, AbsoluteNamesInsideTheApplicationFolderAndAnEmptyUnPathWork)
{
    EXPECT_EQ(reply(app(QStringLiteral("update/pack.dat")), QString()), QStringLiteral("success:success!"));
    EXPECT_EQ(readFile(app(QStringLiteral("a.txt"))), "alpha");
}

// A second package with the same relative name lies below the current folder and holds wrong.txt.
// Which file appears afterwards tells which of the two was opened.
TEST_F(UnPackFileTest, RelativeNamesAreTakenFromTheApplicationFolderWhateverTheCurrentFolder)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    writeFile(dir_.filePath(QStringLiteral("update/pack.dat")), packageOf({{QStringLiteral("pkg/wrong.txt"), "w"}}));
    const QString result = reply(QStringLiteral("update/pack.dat"), QStringLiteral("tupdates"));
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked and before the temporary directory is removed.
    QDir::setCurrent(previous);
    EXPECT_EQ(result, QStringLiteral("success:success!"));
    EXPECT_TRUE(QFileInfo::exists(app(QStringLiteral("tupdates/a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates/wrong.txt"))));
}

// One refused call; the name appears in the failure messages to tell the cases apart.
struct FailureCase {
    const char* name;
    QString fileName;
    QString unPath;
};

TEST_F(UnPackFileTest, FailuresAnswerFailedAndDeleteTheStagingFolder)
{
    // Two cases reach this same file, once by its absolute name and once through "..", so neither
    // spelling may get past the check.
    const QString outsidePackage = dir_.filePath(QStringLiteral("outside.dat"));
    const std::vector<FailureCase> cases = {
        {"missing package", QStringLiteral("update/none.dat"), QStringLiteral("tupdates")},
        {"empty file name", QString(), QStringLiteral("tupdates")},
        {"package outside, absolute", outsidePackage, QStringLiteral("tupdates")},
        {"package outside, relative", QStringLiteral("../outside.dat"), QStringLiteral("tupdates")},
        {"target outside", QStringLiteral("update/pack.dat"), QStringLiteral("../escaped")},
        {"target absolute outside", QStringLiteral("update/pack.dat"), dir_.filePath(QStringLiteral("escaped"))},
        {"target's parent missing", QStringLiteral("update/pack.dat"), QStringLiteral("missing/deeper")},
    };
    for (const FailureCase& c : cases) {
        // Both files are written again for each case: the staging folder is deleted by every
        // failure, and the outside package must be present for its survival to mean something.
        writeFile(outsidePackage, packageOf({{QStringLiteral("pkg/a.txt"), "alpha"}}));
        writeFile(app(QStringLiteral("tupdates/stale.txt")), "earlier staging");
        EXPECT_EQ(reply(c.fileName, c.unPath), QStringLiteral("failure:0:failed!")) << c.name;
        // The staging folder goes even when the refused target was another folder.
        EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates")))) << c.name;
        EXPECT_TRUE(QFileInfo::exists(outsidePackage)) << c.name << ": nothing outside is removed";
        EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("escaped")))) << c.name;
        // A missing parent is refused rather than created, so no part of "missing/deeper" may be
        // left behind.
        EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("missing")))) << c.name;
    }
}

TEST_F(UnPackFileTest, AFileThatIsNoPackageIsNotDeleted)
{
    // 20 copies of 19 bytes give 380 bytes of plain text under the name of a settings file. Being
    // named as the package must not be enough to get a file removed; that is for packages that
    // were unpacked.
    writeFile(app(QStringLiteral("conf.ini")), QByteArray("[info]\nLanguage=en\n").repeated(20));
    EXPECT_EQ(reply(QStringLiteral("conf.ini"), QStringLiteral("tupdates")), QStringLiteral("failure:0:failed!"));
    EXPECT_TRUE(QFileInfo::exists(app(QStringLiteral("conf.ini"))));
}

TEST_F(UnPackFileTest, ALinkOutOfTheApplicationFolderIsNotFollowed)
{
    const QString outside = dir_.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile::link(outside, app(QStringLiteral("linked")));
    // By its spelling "linked" lies inside the application folder; only resolving the link shows
    // that it leads out.
    EXPECT_EQ(reply(QStringLiteral("update/pack.dat"), QStringLiteral("linked")), QStringLiteral("failure:0:failed!"));
    EXPECT_TRUE(filesBelow(outside).isEmpty());
    // Written after the check that the outside folder is empty, which it would break. The second
    // call then uses the link on the package side instead of the target side.
    writeFile(outside + QStringLiteral("/pack.dat"), packageOf({{QStringLiteral("pkg/a.txt"), "alpha"}}));
    EXPECT_EQ(reply(QStringLiteral("linked/pack.dat"), QStringLiteral("tupdates")), QStringLiteral("failure:0:failed!"));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/pack.dat")));
}

} // namespace
