// The handle of one embedded browser; see browser_handle.h.
#include "cefclient/browser_handle.h"

#include <atomic>

namespace {
// Atomic, so handles made at the same moment on different threads still get different numbers;
// fetch_add returns the old value, hence 1, then 2.
std::atomic<int> nextBrowserId{1};
}

BrowserHandle::BrowserHandle() : id_(nextBrowserId.fetch_add(1)) {}

BrowserHandle::~BrowserHandle() = default;

QWebEnginePage* BrowserHandle::page() const
{
    return nullptr;
}

void BrowserHandle::deliverEvent(const QString&, const QJsonArray&) {}

void BrowserHandle::flushEvents() {}

bool BrowserHandle::isPageReady() const
{
    return false;
}
