// Shared by the device data tests that run against the USB interface library and its emulated devices: where
// the library is, and the answers a page function gave.
#pragma once

#include "core/query_callback.h"

#include <QDir>
#include <QString>
#include <QStringList>

// The USB interface library of the application folder.
inline QString emulatedLibraryPath()
{
    return QDir(qEnvironmentVariable("QUENMAR_APP_DIR")).filePath("libUsbInterface.so");
}

// Every answer of a page function: the success text, or "code:text" for a failure.
class Replies : public QueryCallback {
public:
    QStringList texts;
    void Success(const QString& response) override { texts << response; }
    void Failure(int code, const QString& message) override { texts << QString::number(code) + ":" + message; }
};
