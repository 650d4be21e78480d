// The rules behind downloads, without a network: the file name of an address, where the file may go, the
// resume offset, which addresses the transport accepts, and which files are the program's own.
#include "core/program_files.h"
#include "update/commonfiledownloader.h"
#include "update/content_range.h"
#include "update/network_policy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DownloadRules, FileNameOfAnAddress)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://example.invalid/files/pkg.dat", "pkg.dat"},
        {"https://example.invalid/files/pkg.dat?v=2", "pkg.dat"},
        {"https://example.invalid/files/pkg.dat?v=2/x", "pkg.dat"},
        {"https://example.invalid/a/b/c.bin", "c.bin"},
        {"https://example.invalid/files/", ""},
        {"https://example.invalid/files/..", ""},
        {"https://example.invalid/files/.", ""},
        {"https://example.invalid/files/a\\..\\b", ""},
        {"pkg.dat", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(download::capturedFileName(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;
    EXPECT_EQ(download::capturedFileName(QStringLiteral("https://h/a") + QChar(0) + QStringLiteral("b")), QString());
}

// The range of a partial reply, and the file's end it gives; numbers that do not fit or contradict each
// other make the reply unusable instead of a wrong end.
TEST(DownloadRules, ContentRangeOfAPartialReply)
{
    const struct {
        const char* header;
        bool usable;
        qint64 first;
        qint64 end;
    } cases[] = {
        {"bytes 102400-204799/300000", true, 102400, 300000},
        {"  bytes 0-99/*  ", true, 0, 100},
        {"bytes\t5-5/6", true, 5, 6},
        {"bytes 0-9223372036854775806/*", true, 0, 9223372036854775807},
        {"bytes 0-9223372036854775807/*", false, 0, 0},   // no end behind the last byte
        {"bytes 0-99/99999999999999999999", false, 0, 0}, // beyond 63 bits
        {"bytes 99999999999999999999-1/5", false, 0, 0},
        {"bytes 5-4/10", false, 0, 0},                   // last before first
        {"bytes 0-99/50", false, 0, 0},                  // total not beyond the last byte
        {"bytes 0-99/100", true, 0, 100},
        {"bytes */100", false, 0, 0},
        {"bytes -1-5/10", false, 0, 0},
        {"items 0-1/2", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<ContentRange> range = parseContentRange(c.header);
        ASSERT_EQ(range.has_value(), c.usable) << c.header;
        if (range) {
            EXPECT_EQ(range->first, c.first) << c.header;
            EXPECT_EQ(range->end(), c.end) << c.header;
        }
    }
}

TEST(DownloadRules, OutputPathStaysInsideTheApplicationFolder)
{
    QTemporaryDir dir;
    const QString app = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(QFile::link(QDir::tempPath(), app + QStringLiteral("outside")));
    const struct {
        const char* folder;
        const char* name;
        const char* path; // relative to app; nullptr: refused
    } cases[] = {
        {"", "pkg.dat", "pkg.dat"},
        {"pages/", "pkg.dat", "pages/pkg.dat"},
        {"pages", "pkg.dat", "pagespkg.dat"}, // joined without a separator
        {"../", "pkg.dat", nullptr},
        {"/tmp/", "pkg.dat", nullptr},
        {"a/../../", "pkg.dat", nullptr},
        {"C:/", "pkg.dat", nullptr},
        {"outside/", "pkg.dat", nullptr}, // a link that leads out
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        const QString expected = c.path ? app + QString::fromLatin1(c.path) : QString();
        EXPECT_EQ(download::confinedOutputPath(app, QString::fromLatin1(c.folder), QString::fromLatin1(c.name)), expected)
            << c.folder;
    }
}

TEST(DownloadRules, ResumeOffsetInWholeUnits)
{
    const struct {
        qint64 size;
        qint64 offset;
    } cases[] = {
        {0, 0},
        {50000, 0},
        {102399, 0},
        {102400, 102400},
        {102401, 102400},
        {250000, 204800},
        {204800, 204800},
        // Beyond 32 bits: 5 GiB lies 81920 bytes past a unit boundary.
        {Q_INT64_C(5368709120), Q_INT64_C(5368627200)},
        {Q_INT64_C(5368627200), Q_INT64_C(5368627200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(download::resumeOffset(c.size), c.offset) << c.size;
    EXPECT_EQ(download::partialPath(QStringLiteral("/app/pkg.dat")), QStringLiteral("/app/pkg.dat.part"));
}

TEST(DownloadRules, TransportAcceptsHttpsAndLoopbackHttpOnly)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://updates.example.invalid/pkg.dat", true},
        {"HTTPS://updates.example.invalid/pkg.dat", true},
        {"http://127.0.0.1:8080/pkg.dat", true},
        {"http://127.1.2.3/pkg.dat", true},
        {"http://localhost/pkg.dat", true},
        {"http://[::1]/pkg.dat", true},
        {"http://updates.example.invalid/pkg.dat", false},
        {"http://10.0.0.1/pkg.dat", false},
        {"http://127.0.0.1.example.invalid/pkg.dat", false},
        {"ftp://127.0.0.1/pkg.dat", false},
        {"file:///etc/passwd", false},
        {"https:///pkg.dat", false},
        {"pkg.dat", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkPolicy::isAllowedUrl(QUrl(QString::fromLatin1(c.url), QUrl::TolerantMode)), c.allowed) << c.url;
}

TEST(DownloadRules, ProgramFilesOfTheApplicationFolder)
{
    QTemporaryDir dir;
    const QString app = dir.path();
    const struct {
        const char* path;
        bool program;
    } cases[] = {
        {"Quenmar", true},
        {"libUsbInterface.so", true},
        {"libQt5Core.so.5", true},
        {"platforms/libqxcb.so", true}, // plugins load from subfolders too
        {"Updater.exe", true},
        {"Updater-new.exe", true},
        {"update.exe", true},
        {"UPDATE.EXE", true},
        {"CrashReporter", true},
        {"CrashReporter.exe", true},
        {"html/Quenmar", false}, // a page file that happens to share the name
        {"conf.ini", false},
        {"update.bin", false},
        {"html/index.html", false},
        {"skn.dat", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programfiles::isProgramFile(app, app + QLatin1Char('/') + QString::fromLatin1(c.path)), c.program)
            << c.path;
    }
    EXPECT_FALSE(programfiles::isProgramFile(app, QDir::tempPath() + QStringLiteral("/Quenmar")));
}

} // namespace
