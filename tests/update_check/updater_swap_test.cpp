// Swapping in a delivered updater: nothing to do, a replaced updater, and an updater that cannot be replaced.
#include "update/updater_swap.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr QFileDevice::Permissions kExecutable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
    | QFileDevice::WriteUser | QFileDevice::ExeUser;

void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = kExecutable)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The permissions are set after writing and closing, so a restrictive set cannot get in the
    // way of the content.
    file.setPermissions(permissions);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A folder cannot be opened as a file and reads as "<missing>" too, which is what the locked
    // row expects for Updater.exe.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

UpdaterSwap::Outcome runSwap(UpdaterSwap& swap)
{
    QSignalSpy finished(&swap, &UpdaterSwap::finished);
    swap.start();
    // The wait counts signals that come after it begins, so finished has to be sent from the event
    // loop and not from within start(), even when there is nothing to do. A second signal is
    // treated as a failure like the timeout.
    if (!finished.wait(15000) || finished.size() != 1)
        return static_cast<UpdaterSwap::Outcome>(-1);
    return finished.first().first().value<UpdaterSwap::Outcome>();
}

TEST(UpdaterSwap, Cases)
{
    enum class Old { Missing, File, Locked };
    struct Case {
        const char* name;
        bool withNew;
        Old old;
        UpdaterSwap::Outcome outcome;
        // Nothing delivered means no attempt, a success stops after the first one, and a lasting
        // failure uses up kAttempts.
        int attempts;
        QByteArray updaterAfter; // content of Updater.exe afterwards
        bool newKept;
    };
    const Case cases[] = {
        {"no new updater", false, Old::File, UpdaterSwap::Outcome::NoNewUpdater, 0, "old", false},
        {"new over old", true, Old::File, UpdaterSwap::Outcome::Replaced, 1, "new", false},
        {"new without an old one", true, Old::Missing, UpdaterSwap::Outcome::Replaced, 1, "new", false},
        // A folder in the updater's place cannot be replaced: every attempt fails and the new one is kept.
        {"old one locked", true, Old::Locked, UpdaterSwap::Outcome::GaveUp, UpdaterSwap::kAttempts, "<missing>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString updater = dir.filePath(QStringLiteral("Updater.exe"));
        const QString delivered = dir.filePath(QStringLiteral("Updater-new.exe"));
        if (c.withNew)
            writeFile(delivered, "new");
        if (c.old == Old::File)
            writeFile(updater, "old", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (c.old == Old::Locked) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Updater.exe")));
            // The file inside keeps the folder from being removed as an empty one, and its content
            // later shows that the failed attempts left it alone.
            writeFile(updater + QStringLiteral("/inside"), "held");
        }

        UpdaterSwap swap(dir.path() + QStringLiteral("/"));
        EXPECT_EQ(runSwap(swap), c.outcome);
        EXPECT_EQ(swap.attempts(), c.attempts);
        EXPECT_EQ(readFile(updater), c.updaterAfter);
        EXPECT_EQ(QFile::exists(delivered), c.newKept);
        if (c.newKept) {
            EXPECT_EQ(readFile(delivered), "new");
        }
        if (c.outcome == UpdaterSwap::Outcome::Replaced) {
            // The old updater was written without the execute permission, so the one found here
            // cannot be left over from it.
            EXPECT_TRUE(QFile::permissions(updater) & QFileDevice::ExeOwner); // still a program
        }
        if (c.old == Old::Locked) {
            EXPECT_EQ(readFile(updater + QStringLiteral("/inside")), "held");
        }
        // No temporary file is left behind.
        QStringList expected;
        if (c.old != Old::Missing || c.outcome == UpdaterSwap::Outcome::Replaced)
            expected << QStringLiteral("Updater.exe");
        // The listing is sorted by name and '-' comes before '.', so "Updater-new.exe" belongs in
        // front of "Updater.exe".
        if (c.newKept)
            expected.prepend(QStringLiteral("Updater-new.exe"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  expected);
    }
}

} // namespace
