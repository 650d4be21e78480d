// The page function "UnPackFile"; see unpack_file.h.
#include "update/unpack_file.h"

#include "core/confined_path.h"
#include "update/package_reader.h"
#include "update/staged_update.h"
#include "update/update_texts.h"

#include <QDir>
#include <QMutexLocker>
#include <QFileInfo>

namespace unpackfile {
bool unpackFile(const QString& appDir, const QString& fileName, const QString& unPath)
{
    const QString root = QDir::cleanPath(QFileInfo(appDir).absoluteFilePath());
    const QString packagePath =
        QDir::cleanPath(QDir::isAbsolutePath(fileName) ? fileName : root + QLatin1Char('/') + fileName);
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + unPath);
    if (fileName.isEmpty() || !confinedpath::isBelowFolder(root, packagePath)
        || !confinedpath::isWithinFolder(root, target))
        return abortUnpack(appDir);

    QDir().mkdir(target);
    package::UnpackOptions options = package::UnpackOptions::forPage();
    options.programFolder = root;
    const QMutexLocker lock(&package::unpackSerialiser());
    if (!package::unpackPackage(packagePath, target, options))
        return abortUnpack(appDir);
    return true;
}

bool abortUnpack(const QString& appDir)
{
    stagedupdate::deleteUpdateFolder(stagedupdate::stagingFolder(appDir));
    return false;
}

void UnPackFile(const QString& appDir, const QString& fileName, const QString& unPath,
                const QueryCallbackPtr& callback)
{
    const bool ok = unpackFile(appDir, fileName, unPath);
    if (!callback)
        return;
    if (ok)
        callback->Success(QString::fromLatin1(updatetext::kUnpackSucceeded));
    else
        callback->Failure(0, QString::fromLatin1(updatetext::kUnpackFailed));
}

} // namespace unpackfile
