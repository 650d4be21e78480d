// Paths of the single-instance channel.
#include "app/instance_socket.h"

#include "core/temp_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Chooses the paths of the socket and the lock, and explains why a socket path cannot be used.
// Both start from the same private folder, but only the socket has a length limit, so it alone can
// move to the fallback folder. That folder is checked before a path in it is returned, and a
// refusal comes back as an empty path with its reason.
QString folderOrDefault(const QString& privateFolder)
{
    return privateFolder.isEmpty() ? userTempPath() : privateFolder;
}

// "<temporary folder>/quenmar-<uid>", made with mode 0700 when missing; empty unless it is a real directory
// of this user that no one else can enter, and then problem says why.
QString fallbackSocketFolder(QString* problem)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/quenmar-%1").arg(::getuid());
    const QByteArray encoded = QFile::encodeName(folder);
    ::mkdir(encoded.constData(), 0700);
    // The result of mkdir is not needed: it also fails when the folder exists, and lstat then
    // judges whatever lies there. Unlike stat, lstat reports a symbolic link as itself, so a link
    // fails the directory test below.
    struct stat info = {};
    if (::lstat(encoded.constData(), &info) != 0) {
        *problem = QStringLiteral("the folder %1 cannot be made (%2)")
                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    // The mask 077 keeps the group and other bits: mode 0755 leaves 055 and is refused, 0700
    // leaves 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        *problem = QStringLiteral("%1 is not a private folder of this user (owner %2, mode %3)")
                       .arg(folder)
                       .arg(info.st_uid)
                       .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return QString();
    }
    return folder;
}

} // namespace

QString instanceSocketPath(const QString& privateFolder, QString* problem)
{
    QString ignored;
    QString& why = problem ? *problem : ignored;
    const QString folder = folderOrDefault(privateFolder);
    const QString path = folder + QStringLiteral("/instance.sock");
    // The limit counts encoded bytes, not characters; a letter outside ASCII can take more than
    // one.
    if (QFile::encodeName(path).size() <= kMaxSocketPathBytes)
        return path;
    const QString fallback = fallbackSocketFolder(&why);
    if (fallback.isEmpty())
        return QString();
    // Named after the private folder, so instances that share that folder meet and others do not.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha1).toHex();
    // With "/tmp" and user id 1000 this is 18 bytes of folder, 24 hex digits and 5 for ".sock", 47
    // in all.
    const QString fallbackPath =
        fallback + QLatin1Char('/') + QString::fromLatin1(digest.left(24)) + QStringLiteral(".sock");
    if (QFile::encodeName(fallbackPath).size() > kMaxSocketPathBytes) {
        why = QStringLiteral("the socket path %1 is longer than %2 bytes").arg(fallbackPath).arg(kMaxSocketPathBytes);
        return QString();
    }
    return fallbackPath;
}

QString socketPathProblem(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return QStringLiteral("a folder is in its place");
        if (!S_ISSOCK(info.st_mode))
            return QStringLiteral("a file that is not a socket is in its place");
        // A socket already there is no problem in itself, whether or not anything listens on it.
        return QString();
    }
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("its folder %1 does not exist").arg(folder);
    return QString();
}

QString instanceLockPath(const QString& privateFolder)
{
    return folderOrDefault(privateFolder) + QStringLiteral("/instance.lock");
}
