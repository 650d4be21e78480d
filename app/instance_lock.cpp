// The first-instance lock: flock on a file of the per-user private folder.
#include "app/instance_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Takes an exclusive flock on a file that is opened at the first attempt and stays open, so later
// attempts repeat only the flock until it succeeds.
InstanceLock::InstanceLock(const QString& path)
    : m_path(path)
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

InstanceLock::State InstanceLock::tryLock()
{
    if (m_held)
        return State::Held;
    if (m_fd < 0) {
        // Without O_CLOEXEC a program started from here would inherit the descriptor and could
        // keep the lock after this process ends.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return State::Unavailable;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_held = true;
        return State::Held;
    }
    return errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
}
