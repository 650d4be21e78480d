// The package writer: packs files into a PackageFile (157-byte header with SHA-1 and LZMA properties, then the
// raw LZMA1 stream of a Qt data stream file list). Used by the build for skn.dat and by tests for fixtures.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace packwriter {

struct PackageEntry {
    QString path; // relative, "/" between components
    QByteArray data;
};

// The PackageFileList bytes: header text, entry count, then path, size and data of each entry, as a Qt data
// stream of version 14.
QByteArray encodeFileList(const QVector<PackageEntry>& entries, const QString& header = QStringLiteral("quenmar"));

// Compresses bytes with the raw LZMA1 encoder (end marker included) at the given preset (0-9). The five
// property bytes go to properties. Empty on failure.
QByteArray compressRaw(const QByteArray& bytes, int preset, QByteArray* properties);

// A package file from its parts: a zero reserved area, the digest, properties, unpacked size and data.
QByteArray assemblePackage(const QByteArray& properties, qint32 unpackedSize, const QByteArray& compressed);

// A package of an encoded file list; empty when compression fails or the list is larger than a reader accepts.
QByteArray packageFromFileList(const QByteArray& fileList, int preset = 6);

// A package of entries.
QByteArray buildPackage(const QVector<PackageEntry>& entries, int preset = 6);

// Recomputes the digest of a package after its bytes from offset 148 on have been changed.
void resealDigest(QByteArray& package);

// Every regular file below folder, sorted by path, each named prefix + "/" + its path relative to folder
// (without the prefix when it is empty); relative paths listed in excluded are left out. Files that cannot be
// read are left out too and named in unreadable (relative paths), so that a caller can refuse to pack less
// than the folder holds.
QVector<PackageEntry> collectFolder(const QString& folder, const QString& prefix,
                                    const QStringList& excluded = {}, QStringList* unreadable = nullptr);

} // namespace packwriter
