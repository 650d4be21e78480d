// The current page key across pop-up views; see page_key_trail.h.
#include "window/page_key_trail.h"

#include <algorithm>

// Keeps the current key in m_current and, for each open pop-up, the key to return to, so that
// pop-ups may close in any order.
void PageKeyTrail::set(const QString& page)
{
    m_current = page;
}

void PageKeyTrail::opened(const QObject* popup, const QString& page)
{
    m_opened.push_back({popup, page, m_current});
    m_current = page;
}

void PageKeyTrail::closed(const QObject* popup)
{
    const auto gone = std::find_if(m_opened.begin(), m_opened.end(),
                                   [popup](const Opened& entry) { return entry.popup == popup; });
    if (gone == m_opened.end())
        return;
    // Copied because the entry is erased before its keys are last used.
    const Opened closing = *gone;
    // Example: on page A, one pop-up opens B and then another opens C. Closing B changes C's
    // return key from B to A and leaves C current; closing C then leads to A.
    for (auto later = std::next(gone); later != m_opened.end(); ++later) {
        if (later->before == closing.page)
            later->before = closing.before;
    }
    m_opened.erase(gone);
    if (m_current == closing.page)
        m_current = closing.before;
}
