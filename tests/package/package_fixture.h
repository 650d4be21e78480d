// Helpers shared by the package tests: a scratch folder, file access and hand-made package files.
#pragma once

#include "tools/packwriter/package_writer.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace packagetest {

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder (links included, folders left out), relative to it, sorted.
inline QStringList filesBelow(const QString& folder)
{
    QStringList result;
    QDir root(folder);
    const QFileInfoList entries =
        root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (info.isDir() && !info.isSymLink()) {
            for (const QString& inner : filesBelow(info.filePath()))
                result.append(info.fileName() + QLatin1Char('/') + inner);
        } else {
            result.append(info.fileName());
        }
    }
    return result;
}

// A PackageFileList written by hand, for lists the writer would never produce.
class FileListBuilder {
public:
    explicit FileListBuilder(quint32 count, const QString& header = QStringLiteral("test"))
        : stream_(&bytes_, QIODevice::WriteOnly)
    {
        stream_.setVersion(14);
        stream_ << header << count;
    }
    FileListBuilder& entry(const QString& path, const QByteArray& data)
    {
        stream_ << path << quint32(data.size()) << data;
        return *this;
    }
    FileListBuilder& entryWithSize(const QString& path, quint32 size, const QByteArray& data)
    {
        stream_ << path << size << data;
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream stream_;
};

inline QByteArray packageOf(const QVector<packwriter::PackageEntry>& entries)
{
    return packwriter::buildPackage(entries, 1);
}

} // namespace packagetest
