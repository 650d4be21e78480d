// Page files: XML queries and changes through the cache, flushing and dirty paths, write failures, paths that
// try to leave the application folder, conf.ini round trips and the shared path policy.
#include "core/conf_ini.h"
#include "tests/window/window_fixture.h"
#include "window/page_file_cache.h"
#include "window/path_policy.h"
#include "window/xml_query.h"


namespace {
// Two devices with different dpi values let a name predicate pick one and //dpi pick both in
// document order. No whitespace stands between the elements, so the tabs and line breaks in the
// expected replies come from printing, not from the input.
const QByteArray profileXml =
    "<?xml version=\"1.0\"?>\n<config><device name=\"m1\"><dpi>800</dpi></device>"
    "<device name=\"m2\"><dpi>1600</dpi></device></config>\n";
} // namespace

// The helpers go through call() with a function name and text parameters, so a test compares the
// reply the page would get. The state behind a reply is checked separately, on disk with
// readAppFile() and in the window's file cache.
class PageFilesTest : public WindowFixture {
protected:
    // Some tests ignore the reply and call this only to bring a file into the cache before the
    // step they examine.
    Reply read(const QString& file, const QString& xpath)
    {
        return call("ReadFileToStr", {{"FilePath", file}, {"Xpath", xpath}});
    }
    // The content replaces the whole document, not a node of it, and the path is passed on
    // unresolved.
    Reply modify(const QString& file, const QString& content)
    {
        return call("ModifyFileFromStr", {{"FilePath", file}, {"ContentStr", content}});
    }
};

// The parentheses in (//dpi)[1] matter: they take the first dpi of the whole document, while
// //dpi[1] would take the first one of each device and so print both.
TEST_F(PageFilesTest, QueriesPrintSelectedNodesWithTabs)
{
    makeWindow();
    ASSERT_TRUE(writeAppFile("data/profile.xml", profileXml));
    // An expression that yields nodes succeeds even when nothing is printed: attributes give no
    // text and no match gives an empty string. count(//dpi) yields a number instead of nodes,
    // "//device[" does not parse and neither does the empty expression, so these three fail.
    const struct {
        const char* xpath;
        Reply expected;
    } cases[] = {
        {"/config/device[@name='m1']", Reply::success("<device name=\"m1\">\n\t<dpi>800</dpi>\n</device>\n")},
        {"//dpi", Reply::success("<dpi>800</dpi>\n<dpi>1600</dpi>\n")},
        {"//device/@name", Reply::success("")},
        {"//nothing", Reply::success("")},
        {"count(//dpi)", Reply::failure("queryProfile load xml file failed!")},
        {"//device[", Reply::failure("queryProfile load xml file failed!")},
        {"", Reply::failure("queryProfile load xml file failed!")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read("data/profile.xml", c.xpath), c.expected) << c.xpath;
    // Backslashes separate folders as the page writes them.
    EXPECT_EQ(read("data\\profile.xml", "(//dpi)[1]"), Reply::success("<dpi>800</dpi>\n"));
}

// The query "/" is valid for any document, so these failures come from the content of the files
// and not from the expression.
TEST_F(PageFilesTest, MalformedFileFailsAndStaysReadable)
{
    makeWindow();
    ASSERT_TRUE(writeAppFile("broken.xml", "<a><b></a>"));
    EXPECT_EQ(read("broken.xml", "/"), Reply::failure("queryProfile load xml file failed!"));
    // A file without content is no XML document, because a document needs a root element. It fails
    // like broken markup instead of giving an empty success.
    ASSERT_TRUE(writeAppFile("empty.xml", ""));
    EXPECT_EQ(read("empty.xml", "/"), Reply::failure("queryProfile load xml file failed!"));
}

TEST_F(PageFilesTest, CachedTextWinsOverLaterChangesOnDisk)
{
    makeWindow();
    ASSERT_TRUE(writeAppFile("p.xml", "<a>old</a>"));
    EXPECT_EQ(read("p.xml", "/a"), Reply::success("<a>old</a>\n"));
    // This changes the file behind the window's back. The next read still has to answer from the
    // text cached by the first one.
    ASSERT_TRUE(writeAppFile("p.xml", "<a>new</a>"));
    EXPECT_EQ(read("p.xml", "/a"), Reply::success("<a>old</a>\n"));
    // Cache keys are absolute paths, although the page passed a relative one.
    EXPECT_TRUE(window->cachedFiles().contains(appFolder() + "/p.xml"));
}

TEST_F(PageFilesTest, ModifyWritesAtOnceAndReadsBackIndented)
{
    makeWindow();
    // Reading before the change puts the old text into the cache, so the later read of "/" proves
    // that a change updates the cache as well as the disk.
    ASSERT_TRUE(writeAppFile("p.xml", "<a>old</a>"));
    EXPECT_EQ(read("p.xml", "/a"), Reply::success("<a>old</a>\n"));
    EXPECT_EQ(modify("p.xml", "<root><item id=\"1\">中文</item></root>"), Reply::success("ModifyFileFromStr success"));
    // The stored form has a declaration, one tab per level, text-only elements on one line and a
    // final line break. A query for "/" prints the same text without the declaration.
    const QByteArray stored = "<?xml version=\"1.0\"?>\n<root>\n\t<item id=\"1\">中文</item>\n</root>\n";
    EXPECT_EQ(readAppFile("p.xml"), stored);
    EXPECT_EQ(read("p.xml", "/"), Reply::success("<root>\n\t<item id=\"1\">中文</item>\n</root>\n"));
    // The change has already reached the disk, so the path is not left waiting for a flush.
    EXPECT_TRUE(window->fileCache().dirtyPaths().isEmpty());

    // A new file is created; savexml afterwards answers and has nothing new to write.
    EXPECT_EQ(modify("fresh.xml", "<x/>"), Reply::success("ModifyFileFromStr success"));
    EXPECT_EQ(readAppFile("fresh.xml"), "<?xml version=\"1.0\"?>\n<x />\n");
    EXPECT_EQ(call("savexml"), Reply::success("save xml success"));
}

TEST_F(PageFilesTest, RefusedContentLeavesFileAndCacheAsTheyWere)
{
    makeWindow();
    ASSERT_TRUE(writeAppFile("p.xml", "<a>kept</a>"));
    // Only fills the cache, so that the loop can show that refused content does not replace a
    // cached text.
    read("p.xml", "/");
    // In turn: tags closed in the wrong order, no content, text without an element, and a second
    // root whose closing tag is cut off.
    for (const char* content : {"<a><b></a>", "", "plain text", "<a>1</a><b>2</b"})
        EXPECT_EQ(modify("p.xml", content), Reply::failure("ModifyFileFromStr failed")) << content;
    // Disk and cache are checked one after the other, because the read below answers from the
    // cache and would not notice a damaged file.
    EXPECT_EQ(readAppFile("p.xml"), "<a>kept</a>");
    EXPECT_EQ(read("p.xml", "/a"), Reply::success("<a>kept</a>\n"));
}

// A file that cannot be replaced (here: a folder now stands in its place) is reported, and the cache keeps
// the text that is on disk.
TEST_F(PageFilesTest, WriteThatDoesNotReachDiskIsAFailure)
{
    makeWindow();
    ASSERT_TRUE(writeAppFile("p.xml", "<a>kept</a>"));
    EXPECT_EQ(read("p.xml", "/a"), Reply::success("<a>kept</a>\n"));
    // A folder under the file's name blocks the write even for a superuser, whom a read-only file
    // would not stop.
    ASSERT_TRUE(QFile::remove(appFolder() + "/p.xml"));
    ASSERT_TRUE(QDir(appFolder()).mkdir("p.xml"));

    EXPECT_EQ(modify("p.xml", "<a>new</a>"), Reply::failure("ModifyFileFromStr failed"));
    // Only the cache can give this answer now, since a folder stands where the file was.
    EXPECT_EQ(read("p.xml", "/a"), Reply::success("<a>kept</a>\n"));
    // The failed text is not kept as dirty, so a later flush cannot write something the page was
    // told had failed.
    EXPECT_TRUE(window->fileCache().dirtyPaths().isEmpty());
    // A folder that does not exist is not created.
    EXPECT_EQ(modify("nofolder/p.xml", "<a/>"), Reply::failure("ModifyFileFromStr failed"));
    // A path that was not cached before a failed change gets no entry from it.
    EXPECT_FALSE(window->cachedFiles().contains(appFolder() + "/nofolder/p.xml"));

    // With the folder gone the same call succeeds, so an earlier failure does not stick to the
    // path.
    ASSERT_TRUE(QDir(appFolder()).rmdir("p.xml"));
    EXPECT_EQ(modify("p.xml", "<a>new</a>"), Reply::success("ModifyFileFromStr success"));
    EXPECT_EQ(readAppFile("p.xml"), "<?xml version=\"1.0\"?>\n<a>new</a>\n");
}

TEST_F(PageFilesTest, PathsStayInsideTheApplicationFolder)
{
    makeWindow();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile secret(outside.path() + "/secret.xml");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("<secret>1</secret>");
    secret.close();
    // One link leads to a folder outside and the other straight to a file, so the path text alone
    // shows nothing unusual in either case.
    ASSERT_TRUE(QFile::link(outside.path(), appFolder() + "/escape"));
    ASSERT_TRUE(QFile::link(outside.path() + "/secret.xml", appFolder() + "/linked.xml"));
    // This path climbs out with ".." to a file that exists, so its refusal cannot come from a
    // missing file.
    const QString relativeOut = QDir(appFolder()).relativeFilePath(outside.path() + "/secret.xml");

    // "a/../../x.xml" enters one folder and climbs two, ending above the root. "escape/new.xml"
    // names a file that does not exist yet, so the link has to be noticed on its folder.
    for (const QString& path : {relativeOut, QString("../x.xml"), QString("a/../../x.xml"),
                                QString("..\\x.xml"), QString("escape/secret.xml"), QString("linked.xml"),
                                QString("escape/new.xml")}) {
        EXPECT_EQ(read(path, "/"), Reply::failure("queryProfile load xml file failed!")) << path.toStdString();
        EXPECT_EQ(modify(path, "<owned/>"), Reply::failure("ModifyFileFromStr failed")) << path.toStdString();
    }
    // A write that followed the folder link would have created this file.
    EXPECT_FALSE(QFile::exists(outside.path() + "/new.xml"));
    secret.open(QIODevice::ReadOnly);
    EXPECT_EQ(secret.readAll(), "<secret>1</secret>");
    // A leading separator still means the application folder.
    ASSERT_TRUE(writeAppFile("inside.xml", "<in/>"));
    EXPECT_EQ(read("/inside.xml", "/in"), Reply::success("<in />\n"));
}

// No page write ("ModifyFileFromStr", "savexml", "WriteConf", the flush on closing) creates or replaces a program
// file or an executable of the application folder, and nothing a page writes is executable.
TEST_F(PageFilesTest, PageWritesLeaveProgramFilesAndExecutablesAlone)
{
    // These flags are mode 755: read, write and execute for the owner, read and execute for group
    // and others.
    constexpr QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    // Qt reports the current user's rights separately from the owner's, so the mask names both.
    constexpr QFileDevice::Permissions anyExecute =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    makeWindow();
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // "ELF" would be read as part of it.
    const QByteArray program = "\x7f" "ELF program";
    const QStringList installed = {"libUsbInterface.so", "Updater.exe", "Quenmar", "CrashReporter.exe", "usbctl",
                                   "tools/run.sh"};
    // The modes are kept as the system reports them after the change, since that report can carry
    // flags for the current user which the constant above does not name.
    QMap<QString, QFileDevice::Permissions> modes;
    for (const QString& name : installed) {
        ASSERT_TRUE(writeAppFile(name, program));
        ASSERT_TRUE(QFile::setPermissions(appFolder() + '/' + name, executable));
        modes[name] = QFile::permissions(appFolder() + '/' + name);
    }
    // None of these files exists, so there is no execute bit to go by and the name alone has to be
    // refused.
    const QStringList programNames = {"Updater-new.exe", "update.exe", "CrashReporter", "setup.exe",
                                      "libextra.so.1", "platforms/libqxcb.so"};
    // Without this folder the change to platforms/libqxcb.so would fail for the missing folder and
    // prove nothing about its name.
    ASSERT_TRUE(QDir(appFolder()).mkpath("platforms"));

    for (const QString& name : installed + programNames) {
        // Read first, so the cache holds the file: a refused change must not stay behind in it either.
        read(name, "/");
        EXPECT_EQ(modify(name, "<x/>"), Reply::failure("ModifyFileFromStr failed")) << name.toStdString();
    }
    EXPECT_TRUE(window->fileCache().dirtyPaths().isEmpty());
    // Both ways of writing out the cache run before the files are compared, so a refused text left
    // in the cache would reach the disk and show up below.
    call("savexml");
    window->flushFiles();

    // conf.ini as a link to the library, then as an executable file of its own.
    ASSERT_TRUE(QFile::link(appFolder() + "/libUsbInterface.so", appFolder() + "/conf.ini"));
    EXPECT_EQ(call("WriteConf", {{"KeyName", "Language"}, {"WriteData", "en"}}), Reply::failure("Write Faile"));
    // Removing a link leaves its target in place; the library's content and mode are still
    // compared further down.
    ASSERT_TRUE(QFile::remove(appFolder() + "/conf.ini"));
    // The content is an ordinary configuration this time, so the execute bits set next are what
    // makes the write fail.
    ASSERT_TRUE(writeAppFile("conf.ini", "[info]\nLanguage=zh\n"));
    ASSERT_TRUE(QFile::setPermissions(appFolder() + "/conf.ini", executable));
    EXPECT_EQ(call("WriteConf", {{"KeyName", "Language"}, {"WriteData", "en"}}), Reply::failure("Write Faile"));
    EXPECT_EQ(readAppFile("conf.ini"), "[info]\nLanguage=zh\n");

    // The mode is compared too, because a file replaced by one with equal bytes could still have
    // lost its execute bits.
    for (const QString& name : installed) {
        EXPECT_EQ(readAppFile(name), program) << name.toStdString();
        EXPECT_EQ(QFile::permissions(appFolder() + '/' + name), modes[name]) << name.toStdString();
    }
    for (const QString& name : programNames)
        EXPECT_FALSE(QFileInfo::exists(appFolder() + '/' + name)) << name.toStdString();

    // The page's own files are written, and without an execute bit.
    ASSERT_TRUE(QFile::remove(appFolder() + "/conf.ini"));
    EXPECT_EQ(call("WriteConf", {{"KeyName", "Language"}, {"WriteData", "en"}}), Reply::success("Write Success"));
    EXPECT_EQ(modify("profile.xml", "<x/>"), Reply::success("ModifyFileFromStr success"));
    // The same name is refused directly in the application folder but accepted here, where no
    // executable of that name is installed.
    EXPECT_EQ(modify("tools/Quenmar", "<x/>"), Reply::success("ModifyFileFromStr success"));
    for (const char* name : {"conf.ini", "profile.xml", "tools/Quenmar"})
        EXPECT_FALSE(QFile::permissions(appFolder() + '/' + name) & anyExecute) << name;
}

TEST_F(PageFilesTest, EditionTableIsNeverReadFromDisk)
{
    // This program carries the built-in edition table, as the client does.
    QFile table(":/file/confxml");
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << "the edition table is not built in";
    const QString query = "/root/client[@Name='Brisvale']";
    // The expected text is queried from the built-in table itself, so the test holds no copy of it
    // that could go stale.
    const auto builtIn = XmlQuery::select(QString::fromUtf8(table.readAll()), query);
    ASSERT_TRUE(builtIn.has_value());
    // A query that matches nothing also succeeds, with an empty text. Without this check the
    // comparisons below could pass by comparing two empty strings.
    ASSERT_TRUE(builtIn->contains("Version=\"BV1.0.1\"")) << builtIn->toStdString();

    makeWindow();
    // One file lies in the application folder and one in a subfolder, so it is the file name that
    // leads to the built-in table, not the full path.
    ASSERT_TRUE(writeAppFile("conf.xml", "<disk/>"));
    ASSERT_TRUE(writeAppFile("sub/conf.xml", "<disk/>"));
    const Reply fromDisk = Reply::success("<disk />\n");
    EXPECT_NE(read("conf.xml", "/"), fromDisk);
    EXPECT_NE(read("sub/conf.xml", "/"), fromDisk);
    EXPECT_EQ(read("conf.xml", query), Reply::success(*builtIn));
    EXPECT_EQ(read("sub/conf.xml", query), Reply::success(*builtIn));
    // The built-in answer leaves no cache entry under the path on disk.
    EXPECT_FALSE(window->cachedFiles().contains(appFolder() + "/conf.xml"));
}

TEST_F(PageFilesTest, SavexmlAnswersOnlyWhenEverythingWasWritten)
{
    makeWindow();
    // With an empty cache the page gets no answer at all, which is different from a failure.
    EXPECT_EQ(call("savexml"), Reply::none());  // nothing cached
    ASSERT_TRUE(writeAppFile("p.xml", "<a/>"));
    // A plain read is enough for savexml to answer with success; nothing has to be changed first.
    read("p.xml", "/");
    EXPECT_EQ(call("savexml"), Reply::success("save xml success"));
}

TEST(PageFileCacheTest, FlushWritesDirtyPathsAndKeepsFailedOnesDirty)
{
    QTemporaryDir dir;
    PageFileCache cache;
    const QString good = dir.path() + "/good.xml";
    // The parent folder does not exist, so a write to this path has to fail.
    const QString bad = dir.path() + "/missing-folder/bad.xml";
    EXPECT_EQ(cache.flush(), PageFileCache::FlushResult::NothingCached);
    // store() writes at once and reports the outcome. When the write fails for a path not yet
    // cached, no entry is made.
    EXPECT_FALSE(cache.store(bad, "<b/>"));
    EXPECT_FALSE(cache.contains(bad));

    EXPECT_TRUE(cache.store(good, "<g/>\n"));
    EXPECT_TRUE(cache.dirtyPaths().isEmpty());
    // The result is Written although no path was dirty: it tells a filled cache from an empty one,
    // not whether bytes were moved.
    EXPECT_EQ(cache.flush(), PageFileCache::FlushResult::Written);

    EXPECT_FALSE(cache.cacheFile(dir.path() + "/absent.xml"));
    EXPECT_FALSE(cache.contains(dir.path() + "/absent.xml"));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "<g/>\n");
    // Only the successful store left a key; the failed store and the failed load did not.
    EXPECT_EQ(cache.cachedFiles().keys(), QStringList({good}));
}

TEST(XmlQueryTest, StoredFormAndSelection)
{
    // "x" is none of the expected texts, so a refusal, which gives an empty optional, fails the
    // comparison.
    EXPECT_EQ(XmlQuery::storedForm("<a><b>1</b></a>").value_or("x"), "<?xml version=\"1.0\"?>\n<a>\n\t<b>1</b>\n</a>\n");
    EXPECT_FALSE(XmlQuery::storedForm("<a>"));
    EXPECT_FALSE(XmlQuery::select("<a/>", "///"));
    // string() yields a text instead of nodes, so it is refused although the expression is valid.
    EXPECT_FALSE(XmlQuery::select("<a/>", "string(/a)"));
    EXPECT_EQ(XmlQuery::select("<a><b/><b/></a>", "//b").value_or("x"), "<b />\n<b />\n");
}

TEST(PathPolicyTest, ResolvesInsideOrRefuses)
{
    QTemporaryDir dir;
    // Expected paths are compared as text, and the temporary folder may itself be reached through
    // a link, so the canonical form is used.
    const QString root = QDir(dir.path()).canonicalPath();
    // A ".." is refused wherever it stands, even in "sub/../a.xml", which would end inside the
    // root. "sub" need not exist for a path below it to resolve. The null character is refused
    // because system calls would end the path there, at "a".
    const struct {
        QString relative;
        QString expected;  // empty: refused
    } cases[] = {
        {"a.xml", root + "/a.xml"},
        {"/a.xml", root + "/a.xml"},
        {"sub//./a.xml", root + "/sub/a.xml"},
        {"sub\\a.xml", root + "/sub/a.xml"},
        {"", root},
        {"..", ""},
        {"sub/../a.xml", ""},
        {"/../a.xml", ""},
        {QString("a") + QChar(0) + ".xml", ""},
    };
    // A refusal becomes an empty string here. It cannot be confused with an accepted path, since
    // those begin with the root.
    for (const auto& c : cases)
        EXPECT_EQ(PathPolicy::resolveInside(root, c.relative).value_or(QString()), c.expected)
            << c.relative.toStdString();
    EXPECT_FALSE(PathPolicy::resolveInside(root + "/does-not-exist", "a.xml"));
}

TEST(ConfIniTest, RoundTripUnderInfoGroup)
{
    QTemporaryDir dir;
    ConfIni conf(dir.path());
    // No file exists yet, and a missing key reads as an empty text.
    EXPECT_EQ(conf.value("Language"), "");
    EXPECT_TRUE(conf.setValue("Language", "en"));
    EXPECT_TRUE(conf.setValue("Name", "鼠标"));
    // New objects on the same folder show that the values come from disk and not from the memory
    // of conf.
    EXPECT_EQ(ConfIni(dir.path()).value("Language"), "en");
    EXPECT_EQ(ConfIni(dir.path()).value("Name"), "鼠标");
    EXPECT_FALSE(conf.setValue("", "x"));

    QFile file(dir.path() + "/conf.ini");
    // Text mode turns the line ends of the platform into "\n", which the checks below rely on.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[info]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Language=en\n"));
    // Text beyond ASCII is stored as readable UTF-8 rather than as escape sequences.
    EXPECT_TRUE(text.contains("Name=鼠标\n"));
}

TEST_F(PageFilesTest, ReadConfAndWriteConfThroughThePage)
{
    makeWindow();
    // A missing file and a missing key share one answer, so the page cannot tell them apart.
    EXPECT_EQ(call("ReadConf", {{"KeyName", "Language"}}), Reply::failure("File Or KeyName does not exist"));
    EXPECT_EQ(call("WriteConf", {{"KeyName", "Language"}, {"WriteData", "en"}}), Reply::success("Write Success"));
    EXPECT_EQ(call("ReadConf", {{"KeyName", "Language"}}), Reply::success("en"));
    EXPECT_EQ(ConfIni(appFolder()).value("Language"), "en");
    // Without KeyName there is no key to write under, and the call fails although a value is
    // given.
    EXPECT_EQ(call("WriteConf", {{"WriteData", "en"}}), Reply::failure("Write Faile"));
}

TEST_F(PageFilesTest, WriteConfFailsWhenTheFileCannotBeWritten)
{
    makeWindow();
    // A folder named conf.ini stops the settings file from being created.
    ASSERT_TRUE(QDir(appFolder()).mkdir("conf.ini"));
    EXPECT_EQ(call("WriteConf", {{"KeyName", "Language"}, {"WriteData", "en"}}), Reply::failure("Write Faile"));
}
