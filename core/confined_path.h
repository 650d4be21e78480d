// Path checks that keep package entries, page-named files and update copies inside the folder they belong to.
#pragma once

#include <QString>

namespace confinedpath {

// True when a relative path from outside data may not be used below a folder: empty, absolute ("/", "\" or a
// drive letter with a colon at its start), a ".." component, a component that starts with a drive letter and
// a colon, or a NUL character. "/" and "\" both count as separators.
bool isUnsafeRelativePath(const QString& path);

// The absolute form of a path with every symbolic link in its existing part resolved; the part that does not
// exist yet is appended as written. Empty when a dangling link lies on the way (where it leads is unknown).
QString resolvedPath(const QString& path);

// True when path, once resolved, is folder itself or lies below it (also through symbolic links).
bool isWithinFolder(const QString& folder, const QString& path);

// True when path, once resolved, lies strictly below folder.
bool isBelowFolder(const QString& folder, const QString& path);

} // namespace confinedpath
