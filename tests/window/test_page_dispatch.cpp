// The page call entry and dispatcher driven with request texts: replies of every function, argument reading,
// unknown and mis-cased names, malformed requests, wired functions and the window commands.
#include "tests/window/window_fixture.h"
#include "window/window_texts.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

struct Case {
    const char* request;
    Reply expected;
};

// Requests and expected texts hold Chinese characters, so the conversion from UTF-8 is spelled out
// for both.
QString fromUtf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

class PageDispatchTest : public WindowFixture {};

// One request per function of the main window (and a few per reply path); the reply kind and exact text.
TEST_F(PageDispatchTest, EveryFunctionRepliesAsSpecified)
{
    makeWindow();
    const QString notFound = fromUtf8(window_texts::openExeNotFound);
    // The rows run in order on one window and build on each other: "Skin" can be read because the
    // row before wrote it. A missing argument often means silence, as for OpenUrl, but ReadConf
    // without a KeyName answers with a failure. OpenUrl accepts https and mailto and refuses file
    // and javascript. The javascript row needs the delimiter j because its text contains the )"
    // that would end a plain raw literal.
    const Case cases[] = {
        {R"({"FuncName":"GetLocalConf","Name":"nothing"})", Reply::success("")},
        {R"({"FuncName":"GetVirtualDevice"})", Reply::success("")},
        {R"({"FuncName":"TrayFun","TrayFunName":"EnableTray"})", Reply::success("")},
        {R"({"FuncName":"TrayFun","TrayFunName":"Sideways"})", Reply::success("")},
        {R"({"FuncName":"ShowMsgBox","Message":"hello"})", Reply::success("")},
        {R"({"FuncName":"LoginMain","Url":"http://x/local/main.html","width":"800","height":"600"})", Reply::none()},
        {R"({"FuncName":"LoginMain","Url":"http://x/local/main.html","width":"800","height":""})", Reply::none()},
        {R"({"FuncName":"ReadConf","KeyName":"Nothing"})", Reply::failure("File Or KeyName does not exist")},
        {R"({"FuncName":"ReadConf"})", Reply::failure("File Or KeyName does not exist")},
        {R"({"FuncName":"WriteConf","KeyName":"Skin","WriteData":"dark"})", Reply::success("Write Success")},
        {R"({"FuncName":"ReadConf","KeyName":"Skin"})", Reply::success("dark")},
        {R"({"FuncName":"OpenEXE","EXEPath":"/missing.exe"})", Reply::failure(notFound)},
        {R"({"FuncName":"OpenEXE","EXEPath":"/../outside"})", Reply::failure("OpenEXE Faile")},
        {R"({"FuncName":"loadurl","url":"/page.html"})", Reply::none()},
        {R"({"FuncName":"loadurl"})", Reply::none()},
        {R"({"FuncName":"ReadFileToStr"})", Reply::none()},
        {R"({"FuncName":"ReadFileToStr","FilePath":"missing.xml","Xpath":"/"})",
         Reply::failure("queryProfile load xml file failed!")},
        {R"({"FuncName":"ModifyFileFromStr","FilePath":"a.xml","ContentStr":"<a><b></a>"})",
         Reply::failure("ModifyFileFromStr failed")},
        {R"({"FuncName":"ModifyFileFromStr","FilePath":"a.xml","ContentStr":"<a/>"})",
         Reply::success("ModifyFileFromStr success")},
        {R"({"FuncName":"mouseTracks","status":"开始"})", Reply::success("mouseTracks success")},
        {R"({"FuncName":"mouseTracks","status":"停止"})", Reply::success("")},
        {R"({"FuncName":"mouseTracks","status":"start"})", Reply::none()},
        {R"({"FuncName":"mouseTracks"})", Reply::none()},
        {R"({"FuncName":"goback"})", Reply::success("goback")},
        {R"({"FuncName":"goforward"})", Reply::success("goforward")},
        {R"({"FuncName":"savexml"})", Reply::success("save xml success")},
        {R"({"FuncName":"modifyMouseAccel"})", Reply::none()},
        {R"({"FuncName":"saveFileDialog"})", Reply::failure("doesn't select file")},
        {R"({"FuncName":"OpenFileDialog"})", Reply::failure("doesn't select file")},
        {R"({"FuncName":"openFileDialogEx"})", Reply::none()},
        {R"({"FuncName":"OpenUrl","url":"https://example.com/a?b=c"})", Reply::success("open successed")},
        {R"({"FuncName":"OpenUrl","url":"mailto:someone@example.com"})", Reply::success("open successed")},
        {R"({"FuncName":"OpenUrl","url":"file:///etc/passwd"})", Reply::failure("open failed")},
        {R"j({"FuncName":"OpenUrl","url":"javascript:alert(1)"})j", Reply::failure("open failed")},
        {R"({"FuncName":"OpenUrl"})", Reply::none()},
        {R"({"FuncName":"OpenView","Url":"http://x/local/pop.html","width":"300"})", Reply::none()},
        {R"({"FuncName":"OpenView","Url":"http://x/local/pop.html","width":"300","height":"200"})", Reply::none()},
        {R"({"FuncName":"CloseView"})", Reply::none()},
        {R"({"FuncName":"SendMsgToMainBrowser","url":"http://x/local/main.html","msg":"hi"})",
         Reply::success("SendMsgToMainBrowser success")},
        {R"({"FuncName":"SendMsgToMainBrowser","url":"http://x/local/main.html"})", Reply::none()},
        {R"({"FuncName":"SetIME"})", Reply::success("SetIME success!")},
        {R"({"FuncName":"SaveCommand"})", Reply::none()},
        {R"({"FuncName":"SaveCommand","CommandString":"abc"})", Reply::none()},
        {R"({"FuncName":"LoadCommand"})", Reply::none()},
        {R"({"FuncName":"GetDefaultLanguage"})", Reply::success("en")},
        {R"({"FuncName":"OnlineMusic"})", Reply::none()},
        {R"({"FuncName":"AlertMusic"})", Reply::none()},
        {R"({"FuncName":"MediaPlay","path":"song.mp3"})", Reply::none()},
        {R"({"FuncName":"MediaStop"})", Reply::none()},
        {R"({"FuncName":"CloseX"})", Reply::success("modify conf sucess")},
        {R"({"FuncName":"CloseApp"})", Reply::success("modify conf sucess")},
    };
    // The request is printed with a mismatch, and the loop goes on, so one run shows each row that
    // differs. Reply texts are compared exactly, odd spellings included.
    for (const Case& c : cases)
        EXPECT_EQ(send(fromUtf8(c.request)), c.expected) << c.request;
}

TEST_F(PageDispatchTest, NamesMatchExactlyAndInOrder)
{
    makeWindow();
    const QStringList names = Window::pageFunctionNames();
    ASSERT_EQ(names.size(), 51);
    EXPECT_EQ(names.first(), "GetLocalConf");
    // Both names exist and the first is a prefix of the second, so a match by prefix would send
    // modifyMouseAccel to the wrong function.
    EXPECT_EQ(names.indexOf("modifyMouseAcce"), 22);
    EXPECT_EQ(names.indexOf("modifyMouseAccel"), 24);
    EXPECT_EQ(names.last(), "UnPackFile");
    // The duplicates are removed from a copy, and the return value is the number removed; 0 means
    // that the names are unique.
    EXPECT_EQ(QStringList(names).removeDuplicates(), 0);

    // The rows vary one thing at a time: letter case, a space around the name, a name that is not
    // text, the case of the key, and the shape of the request. One lacks its closing brace, and a
    // bare word or a JSON string is no request object.
    const char* ignored[] = {
        R"({"FuncName":"GoBack"})",
        R"({"FuncName":"goback "})",
        R"({"FuncName":" goback"})",
        R"({"FuncName":"GOBACK"})",
        R"({"FuncName":"openfiledialogex"})",
        R"({"FuncName":"ExecuteUpdate-"})",
        R"({"FuncName":"NoSuchFunction"})",
        R"({"FuncName":""})",
        R"({"FuncName":7})",
        R"({"funcname":"goback"})",
        R"(["goback"])",
        R"({"FuncName":"goback")",
        R"(goback)",
        R"()",
        R"("goback")",
    };
    for (const char* request : ignored)
        EXPECT_EQ(send(fromUtf8(request)), Reply::none()) << request;
    // Silence alone could hide a function that ran without answering, so the browser's count of
    // steps back is checked as well.
    EXPECT_EQ(browser->backs, 0);
}

// Functions served by other subsystems: their argument rules hold before the wired handler runs, and an
// unwired name stays silent.
TEST_F(PageDispatchTest, WiredFunctionsCheckArgumentsThenCallTheirHandler)
{
    makeWindow();
    const QStringList wired = Window::wiredPageFunctionNames();
    EXPECT_EQ(wired,
              QStringList({"UpdateFirmware", "ExecuteUpdate--", "WriteRGBDevice", "GetDevicesList", "RestDevice",
                           "ReadDevicesDpiVal", "WriteDevice", "modifyMouseAcce", "ModifyWindowAcceleratedSpeed",
                           "ModifyMouseScrollLines", "modifyMouseScrollLinesX", "modifyMouseDoubleClick",
                           "GetWindowsMouseConfig", "GetWindowsKeyboreadConfig", "DownloadFile", "RGBMusicPlay",
                           "RefreshVirtualDrive", "UnPackFile"}));
    // The call carries the four arguments that the gates below ask for, so the silence here comes
    // from the missing handler and not from a failed argument check.
    for (const QString& name : wired)
        EXPECT_EQ(call(name, {{"Num", 1}, {"downloadUrl", "u"}, {"relativePath", "r"}, {"VirtualStr", "v"}}),
                  Reply::none())
            << name.toStdString();

    // Functions that the window serves itself cannot be taken over: a name outside the wired list
    // is refused with false.
    EXPECT_FALSE(window->setPageFunction("goback", [](PageCall&) {}));
    QStringList ran;
    for (const QString& name : wired) {
        ASSERT_TRUE(window->setPageFunction(name, [&ran](PageCall& pageCall) {
            ran.append(pageCall.name());
            // A call is answered once. The failure comes first and is what the page receives, and
            // the success after it has no effect.
            pageCall.failure(pageCall.name() + " failed");
            pageCall.success("second answer is dropped");
        }));
    }
    struct Gate {
        const char* request;
        bool runs;
    };
    // For downloadUrl, relativePath and Num the key has to be present, and even an empty text or
    // null will do. VirtualStr must give a text that is not empty: "" and the list [1] both read
    // as empty and stop the call, while the number 0 reads as "0" and lets it run.
    const Gate gates[] = {
        {R"({"FuncName":"UpdateFirmware"})", false},
        {R"({"FuncName":"UpdateFirmware","downloadUrl":""})", true},
        {R"({"FuncName":"DownloadFile","downloadUrl":"http://h/f.bin"})", false},
        {R"({"FuncName":"DownloadFile","downloadUrl":"http://h/f.bin","relativePath":null})", true},
        {R"({"FuncName":"modifyMouseAcce"})", false},
        {R"({"FuncName":"modifyMouseAcce","Num":null})", true},
        {R"({"FuncName":"RefreshVirtualDrive","VirtualStr":""})", false},
        {R"({"FuncName":"RefreshVirtualDrive","VirtualStr":[1]})", false},
        {R"({"FuncName":"RefreshVirtualDrive","VirtualStr":0})", true},
        {R"({"FuncName":"WriteDevice"})", true},
        {R"({"FuncName":"RGBMusicPlay"})", true},
        {R"({"FuncName":"UnPackFile"})", true},
    };
    for (const Gate& gate : gates) {
        // The list is emptied for each request, so a name in it afterwards proves that this very
        // request reached the handler.
        ran.clear();
        const Reply reply = send(fromUtf8(gate.request));
        EXPECT_EQ(!ran.isEmpty(), gate.runs) << gate.request;
        if (gate.runs)
            EXPECT_EQ(reply, Reply::failure(ran.first() + " failed")) << gate.request;
        else
            EXPECT_EQ(reply, Reply::none()) << gate.request;
    }
}

TEST_F(PageDispatchTest, ArgumentsReadAsTextAndNumAsInteger)
{
    makeWindow();
    QString text;
    int number = -99;
    window->setPageFunction("WriteDevice", [&](PageCall& c) { text = c.text("Version"); });
    window->setPageFunction("modifyMouseDoubleClick", [&](PageCall& c) { number = c.integer("Num"); });

    // A whole number loses its fraction, so 2.0 becomes "2" while 2.5 stays as it is. Null, lists
    // and objects have no text form and read as empty.
    const QPair<const char*, const char*> texts[] = {
        {R"("25A7FA01")", "25A7FA01"}, {"2", "2"},       {"2.0", "2"},    {"-7", "-7"},
        {"2.5", "2.5"},                {"true", "true"}, {"false", "false"}, {"null", ""},
        {"[1,2]", ""},                 {R"({"a":1})", ""}, {R"("")", ""},  {R"("中文")", "中文"},
    };
    for (const auto& t : texts) {
        // The marker separates a handler that did not run from one that read an empty text, since
        // an empty text is a valid outcome in several rows.
        text = "unset";
        // The value is inserted as raw JSON, so the quotes in a row decide whether a text or a
        // number is sent.
        send(QString::fromUtf8(R"({"FuncName":"WriteDevice","Version":%1})").arg(fromUtf8(t.first)));
        EXPECT_EQ(text, fromUtf8(t.second)) << t.first;
    }
    text = "unset";
    send(R"({"FuncName":"WriteDevice"})");
    // A missing member reads like null, as an empty text, and the handler still runs because
    // WriteDevice requires no argument.
    EXPECT_EQ(text, "");

    // Numbers are rounded and not cut off: 2.6 gives 3 and -2.6 gives -3. A text has to be a whole
    // number, so "3" gives 3 but "3.7" gives 0. The value 1e12 is beyond an int and ends at its
    // maximum, 2147483647.
    const QPair<const char*, int> numbers[] = {
        {"3", 3},   {R"("3")", 3}, {"2.6", 3},     {"-2.6", -3}, {"true", 1},     {"false", 0},
        {"null", 0}, {R"("x")", 0}, {R"("3.7")", 0}, {"[3]", 0},   {"1e12", 2147483647},
    };
    for (const auto& n : numbers) {
        number = -99;
        send(QString::fromUtf8(R"({"FuncName":"modifyMouseDoubleClick","Num":%1})").arg(fromUtf8(n.first)));
        EXPECT_EQ(number, n.second) << n.first;
    }
}

TEST_F(PageDispatchTest, WindowCommandsMaximiseAndRestoreTheTargetWindow)
{
    makeWindow();
    window->setGeometry(100, 120, 640, 480);
    const QRect before = window->geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    // No window matches the browser host's main window: nothing happens, nothing is answered.
    EXPECT_EQ(send("maxsizeWindow"), Reply::none());
    EXPECT_EQ(window->geometry(), before);

    // The commands act on the window that the browser host knows as its main window, so from here
    // on they find a target.
    browser->setMainWindow(window.get());
    EXPECT_EQ(send("maxsizeWindow"), Reply::none());
    EXPECT_EQ(window->geometry(), available);
    // This command comes as JSON and the one before it as a bare word; both forms work, unlike a
    // bare goback, which is ignored.
    EXPECT_EQ(send(R"({"FuncName":"restoreWindow"})"), Reply::none());
    EXPECT_EQ(window->geometry(), before);

    // The words inside another call's data do not make a window command.
    EXPECT_EQ(send(R"({"FuncName":"WriteConf","KeyName":"last","WriteData":"maxsizeWindow"})"),
              Reply::success("Write Success"));
    // The word was stored as ordinary data and comes back unchanged.
    EXPECT_EQ(send(R"({"FuncName":"ReadConf","KeyName":"last"})"), Reply::success("maxsizeWindow"));
    EXPECT_EQ(window->geometry(), before);

    // Twice in a row: the second saves the maximised geometry.
    send(R"({"FuncName":"maxsizeWindow"})");
    // Spaces around the bare word are accepted. This second command saves the current geometry,
    // which is already the maximised one, and so overwrites the 640 by 480 saved before.
    send(" maxsizeWindow ");
    send("restoreWindow");
    // Restoring returns to the geometry saved last, so the window stays maximised and its earlier
    // size is lost.
    EXPECT_EQ(window->geometry(), available);
}

TEST_F(PageDispatchTest, PendingCallbacksAnsweredOldestFirst)
{
    makeWindow();
    window->SlocallbackReasult(true);  // nothing pending: nothing happens

    // The pointers are shared, so the test can still read a reply after the window has let go of
    // the callback.
    auto first = QSharedPointer<RecordingCallback>::create();
    auto second = QSharedPointer<RecordingCallback>::create();
    window->keepPendingCallback(first);
    window->keepPendingCallback(second);
    // One call answers one callback, the oldest; the second stays without a reply until the next
    // call.
    window->SlocallbackReasult(false);
    EXPECT_EQ(first->reply, Reply::failure("writeDevices failed!"));
    EXPECT_EQ(second->reply, Reply::none());
    window->SlocallbackReasult(true);
    EXPECT_EQ(second->reply, Reply::success("writeDevices success!"));
    // Answering takes a callback off the list, so two calls empty it. The call made at the start
    // left nothing behind: first received the failure and not that earlier success.
    EXPECT_TRUE(window->pendingCallbacks().isEmpty());
}
