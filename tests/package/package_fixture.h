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

#include <vector>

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

// A raw LZMA stream as the maker's one-call encoder writes it by default: no end marker, the decoder stops at
// the unpacked size from the header. Only literals are coded (lc=3, lp=0, pb=2, 64 KiB dictionary); the five
// property bytes go to properties.
inline QByteArray lzmaWithoutEndMarker(const QByteArray& bytes, QByteArray* properties)
{
    constexpr int kLc = 3;
    std::vector<quint16> isMatch(16 * 4, 1024);
    std::vector<quint16> literal(0x300 << kLc, 1024);
    QByteArray out;
    quint64 low = 0;
    quint32 range = 0xFFFFFFFFu;
    quint8 cache = 0;
    quint64 cacheSize = 1;
    const auto shiftLow = [&] {
        if (quint32(low) < 0xFF000000u || (low >> 32) != 0) {
            quint8 carry = quint8(low >> 32);
            quint8 temp = cache;
            do {
                out.append(char(quint8(temp + carry)));
                temp = 0xFF;
            } while (--cacheSize != 0);
            cache = quint8(quint32(low) >> 24);
        }
        ++cacheSize;
        low = (low & 0x00FFFFFFu) << 8;
    };
    const auto encodeBit = [&](quint16& prob, unsigned bit) {
        const quint32 bound = (range >> 11) * prob;
        if (bit == 0) {
            range = bound;
            prob = quint16(prob + ((2048 - prob) >> 5));
        } else {
            low += bound;
            range -= bound;
            prob = quint16(prob - (prob >> 5));
        }
        while (range < (1u << 24)) {
            range <<= 8;
            shiftLow();
        }
    };
    quint8 previous = 0;
    for (int pos = 0; pos < bytes.size(); ++pos) {
        encodeBit(isMatch[pos & 3], 0); // state 0 throughout: only literals
        quint16* probs = literal.data() + 0x300 * (previous >> (8 - kLc));
        unsigned symbol = quint8(bytes[pos]) | 0x100u;
        do {
            encodeBit(probs[symbol >> 8], (symbol >> 7) & 1);
            symbol <<= 1;
        } while (symbol < 0x10000u);
        previous = quint8(bytes[pos]);
    }
    for (int i = 0; i < 5; ++i)
        shiftLow();
    const char header[5] = {char((2 * 5 + 0) * 9 + kLc), 0, 0, 1, 0};
    *properties = QByteArray(header, 5);
    return out;
}

inline QByteArray packageOf(const QVector<packwriter::PackageEntry>& entries)
{
    return packwriter::buildPackage(entries, 1);
}

} // namespace packagetest
