// Resolution of page paths inside their folder, with the symbolic-link check on the part that exists.
#include "window/path_policy.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {
bool isInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root.endsWith('/') ? root : root + '/');
}

// The canonical form of the longest existing leading part of path; empty when nothing of it exists.
QString canonicalExistingPart(QString path)
{
    while (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            // A dangling link has no canonical form: treat it as leading nowhere safe.
            return canonical.isEmpty() ? QStringLiteral("/") : canonical;
        }
        const int slash = path.lastIndexOf('/');
        if (slash <= 0)
            return {};
        path.truncate(slash);
    }
    return {};
}
} // namespace

std::optional<QString> PathPolicy::resolveInside(const QString& root, const QString& relative)
{
    if (root.isEmpty() || relative.contains(QChar(0)))
        return std::nullopt;

    QString unified = relative;
    unified.replace('\\', '/');
    QStringList segments;
    for (const QString& segment : unified.split('/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".."))
            return std::nullopt;
        if (segment != QLatin1String("."))
            segments.append(segment);
    }

    const QString cleanRoot = QDir::cleanPath(root);
    const QString resolved = segments.isEmpty() ? cleanRoot : cleanRoot + '/' + segments.join('/');

    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return std::nullopt;
    const QString existing = canonicalExistingPart(resolved);
    if (!existing.isEmpty() && !isInside(existing, canonicalRoot))
        return std::nullopt;
    return resolved;
}
