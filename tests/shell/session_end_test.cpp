// The end of the session: a termination signal reaches the event loop through the pipe, the page files are
// written before the quit routine runs, everything acts once, and the previous signal handlers come back.
#include "tests/support/wait_for.h"
#include "app/session_end.h"
#include "core/process_state.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {
using testsupport::waitFor;

// Raises real signals in the test process and checks the flush count, the quitting state and the
// installed handlers around a SessionEnd's lifetime. Passing no new action to sigaction makes this
// helper a pure query. The quitting state outlives each SessionEnd, so the fixture resets it
// before and after every test.
void (*currentHandler(int signal))(int)
{
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(); }
    void TearDown() override { resetProcessState(); }
};
} // namespace

TEST_F(SessionEndTest, EachTerminationSignalFlushesThenQuitsOnce)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        // The first signal's pass leaves the process quitting, which would make the second pass
        // record the wrong step.
        resetProcessState();
        QStringList steps;
        {
            SessionEnd end([&] { steps << (isQuitting() ? "flush after quit" : "flush"); });
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(waitFor([&] { return end.ended(); })) << signal;
            EXPECT_TRUE(isQuitting());
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            end.endSession();
            // Gives a second flush, queued by the repeated signals, time to show up in steps.
            QTest::qWait(50);
        }
        EXPECT_EQ(steps, QStringList({"flush"})) << signal;
    }
}

TEST_F(SessionEndTest, ThePreviousHandlersComeBack)
{
    EXPECT_EQ(currentHandler(SIGTERM), SIG_DFL);
    {
        SessionEnd end([] {});
        EXPECT_NE(currentHandler(SIGTERM), SIG_DFL);
        EXPECT_NE(currentHandler(SIGHUP), SIG_DFL);
    }
    EXPECT_EQ(currentHandler(SIGTERM), SIG_DFL);
    EXPECT_EQ(currentHandler(SIGHUP), SIG_DFL);
}

TEST_F(SessionEndTest, TheMainWindowGoingQuitsWithoutAnotherFlush)
{
    int flushes = 0;
    SessionEnd end([&] { ++flushes; });
    auto* window = new QWidget;
    end.quitWhenDestroyed(window);
    EXPECT_FALSE(isQuitting());
    delete window;
    // Checked without running the event loop: the quit has to happen within the delete.
    EXPECT_TRUE(isQuitting());
    EXPECT_EQ(flushes, 0);
}
