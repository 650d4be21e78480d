// Atomic file replacement; see atomic_file.h.
#include "core/atomic_file.h"

#include "core/temporary_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace atomicfile {
namespace {

constexpr QFileDevice::Permissions kNewFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
    | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Makes the folder's entry of a renamed file durable; a folder that cannot be synced changes nothing.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Fills a temporary file beside path with fill, puts its bytes on disk, gives it permissions and renames it
// over path.
bool replaceWith(const QString& path, QFileDevice::Permissions permissions,
                 const std::function<bool(QFile&)>& fill)
{
    const QFileInfo target(path);
    QTemporaryFile temporary(tempfiles::replacementTemplate(path));
    if (!temporary.open())
        return false;
    // flush() reports a write the disk did not take in full; fsync() one the disk could not keep.
    if (!fill(temporary) || !temporary.flush() || ::fsync(temporary.handle()) != 0)
        return false;
    temporary.close();
    if (temporary.error() != QFileDevice::NoError || !temporary.setPermissions(permissions))
        return false;
    // std::rename replaces the destination in one step (a symbolic link there is replaced, not followed).
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return false;
    temporary.setAutoRemove(false);
    syncFolder(target.absolutePath());
    return true;
}

} // namespace

bool replaceFile(const QString& path, const char* data, qint64 size)
{
    const QFileInfo existing(path);
    const QFileDevice::Permissions permissions =
        existing.isFile() && !existing.isSymLink() ? existing.permissions() : kNewFilePermissions;
    return replaceWith(path, permissions, [data, size](QFile& out) { return out.write(data, size) == size; });
}

std::optional<QByteArray> currentContent(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

bool replaceFileWithCopy(const QString& source, const QString& path)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return replaceWith(path, in.permissions(), [&in](QFile& out) {
        constexpr qint64 kChunk = 1 << 20;
        QByteArray buffer;
        while (!in.atEnd()) {
            buffer = in.read(kChunk);
            if (buffer.isEmpty() || out.write(buffer) != buffer.size())
                return false;
        }
        return in.error() == QFileDevice::NoError;
    });
}

} // namespace atomicfile
