// File replacement through a temporary file and a rename, so a failure never leaves a half-written file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace atomicfile {

// Writes size bytes at data to a temporary file beside path, flushes it to disk and renames it over path.
// Every write, the flush and the rename are checked: a full disk or any other failure answers false and
// leaves path as it was before. The rename replaces a symbolic link at path itself instead of writing
// through it. An existing file's permissions are kept; a new file gets read-write for the owner and read for
// the others.
bool replaceFile(const QString& path, const char* data, qint64 size);
inline bool replaceFile(const QString& path, const QByteArray& bytes)
{
    return replaceFile(path, bytes.constData(), bytes.size());
}

// What a file holds before it is changed and replaced: empty when it does not exist, nullopt when it exists but
// cannot be read (replacing it then would lose what it holds).
std::optional<QByteArray> currentContent(const QString& path);

// Copies the file source over path the same way; the copy gets the source's permissions.
bool replaceFileWithCopy(const QString& source, const QString& path);

} // namespace atomicfile
