// One download per destination at a time: a download claims the file it writes before it touches it, and a
// second download of the same file waits until the first has let it go.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>

namespace download {

class DestinationClaims {
public:
    // The claims of the downloads of this process.
    static DestinationClaims& process();

    // Claims path for owner. When another owner holds it the answer is false, and wake runs once that claim is
    // given up (on the thread that gives it up, with the claims locked: it should only post work to the
    // owner's thread, and then claim again from there).
    bool claim(const QString& path, const void* owner, std::function<void()> wake);
    // Gives up owner's claim on path, or owner's wait for it.
    void release(const QString& path, const void* owner);

private:
    struct Waiter {
        const void* owner;
        std::function<void()> wake;
    };

    QMutex m_mutex;
    QHash<QString, const void*> m_holders;
    QHash<QString, QVector<Waiter>> m_waiters;
};

} // namespace download
