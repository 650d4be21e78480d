// Command files with their dialogs, the file dialogs, programs, addresses, local pages, the keyboard layout,
// the interface language and the media functions.
#include "tests/support/tiny_disk.h"
#include "tests/window/window_fixture.h"
#include "window/command_file.h"
#include "window/desktop_services.h"
#include "window/media_output.h"

#include <QElapsedTimer>
#include <QFileDevice>
#include <QTest>

// The dialogs, desktop, browser and media objects of the fixture record what the window asks of
// them. Tests set an answer or a result first, make the call, and then compare both the reply and
// the record.
class SystemFunctionsTest : public WindowFixture {
protected:
    QString documents() const { return QDir::homePath() + "/Documents"; }
    // Gives the absolute path that a dialog would return. The separator is added here, so the name
    // must not begin with one.
    QString pick(const QString& name) const { return appFolder() + "/" + name; }
};

TEST(CommandFileTest, BytesOfTheFormat)
{
    // Four fixed bytes come first, then a length with its highest byte first, then the text in
    // base64. "abc" becomes "YWJj", so the length is 4: it counts the encoded characters, not the
    // three of the text.
    EXPECT_EQ(CommandFile::encode("abc").toHex(' '), "0a 0b 0c 0d 00 00 00 04 59 57 4a 6a");
    EXPECT_EQ(CommandFile::encode("").toHex(' '), "0a 0b 0c 0d 00 00 00 00");
    // The length also counts characters that decoding skips: "YW\nJj*" has six, and four of them
    // carry "abc".
    EXPECT_EQ(CommandFile::decode(QByteArray::fromHex("0a0b0c0d0000000459574a6a")).value_or("x"), "abc");
    EXPECT_EQ(CommandFile::decode(QByteArray::fromHex("0a0b0c0d00000000")).value_or("x"), "");
    // Characters outside the base64 alphabet are skipped.
    EXPECT_EQ(CommandFile::decode(QByteArray::fromHex("0a0b0c0d00000006") + "YW\nJj*").value_or("x"), "abc");

    // Characters beyond ASCII, quotes, a line break and a tab all have to survive the way there
    // and back.
    const QString text = QString::fromUtf8("宏 {\"keys\":[1,2]}\n\tend");
    EXPECT_EQ(CommandFile::decode(CommandFile::encode(text)).value_or("x"), text);

    // In turn: nothing at all, a cut marker, a reversed marker, a length field one byte short, a
    // length of 16 before three bytes, and the largest int as length. Adding the eight header
    // bytes to that last value would overflow an int, so it tests how the bound is checked.
    const QByteArray corrupt[] = {
        QByteArray(),
        QByteArray::fromHex("0a0b0c"),
        QByteArray::fromHex("0d0c0b0a0000000459574a6a"),
        QByteArray::fromHex("0a0b0c0d000000"),
        QByteArray::fromHex("0a0b0c0d00000010594a6a"),
        QByteArray::fromHex("0a0b0c0d7fffffff594a6a"),
    };
    for (const QByteArray& bytes : corrupt)
        EXPECT_FALSE(CommandFile::decode(bytes)) << bytes.toHex().constData();
}

TEST_F(SystemFunctionsTest, SaveAndLoadCommandThroughTheDialogs)
{
    makeWindow();
    // The answer stays set, so every save and load in this test uses the same file.
    dialogs->answer = pick("macro.pfd");
    EXPECT_EQ(call("SaveCommand", {{"CommandString", "abc"}}), Reply::success("SaveCommand Success!"));
    EXPECT_EQ(readAppFile("macro.pfd").toHex(' '), "0a 0b 0c 0d 00 00 00 04 59 57 4a 6a");
    EXPECT_EQ(call("LoadCommand"), Reply::success("abc"));

    // The dialogs are recorded in call order, the save first and the load second.
    ASSERT_EQ(dialogs->shown.size(), 2);
    EXPECT_TRUE(dialogs->shown[0].save);
    EXPECT_EQ(dialogs->shown[0].caption, "Save");
    EXPECT_EQ(dialogs->shown[0].folder, documents());
    EXPECT_EQ(dialogs->shown[0].filter, "pfd(*.pfd)");
    EXPECT_FALSE(dialogs->shown[1].save);
    EXPECT_EQ(dialogs->shown[1].caption, "OpenFileDialog");
    EXPECT_EQ(dialogs->shown[1].filter, "pfd(*.pfd)");

    const QString chinese = QString::fromUtf8("按键宏：复制");
    EXPECT_EQ(call("SaveCommand", {{"CommandString", chinese}}), Reply::success("SaveCommand Success!"));
    EXPECT_EQ(call("LoadCommand"), Reply::success(chinese));
    // An empty command is valid. Its eight bytes replace the longer file completely, with nothing
    // of the old text left behind them.
    EXPECT_EQ(call("SaveCommand", {{"CommandString", ""}}), Reply::success("SaveCommand Success!"));
    EXPECT_EQ(readAppFile("macro.pfd").toHex(' '), "0a 0b 0c 0d 00 00 00 00");
    EXPECT_EQ(call("LoadCommand"), Reply::success(""));
}

TEST_F(SystemFunctionsTest, CommandFileFailures)
{
    makeWindow();
    // A cut marker, a wrong marker, and a length of 9 with only two bytes after it.
    const QByteArray corrupt[] = {QByteArray::fromHex("0a0b0c"), QByteArray::fromHex("01020304000000015a"),
                                  QByteArray::fromHex("0a0b0c0d00000009594a")};
    for (const QByteArray& bytes : corrupt) {
        ASSERT_TRUE(writeAppFile("bad.pfd", bytes));
        dialogs->answer = pick("bad.pfd");
        EXPECT_EQ(call("LoadCommand"), Reply::failure("LoadCommand file failed!")) << bytes.toHex().constData();
    }
    // A missing file gets the same answer as a damaged one.
    dialogs->answer = pick("absent.pfd");
    EXPECT_EQ(call("LoadCommand"), Reply::failure("LoadCommand file failed!"));

    // Saving does not create missing folders; it fails instead.
    dialogs->answer = pick("no/such/folder/x.pfd");
    EXPECT_EQ(call("SaveCommand", {{"CommandString", "abc"}}), Reply::failure("SaveCommand is failed!"));

    // An empty answer means that the user closed the dialog without choosing. The page then gets
    // no reply, neither success nor failure.
    dialogs->answer.clear();
    EXPECT_EQ(call("SaveCommand", {{"CommandString", "abc"}}), Reply::none());
    EXPECT_EQ(call("LoadCommand"), Reply::none());
}

// On a nearly full disk a save either writes the whole new file and succeeds, or fails and leaves the command
// file saved before whole; it never reports success for a cut file.
TEST_F(SystemFunctionsTest, SaveCommandOnAFullDiskKeepsTheOldFileOrWritesTheNewOne)
{
    makeWindow();
    // The small disk is mounted below the application folder, so readAppFile() can reach the file
    // on it.
    const QString folder = appDir.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const int freePages : {0, 1, 2, 3}) {
        for (const int length : {100, 3000, 6000, 20000}) {
            // Every combination gets its own disk, so space used up in one round does not affect
            // the next.
            testsupport::TinyDisk disk(folder, 12);
            SKIP_UNLESS_MOUNTED(disk);
            dialogs->answer = folder + QStringLiteral("/macro.pfd");
            // The first save runs while there is still room, so a complete old file exists before
            // the space is taken away.
            ASSERT_EQ(call("SaveCommand", {{"CommandString", "abc"}}), Reply::success("SaveCommand Success!"));
            const QByteArray saved = readAppFile("disk/macro.pfd");
            ASSERT_TRUE(disk.leaveFree(freePages));
            // Base64 and the header make the files larger than the text: 100 characters give 144
            // bytes, 3000 give 4008, 6000 give 8008 and 20000 give 26676. With pages of 4096 bytes
            // that is one, one, two and seven pages.
            const QString text(length, QLatin1Char('x'));
            const Reply reply = call("SaveCommand", {{"CommandString", text}});
            const QByteArray onDisk = readAppFile("disk/macro.pfd");
            // Either outcome is accepted, since it depends on how much room a save needs. What
            // must hold is that the reply and the file on disk agree.
            if (reply == Reply::success("SaveCommand Success!"))
                EXPECT_EQ(onDisk, CommandFile::encode(text)) << freePages << " free pages, " << length;
            else
                EXPECT_EQ(onDisk, saved) << freePages << " free pages, " << length;
        }
    }
}

TEST_F(SystemFunctionsTest, FileDialogsAnswerTheChosenPath)
{
    makeWindow();
    // The path contains a space and the file need not exist: the three functions hand the chosen
    // path back unchanged.
    dialogs->answer = "/home/user/Documents/a b.pfd";
    EXPECT_EQ(call("saveFileDialog"), Reply::success(dialogs->answer));
    EXPECT_EQ(call("OpenFileDialog"), Reply::success(dialogs->answer));
    EXPECT_EQ(call("openFileDialogEx"), Reply::success(dialogs->answer));
    ASSERT_EQ(dialogs->shown.size(), 3);
    EXPECT_EQ(dialogs->shown[0].caption, QString::fromUtf8("保存为"));
    EXPECT_EQ(dialogs->shown[0].filter, QString::fromUtf8("pfd文件(*.pfd)"));
    EXPECT_EQ(dialogs->shown[0].folder, documents());
    EXPECT_EQ(dialogs->shown[1].caption, QString::fromUtf8("打开"));
    EXPECT_EQ(dialogs->shown[1].filter, "*");
    EXPECT_EQ(dialogs->shown[2].caption, QString::fromUtf8("打开"));
    // This variant gives the dialog neither a start folder nor a filter.
    EXPECT_EQ(dialogs->shown[2].folder, "");
    EXPECT_EQ(dialogs->shown[2].filter, "");
}

TEST_F(SystemFunctionsTest, OpenExeStartsProgramsInsideTheApplicationFolderOnly)
{
    makeWindow();
    ASSERT_TRUE(writeAppFile("tools/run.sh", "#!/bin/sh\n"));
    // The leading separator stands for the application folder, not for the root of the file
    // system.
    EXPECT_EQ(call("OpenEXE", {{"EXEPath", "/tools/run.sh"}}), Reply::success("OpenEXE success,Exe Runing"));
    ASSERT_EQ(desktop->started.size(), 1);
    EXPECT_EQ(desktop->started[0].first, pick("tools/run.sh"));
    // The program receives its own full path as its only argument.
    EXPECT_EQ(desktop->started[0].second, QStringList({pick("tools/run.sh")}));

    // The file exists but starting it fails, which gives the answer without "File not find".
    desktop->startResult = DesktopServices::StartResult::Failed;
    EXPECT_EQ(call("OpenEXE", {{"EXEPath", "/tools/run.sh"}}), Reply::failure("OpenEXE Faile"));
    // The whole text is taken as one file name, including the semicolon and what follows, and no
    // such file exists.
    EXPECT_EQ(call("OpenEXE", {{"EXEPath", "/tools/run.sh; touch owned"}}),
              Reply::failure("OpenEXE Faile,File not find"));
    // A path that leaves the application folder gets the same answer as a failed start, not the
    // one for a missing file.
    EXPECT_EQ(call("OpenEXE", {{"EXEPath", "/../../bin/sh"}}), Reply::failure("OpenEXE Faile"));
    EXPECT_EQ(call("OpenEXE"), Reply::failure("OpenEXE Faile,File not find"));
}

// The real launcher: an argument list, no shell, and the program keeps running on its own.
TEST(SystemDesktopServicesTest, StartsProgramWithArgumentList)
{
    QTemporaryDir dir;
    const QString script = dir.path() + "/record.sh";
    const QString out = dir.path() + "/args.txt";
    {
        // The block closes the script before it is started. Linux refuses to run a file that is
        // still open for writing, and the buffered text would not yet be on disk.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script prints each argument followed by "|" into a temporary file and then renames
        // it. The output therefore appears under its final name only when it is complete, which
        // the waiting loop depends on.
        file.write(QString("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    SystemDesktopServices desktop;
    // A shell would split this text at the space and the semicolon and run the command inside it,
    // leaving a file named "owned".
    const QString tricky = "a b;$(touch " + dir.path() + "/owned)";
    EXPECT_EQ(desktop.startProgram(script, {tricky, "x"}), DesktopServices::StartResult::Started);
    QElapsedTimer timer;
    timer.start();
    // startProgram() does not wait for the program to finish, so the test looks for the output for
    // up to ten seconds.
    while (!QFile::exists(out) && timer.elapsed() < 10000)
        QTest::qWait(20);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // Exactly two arguments arrived, and the first one is unchanged.
    EXPECT_EQ(QString::fromUtf8(result.readAll()), tricky + "|x|");
    EXPECT_FALSE(QFile::exists(dir.path() + "/owned"));

    EXPECT_EQ(desktop.startProgram(dir.path() + "/absent", {}), DesktopServices::StartResult::NotFound);
    // A folder is no program either, even though the path exists.
    EXPECT_EQ(desktop.startProgram(dir.path(), {}), DesktopServices::StartResult::NotFound);
    QFile plain(dir.path() + "/plain.txt");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Not a program: it failed to start, which the page hears as "OpenEXE Faile,File not find".
    EXPECT_EQ(desktop.startProgram(plain.fileName(), {}), DesktopServices::StartResult::NotFound);
    // The execute bit alone does not help: the file is empty, so the system has nothing it could
    // run.
    plain.setPermissions(plain.permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(desktop.startProgram(plain.fileName(), {}), DesktopServices::StartResult::NotFound);
}

TEST_F(SystemFunctionsTest, OpenUrlOpensOnlyWebAndMailAddresses)
{
    makeWindow();
    EXPECT_EQ(call("OpenUrl", {{"url", "http://example.com/p?q=1"}}), Reply::success("open successed"));
    // The scheme is matched without regard to case.
    EXPECT_EQ(call("OpenUrl", {{"url", "HTTPS://example.com/"}}), Reply::success("open successed"));
    EXPECT_EQ(call("OpenUrl", {{"url", "mailto:a@example.com"}}), Reply::success("open successed"));
    for (const char* refused : {"file:///etc/passwd", "/usr/bin/xterm", "ftp://example.com/", "smb://host/share",
                                "javascript:void(0)", "", "quenmar://settings/x"})
        EXPECT_EQ(call("OpenUrl", {{"url", refused}}), Reply::failure("open failed")) << refused;
    // Counted after the refused addresses, so this also shows that none of them reached the
    // desktop.
    ASSERT_EQ(desktop->openedUrls.size(), 3);
    EXPECT_EQ(desktop->openedUrls[0], QUrl("http://example.com/p?q=1"));
}

TEST_F(SystemFunctionsTest, LoadurlLoadsLocalPagesIntoTheMainBrowser)
{
    makeWindow();
    EXPECT_EQ(call("loadurl", {{"url", "/pages/index.html?lang=en#top"}}), Reply::none());
    // A refused page gives the same empty reply as a loaded one, so only the number of loads below
    // tells them apart.
    EXPECT_EQ(call("loadurl", {{"url", "/../../etc/passwd"}}), Reply::none());
    ASSERT_EQ(browser->mainBrowserLoads.size(), 1);
    // Query and fragment have to be split from the path before the file address is built, or
    // "?lang=en#top" would become part of the file name.
    const QUrl loaded = browser->mainBrowserLoads[0];
    EXPECT_EQ(loaded.scheme(), "file");
    EXPECT_EQ(loaded.toLocalFile(), pick("pages/index.html"));
    EXPECT_EQ(loaded.query(), "lang=en");
    EXPECT_EQ(loaded.fragment(), "top");
}

TEST_F(SystemFunctionsTest, LanguageKeyboardAndMedia)
{
    makeWindow();
    // Japanese is reported as "jp", not as the ISO code "ja". Portuguese stands for a language
    // without a code of its own here and falls back to "en".
    const QPair<QLocale::Language, const char*> languages[] = {
        {QLocale::Chinese, "zh"}, {QLocale::German, "de"},  {QLocale::English, "en"},    {QLocale::Spanish, "es"},
        {QLocale::French, "fr"},  {QLocale::Italian, "it"}, {QLocale::Japanese, "jp"}, {QLocale::Portuguese, "en"},
    };
    for (const auto& language : languages) {
        desktop->language = language.first;
        EXPECT_EQ(call("GetDefaultLanguage"), Reply::success(language.second)) << language.second;
    }

    EXPECT_EQ(call("SetIME"), Reply::success("SetIME success!"));
    EXPECT_EQ(desktop->layouts, QStringList({"0x0409"}));

    call("OnlineMusic");
    call("AlertMusic");
    call("MediaPlay", {{"path", "music/song.mp3"}});
    // This path leaves the application folder, so it must be missing from the list of played files
    // below.
    call("MediaPlay", {{"path", "../song.mp3"}});
    call("MediaStop");
    EXPECT_EQ(media->played, QList<QUrl>({QUrl::fromLocalFile(pick("online.wav")), QUrl::fromLocalFile(pick("alert.mp3")),
                                          QUrl::fromLocalFile(pick("music/song.mp3"))}));
    EXPECT_EQ(media->stops, 1);
}

// The real player: missing files and a machine without a sound device stay quiet and return at once.
TEST(QtMediaOutputTest, PlaysAndStopsWithoutHanging)
{
    QTemporaryDir dir;
    QtMediaOutput media;
    media.stop();  // before any player exists
    QElapsedTimer timer;
    timer.start();
    media.play(QUrl::fromLocalFile(dir.path() + "/missing.wav"));
    // Waiting keeps the event loop running, so the player has time to report the missing file
    // before the next one is requested.
    QTest::qWait(200);
    media.play(QUrl::fromLocalFile(dir.path() + "/missing.mp3"));
    media.stop();
    // The deliberate wait takes only 200 ms. The wide limit leaves room for a slow machine and
    // still catches a call that blocks.
    EXPECT_LT(timer.elapsed(), 5000);
}
