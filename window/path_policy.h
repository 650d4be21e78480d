// Where a path that comes from a page may point: only inside the folder it belongs to.
#pragma once

#include <QString>

#include <optional>

namespace PathPolicy {

// Resolves a page's relative path below root (an absolute folder, no trailing "/"). Both "/" and "\" separate
// segments; a leading separator is allowed and means root itself ("/tool/run" is root + "/tool/run").
// Refused (nullopt): a ".." segment, a NUL character, and any path whose existing part leads outside root
// through a symbolic link. The answer is root + "/" + the cleaned relative path, or root itself.
std::optional<QString> resolveInside(const QString& root, const QString& relative);

} // namespace PathPolicy
