// The current page key as pop-up views open and close. Page events meant for "the current page" (firmware
// progress and results) go to the browsers filed under it: a pop-up makes its address current, and when it
// closes the key returns to the page that was current before it opened.
#pragma once

#include <QString>

#include <vector>

class QObject;

class PageKeyTrail {
public:
    QString current() const { return m_current; }

    // The key becomes page without a pop-up opening: the main page at start and after the login switch, or a
    // pop-up that is already open asked for again.
    void set(const QString& page);
    // A pop-up opened on page: page becomes current, and the key current until now is kept for its closing.
    void opened(const QObject* popup, const QString& page);
    // The pop-up closed. When its page is current, the key current before it opened comes back; a pop-up
    // opened after it that would have returned to its page returns to that earlier key instead.
    void closed(const QObject* popup);

private:
    struct Opened {
        const QObject* popup;
        QString page;
        QString before;
    };
    QString m_current;
    std::vector<Opened> m_opened;  // in the order they opened
};
