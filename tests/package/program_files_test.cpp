// The program's own files in the application folder: no package reader ("skn.dat" into the application
// folder, a download, "UnPackFile") and no staged update may create or replace them, and nothing written
// gets an execute bit.
#include "package_fixture.h"

#include "update/package_reader.h"
#include "update/staged_update.h"
#include "update/unpack_file.h"

#include <gtest/gtest.h>

using namespace packagetest;
using package::PackageReader;
using package::UnpackOptions;
using package::UnpackStatus;

namespace {

// Mode 0755: everyone may read and run the file, only the owner may write it. The tests set it
// beforehand, so that a later check on the execute bit, lost or kept, has something to show.
constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::ExeOther;
// A mask, not a mode: a file counts as not executable only when all four bits are clear. ExeUser
// is listed beside ExeOwner because Qt keeps the current user's rights apart from the owner's.
constexpr QFileDevice::Permissions kAnyExecute =
    QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;

class ProgramFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_ = dir_.filePath(QStringLiteral("app"));
        QDir().mkpath(app_);
        // The application folder as installed: the client and its library, executable.
        for (const char* name : {"Quenmar", "libUsbInterface.so"}) {
            // The file has to exist before its permissions can be set. The text "original" is what
            // the tests later compare with to see that nothing replaced it.
            writeFile(app(name), "original");
            QFile::setPermissions(app(name), kExecutable);
        }
    }

    QString app(const QString& relative) const { return app_ + QLatin1Char('/') + relative; }

    // Unpacks a package of entries with one reader into the application folder.
    bool unpackWith(const QString& reader, const QVector<packwriter::PackageEntry>& entries)
    {
        // "UnPackFile" reads its package from the application folder.
        const QString input = reader == QLatin1String("page") ? app(QStringLiteral("input.dat"))
                                                              : dir_.filePath(QStringLiteral("input.dat"));
        // Calls within one test share this path, so the tests rely on writeFile replacing the
        // package of the call before.
        writeFile(input, packageOf(entries));
        if (reader == QLatin1String("page"))
            return unpackfile::unpackFile(app_ + QLatin1Char('/'), input, QString());
        // Any reader name other than "page" and "download" ends up here with the application
        // options, so a misspelt name would quietly test the application reader.
        UnpackOptions options =
            reader == QLatin1String("download") ? UnpackOptions::forDownload() : UnpackOptions::forApplication();
        // Must be set before the reader is constructed, because the options are handed over there.
        // Here the protected folder and the target folder are the same.
        options.programFolder = app_;
        return PackageReader(options).unpack(input, app_) == UnpackStatus::Ok;
    }

    QTemporaryDir dir_;
    QString app_;
};

TEST_F(ProgramFilesTest, EveryReaderRefusesAProgramFile)
{
    // The first two are installed by SetUp and test replacement; the other six do not exist yet
    // and test creation. They include a library in a subfolder and a versioned library name.
    const char* const programFiles[] = {
        "Quenmar", "libUsbInterface.so", "libother.so.1", "platforms/libqxcb.so", "Updater.exe",
        "Updater-new.exe", "update.exe", "CrashReporter",
    };
    for (const char* reader : {"application", "download", "page"}) {
        for (const char* file : programFiles) {
            SCOPED_TRACE(std::string(reader) + " " + file);
            // The application reader writes the whole path; the others drop the first component.
            const QString entry = QLatin1String(reader) == QLatin1String("application")
                ? QString::fromLatin1(file)
                : QStringLiteral("pkg/") + QString::fromLatin1(file);
            // The false result alone is not enough, since a reader could fail after writing, so
            // the checks below look at the disk as well.
            EXPECT_FALSE(unpackWith(QString::fromLatin1(reader), {{entry, "#!/bin/sh\necho replaced\n"}}));
            const QString path = app(QString::fromLatin1(file));
            // The names are wrapped because comparing two const char pointers would compare
            // addresses, not text.
            if (QLatin1String(file) == QLatin1String("Quenmar") || QLatin1String(file) == QLatin1String("libUsbInterface.so")) {
                EXPECT_EQ(readFile(path), "original");
                // A refused entry must not strip the installed program of its right to run either.
                EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ExeOwner);
            } else {
                EXPECT_FALSE(QFileInfo::exists(path));
            }
        }
    }
}

TEST_F(ProgramFilesTest, APageFileNamedLikeAProgramBelowAFolderIsWritten)
{
    // With "pkg/" dropped, the target is html/Quenmar. The same name directly in the application
    // folder is refused by the test above, so here the folder decides.
    EXPECT_TRUE(unpackWith(QStringLiteral("download"), {{QStringLiteral("pkg/html/Quenmar"), "page"}}));
    EXPECT_EQ(readFile(app(QStringLiteral("html/Quenmar"))), "page");
}

TEST_F(ProgramFilesTest, WrittenFilesNeverKeepOrGetAnExecuteBit)
{
    writeFile(app(QStringLiteral("tool.sh")), "old");
    QFile::setPermissions(app(QStringLiteral("tool.sh")), kExecutable);
    for (const char* reader : {"application", "download", "page"}) {
        SCOPED_TRACE(reader);
        const QString prefix = QLatin1String(reader) == QLatin1String("application") ? QString() : QStringLiteral("pkg/");
        // Fatal on failure, since the checks below would otherwise judge files that this reader
        // did not write.
        ASSERT_TRUE(unpackWith(QString::fromLatin1(reader),
                               {{prefix + QStringLiteral("tool.sh"), "new"}, {prefix + QStringLiteral("new.sh"), "n"}}));
        EXPECT_EQ(readFile(app(QStringLiteral("tool.sh"))), "new");
        EXPECT_FALSE(QFile::permissions(app(QStringLiteral("tool.sh"))) & kAnyExecute);
        EXPECT_FALSE(QFile::permissions(app(QStringLiteral("new.sh"))) & kAnyExecute);
        // Gives the bit back for the next reader. Without this, the second and third readers would
        // meet a file that is already stripped, and the check would prove nothing about them.
        QFile::setPermissions(app(QStringLiteral("tool.sh")), kExecutable);
    }
}

TEST_F(ProgramFilesTest, AStagedUpdateHoldingAProgramFileCopiesNothing)
{
    // a.txt is harmless by itself: it shows that a single program file among the staged ones stops
    // the whole set, not just its own copy.
    writeFile(app(QStringLiteral("a.txt")), "old a");
    writeFile(app(QStringLiteral("tupdates/a.txt")), "new a");
    writeFile(app(QStringLiteral("tupdates/Quenmar")), "replaced");
    EXPECT_FALSE(stagedupdate::applyUpdateFiles(app_ + QLatin1Char('/')));
    EXPECT_EQ(readFile(app(QStringLiteral("Quenmar"))), "original");
    EXPECT_EQ(readFile(app(QStringLiteral("a.txt"))), "old a");
    // The staging folder goes even when the update is refused. The second half depends on that: a
    // leftover Quenmar would get the next update refused too.
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("tupdates"))));

    // A staged file with an execute bit lands without it.
    writeFile(app(QStringLiteral("tupdates/run.sh")), "script");
    QFile::setPermissions(app(QStringLiteral("tupdates/run.sh")), kExecutable);
    EXPECT_TRUE(stagedupdate::applyUpdateFiles(app_ + QLatin1Char('/')));
    EXPECT_EQ(readFile(app(QStringLiteral("run.sh"))), "script");
    EXPECT_FALSE(QFile::permissions(app(QStringLiteral("run.sh"))) & kAnyExecute);
}

} // namespace
