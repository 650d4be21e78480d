// The update check against a loopback update service: the request, the reply table, the bound on the reply,
// the pending updater arguments, the dialog of type "0", the service address, and the start-up sequence over
// several devices.
#include "loopback_http_server.h"
#include "core/process_state.h"
#include "tests/support/generator_http_server.h"
#include "update/network_limits.h"
#include "update/update_check.h"
#include "update/update_check_sequence.h"
#include "update/update_dlg.h"
#include "update/updater_command_line.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The "fwversion" value of a request, as sent (percent-encoded).
QByteArray firmwareOf(const RecordedRequest& request)
{
    // The 10 is the length of "fwversion=", so the slice starts at the value, and the split ends
    // it at the next '&' or at the end of the target: "?fwversion=F%201&version=B" gives "F%201".
    // The key must be present, since an indexOf of -1 would make the slice start at offset 9 of an
    // unrelated text.
    return request.target.mid(request.target.indexOf("fwversion=") + 10).split('&').first();
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // The pending update is read through free functions, so it outlives the UpdateCheck that set
    // it. Resetting on both sides keeps a test from seeing what an earlier one prepared and from
    // leaving its own behind.
    void SetUp() override { resetProcessState(); }
    void TearDown() override { resetProcessState(); }

    // One check for firmware version F against the server; returns once its reply has been handled.
    void runCheck(UpdateCheck& check, const QString& firmware = QStringLiteral("F 1"))
    {
        // The spy has to be connected before the request goes out, or a quick reply could be
        // missed. Its wait() runs the event loop, which the client needs to receive the reply.
        QSignalSpy handled(&check, &UpdateCheck::replyHandled);
        check.doCheckUpdate(QStringLiteral("BV1.0.1"), firmware);
        // A fatal assertion in a helper leaves just the helper, so after a timeout the calling
        // test goes on to its own expectations.
        ASSERT_TRUE(handled.wait(10000));
    }

    // googletest builds a fresh fixture object for each test, so the list of recorded requests
    // starts empty and the tests can count from zero.
    LoopbackHttpServer server;
};

TEST_F(UpdateCheckTest, SendsTheVersionsInTheQuery)
{
    server.answer(200, "{}");
    UpdateCheck check(server.url(), {});
    // A check that has not been asked to do anything yet already reports kPending; the result
    // changes when a reply has been handled.
    EXPECT_EQ(check.result(), UpdateCheck::kPending);
    // The space and the '&' must be percent-encoded. A raw '&' would end the value after "F 1" and
    // turn the "2" into a parameter of its own.
    runCheck(check, QStringLiteral("F 1&2"));
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& got = server.requests().first();
    EXPECT_EQ(got.method, "GET");
    // Comparing the whole target also fixes the order of the parameters and the presence of
    // noencrypt, which a lookup by key would not notice.
    EXPECT_EQ(got.target, "/api/system/upgrade?fwversion=F%201%262&noencrypt=1&version=BV1.0.1");
    EXPECT_EQ(got.headers.value("user-agent"), "Agent name goes here");
}

TEST_F(UpdateCheckTest, ReplyTable)
{
    const QStringList none;
    // The "F 1" is the default firmware of runCheck: --version carries the firmware text, not the
    // "BV1.0.1" that is passed beside it.
    const QStringList silentP =
        QStringList{"--update=VelkorTessarine", "--down=P", "--deployment=D", "--version=F 1", "--SilentUpgrade"};
    // A package or deployment of the wrong JSON type does not drop its switch. The switch stays
    // with an empty value, so the list still has five entries and counts as a pending update.
    const QStringList silentEmpty =
        QStringList{"--update=VelkorTessarine", "--down=", "--deployment=", "--version=F 1", "--SilentUpgrade"};
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        // A 0 does not tell a prepared silent update from a failed check, as both end with it; the
        // pending list separates them. The -1 belongs to replies with code 0 whose type asks for
        // nothing known.
        int result;
        QStringList pending; // empty: no silent update prepared
        // Both texts are taken from "ret" even when the type leads to no action, as in the row
        // with the type as a number. They stay empty when the code is not 0, although the row with
        // code 3 carries the number "n".
        QString description;
        QString number;
    };
    // The string "7" and the fraction 2.5 both read as code 0 and let the update through, while 3
    // and -1 stop it. The bad JSON row lacks its two closing braces and the next one wraps the
    // object in an array, so neither yields a reply object.
    const Case cases[] = {
        {"silent update", 200,
         R"({"code":0,"ret":{"type":"1","package":"P","deployment":"D","description":"d","cnumber":"n"}})", 0,
         silentP, "d", "n"},
        {"type as a number", 200, R"({"code":0,"ret":{"type":1,"package":"P","description":"d2","cnumber":"n2"}})",
         -1, none, "d2", "n2"},
        {"unknown type", 200, R"({"code":0,"ret":{"type":"2","cnumber":"n3"}})", -1, none, "", "n3"},
        {"code as a string counts as 0", 200, R"({"code":"7","ret":{"type":"1","package":"P","deployment":"D"}})",
         0, silentP, "", ""},
        {"code not whole counts as 0", 200, R"({"code":2.5,"ret":{"type":"1","package":"P","deployment":"D"}})", 0,
         silentP, "", ""},
        {"no code, members of other types", 200, R"({"ret":{"type":"1","package":5,"deployment":null}})", 0,
         silentEmpty, "", ""},
        {"ret not an object", 200, R"({"code":0,"ret":"1"})", -1, none, "", ""},
        {"non-zero code", 200, R"({"code":3,"ret":{"type":"1","package":"P","cnumber":"n"}})", 0, none, "", ""},
        {"negative code", 200, R"({"code":-1,"ret":{"type":"1"}})", 0, none, "", ""},
        {"bad JSON", 200, R"({"code":0,"ret":{"type":"1")", 0, none, "", ""},
        {"not an object", 200, R"([{"code":0}])", 0, none, "", ""},
        {"HTTP error", 500, R"({"code":0,"ret":{"type":"1","package":"P"}})", 0, none, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so without this reset the arguments of a silent row
        // would still be pending in the rows after it.
        resetProcessState();
        server.answer(c.status, c.body);
        UpdateCheck check(server.url(), {});
        runCheck(check);
        EXPECT_EQ(check.result(), c.result);
        EXPECT_EQ(updatePending(), !c.pending.isEmpty());
        EXPECT_EQ(pendingUpdaterArguments(), c.pending);
        EXPECT_EQ(check.descriptionText(), c.description);
        EXPECT_EQ(check.numberText(), c.number);
        // No row has the string type "0", the one that opens a dialog; that path has a test of its
        // own.
        EXPECT_EQ(check.dialog(), nullptr);
    }
}

TEST_F(UpdateCheckTest, NetworkTextsStaySingleArguments)
{
    // The raw literal hands the backslash on to the JSON parser, so the deployment arrives as x" y
    // with a real quote in it.
    server.answer(200, R"({"code":0,"ret":{"type":"1","package":"https://h/a b.pkg --evil","deployment":"x\" y"}})");
    UpdateCheck check(server.url(), {});
    // The firmware text contains a switch that the updater knows, so a split at spaces would yield
    // a second --SilentUpgrade instead of a longer --version value.
    runCheck(check, QStringLiteral("F 1 --SilentUpgrade"));
    EXPECT_EQ(pendingUpdaterArguments(),
              QStringList({"--update=VelkorTessarine", "--down=https://h/a b.pkg --evil", "--deployment=x\" y",
                           "--version=F 1 --SilentUpgrade", "--SilentUpgrade"}));
}

TEST_F(UpdateCheckTest, ALaterSilentUpdateReplacesThePendingArguments)
{
    // One check object serves two requests in a row: doCheckUpdate may be called again once the
    // reply before it has been handled.
    UpdateCheck check(server.url(), {});
    server.answer(200, R"({"code":0,"ret":{"type":"1","package":"first","deployment":"D1"}})");
    runCheck(check);
    server.answer(200, R"({"code":0,"ret":{"type":"1","package":"second","deployment":"D2"}})");
    runCheck(check, QStringLiteral("F2"));
    // The list is replaced as a whole and not appended to. The version is F2, so it comes from the
    // second call as well, not just the package and the deployment.
    EXPECT_EQ(pendingUpdaterArguments(), UpdaterCommandLine::silent("second", "D2", "F2"));
    EXPECT_TRUE(updatePending());
}

// A reply is read up to the bound and no further; one byte more fails the check.
TEST_F(UpdateCheckTest, TheReplyIsBounded)
{
    const QByteArray reply = R"({"code":0,"ret":{"type":"1","package":"P","deployment":"D"}})";
    for (const qint64 size : {networklimits::kMaxReplyBytes, networklimits::kMaxReplyBytes + 1}) {
        SCOPED_TRACE(size);
        resetProcessState();
        // Spaces after the closing brace are valid JSON, so the padding changes the length of the
        // reply and nothing of its meaning. Both sizes would prepare the same update if length did
        // not matter.
        server.answer(200, reply.leftJustified(int(size), ' '));
        UpdateCheck check(server.url(), {});
        runCheck(check);
        const bool withinBound = size <= networklimits::kMaxReplyBytes;
        // The result is kNoDialog on either side of the bound, so this line cannot tell acceptance
        // from failure; updatePending() below does.
        EXPECT_EQ(check.result(), UpdateCheck::kNoDialog);
        EXPECT_EQ(updatePending(), withinBound);
    }
}

// A reply of gigabytes, with its length announced or not, fails the check, and reading it stops early: the
// server gets to hand out only a little of it, so the process never holds it (a client that read on would get
// kGiveUp bytes before the server closes).
TEST_F(UpdateCheckTest, AHugeReplyFailsTheCheckWithoutBeingRead)
{
    // The cast comes before the shift because 3 << 30 is 3221225472, more than a 32-bit int can
    // hold.
    constexpr qint64 kHuge = qint64(3) << 30;
    // This is 256 MiB, eight times the 32 MiB allowed below, so a client that reads on ends far
    // from the limit and not near it.
    constexpr qint64 kGiveUp = qint64(256) << 20;
    constexpr qint64 kReadAtMost = qint64(32) << 20; // the bound plus what the connection buffers on its way
    // An announced length can be refused from the header, while without one the size shows only as
    // the bytes come in. Both ways have to stop at the bound.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "no length announced");
        resetProcessState();
        testsupport::GeneratorHttpServer generator({kHuge, announced, kGiveUp});
        UpdateCheck check(generator.url(QStringLiteral("api/system/upgrade")), {});
        runCheck(check);
        EXPECT_EQ(check.result(), UpdateCheck::kNoDialog);
        EXPECT_FALSE(updatePending());
        EXPECT_LT(generator.bodyBytesSent(), kReadAtMost);
    }
}

TEST_F(UpdateCheckTest, TypeZeroRunsTheDialogCentredOnTheMainWindow)
{
    // Inside a raw literal \n stays two characters; the JSON parser turns them into the line break
    // that the text box is expected to show.
    server.answer(200, R"({"code":0,"ret":{"type":"0","package":"P","deployment":"D","description":"one\ntwo",)"
                       R"("cnumber":"<b>V2.0</b>"}})");
    UpdateDialogHost host;
    // A width of 501 from x = 100 covers the pixels 100 to 600, whose middle is exactly 350; a
    // height of 401 from y = 200 gives 400 in the same way. No rounding of the window's own centre
    // blurs the expected position.
    host.mainWindowGeometry = [] { return QRect(100, 200, 501, 401); };
    int closes = 0;
    host.closeApplication = [&closes] { ++closes; };
    UpdateCheck check(server.url(), host);

    QPoint shownAt;
    QString label;
    QString text;
    // The 99 remains if the dialog is never shown, so the later comparison with kPending cannot
    // pass by accident of the start value.
    int resultWhileShown = 99;
    QObject::connect(&check, &UpdateCheck::dialogShown, [&](updateDlg* dialog) {
        // The zero timer puts the work off until the dialog runs its events, by which time it has
        // been placed. The pointer is captured by value because the parameter it comes from is
        // gone when the timer fires, and naming the dialog as context drops the call if the dialog
        // is destroyed first.
        QTimer::singleShot(0, dialog, [&, dialog] {
            shownAt = dialog->pos();
            label = dialog->findChild<QLabel*>(QStringLiteral("lb_text"))->text();
            text = dialog->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
            resultWhileShown = check.result();
            EXPECT_TRUE(check.isHandlingReply());
            // The reply counts as being handled for as long as the dialog is open, so without this
            // click replyHandled would not come and runCheck would time out.
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        });
    });
    runCheck(check);

    EXPECT_EQ(resultWhileShown, UpdateCheck::kPending);
    EXPECT_EQ(check.result(), UpdateCheck::kDialogClosed);
    EXPECT_FALSE(check.isHandlingReply());
    // Centre (100 + 500 / 2, 200 + 400 / 2), less half the dialog's size.
    EXPECT_EQ(shownAt, QPoint(350 - 375 / 2, 400 - 304 / 2));
    // The tags appear as typed, which shows that the number from the network is not read as
    // markup.
    EXPECT_EQ(label, "<b>V2.0</b>");
    EXPECT_EQ(text, "one\ntwo");
    EXPECT_EQ(closes, 0);
    // A dialog update leaves the process-wide pending state alone; its arguments are held by the
    // dialog, as the last expectation shows.
    EXPECT_FALSE(updatePending());
    ASSERT_NE(check.dialog(), nullptr); // kept until the check goes
    EXPECT_EQ(check.dialog()->updaterArguments(), UpdaterCommandLine::prompted("P", "D", "F 1"));
}

TEST(UpdateService, AddressKeepsTheEditionPathOnAReservedHostUnlessASettingNamesTheService)
{
    // An environment variable belongs to the whole process, so a value set outside would decide
    // the first group. It is removed again at the end to leave nothing for later tests.
    qunsetenv(UpdateService::kServiceEnvironment);
    // The host is exchanged while the scheme and the path stay.
    EXPECT_EQ(UpdateService::address("https://update.quenmar.net/api/system/upgrade"),
              "https://update.velkortessarine.invalid/api/system/upgrade");
    // The port 8080 goes with the old host, while the plain http scheme and the query "?x=1" are
    // kept.
    EXPECT_EQ(UpdateService::address("http://update.quenmar.net:8080/api/system/upgrade?x=1"),
              "http://update.velkortessarine.invalid/api/system/upgrade?x=1");
    // An empty address stays empty and does not become a bare host.
    EXPECT_EQ(UpdateService::address(""), "");

    // The setting is taken as a complete address: its path "/check" stands in place of
    // "/api/system/upgrade" and is not joined with it.
    qputenv(UpdateService::kServiceEnvironment, "https://updates.example.com/check");
    EXPECT_EQ(UpdateService::address("https://update.quenmar.net/api/system/upgrade"),
              "https://updates.example.com/check");
    qunsetenv(UpdateService::kServiceEnvironment);
}

TEST(UpdaterCommandLine, TheThreeForms)
{
    EXPECT_EQ(UpdaterCommandLine::prompted("P", "D", "F"),
              QStringList({"--update=VelkorTessarine", "--down=P", "--deployment=D", "--version=F"}));
    EXPECT_EQ(UpdaterCommandLine::silent("P", "D", "F"),
              QStringList(
                  {"--update=VelkorTessarine", "--down=P", "--deployment=D", "--version=F", "--SilentUpgrade"}));
    // A client update has neither a package nor a deployment switch, not even with an empty value.
    // The space in "K 2" stays within one entry.
    EXPECT_EQ(UpdaterCommandLine::clientUpdate("K 2"),
              QStringList({"--update=VelkorTessarine", "--version=K 2", "--SilentUpgrade"}));
    // Joining puts one space between the entries. The result no longer shows where an argument
    // ends, so starting the updater needs the list.
    EXPECT_EQ(UpdaterCommandLine::joined(UpdaterCommandLine::clientUpdate("K2")),
              "--update=VelkorTessarine --version=K2 --SilentUpgrade");
}

class UpdateCheckSequenceTest : public UpdateCheckTest {
protected:
    // Alpha, Mid, Zeta in name order, whatever order they were listed in.
    static QList<UpdateCheckSequence::Device> devices()
    {
        // QMap iterates in ascending key order, so Alpha comes first although Zeta is inserted
        // first. The sequence takes the devices in the order of the list it is given.
        QMap<QString, QString> byName{{"Zeta", "Z1"}, {"Alpha", "A1"}, {"Mid", "M1"}};
        QList<UpdateCheckSequence::Device> list;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            list.append({it.key(), it.value()});
        return list;
    }

    QStringList requestedFirmware() const
    {
        QStringList out;
        for (const RecordedRequest& request : server.requests())
            out << QString::fromLatin1(firmwareOf(request));
        return out;
    }
};

TEST_F(UpdateCheckSequenceTest, OneCheckPerDeviceInNameOrderAndOnlyTheLastLivesOn)
{
    // Every device gets a silent update, so each handled reply replaces the pending arguments.
    server.setHandler([](const RecordedRequest& request) {
        // The package repeats the firmware of the request, giving pkg-A1, pkg-M1 and pkg-Z1, so
        // the pending arguments reveal which reply was handled last.
        CannedResponse response;
        response.body =
            R"({"code":0,"ret":{"type":"1","package":"pkg-)" + firmwareOf(request) + R"(","deployment":"D"}})";
        return response;
    });
    UpdateCheckSequence sequence(server.url(), QStringLiteral("BV1.0.1"), {});
    // A QPointer turns null when its object is destroyed, so the test can ask whether an earlier
    // check is gone without touching freed memory.
    QList<QPointer<UpdateCheck>> checks;
    QStringList names;
    QList<qint64> startedAt;
    QElapsedTimer clock;
    clock.start();
    // The first check is made inside start(), so this connection has to exist before that call or
    // Alpha would be missing from the lists.
    QObject::connect(&sequence, &UpdateCheckSequence::checkStarted, [&](UpdateCheck* check, const QString& name) {
        checks.append(check);
        names.append(name);
        startedAt.append(clock.elapsed());
    });
    QSignalSpy finished(&sequence, &UpdateCheckSequence::finished);
    sequence.start(devices());
    EXPECT_EQ(checks.size(), 1); // the first check is made at once, the others on the timer
    ASSERT_TRUE(finished.wait(10000));
    // The finished signal means that the last check has been made, not that it has been answered,
    // so its result is polled for separately. The pointer is tested first because a destroyed
    // check reads as null.
    QTRY_VERIFY_WITH_TIMEOUT(checks.size() == 3 && checks.last() && checks.last()->result() == 0, 5000);

    EXPECT_EQ(names, QStringList({"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(requestedFirmware(), QStringList({"A1", "M1", "Z1"}));
    // Making the next check destroys the one before it, so the first two are gone and the sequence
    // still holds the third.
    EXPECT_TRUE(checks[0].isNull());
    EXPECT_TRUE(checks[1].isNull());
    ASSERT_FALSE(checks[2].isNull());
    EXPECT_EQ(sequence.currentCheck(), checks[2].data());
    EXPECT_FALSE(sequence.isRunning());
    // Spaced by the timer (coarse timers may fire a little early).
    EXPECT_GE(startedAt[1] - startedAt[0], 180);
    EXPECT_GE(startedAt[2] - startedAt[1], 180);
    EXPECT_EQ(pendingUpdaterArguments(), UpdaterCommandLine::silent("pkg-Z1", "D", "Z1"));
}

TEST_F(UpdateCheckSequenceTest, ALaterCheckAbortsTheRequestOfTheOneBefore)
{
    server.setHandler([](const RecordedRequest&) {
        CannedResponse held;
        // An unanswered request stays open, so its connection ends early only if the client lets
        // go of it.
        held.hold = true;
        return held;
    });
    UpdateCheckSequence sequence(server.url(), QStringLiteral("BV1.0.1"), {});
    QSignalSpy finished(&sequence, &UpdateCheckSequence::finished);
    sequence.start(devices());
    ASSERT_TRUE(finished.wait(10000));
    // Three checks are made and two of them are replaced, so the requests for A1 and M1 are
    // dropped while the one for Z1 stays open. The count is polled because the server learns of a
    // dropped connection a little later.
    QTRY_COMPARE_WITH_TIMEOUT(server.abandonedConnections(), 2, 5000);
    EXPECT_EQ(requestedFirmware(), QStringList({"A1", "M1", "Z1"}));
    ASSERT_NE(sequence.currentCheck(), nullptr);
    // The sequence has finished although its last check still waits for a reply.
    EXPECT_EQ(sequence.currentCheck()->result(), UpdateCheck::kPending);
}

TEST_F(UpdateCheckSequenceTest, AnOpenDialogStopsTheSequenceAndIsNeverDeletedUnderIt)
{
    server.answer(200, R"({"code":0,"ret":{"type":"0","cnumber":"V9","description":"new"}})");
    UpdateCheckSequence sequence(server.url(), QStringLiteral("BV1.0.1"), {});
    // Room for the reply to arrive before the next check is due, also on a busy machine.
    sequence.setSpacing(600);
    QSignalSpy finished(&sequence, &UpdateCheckSequence::finished);
    QPointer<updateDlg> shown;
    bool finishedWhileShown = false;
    QObject::connect(&sequence, &UpdateCheckSequence::checkStarted, [&](UpdateCheck* check, const QString&) {
        // The check is announced before its reply can be handled, so connecting here is early
        // enough for dialogShown. The inner function must not use check by reference, as that
        // parameter no longer exists when it runs.
        QObject::connect(check, &UpdateCheck::dialogShown, [&](updateDlg* dialog) {
            shown = dialog;
            // Keep the dialog open well past the spacing, then close it.
            QTimer::singleShot(1500, dialog, [&, dialog] {
                // At 1500 ms two spacings of 600 ms have gone by, so the checks for Mid and Zeta
                // would have been made by now had the sequence gone on. Sampling here shows that
                // opening the dialog ends the sequence, not closing it.
                finishedWhileShown = finished.size() == 1;
                dialog->reject();
            });
        });
    });
    sequence.start(devices());
    // This holds only once the dialog was shown, has been closed and still exists. A dialog
    // deleted too early would leave the pointer null and run into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(shown && !shown->isVisible(), 10000);

    EXPECT_TRUE(finishedWhileShown);
    EXPECT_EQ(requestedFirmware(), QStringList({"A1"}));
    ASSERT_NE(sequence.currentCheck(), nullptr);
    EXPECT_EQ(sequence.currentCheck()->result(), UpdateCheck::kDialogClosed);
    EXPECT_EQ(sequence.currentCheck()->dialog(), shown.data());
}

TEST_F(UpdateCheckSequenceTest, NoDevicesMakeNoCheck)
{
    UpdateCheckSequence sequence(server.url(), QStringLiteral("BV1.0.1"), {});
    QSignalSpy finished(&sequence, &UpdateCheckSequence::finished);
    sequence.start({});
    // With an empty list the signal is sent from within start(), so it is counted without waiting.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(sequence.currentCheck(), nullptr);
    // A request made from a timer would need the event loop to reach the server, so the loop runs
    // for a while before the list is found empty.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
