// conf.ini and mouse-settings.ini: Qt's INI form read and written by our own code, lines other than the one
// changed kept, and writes into a full disk that either land whole or leave the old file whole; replaced
// files reach the disk before they are renamed into place.
#include "core/atomic_file.h"
#include "core/conf_ini.h"
#include "core/ini_text.h"
#include "core/temporary_files.h"
#include "platform/mouse_settings.h"
#include "tests/support/tiny_disk.h"
#include "tests/window/window_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kAwkwardValues[] = {
    "en", "", "鼠标 設定", "a, b", "semi;colon", "x=y", " leading", "trailing ", "\"quoted\"", "back\\slash",
    "tab\there", "line\nbreak", "@at", "@@twice", "{\"json\":[1,2,{\"k\":\"v\"}]}", "\x01" "7bell",
};

} // namespace

TEST(IniText, ReadsWhatQtWritesAndQtReadsWhatWeWrite)
{
    QTemporaryDir dir;
    int n = 0;
    for (const QString& value : kAwkwardValues) {
        const QString ours = dir.filePath(QString("ours%1.ini").arg(n));
        const QString qts = dir.filePath(QString("qt%1.ini").arg(n++));
        {
            QSettings settings(qts, QSettings::IniFormat);
            settings.setIniCodec("UTF-8");
            settings.setValue("info/Key", value);
            settings.setValue("info/Other", "kept");
        }
        EXPECT_EQ(initext::value(fileBytes(qts), "info", "Key"), value) << fileBytes(qts).toStdString();
        EXPECT_EQ(initext::value(fileBytes(qts), "info", "Other"), QString("kept"));

        ASSERT_TRUE(atomicfile::replaceFile(ours, initext::withValue(QByteArray(), "info", "Key", value)));
        QSettings settings(ours, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        EXPECT_EQ(settings.value("info/Key").toString(), value) << fileBytes(ours).toStdString();
    }
    // Characters beyond 16 bits, which Qt's own writer drops, are kept.
    ConfIni conf(dir.path());
    ASSERT_TRUE(conf.setValue("Smile", "😀 smile"));
    EXPECT_EQ(conf.value("Smile"), "😀 smile");
}

TEST(IniText, ChangesOnlyTheLineOfTheKey)
{
    const QByteArray text = "; settings\r\n[other]\nKey=elsewhere\n\n[info]\nLanguage=de\nKey=old\nSkin=dark\n"
                            "Key=older duplicate\n[tail]\nx=1";
    const QByteArray changed = initext::withValue(text, "info", "Key", "new, value");
    EXPECT_EQ(changed, "; settings\r\n[other]\nKey=elsewhere\n\n[info]\nLanguage=de\nKey=\"new, value\"\n"
                       "Skin=dark\n[tail]\nx=1");
    EXPECT_EQ(initext::value(changed, "info", "Key"), QString("new, value"));
    EXPECT_EQ(initext::value(changed, "other", "Key"), QString("elsewhere"));
    EXPECT_EQ(initext::value(changed, "info", "Missing"), std::nullopt);

    EXPECT_EQ(initext::withValue(changed, "info", "New", "1"),
              "; settings\r\n[other]\nKey=elsewhere\n\n[info]\nLanguage=de\nKey=\"new, value\"\nSkin=dark\nNew=1\n"
              "[tail]\nx=1");
    EXPECT_EQ(initext::withValue("[a]\nk=v", "info", "Key a/b", "1"), "[a]\nk=v\n\n[info]\nKey%20a\\b=1\n");
    EXPECT_EQ(initext::value("[info]\nKey%20a\\b=1\n", "info", "Key a/b"), QString("1"));
    // Unquoted commas make a list, read as its items; an unquoted ";" begins a comment.
    EXPECT_EQ(initext::value("[info]\nk = a ,b ; note\n", "info", "k"), QString("a, b"));
}

// Writes into a disk with a few pages left: each write either lands whole and answers success, or answers
// failure and leaves the old file byte for byte.
class FullDisk : public WindowFixture {};

TEST_F(FullDisk, WriteConfLandsWholeOrLeavesTheOldFile)
{
    testsupport::TinyDisk disk(appDir.path(), 8);
    SKIP_UNLESS_MOUNTED(disk);
    makeWindow();
    const QString path = appFolder() + "/conf.ini";
    std::set<bool> seen;
    for (int freePages : {0, 1, 2, 3}) {
        for (int valueSize : {100, 3000, 4000, 5000, 9000}) {
            QFile::remove(appFolder() + "/.filler");
            QFile::remove(path);
            for (const char* key : {"Language", "Skin", "CloseFunc", "Tray"})
                ASSERT_TRUE(ConfIni(appFolder()).setValue(key, QString(500, 'k')));
            const QByteArray before = fileBytes(path);
            ASSERT_TRUE(disk.leaveFree(freePages));

            const QString value(valueSize, 'v');
            const Reply reply = call("WriteConf", {{"KeyName", "Skin"}, {"WriteData", value}});
            const QByteArray after = fileBytes(path);
            const std::string where = "free pages " + std::to_string(freePages) + ", value " + std::to_string(valueSize);
            if (reply == Reply::success("Write Success")) {
                EXPECT_EQ(after, initext::withValue(before, "info", "Skin", value)) << where;
                EXPECT_EQ(ConfIni(appFolder()).value("Tray"), QString(500, 'k')) << where;
                seen.insert(true);
            } else {
                EXPECT_EQ(reply, Reply::failure("Write Faile")) << where;
                EXPECT_EQ(after, before) << where;
                seen.insert(false);
            }
            EXPECT_EQ(QDir(appFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2) << where; // no leftovers
        }
    }
    EXPECT_EQ(seen.size(), 2u); // both outcomes were met
}

TEST_F(FullDisk, MouseSettingsLandWholeOrLeaveTheOldFile)
{
    testsupport::TinyDisk disk(appDir.path(), 4);
    SKIP_UNLESS_MOUNTED(disk);
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const QString path = appFolder() + "/mouse-settings.ini";
    std::set<bool> seen;
    for (int freePages : {0, 1}) {
        QFile::remove(appFolder() + "/.filler");
        QFile::remove(path);
        platform::LinuxMouseSettings settings(path);
        ASSERT_TRUE(settings.setMouseSpeed(12));
        const QByteArray before = fileBytes(path);
        ASSERT_TRUE(disk.leaveFree(freePages));
        const bool stored = settings.setDoubleClickTime(420);
        seen.insert(stored);
        if (stored) {
            EXPECT_EQ(settings.doubleClickTime(), 420);
            int speed = 0;
            EXPECT_TRUE(settings.mouseSpeed(speed));
            EXPECT_EQ(speed, 12);
        } else {
            EXPECT_EQ(fileBytes(path), before);
            EXPECT_EQ(settings.doubleClickTime(), 500);
        }
    }
    EXPECT_EQ(seen.size(), 2u);
    if (!display.isNull())
        qputenv("DISPLAY", display);
}

// Every fsync of this program passes here: the test sees which file was synced (its inode, kept by the
// rename) and how large it was then.
namespace {
struct SyncRecord {
    ino_t inode;
    off_t size;
};
std::vector<SyncRecord>& syncs()
{
    static std::vector<SyncRecord> records;
    return records;
}
} // namespace

extern "C" int fsync(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        syncs().push_back({info.st_ino, info.st_size});
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return real ? real(fd) : 0;
}

TEST(AtomicFile, BytesReachTheDiskBeforeTheRename)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("package-file.bin");
    const QByteArray bytes(70000, 'p');
    const QString copySource = dir.filePath("staged.bin");
    ASSERT_TRUE(atomicfile::replaceFile(copySource, "staged", 6));

    using Replace = std::function<bool()>;
    const std::pair<const char*, Replace> cases[] = {
        {"write", [&] { return atomicfile::replaceFile(path, bytes); }},
        {"copy", [&] { return atomicfile::replaceFileWithCopy(copySource, path); }},
    };
    for (const auto& c : cases) {
        syncs().clear();
        ASSERT_TRUE(c.second()) << c.first;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        const auto synced = std::find_if(syncs().begin(), syncs().end(),
                                         [&](const SyncRecord& r) { return r.inode == info.st_ino; });
        ASSERT_NE(synced, syncs().end()) << c.first << ": the file was renamed into place unsynced";
        EXPECT_EQ(synced->size, info.st_size) << c.first << ": synced before it was whole";
    }
}

// Every rename of this program passes here: the test sees the name a file had before it took its place.
namespace {
QStringList& renamedFrom()
{
    static QStringList names;
    return names;
}
} // namespace

extern "C" int rename(const char* from, const char* to)
{
    renamedFrom() << QFileInfo(QFile::decodeName(from)).fileName();
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return real ? real(from, to) : -1;
}

// The temporary file of a replacement and that of an unpacked entry have names the removal of leftovers
// knows; no name of another form counts.
TEST(TemporaryFiles, OnlyTheProgramsOwnNamesCount)
{
    QTemporaryDir dir;
    renamedFrom().clear();
    ASSERT_TRUE(atomicfile::replaceFile(dir.filePath("conf.ini"), "[info]\n", 7));
    ASSERT_EQ(renamedFrom().size(), 1);
    const QString replacement = renamedFrom().first();
    EXPECT_TRUE(replacement.startsWith(".conf.ini.")) << replacement.toStdString();

    const std::pair<QString, bool> cases[] = {
        {replacement, true},
        {tempfiles::unpackName("index.html", 4242, 7), true},
        {".main.xml.a1B2c3.part", true},
        {QStringLiteral(".f\u00fc.txt.123456.part"), true},
        {"conf.ini", false},
        {"update.zip.part", false},     // a download waiting to be resumed
        {".update.zip.part", false},
        {".notes.part", false},
        {".main.xml.a1B2c.part", false}, // five places
        {".main.xml.a1B2c3d.part", false},
        {".main.xml.a1-B2.part", false},
        {".a1B2c3.part", false},         // no name
        {".main.xml.a1B2c3.part.bak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tempfiles::isTemporaryName(c.first), c.second) << c.first.toStdString();
}

// Leftovers go in the folders and their subfolders; links, folders, other users' files and files of other
// names stay, and no link is followed.
TEST(TemporaryFiles, LeftoversOfThisUserGoAndNothingElse)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/pages/deep"));
    ASSERT_TRUE(QDir().mkpath(root + "/.hidden"));
    ASSERT_TRUE(QDir().mkpath(root + "/.folder.xml.a1B2c3.part"));
    const auto make = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    const QStringList leftovers = {root + "/.conf.ini.Ab12Cd.part", root + "/pages/deep/.a.xml.77-1.part",
                                   root + "/.hidden/.b.xml.x1Y2z3.part"};
    const QString outsideLeftover = outside.filePath(".c.xml.Ab12Cd.part");
    const QString foreign = root + "/.d.xml.Ab12Cd.part";
    QStringList kept = {root + "/conf.ini", root + "/update.zip.part", outsideLeftover};
    for (const QString& path : leftovers + kept + QStringList{foreign})
        ASSERT_TRUE(make(path)) << path.toStdString();
    const bool otherOwner = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    if (otherOwner)
        kept << foreign;
    ASSERT_TRUE(QFile::link(outsideLeftover, root + "/.e.xml.Ab12Cd.part"));
    ASSERT_TRUE(QFile::link(outside.path(), root + "/linked"));
    kept << root + "/.e.xml.Ab12Cd.part" << root + "/.folder.xml.a1B2c3.part";

    EXPECT_EQ(tempfiles::removeLeftovers({root}), leftovers.size() + (otherOwner ? 0 : 1));
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
}
