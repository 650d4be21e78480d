// The HTTP request worker against a loopback server: query and body layouts, headers, verbs, multipart
// bytes, errors, refused addresses and destruction during a request.
#include "loopback_http_server.h"
#include "update/http_request_worker.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Sends requests through HttpRequestWorker to a LoopbackHttpServer on the same thread and compares
// what the server recorded, byte for byte, with what the parameters should produce. Both ends
// advance only while an event loop runs, so a test starts a request and then waits on a signal
// spy, mostly through run. The request record goes in and comes back changed: execute writes the
// final address, the chosen body layout and derived file names into it. Outcomes are then read
// from the worker, which keeps those of its latest request.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion leaves only this helper, so the calling test goes on without the file. On
    // success the file is closed on return, before the worker opens it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs one request and waits for its outcome; false when no signal came.
bool run(HttpRequestWorker& worker, HttpRequestParams& params)
{
    // The spy is attached before execute so that no emission is missed. The wait counts only
    // signals that arrive during it, so one sent from inside execute would make run time out and
    // return false; a second one seen by the end of the wait fails the size check.
    QSignalSpy finished(&worker, &HttpRequestWorker::on_execution_finished);
    worker.execute(params);
    return finished.wait(10000) && finished.size() == 1;
}

// A worker and a server that answers every request with 200 and an empty body.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { server.answer(200, ""); }
    // The qualified name is needed because this member hides the free function of the same name.
    bool run(HttpRequestParams& params) { return ::run(worker, params); }

    // Declared before the worker, so the worker is destroyed first and the server outlives any
    // request still open.
    LoopbackHttpServer server;
    HttpRequestWorker worker;
};

TEST(HttpRequestWorker, QueryParametersInKeyOrderAndPercentEncoded)
{
    LoopbackHttpServer server;
    server.answer(200, "ok");
    HttpRequestWorker worker;
    HttpRequestParams params(server.url(QStringLiteral("/check")), QStringLiteral("GET"));
    params.addParameter(QStringLiteral("version"), QStringLiteral("V 1"));
    params.addParameter(QStringLiteral("fwversion"), QStringLiteral("a&b"));
    params.addParameter(QStringLiteral("noencrypt"), QStringLiteral("1"));
    // Letters, digits and ~ - . _ pass unescaped; everything else becomes the percent form of its
    // UTF-8 bytes, so ü gives %C3%BC and + gives %2B.
    params.addParameter(QStringLiteral("Zed"), QStringLiteral("ü/~-._+=?#"));
    params.addParameter(QStringLiteral("noencrypt"), QStringLiteral("0")); // replaces the first value

    ASSERT_TRUE(run(worker, params));
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& got = server.requests().first();
    // Upper-case keys sort first: the comparison is case-sensitive.
    EXPECT_EQ(got.target, "/check?Zed=%C3%BC%2F~-._%2B%3D%3F%23&fwversion=a%26b&noencrypt=0&version=V%201");
    // The recorded target starts with the seven characters "/check?", so mid(7) is the bare query.
    // The check shows that execute stored the address it really used in the caller's record.
    EXPECT_EQ(params.url, server.url(QStringLiteral("/check")) + "?" + QString::fromLatin1(got.target.mid(7)));
    EXPECT_EQ(params.layout, HttpBodyLayout::inQuery);
    EXPECT_EQ(got.headers.value("user-agent"), "Agent name goes here");
    EXPECT_FALSE(got.headers.contains("content-type"));
    EXPECT_TRUE(got.body.isEmpty());
    EXPECT_EQ(worker.errorType(), 0);
    EXPECT_EQ(worker.response(), "ok");
}

// An address that already has a query is not parsed or merged: parameters are added after a second
// question mark, and without parameters the address goes out untouched.
TEST_F(WorkerTest, QueryIsAlwaysAppendedWithAQuestionMark)
{
    HttpRequestParams plain(server.url(QStringLiteral("/a?x=1")), QStringLiteral("GET"));
    ASSERT_TRUE(run(plain));
    HttpRequestParams withQuery(server.url(QStringLiteral("/a?x=1")), QStringLiteral("GET"));
    withQuery.addParameter(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(run(withQuery));

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].target, "/a?x=1");
    EXPECT_EQ(server.requests()[1].target, "/a?x=1?k=v");
}

// Only GET and HEAD go out without a form content type here. DELETE keeps the type but drops its
// parameters from the body, and an unknown verb is sent as written with a form body, like POST.
// The parameters are added as b, then a, so the expected a=1&b=x%20y also shows the sorting.
TEST(HttpRequestWorker, VerbsChooseTheCallAndTheLayout)
{
    struct Case {
        const char* verb;
        bool withParameters;
        QByteArray method;
        QByteArray body;
        QByteArray contentType;
    };
    const QByteArray form = "application/x-www-form-urlencoded";
    const Case cases[] = {
        {"GET", true, "GET", "", ""},
        {"HEAD", true, "HEAD", "", ""},
        {"POST", true, "POST", "a=1&b=x%20y", form},
        {"POST", false, "POST", "", form},
        {"PUT", true, "PUT", "a=1&b=x%20y", form},
        {"DELETE", true, "DELETE", "", form},
        {"PATCH", true, "PATCH", "a=1&b=x%20y", form},
        {"PROPFIND", true, "PROPFIND", "a=1&b=x%20y", form},
        {"get", true, "get", "a=1&b=x%20y", form}, // verbs compare case-sensitively
    };
    LoopbackHttpServer server;
    server.answer(200, "done");
    HttpRequestWorker worker;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + (c.withParameters ? " with parameters" : " without"));
        HttpRequestParams params(server.url(QStringLiteral("/v")), QString::fromLatin1(c.verb));
        if (c.withParameters) {
            params.addParameter(QStringLiteral("b"), QStringLiteral("x y"));
            params.addParameter(QStringLiteral("a"), QStringLiteral("1"));
        }
        // One server and one worker serve all the cases and the request list keeps growing, so
        // each case compares with the count taken just before it.
        const int before = server.requests().size();
        ASSERT_TRUE(run(worker, params));
        ASSERT_EQ(server.requests().size(), before + 1);
        const RecordedRequest& got = server.requests().last();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.body, c.body);
        // A missing header reads as an empty value, so the empty type in the GET and HEAD rows
        // also matches a header that was not sent.
        EXPECT_EQ(got.headers.value("content-type"), c.contentType);
        EXPECT_EQ(got.headers.value("user-agent"), "Agent name goes here");
        EXPECT_EQ(worker.errorType(), 0);
    }
}

TEST_F(WorkerTest, MultipartBodyIsExactWithTheGivenBoundary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The explicit length of 11 keeps the zero byte and what follows it; without it the array
    // would end after "line\r\n" and the test would not cover binary content.
    const QByteArray content("line\r\n\0bin\xff", 11);
    const QString path = dir.filePath(QStringLiteral("fw image.bin"));
    writeFile(path, content);
    // A fixed boundary replaces the generated one, which differs between runs and would rule out
    // an exact comparison.
    worker.setBoundarySource([] { return QStringLiteral("BOUNDARY42"); });
    HttpRequestParams params(server.url(QStringLiteral("/up")), QStringLiteral("POST"));
    params.addParameter(QStringLiteral("note"), QStringLiteral("two words"));
    params.addParameter(QStringLiteral("a/b"), QStringLiteral("ü"));
    // Of the five file records only the first and the last reach the body. A path that does not
    // exist, a folder and a record with an empty field name are each left out without failing the
    // request. An empty request name is filled from the path, giving "fw image.bin".
    params.files.append({QStringLiteral("image"), path, QString(), QStringLiteral("application/octet-stream")});
    params.files.append({QStringLiteral("missing"), dir.filePath(QStringLiteral("nope")), QString(), QString()});
    params.files.append({QStringLiteral("folder"), dir.path(), QString(), QString()});
    params.files.append({QString(), path, QStringLiteral("x"), QString()});
    params.files.append({QStringLiteral("raw"), path, QStringLiteral("say \"hi\""), QString()});
    ASSERT_TRUE(run(params));

    QByteArray expected;
    expected += "--BOUNDARY42\r\n";
    // Parameters come before files and in key order, so "a/b" precedes "note" although it was
    // added later. The slash is dropped from the plain name and survives only in the encoded one.
    expected += "Content-Disposition: form-data; name=\"ab\"; name*=utf-8''a%2Fb\r\n";
    expected += "Content-Type: text/plain\r\n\r\n";
    expected += "\xc3\xbc\r\n";
    expected += "--BOUNDARY42\r\n";
    expected += "Content-Disposition: form-data; name=\"note\"\r\n";
    expected += "Content-Type: text/plain\r\n\r\n";
    expected += "two words\r\n";
    expected += "--BOUNDARY42\r\n";
    expected += "Content-Disposition: form-data; name=\"image\"; filename=\"fw image.bin\"\r\n";
    expected += "Content-Type: application/octet-stream\r\n";
    expected += "Content-Transfer-Encoding: binary\r\n\r\n";
    expected += content + "\r\n";
    expected += "--BOUNDARY42\r\n";
    expected += "Content-Disposition: form-data; name=\"raw\"; filename=\"say \\\"hi\\\"\"\r\n";
    // This record gave no content type, so its part has no Content-Type line, while text parts
    // carry text/plain.
    expected += "Content-Transfer-Encoding: binary\r\n\r\n";
    expected += content + "\r\n";
    // The closing line has no line break after it; adding one would change the body length and
    // fail the comparison.
    expected += "--BOUNDARY42--";

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& got = server.requests().first();
    EXPECT_EQ(got.body, expected);
    EXPECT_EQ(got.headers.value("content-type"), "multipart/form-data; boundary=BOUNDARY42");
    EXPECT_EQ(params.layout, HttpBodyLayout::multipart);
    EXPECT_EQ(params.files[0].requestFileName, QStringLiteral("fw image.bin")); // the record learns the name
}

TEST_F(WorkerTest, MultipartWithoutPartsIsTheClosingLineOnly)
{
    worker.setBoundarySource([] { return QStringLiteral("B"); });
    HttpRequestParams params(server.url(), QStringLiteral("PUT"));
    // A layout set by the caller is kept even when there are no files that would require it.
    params.layout = HttpBodyLayout::multipart;
    ASSERT_TRUE(run(params));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body, "--B--");
}

TEST_F(WorkerTest, StandardBoundaryHasTheFixedPrefixAndDigits)
{
    HttpRequestParams params(server.url(), QStringLiteral("POST"));
    params.layout = HttpBodyLayout::multipart;
    ASSERT_TRUE(run(params));
    const QByteArray type = server.requests().first().headers.value("content-type");
    const QByteArray prefix = "multipart/form-data; boundary=__-----------------------";
    ASSERT_TRUE(type.startsWith(prefix)) << type.toStdString();
    const QByteArray digits = type.mid(prefix.size());
    // A present-day time in seconds already has ten digits, so more than ten proves that something
    // follows it.
    EXPECT_GT(digits.size(), 10); // the time in seconds and a number after it
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// A file part overrides the query layout, yet GET sends no body, so neither the parameter nor the
// file reaches the server; only the content type shows the switch.
TEST_F(WorkerTest, FilePartSwitchesAGetToMultipartWithoutABody)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "x");
    worker.setBoundarySource([] { return QStringLiteral("B"); });
    HttpRequestParams params(server.url(QStringLiteral("/g")), QStringLiteral("GET"));
    params.addParameter(QStringLiteral("k"), QStringLiteral("v"));
    params.files.append({QStringLiteral("f"), path, QString(), QString()});
    ASSERT_TRUE(run(params));
    const RecordedRequest& got = server.requests().first();
    EXPECT_EQ(got.target, "/g");
    EXPECT_TRUE(got.body.isEmpty());
    EXPECT_EQ(got.headers.value("content-type"), "multipart/form-data; boundary=B");
}

TEST(HttpRequestWorker, FailuresLeaveTheResponseEmpty)
{
    struct Case {
        const char* name;
        CannedResponse response;
        int errorType;
    };
    CannedResponse redirectAway;
    redirectAway.status = 302;
    // The redirect is not followed: the worker ends with a cancelled operation, and the other host
    // is never needed for the test to pass.
    redirectAway.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://example.invalid/elsewhere")));
    const Case cases[] = {
        {"not found", {404, "page body", {}, false}, QNetworkReply::ContentNotFoundError},
        {"server error", {500, "trace", {}, false}, QNetworkReply::InternalServerError},
        {"redirect off this machine", redirectAway, QNetworkReply::OperationCanceledError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setHandler([&c](const RecordedRequest&) { return c.response; });
        HttpRequestWorker worker;
        // Despite its name, this request goes to the server that gives the failing answer; the one
        // named first goes to the good server.
        HttpRequestParams ok(server.url(), QStringLiteral("GET"));
        // A success first, so a failure that kept the earlier response would show.
        LoopbackHttpServer good;
        good.answer(200, "earlier");
        HttpRequestParams first(good.url(), QStringLiteral("GET"));
        ASSERT_TRUE(run(worker, first));
        ASSERT_EQ(worker.response(), "earlier");

        ASSERT_TRUE(run(worker, ok));
        EXPECT_EQ(worker.errorType(), c.errorType);
        EXPECT_FALSE(worker.errorText().isEmpty());
        EXPECT_TRUE(worker.response().isEmpty());
    }
}

// Plain http is refused for a host other than this machine, and ftp is refused even on loopback,
// as are empty, relative and file addresses. The https address gets past the refusal and ends with
// host-not-found, so callers can tell the two apart by the error number.
TEST(HttpRequestWorker, AddressesOutsideTheTransportRulesFailLikeNetworkErrors)
{
    struct Case {
        const char* url;
        int errorType;
    };
    const int refused = HttpRequestWorker::kRefusedError;
    const Case cases[] = {
        {"http://example.com/api", refused},
        {"ftp://127.0.0.1/x", refused},
        {"", refused},
        {"relative/path", refused},
        {"file:///etc/passwd", refused},
        // The reserved name of the default update service fails without a name lookup.
        {"https://update.velkortessarine.invalid/api/system/upgrade", QNetworkReply::HostNotFoundError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequestWorker worker;
        QSignalSpy finished(&worker, &HttpRequestWorker::on_execution_finished);
        HttpRequestParams params(QString::fromLatin1(c.url), QStringLiteral("GET"));
        worker.execute(params);
        EXPECT_EQ(finished.size(), 0); // reported later, never from inside execute
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(worker.errorType(), c.errorType);
        EXPECT_FALSE(worker.errorText().isEmpty());
        EXPECT_TRUE(worker.response().isEmpty());
    }
}

TEST(HttpRequestWorker, DestroyingTheWorkerAbortsWithoutASignal)
{
    LoopbackHttpServer server;
    server.setHandler([](const RecordedRequest&) {
        CannedResponse held;
        held.hold = true;
        return held;
    });
    auto worker = std::make_unique<HttpRequestWorker>();
    int emitted = 0;
    QObject::connect(worker.get(), &HttpRequestWorker::on_execution_finished, [&emitted] { ++emitted; });
    HttpRequestParams params(server.url(), QStringLiteral("GET"));
    worker->execute(params);
    // Creating this spy after execute loses nothing, because the server can accept the connection
    // only once the wait runs the event loop.
    QSignalSpy received(&server, &LoopbackHttpServer::requestReceived);
    ASSERT_TRUE(received.wait(5000));

    worker.reset();
    // A held request counts as abandoned when its connection closes, which shows that destroying
    // the worker really dropped the transfer.
    QTRY_COMPARE_WITH_TIMEOUT(server.abandonedConnections(), 1, 5000);
    // Keeps the event loop running a little longer so that a late signal would still be counted.
    QTest::qWait(200);
    EXPECT_EQ(emitted, 0);

    // The same for a refused address whose failure is still queued.
    worker = std::make_unique<HttpRequestWorker>();
    QObject::connect(worker.get(), &HttpRequestWorker::on_execution_finished, [&emitted] { ++emitted; });
    HttpRequestParams refused(QStringLiteral("http://example.invalid/"), QStringLiteral("GET"));
    worker->execute(refused);
    // No event loop has run since execute, so the failure is still pending when the worker goes;
    // it must not be delivered afterwards.
    worker.reset();
    QTest::qWait(100);
    EXPECT_EQ(emitted, 0);
}

// The starred form is added when the value is empty or a character had to be dropped from the
// quoted one, such as a slash, a tab or a non-ASCII letter. Quotes are escaped in place and do not
// cause it. The starred form also encodes the dot: ü.txt gives %C3%BC%2Etxt.
TEST(HttpRequestWorker, EncodeFormAttribute)
{
    struct Case {
        QString name;
        QString value;
        QString expected;
    };
    const Case cases[] = {
        {"name", "plain", "name=\"plain\""},
        {"filename", "a/b", "filename=\"ab\"; filename*=utf-8''a%2Fb"},
        {"filename", "say \"hi\"", "filename=\"say \\\"hi\\\"\""},
        {"name", "", "name=\"\"; name*=utf-8''"},
        {"name", "/\\", "name=\"\"; name*=utf-8''%2F%5C"},
        {"filename", QString::fromUtf8("ü.txt"), "filename=\".txt\"; filename*=utf-8''%C3%BC%2Etxt"},
        {"name", "tab\there", "name=\"tabhere\"; name*=utf-8''tab%09here"},
        {"name", "a b-c_d", "name=\"a b-c_d\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(HttpRequestWorker::encodeFormAttribute(c.name, c.value), c.expected);
    }
}

// A record reused after reset still carries its old parameters and files, so they would go out
// with the next request too.
TEST(HttpRequestWorker, ParamsResetKeepsParametersAndFiles)
{
    HttpRequestParams params(QStringLiteral("http://127.0.0.1/x"), QStringLiteral("POST"));
    params.layout = HttpBodyLayout::multipart;
    params.addParameter(QStringLiteral("k"), QStringLiteral("v"));
    params.files.append({QStringLiteral("f"), QStringLiteral("/x"), QString(), QString()});
    params.reset();
    EXPECT_TRUE(params.url.isEmpty());
    EXPECT_EQ(params.method, QStringLiteral("GET"));
    EXPECT_EQ(params.layout, HttpBodyLayout::unset);
    EXPECT_EQ(params.parameters.size(), 1);
    EXPECT_EQ(params.files.size(), 1);
}

} // namespace
