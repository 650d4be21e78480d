// One page call on its way through the dispatcher: the function name, its arguments and the reply end.
#pragma once

#include "core/query_callback.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

class PageCall {
public:
    PageCall(const QString& name, const QVariantMap& arguments, const QueryCallbackPtr& callback);

    const QString& name() const { return m_name; }
    const QVariantMap& arguments() const { return m_arguments; }
    const QueryCallbackPtr& callback() const { return m_callback; }

    bool has(const QString& argument) const { return m_arguments.contains(argument); }
    // The argument read as text: a string unchanged, a number as its decimal text, true and false as words;
    // a missing member, null, an array or an object as the empty text.
    QString text(const QString& argument) const { return argumentText(m_arguments.value(argument)); }
    // The argument read as an integer: a number rounded to the nearest integer, a text holding a decimal
    // integer as that integer, true as 1; anything else 0.
    int integer(const QString& argument) const { return argumentInteger(m_arguments.value(argument)); }

    // The one reply of the call; later replies are dropped. Every failure carries code 0.
    void success(const QString& text);
    void failure(const QString& text);
    bool answered() const { return m_answered; }

    static QString argumentText(const QVariant& value);
    static int argumentInteger(const QVariant& value);

private:
    QString m_name;
    QVariantMap m_arguments;
    QueryCallbackPtr m_callback;
    bool m_answered = false;
};
