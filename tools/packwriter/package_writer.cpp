// The package writer; see package_writer.h.
#include "tools/packwriter/package_writer.h"

#include "update/package_reader.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <lzma.h>

#include <algorithm>

namespace packwriter {

// Writes the header text and the entry count, then the entries in the order given.
QByteArray encodeFileList(const QVector<PackageEntry>& entries, const QString& header)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the encoding of strings and byte arrays, which would otherwise follow the Qt release in
    // use.
    out.setVersion(package::kFileListStreamVersion);
    out << header << quint32(entries.size());
    // The length goes out twice, because the stream puts its own length before a byte array: five
    // bytes of data are written as 5, 5 and the bytes.
    for (const PackageEntry& entry : entries)
        out << entry.path << quint32(entry.data.size()) << entry.data;
    return bytes;
}

// Returns an empty array on any failure and sets properties only on success. The result is a raw
// stream without a header, so a reader needs the properties to decode it.
QByteArray compressRaw(const QByteArray& bytes, int preset, QByteArray* properties)
{
    lzma_options_lzma options;
    // A true result means the preset was refused.
    if (lzma_lzma_preset(&options, std::uint32_t(std::clamp(preset, 0, 9))))
        return {};
    // A dictionary larger than the data buys nothing and costs the reader memory.
    options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN,
                                                std::min<std::uint32_t>(options.dict_size, std::uint32_t(bytes.size())));
    // The second element marks the end of the filter chain.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::uint8_t encodedProperties[package::kPropertiesSize] = {};
    if (lzma_properties_encode(&filters[0], encodedProperties) != LZMA_OK)
        return {};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return {};

    // A first guess with room for data that does not shrink: 1600 bytes get 1600 + 100 + 4096 =
    // 5796. The loop doubles it if that is not enough.
    QByteArray compressed(bytes.size() + bytes.size() / 16 + 4096, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    stream.avail_in = size_t(bytes.size());
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        if (stream.total_out == std::uint64_t(compressed.size()))
            compressed.resize(compressed.size() * 2);
        // Worked out anew on each pass, as the resize above may have moved the buffer.
        stream.next_out = reinterpret_cast<std::uint8_t*>(compressed.data()) + stream.total_out;
        stream.avail_out = size_t(compressed.size()) - size_t(stream.total_out);
        // All input is supplied up front, so the encoder is told to finish from the first call.
        // The loop runs until it reports the end or an error.
        result = lzma_code(&stream, LZMA_FINISH);
    }
    const std::uint64_t written = stream.total_out;
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        return {};
    compressed.resize(int(written));
    *properties = QByteArray(reinterpret_cast<const char*>(encodedProperties), package::kPropertiesSize);
    return compressed;
}

// Lays out zeros up to the properties, then the properties, the unpacked size with its low byte
// first, and the compressed data. The digest is filled in last because it covers everything after
// the zeros.
QByteArray assemblePackage(const QByteArray& properties, qint32 unpackedSize, const QByteArray& compressed)
{
    char size[4];
    qToLittleEndian<qint32>(unpackedSize, size);
    QByteArray file(package::kPropertiesOffset, '\0');
    // Padded or cut to the exact size, so that the fields behind it keep their offsets.
    file.append(properties.leftJustified(package::kPropertiesSize, '\0', true));
    file.append(size, sizeof size);
    file.append(compressed);
    resealDigest(file);
    return file;
}

// Returns an empty array when the list exceeds the size limit or compression fails.
QByteArray packageFromFileList(const QByteArray& fileList, int preset)
{
    if (fileList.size() > package::kMaxUnpackedSize)
        return {};
    QByteArray properties;
    const QByteArray compressed = compressRaw(fileList, preset, &properties);
    if (compressed.isEmpty())
        return {};
    return assemblePackage(properties, qint32(fileList.size()), compressed);
}

QByteArray buildPackage(const QVector<PackageEntry>& entries, int preset)
{
    return packageFromFileList(encodeFileList(entries), preset);
}

// Must run again after a change to any byte from the properties on. The digest lies outside the
// range it covers, so resealing an unchanged package gives the same bytes. A package too short to
// reach the properties is left alone.
void resealDigest(QByteArray& package)
{
    if (package.size() < package::kPropertiesOffset)
        return;
    const QByteArray digest =
        package::sha1Digest(package.constData() + package::kPropertiesOffset, package.size() - package::kPropertiesOffset);
    package.replace(package::kDigestOffset, package::kDigestSize, digest);
}

QVector<PackageEntry> collectFolder(const QString& folder, const QString& prefix, const QStringList& excluded,
                                    QStringList* unreadable)
{
    // The listing names files by the folder's absolute path, so a relative folder gives the same entries.
    const QDir root(QFileInfo(folder).absoluteFilePath());
    QStringList paths;
    // Hidden files are included, and folders behind symbolic links are not entered.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = root.relativeFilePath(it.next());
        // Matches the whole relative path of a file: excluding logs does not leave out logs/a.txt.
        if (!excluded.contains(path))
            paths.append(path);
    }
    // Directory order differs between file systems, and sorting gives the same folder the same
    // entry order everywhere.
    paths.sort();

    QVector<PackageEntry> entries;
    for (const QString& path : qAsConst(paths)) {
        QFile file(root.filePath(path));
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        // Catches both a failed open and a read that broke off partway. The loop goes on, so the
        // caller learns of all such files at once.
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            if (unreadable)
                unreadable->append(path);
            continue;
        }
        entries.append({prefix.isEmpty() ? path : prefix + QLatin1Char('/') + path, data});
    }
    return entries;
}

} // namespace packwriter
