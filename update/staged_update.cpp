// Staged update folder copy; see staged_update.h.
#include "update/staged_update.h"

#include "core/app_log.h"
#include "core/atomic_file.h"
#include "core/confined_path.h"
#include "core/program_files.h"
#include "update/update_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace stagedupdate {
namespace {

QString withoutTrailingSlash(const QString& path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

enum class Listing { Ok, Missing, CannotStart, EndedWithError };

// The names of a folder's entries, sorted, split into folders and regular files; links and other kinds
// are left out.
Listing listFolder(const QString& folder, QStringList* folders, QStringList* files)
{
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = opendir(encoded.constData());
    if (!dir)
        return errno == ENOENT ? Listing::Missing : Listing::CannotStart;
    Listing result = Listing::Ok;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0)
                result = Listing::EndedWithError;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (lstat((encoded + '/' + name).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders->append(QFile::decodeName(name));
        else if (S_ISREG(info.st_mode))
            files->append(QFile::decodeName(name));
    }
    closedir(dir);
    folders->sort();
    files->sort();
    return result;
}

bool copyWithAttempts(const QString& source, const QString& destination, const StagedUpdateOptions& options)
{
    // A staged file is data: neither the copy nor a replaced file keeps an execute bit.
    programfiles::clearExecuteBits(source);
    for (int attempt = 0; attempt < options.attemptsPerRound; ++attempt) {
        if (atomicfile::replaceFileWithCopy(source, destination))
            return true;
        QThread::msleep(static_cast<unsigned long>(std::max(0, options.delayAfterFailureMs)));
    }
    return false;
}

} // namespace

QString stagingFolder(const QString& appDir)
{
    return withoutTrailingSlash(appDir) + QStringLiteral("/tupdates");
}

bool applyUpdateFiles(const QString& appDir, const StagedUpdateOptions& options)
{
    const QString stagingRoot = stagingFolder(appDir);
    const QString destinationRoot = withoutTrailingSlash(appDir);
    QStringList pending{stagingRoot};
    QStringList foldersToCreate;
    QStringList sources;
    QStringList destinations;

    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        APP_LOG(QString::fromLatin1(updatetext::kDestinationPath));
        APP_LOG(destinationRoot);
        const QString relative = folder.mid(stagingRoot.size());
        if (!relative.isEmpty()) {
            foldersToCreate.append(destinationRoot + relative + QLatin1Char('/'));
            APP_LOG(QString::fromLatin1(updatetext::kParsingFolder));
        }
        QStringList folders;
        QStringList files;
        const Listing listing = listFolder(folder, &folders, &files);
        if (listing == Listing::Missing)
            return true;
        if (listing == Listing::CannotStart) {
            APP_LOG(QString::fromLatin1(updatetext::kListingFailed));
            deleteUpdateFolder(stagingRoot);
            return false;
        }
        for (const QString& name : folders)
            pending.append(folder + QLatin1Char('/') + name);
        for (const QString& name : files) {
            sources.append(folder + QLatin1Char('/') + name);
            destinations.append(destinationRoot + relative + QLatin1Char('/') + name);
        }
        if (listing == Listing::EndedWithError) {
            APP_LOG(QString::fromLatin1(updatetext::kListingNextFailed));
            deleteUpdateFolder(stagingRoot);
            return false;
        }
    }

    // Nothing may land where a link inside the application folder leads out of it.
    const auto leadsOutside = [&destinationRoot](const QString& path) {
        return !confinedpath::isBelowFolder(destinationRoot, path);
    };
    if (std::any_of(foldersToCreate.cbegin(), foldersToCreate.cend(), leadsOutside)
        || std::any_of(destinations.cbegin(), destinations.cend(), leadsOutside)) {
        deleteUpdateFolder(stagingRoot);
        return false;
    }
    // Nor may a staged file create or replace one of the program's own files.
    const auto replacesProgram = [&destinationRoot](const QString& path) {
        return programfiles::isProgramFile(destinationRoot, path);
    };
    if (std::any_of(destinations.cbegin(), destinations.cend(), replacesProgram)) {
        APP_LOG(QString::fromLatin1(updatetext::kProgramFileRefused));
        deleteUpdateFolder(stagingRoot);
        return false;
    }

    for (const QString& folder : qAsConst(foldersToCreate)) {
        if (!QDir().mkdir(folder) && !QFileInfo::exists(folder)) {
            deleteUpdateFolder(stagingRoot);
            return false;
        }
    }

    for (int i = 0; i < sources.size(); ++i) {
        while (!copyWithAttempts(sources.at(i), destinations.at(i), options)) {
            APP_LOG(QString::fromLatin1(updatetext::kCopyFailed));
            if (!options.askRetry || !options.askRetry(destinations.at(i)))
                return false;
        }
    }

    APP_LOG(QString::fromLatin1(updatetext::kUpdateCopied));
    deleteUpdateFolder(stagingRoot);
    return true;
}

void deleteUpdateFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir()) {
        QFile::remove(path);
        return;
    }
    QDir(path).removeRecursively();
}

} // namespace stagedupdate
