// The reply end of one page query: answered at most once, with a success text or a failure code and text.
#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class QueryCallback {
public:
    virtual ~QueryCallback() = default;
    virtual void Success(const QString& response) = 0;
    virtual void Failure(int errorCode, const QString& errorMessage) = 0;
};

using QueryCallbackPtr = QSharedPointer<QueryCallback>;
Q_DECLARE_METATYPE(QueryCallbackPtr)
