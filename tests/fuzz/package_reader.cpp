// libFuzzer target for the package reader: any bytes, resealed so the digest passes, go through decoding and
// the file-list walk; every entry path the walk hands out is put through the path checks.
#include "core/confined_path.h"
#include "tools/packwriter/package_writer.h"
#include "update/package_reader.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size <= std::size_t(package::kHeaderSize) || size > (std::size_t(1) << 20))
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Keep the announced size small so one input never asks for hundreds of megabytes.
    const qint32 announced = qFromLittleEndian<qint32>(bytes.constData() + package::kUnpackedSizeOffset);
    if (announced > (1 << 22))
        return 0;
    packwriter::resealDigest(bytes);
    if (package::PackageReader::verify(bytes) != package::UnpackStatus::Ok)
        __builtin_trap();
    QByteArray list;
    if (package::PackageReader::decode(bytes, &list) != package::UnpackStatus::Ok)
        return 0;
    package::PackageReader::readFileList(list, [](const QString& path, const char* entry, quint32 entrySize) {
        if (entrySize > 0 && entry == nullptr)
            __builtin_trap();
        confinedpath::isUnsafeRelativePath(path);
        return package::UnpackStatus::Ok;
    });
    return 0;
}
