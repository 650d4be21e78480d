// Helpers of the download tests: a recording page callback, test packages and file access.
#pragma once

#include "core/query_callback.h"
#include "tests/package/package_fixture.h"
#include "tools/packwriter/package_writer.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

namespace downloadtest {

// Records every answer it gets, in order ("success:<text>" or "failure:<code>:<text>").
class RecordingCallback : public QueryCallback {
public:
    void Success(const QString& response) override { answers.append(QStringLiteral("success:") + response); }
    void Failure(int errorCode, const QString& errorMessage) override
    {
        answers.append(QStringLiteral("failure:%1:%2").arg(errorCode).arg(errorMessage));
    }
    QStringList answers;
};

using packagetest::readFile;
using packagetest::writeFile;

// Bytes that do not compress, the same for the same seed.
inline QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// A package of one entry "pkg/<name>" with data.
inline QByteArray packageWith(const QString& name, const QByteArray& data)
{
    return packwriter::buildPackage({{QStringLiteral("pkg/") + name, data}}, 0);
}

} // namespace downloadtest
