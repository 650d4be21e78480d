// A stand-in updater program for tests: a shell script that writes its working folder and then one argument
// a line to "record.txt" in that folder.
#pragma once

#include "core/process_state.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

namespace recordingupdater {

// Starts the process state afresh with the application and updater folders at path.
inline void useApplicationFolder(const QString& path)
{
    resetProcessState();
    appDirectory() = path + QStringLiteral("/");
    updaterDirectory() = path + QStringLiteral("/");
}

// Writes the script to path and makes it executable; false when it could not be written.
inline bool install(const QString& path)
{
    QFile updater(path);
    if (!updater.open(QIODevice::WriteOnly))
        return false;
    updater.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > record.tmp && mv record.tmp "
                  "record.txt\n");
    updater.close();
    return updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The lines of the record file once it appears within ms; {"<no record>"} otherwise.
inline QStringList waitForRecord(const QString& recordPath, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QFile file(recordPath);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QThread::msleep(20);
    }
    return {QStringLiteral("<no record>")};
}

} // namespace recordingupdater
