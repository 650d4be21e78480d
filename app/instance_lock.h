// The lock that makes one process the first instance: whoever holds it decides to listen; it is held for the
// life of the first instance and released by the system when that process ends in any way.
#pragma once

#include <QString>

class InstanceLock {
public:
    enum class State {
        Held,          // this process holds the lock
        HeldElsewhere, // another process holds it
        Unavailable,   // the lock file cannot be opened
    };

    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; Held at once when this process holds it already.
    State tryLock();
    bool isHeld() const { return m_held; }
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_held = false;
};
