// Paths of the single-instance channel.
#include "app/instance_socket.h"

#include "core/temp_folder.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folderOrDefault(const QString& privateFolder)
{
    return privateFolder.isEmpty() ? userTempPath() : privateFolder;
}

// "/tmp/quenmar-<uid>", made with mode 0700 when missing; empty unless it is a real directory of this user
// that no one else can enter.
QString fallbackSocketFolder()
{
    const QString folder = QStringLiteral("/tmp/quenmar-%1").arg(::getuid());
    const QByteArray encoded = QFile::encodeName(folder);
    ::mkdir(encoded.constData(), 0700);
    struct stat info = {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return QString();
    return folder;
}

} // namespace

QString instanceSocketPath(const QString& privateFolder)
{
    const QString folder = folderOrDefault(privateFolder);
    const QString path = folder + QStringLiteral("/instance.sock");
    if (QFile::encodeName(path).size() <= kMaxSocketPathBytes)
        return path;
    const QString fallback = fallbackSocketFolder();
    if (fallback.isEmpty())
        return QString();
    // Named after the private folder, so instances that share that folder meet and others do not.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha1).toHex();
    return fallback + QLatin1Char('/') + QString::fromLatin1(digest.left(24)) + QStringLiteral(".sock");
}

QString instanceLockPath(const QString& privateFolder)
{
    return folderOrDefault(privateFolder) + QStringLiteral("/instance.lock");
}
