// One download per destination at a time; see download_claims.h.
#include "update/download_claims.h"

#include <QMutexLocker>

#include <algorithm>

namespace download {

// Keeps one holder per path and a list of waiters behind it, shared by the whole process under one
// mutex. A refused claim() queues the caller's wake; the holder's release() frees the path and
// runs the wakes. Nothing is handed over, so a woken waiter has to claim again.
DestinationClaims& DestinationClaims::process()
{
    static DestinationClaims claims;
    return claims;
}

bool DestinationClaims::claim(const QString& path, const void* owner, std::function<void()> wake)
{
    const QMutexLocker lock(&m_mutex);
    // A path without an entry reads as null and is free. Repeated claims by the holder are not
    // counted: one release() ends them.
    const void* holder = m_holders.value(path, nullptr);
    if (!holder || holder == owner) {
        m_holders.insert(path, owner);
        return true;
    }
    m_waiters[path].append({owner, std::move(wake)});
    return false;
}

void DestinationClaims::release(const QString& path, const void* owner)
{
    const QMutexLocker lock(&m_mutex);
    if (m_holders.value(path, nullptr) == owner) {
        m_holders.remove(path);
        // Every waiter tries again; the first to claim goes next, the others wait anew.
        for (const Waiter& waiter : m_waiters.take(path))
            waiter.wake();
        return;
    }
    const auto found = m_waiters.find(path);
    if (found == m_waiters.end())
        return;
    QVector<Waiter>& waiters = found.value();
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                 [owner](const Waiter& waiter) { return waiter.owner == owner; }),
                  waiters.end());
    if (waiters.isEmpty())
        m_waiters.erase(found);
}

} // namespace download
