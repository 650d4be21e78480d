// Waiting in the shell tests: runs the event loop until a condition holds or the time is up.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace shell_test {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

} // namespace shell_test
