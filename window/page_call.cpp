// Argument reading and the single reply of a page call.
#include "window/page_call.h"

#include "core/page_arguments.h"

// Carries the state of one page call and hands argument conversion to pagearg. A reply sets
// m_answered before it reaches the callback, so a second reply made from inside the callback is
// dropped too. Without a callback the call still counts as answered.
PageCall::PageCall(const QString& name, const QVariantMap& arguments, const QueryCallbackPtr& callback)
    : m_name(name), m_arguments(arguments), m_callback(callback)
{
}

void PageCall::success(const QString& text)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_callback)
        m_callback->Success(text);
}

void PageCall::failure(const QString& text)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_callback)
        m_callback->Failure(0, text);
}

QString PageCall::argumentText(const QVariant& value)
{
    return pagearg::text(value);
}

int PageCall::argumentInteger(const QVariant& value)
{
    return pagearg::integer(value);
}
