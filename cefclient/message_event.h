// The Qt event that carries one page request and its reply callback to the view that receives page calls.
#pragma once

#include "core/query_callback.h"

#include <QEvent>
#include <QString>

// The event type, registered with Qt on first use (any free user type). Also registers QueryCallbackPtr as a
// meta type so jsMessage can be connected across threads.
QEvent::Type messageEventType();

class MessageEvent : public QEvent {
public:
    MessageEvent(const QString& request, const QueryCallbackPtr& callback);
    ~MessageEvent() override;

    QString request() const { return request_; }
    QueryCallbackPtr callback() const { return callback_; }

private:
    QString request_;
    QueryCallbackPtr callback_;
};
