// The program's own files; see program_files.h.
#include "core/program_files.h"

#include "core/confined_path.h"
#include "core/process_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace programfiles {
namespace {

// Decides which paths count as the program's own files and strips execute permission from others.
// isProgramFile() compares resolved paths and then the file name, and pageMayWrite() adds a check
// of the permissions on disk. withoutExecute() and clearExecuteBits() use the same mask as that
// check, so a file they have treated no longer counts as executable.
constexpr QFileDevice::Permissions kExecuteBits =
    QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// Names of the program's executables, compared without regard to case (the updaters keep their Windows names).
const char* const kProgramNames[] = {
    "Quenmar", "Updater.exe", "Updater-new.exe", "update.exe", "CrashReporter", "CrashReporter.exe",
};

} // namespace

QString defaultProgramFolder()
{
    const QString folder = appDirectory();
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath();
}

bool isProgramName(const QString& fileName)
{
    for (const char* name : kProgramNames) {
        if (fileName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    // The running executable, whatever it is called, and any Windows program.
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Unlike the fixed names above, this comparison respects case.
    if (!running.isEmpty() && fileName == running)
        return true;
    return fileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

bool isSharedLibraryName(const QString& fileName)
{
    const QString lower = fileName.toLower();
    // The ".so." test catches versioned names such as "libfoo.so.5", which do not end in ".so".
    return lower.endsWith(QLatin1String(".so")) || lower.contains(QLatin1String(".so."))
        || lower.endsWith(QLatin1String(".dll"));
}

bool isProgramFile(const QString& programFolder, const QString& path)
{
    if (programFolder.isEmpty())
        return false;
    const QString root = confinedpath::resolvedPath(programFolder);
    const QString target = confinedpath::resolvedPath(path);
    if (root.isEmpty() || target.isEmpty())
        return false;
    // The closing "/" keeps a sibling out: with root "/opt/app", the path "/opt/application/x"
    // must not match. A root of "/" already has it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!target.startsWith(prefix))
        return false;
    const QFileInfo info(target);
    if (isSharedLibraryName(info.fileName()))
        return true;
    // Libraries were matched at any depth above; executable names count only when the file lies
    // directly in the root.
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(root) && isProgramName(info.fileName());
}

bool pageMayWrite(const QString& programFolder, const QString& path)
{
    if (isProgramFile(programFolder, path))
        return false;
    const QFileInfo info(path);
    // A path that does not exist yet passes, and so does a folder, whose execute bits only mean it
    // can be entered.
    return !(info.isFile() && (info.permissions() & kExecuteBits));
}

QFileDevice::Permissions withoutExecute(QFileDevice::Permissions permissions)
{
    return permissions & ~kExecuteBits;
}

bool clearExecuteBits(const QString& path)
{
    const QFileInfo info(path);
    // Links are left alone because setPermissions() would change the file they point to. These
    // cases report true without any change.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return true;
    const QFileDevice::Permissions permissions = info.permissions();
    if (!(permissions & kExecuteBits))
        return true;
    return QFile::setPermissions(path, withoutExecute(permissions));
}

} // namespace programfiles
