// The handle of one embedded browser: a process-unique identifier and the page it shows.
#pragma once

#include <QJsonArray>
#include <QSharedPointer>
#include <QString>

class QWebEnginePage;

// A browser as the rest of the program sees it. Handles are shared (BrowserPtr) and may be copied on any
// thread; identifier() is thread-safe, everything else belongs to the GUI thread.
class BrowserHandle {
public:
    BrowserHandle();
    virtual ~BrowserHandle();
    BrowserHandle(const BrowserHandle&) = delete;
    BrowserHandle& operator=(const BrowserHandle&) = delete;

    // Unique for the life of the process, counting from 1.
    int identifier() const { return id_; }

    // The page this browser shows; null once the page is gone (and for handles without a page).
    virtual QWebEnginePage* page() const;

    // Hands one page event to the page side: held until the page is ready, never delivered to a page that
    // has been navigated away from. GUI thread only.
    virtual void deliverEvent(const QString& name, const QJsonArray& args);
    // Sends the events handed over so far at once rather than on the next pass of the event loop. GUI thread
    // only.
    virtual void flushEvents();

    // True while the page shown is a page of ours whose call interface is connected.
    virtual bool isPageReady() const;

private:
    const int id_;
};

using BrowserPtr = QSharedPointer<BrowserHandle>;
