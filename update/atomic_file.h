// File replacement through a temporary file and a rename, so a failure never leaves a half-written file.
#pragma once

#include <QString>

namespace atomicfile {

// Writes size bytes at data to a temporary file beside path and renames it over path. The rename replaces a
// symbolic link at path itself instead of writing through it. An existing file's permissions are kept; a new
// file gets read-write for the owner and read for the others. False when anything fails; path is then as it
// was before.
bool replaceFile(const QString& path, const char* data, qint64 size);

// Copies the file source over path the same way; the copy gets the source's permissions.
bool replaceFileWithCopy(const QString& source, const QString& path);

} // namespace atomicfile
