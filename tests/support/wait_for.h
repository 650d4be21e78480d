// Waiting in tests: runs the event loop until a condition holds or the time is up; answers the condition at
// the end.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace testsupport {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

} // namespace testsupport
