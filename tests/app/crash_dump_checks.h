// Checks shared by the crash tests: the one dump a crash left in a folder, and the reporter stand-in's record.
#pragma once

#include "tools/dumpreader/crash_dump_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

inline QStringList dumpsIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList({"*.dmp"}, QDir::Files);
    for (QString& name : names)
        name = folder + "/" + name;
    return names;
}

// The only dump in `folder`, parsed; fails the test unless there is exactly one, named by a 36-character id,
// readable by its owner only and written to its end.
inline std::optional<CrashDump> onlyDumpIn(const QString& folder, QString* path)
{
    const QStringList dumps = dumpsIn(folder);
    if (dumps.size() != 1) {
        ADD_FAILURE() << dumps.size() << " dumps in " << folder.toStdString();
        return std::nullopt;
    }
    *path = dumps.first();
    EXPECT_EQ(QFileInfo(*path).completeBaseName().size(), 36);
    struct stat info = {};
    EXPECT_EQ(::stat(QFile::encodeName(*path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    QFile file(*path);
    QString error;
    std::optional<CrashDump> dump =
        file.open(QIODevice::ReadOnly) ? readCrashDump(file.readAll(), &error) : std::nullopt;
    if (!dump) {
        ADD_FAILURE() << "unreadable dump: " << error.toStdString();
        return std::nullopt;
    }
    EXPECT_TRUE(dump->complete);
    return dump;
}

// The reporter stand-in's record in `folder` ("argc=<n>", its arguments, "complete=<0|1>"), once written.
inline QStringList reporterRecord(const QString& folder, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    QFile record(folder + "/reporter.args");
    while (!record.exists() && timer.elapsed() < timeoutMs)
        QThread::msleep(20);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(record.readAll()).split('\n', Qt::SkipEmptyParts);
}
