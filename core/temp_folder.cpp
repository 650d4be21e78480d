// Per-user temporary folder; see temp_folder.h.
#include "core/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

// Uses the runtime folder, or the cache folder when the variable is empty or names no existing
// folder, and applies the owner-only permissions again on each call.
QString userTempPath()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty() || !QDir(base).exists())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString path = base + QStringLiteral("/quenmar");
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
