// Writing package entries below a target folder; see entry_writer.h.
#include "update/entry_writer.h"

#include "core/confined_path.h"
#include "core/program_files.h"
#include "core/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace package {
namespace {

constexpr mode_t kNewFileMode = 0644;
// Renames of one commit run on at most this many threads, each given at least this many entries.
constexpr std::size_t kCommitThreads = 8;
constexpr std::size_t kEntriesPerCommitThread = 64;
// An existing file is read back in pieces of this size to compare it with an entry.
constexpr std::size_t kCompareChunk = 256 * 1024;

bool writeAll(int fd, const char* data, quint32 size)
{
    quint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += quint64(n);
    }
    return true;
}

// The mode a replaced file keeps (less any execute bit: the package's content is not a program of ours), or
// the mode of a new one.
mode_t modeFor(const struct stat& existing, bool exists)
{
    return exists && S_ISREG(existing.st_mode) ? (existing.st_mode & 07666) : kNewFileMode;
}

// Closes a descriptor when it goes.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
};

// True when the regular file at path (found by lstat as existing), a file of its own without an execute bit,
// holds exactly size bytes equal to data, so that writing the entry would leave it as it is. buffer is scratch
// space for reading.
bool holdsExactly(const QByteArray& path, const struct stat& existing, const char* data, quint32 size,
                  std::vector<char>& buffer)
{
    if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1 || existing.st_size != off_t(size)
        || (existing.st_mode & 0111) != 0)
        return false;
    const OpenFile file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || opened.st_dev != existing.st_dev
        || opened.st_ino != existing.st_ino || opened.st_size != existing.st_size)
        return false;
    if (buffer.empty())
        buffer.resize(kCompareChunk);
    quint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(file.fd, buffer.data(), std::min<std::size_t>(buffer.size(), size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || std::memcmp(buffer.data(), data + done, std::size_t(n)) != 0)
            return false;
        done += quint64(n);
    }
    return true;
}

bool isInside(const QString& resolvedRoot, const QString& resolved)
{
    return resolved == resolvedRoot || resolved.startsWith(resolvedRoot + QLatin1Char('/'));
}

} // namespace

EntryWriter::EntryWriter(const QString& targetFolder, UnpackOptions::FolderCreation folders,
                         const QString& programFolder)
    : root_(QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath()))
    , folders_(folders)
    , programFolder_(programFolder)
    , pid_(::getpid())
{
}

EntryWriter::~EntryWriter()
{
    for (const Written& file : written_)
        ::unlink(file.temporary.constData());
    if (!committed_) {
        // Only folders still empty go.
        for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
            ::rmdir(it->constData());
    }
}

UnpackStatus EntryWriter::prepareRoot()
{
    if (!resolvedRoot_.isEmpty())
        return UnpackStatus::Ok;
    if (folders_ == UnpackOptions::FolderCreation::WholePath && createDirectoryPath(root_))
        createdFolders_.push_back(QFile::encodeName(root_));
    resolvedRoot_ = confinedpath::resolvedPath(root_);
    if (resolvedRoot_.isEmpty())
        return UnpackStatus::UnsafeEntryPath;
    if (resolvedRoot_ == QLatin1String("/"))
        resolvedRoot_.clear(); // "/" + "x" below; isInside compares against "" + "/"
    return UnpackStatus::Ok;
}

UnpackStatus EntryWriter::folderFailure() const
{
    return folders_ == UnpackOptions::FolderCreation::BelowTarget ? UnpackStatus::CannotCreateFolder
                                                                  : UnpackStatus::CannotWrite;
}

UnpackStatus EntryWriter::ensureFolder(const QString& relativeFolder)
{
    if (relativeFolder.isEmpty() || checkedFolders_.contains(relativeFolder))
        return UnpackStatus::Ok;
    const int slash = relativeFolder.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const UnpackStatus parent = ensureFolder(relativeFolder.left(slash));
        if (parent != UnpackStatus::Ok)
            return parent;
    }
    const QString folder = root_ + QLatin1Char('/') + relativeFolder;
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(native.constData(), 0777) != 0)
            return folderFailure();
        createdFolders_.push_back(native);
    } else if (S_ISLNK(info.st_mode)) {
        // A link on the way may lead anywhere inside the target, never out of it.
        const QString resolved = confinedpath::resolvedPath(folder);
        if (resolved.isEmpty() || !isInside(resolvedRoot_, resolved))
            return UnpackStatus::UnsafeEntryPath;
        if (!QFileInfo(resolved).isDir())
            return folderFailure();
    } else if (!S_ISDIR(info.st_mode)) {
        return folderFailure();
    }
    checkedFolders_.insert(relativeFolder);
    return UnpackStatus::Ok;
}

UnpackStatus EntryWriter::write(const QString& relativePath, const char* data, quint32 size)
{
    if (confinedpath::isUnsafeRelativePath(relativePath))
        return UnpackStatus::UnsafeEntryPath;
    const QString relative = QDir::cleanPath(relativePath);
    if (relative.isEmpty() || relative == QLatin1String(".") || relative.startsWith(QLatin1Char('/')))
        return UnpackStatus::UnsafeEntryPath;
    UnpackStatus status = prepareRoot();
    if (status != UnpackStatus::Ok)
        return status;
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    status = ensureFolder(slash < 0 ? QString() : relative.left(slash));
    if (status != UnpackStatus::Ok)
        return status;

    const QString destination = root_ + QLatin1Char('/') + relative;
    const QByteArray nativeDestination = QFile::encodeName(destination);
    struct stat existing {};
    const bool exists = ::lstat(nativeDestination.constData(), &existing) == 0;
    // A link in the entry's place is replaced, not followed; one that leads out of the target is refused.
    if (exists && S_ISLNK(existing.st_mode) && !confinedpath::isBelowFolder(root_, destination))
        return UnpackStatus::UnsafeEntryPath;

    const int folder = folderNumber(slash < 0 ? QString() : relative.left(slash));
    if (folder < 0)
        return UnpackStatus::CannotWrite;
    const QString name = relative.mid(slash + 1);
    // Only an executable's or a library's name can be a program file; the full check resolves paths, so it
    // runs for those names alone.
    if ((programfiles::isProgramName(name) || programfiles::isSharedLibraryName(name))
        && programfiles::isProgramFile(programFolder_, destination))
        return UnpackStatus::ProgramFile;
    // The start-up unpack finds the previous unpack's files at every start: a file that already holds the
    // entry's bytes stays as it is, with nothing to write, flush or rename, unless an earlier entry of this
    // unpack is still to take its name (the later entry wins).
    const QPair<int, QString> slot(folder, name);
    if (exists && !pendingSlots_.contains(slot)
        && holdsExactly(nativeDestination, existing, data, size, compareBuffer_))
        return UnpackStatus::Ok;
    const QByteArray temporary = QFile::encodeName(destination.left(destination.size() - name.size())
                                                   + tempfiles::unpackName(name, pid_, ++serial_));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return UnpackStatus::CannotWrite;
    const bool ok = writeAll(fd, data, size) && ::fchmod(fd, modeFor(existing, exists)) == 0;
    if (::close(fd) != 0 || !ok) {
        // A cut file never takes the entry's name (a full disk): the destination keeps what it held.
        ::unlink(temporary.constData());
        return UnpackStatus::CannotWrite;
    }
    written_.push_back({temporary, nativeDestination, folder});
    pendingSlots_.insert(slot);
    return UnpackStatus::Ok;
}

int EntryWriter::folderNumber(const QString& relativeFolder)
{
    const auto known = folderNumbers_.constFind(relativeFolder);
    if (known != folderNumbers_.constEnd())
        return *known;
    const QString folder = relativeFolder.isEmpty() ? root_ : root_ + QLatin1Char('/') + relativeFolder;
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    const QPair<quint64, quint64> id(quint64(info.st_dev), quint64(info.st_ino));
    const int number = folderIds_.value(id, folderIds_.size());
    folderIds_.insert(id, number);
    folderNumbers_.insert(relativeFolder, number);
    return number;
}

UnpackStatus EntryWriter::commit()
{
    committed_ = true;
    if (written_.empty())
        return UnpackStatus::Ok;
    // One flush of the target's file system covers every file of the package before any takes its name.
    const int rootFd = ::open(QFile::encodeName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd >= 0) {
        ::syncfs(rootFd);
        ::close(rootFd);
    }

    // Each folder's entries in order, the folders spread over the threads largest first.
    std::vector<std::vector<std::size_t>> folders(folderIds_.size());
    for (std::size_t i = 0; i < written_.size(); ++i)
        folders[std::size_t(written_[i].folder)].push_back(i);
    std::sort(folders.begin(), folders.end(),
              [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // At least one thread: every written entry has a folder.
    const std::size_t threads = std::min<std::size_t>(
        {kCommitThreads, folders.size(), std::max<std::size_t>(1, written_.size() / kEntriesPerCommitThread)});
    std::vector<std::vector<std::size_t>> shares(threads);
    for (const std::vector<std::size_t>& entries : folders) {
        std::vector<std::size_t>& smallest = *std::min_element(
            shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        smallest.insert(smallest.end(), entries.begin(), entries.end());
    }

    std::vector<char> renamed(written_.size(), 0);
    std::atomic<bool> failed{false};
    const auto renameShare = [&](const std::vector<std::size_t>& share) {
        for (const std::size_t i : share) {
            if (failed)
                return;
            if (std::rename(written_[i].temporary.constData(), written_[i].destination.constData()) != 0) {
                failed = true;
                return;
            }
            renamed[i] = 1;
        }
    };
    std::vector<std::thread> helpers;
    std::size_t t = 1;
    try {
        for (; t < shares.size(); ++t)
            helpers.emplace_back(renameShare, std::cref(shares[t]));
    } catch (const std::system_error&) {
        // Shares no thread could be started for are renamed here.
        for (; t < shares.size(); ++t)
            renameShare(shares[t]);
    }
    renameShare(shares[0]);
    for (std::thread& helper : helpers)
        helper.join();

    // The destructor removes what was not renamed.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < written_.size(); ++i) {
        if (!renamed[i])
            written_[kept++] = std::move(written_[i]);
    }
    written_.resize(kept);
    return failed ? UnpackStatus::CannotWrite : UnpackStatus::Ok;
}

} // namespace package
