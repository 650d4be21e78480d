// The Qt event that carries one page request; see message_event.h.
#include "cefclient/message_event.h"

#include <QMetaType>

// Takes one free event type from Qt on first use and stamps it on each MessageEvent, so a receiver
// can compare types before it casts.
QEvent::Type messageEventType()
{
    static const QEvent::Type type = [] {
        qRegisterMetaType<QueryCallbackPtr>("QueryCallbackPtr");
        return static_cast<QEvent::Type>(QEvent::registerEventType(-1));
    }();
    return type;
}

MessageEvent::MessageEvent(const QString& request, const QueryCallbackPtr& callback)
    : QEvent(messageEventType()), request_(request), callback_(callback)
{
}

MessageEvent::~MessageEvent() = default;
