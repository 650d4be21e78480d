// Path confinement checks; see confined_path.h.
#include "core/confined_path.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace confinedpath {
namespace {

// Matches "C:" and also "C:name", which has no separator after the colon; "1:x" passes as an
// ordinary name.
bool startsWithDrive(const QString& component)
{
    return component.size() >= 2 && component.at(0).isLetter() && component.at(1) == QLatin1Char(':');
}

// Resolved forms of folder and path; false when either cannot be resolved.
bool resolveBoth(const QString& folder, const QString& path, QString* resolvedFolder, QString* resolvedTarget)
{
    *resolvedFolder = resolvedPath(folder);
    *resolvedTarget = resolvedPath(path);
    return !resolvedFolder->isEmpty() && !resolvedTarget->isEmpty();
}

// The closing slash ends a prefix test at a component border: without it "/app/data2" would count
// as below "/app/data". The root "/" is not doubled.
QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

bool isUnsafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return true;
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return true;
    // With both separators unified, "a\..\b" yields the component ".." and is refused, while a
    // name such as "a..b" is allowed.
    const QStringList components = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component == QLatin1String("..") || startsWithDrive(component))
            return true;
    }
    return false;
}

// Climbs from the full path to its nearest existing ancestor, resolves the links there, then
// appends the names it climbed past.
QString resolvedPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        // exists() follows links, so a dangling link looks missing; without this check its name
        // would be appended like that of a new file.
        if (QFileInfo(existing).isSymLink())
            return {};
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return {};
        missing.prepend(existing.mid(slash + 1));
        // With only "/data" existing, "/data/new/a.txt" leaves "new/a.txt" in missing. A slash at
        // 0 means the parent is the root, which left(0) would turn into empty text.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    if (missing.isEmpty())
        return canonical;
    return withTrailingSlash(canonical) + missing.join(QLatin1Char('/'));
}

// A path that cannot be resolved counts as outside.
bool isWithinFolder(const QString& folder, const QString& path)
{
    QString root;
    QString target;
    if (!resolveBoth(folder, path, &root, &target))
        return false;
    return target == root || target.startsWith(withTrailingSlash(root));
}

bool isBelowFolder(const QString& folder, const QString& path)
{
    QString root;
    QString target;
    if (!resolveBoth(folder, path, &root, &target))
        return false;
    // The inequality matters when root is "/", which starts with itself.
    return target != root && target.startsWith(withTrailingSlash(root));
}

} // namespace confinedpath
