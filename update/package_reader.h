// The update package reader: verifies a PackageFile (SHA-1, LZMA), decodes its PackageFileList and writes the
// entries below a target folder. One reader with options serves the start-up templates, page downloads and
// the page function "UnPackFile".
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>

namespace package {

// PackageFile layout: reserved area, SHA-1 digest, LZMA properties, unpacked size, raw LZMA data.
inline constexpr int kDigestOffset = 128;
inline constexpr int kDigestSize = 20;
inline constexpr int kPropertiesOffset = 148; // the digest covers everything from here to the end
inline constexpr int kPropertiesSize = 5;
inline constexpr int kUnpackedSizeOffset = 153;
inline constexpr int kHeaderSize = 157;
// The PackageFileList is a Qt data stream of this version (Qt 5.1 format).
inline constexpr int kFileListStreamVersion = 14;

// Largest unpacked size a package may announce; the decoded list is held in memory in one piece.
inline constexpr qint64 kMaxUnpackedSize = qint64(512) * 1024 * 1024;
// Largest package file read: the bound above plus what LZMA can add to incompressible data.
inline constexpr qint64 kMaxPackageFileSize = kHeaderSize + kMaxUnpackedSize + kMaxUnpackedSize / 32 + 65536;

class EntryWriter;

enum class UnpackStatus {
    Ok,
    CannotOpen,         // the package file cannot be opened
    TooShort,           // 157 bytes or fewer
    TooLarge,           // the file is larger than any package within the size bound
    DigestMismatch,     // SHA-1 over offset 148 to the end differs from the stored digest
    BadUnpackedSize,    // negative or above kMaxUnpackedSize
    DecodeFailed,       // bad properties, corrupt data, no clean end, or a length other than announced
    BadFileList,        // the decoded list or an entry cannot be read
    EmptyFileList,      // the list's count is 0
    SizeMismatch,       // an entry's size differs from its data length
    UnsafeEntryPath,    // absolute, "..", drive letter, no first component to drop, or a link leading out
    CannotCreateFolder, // a folder on an entry's way cannot be created
    CannotWrite,        // an entry's file cannot be written
    ProgramFile,        // an entry would create or replace one of the program's own files
};

QString statusName(UnpackStatus status);

// Where each reader differs.
struct UnpackOptions {
    enum class EntryPath { Whole, DropFirstComponent };
    enum class FolderCreation {
        WholePath,  // every missing folder of the entry's folder, target included (createDirectoryPath)
        BelowTarget // only folders below the target, one level at a time; the target must exist
    };
    enum class InputRemoval {
        Never,
        AfterRead,    // once the file has been read and found long enough
        AfterVerified // once its digest has been found right: a file that is no package stays
    };

    EntryPath entryPath = EntryPath::Whole;
    FolderCreation folders = FolderCreation::WholePath;
    InputRemoval removeInput = InputRemoval::Never;
    // The folder whose program files no entry may create or replace (programfiles::isProgramFile); empty:
    // programfiles::defaultProgramFolder(). Written files never get an execute bit.
    QString programFolder;

    // The start-up unpack of the page templates (Application::unpackPackage).
    static UnpackOptions forApplication();
    // The last step of a page download (commonFileDownloader::unpackPackage).
    static UnpackOptions forDownload();
    // The page function "UnPackFile" (Window::unpackFile).
    static UnpackOptions forPage();
};

// Called for every entry of a file list, in order; data stays valid for the call only. A status other than
// Ok stops the walk with that status.
using EntrySink = std::function<UnpackStatus(const QString& path, const char* data, quint32 size)>;
// For a list still being decoded: waits until its first `bytes` bytes are there; false when they never will be.
using DecodedBytes = std::function<bool(qint64 bytes)>;

class PackageReader {
public:
    explicit PackageReader(UnpackOptions options);

    // Reads the package file and writes its entries below targetFolder. Entries written before a failure stay.
    UnpackStatus unpack(const QString& packagePath, const QString& targetFolder) const;

    // Checks the digest of a whole package file's bytes.
    static UnpackStatus verify(const QByteArray& package);
    // Decodes a verified package's LZMA data into the PackageFileList bytes.
    static UnpackStatus decode(const QByteArray& package, QByteArray* fileList);
    // Walks the entries of a PackageFileList: header text, count (not 0), then path, size and data per entry.
    // With `decoded`, the list is still being decoded and each entry is walked once its bytes are there
    // (DecodeFailed when they never come).
    static UnpackStatus readFileList(const QByteArray& fileList, const EntrySink& sink,
                                     const DecodedBytes& decoded = {});

private:
    UnpackStatus writeEntry(EntryWriter& writer, const QString& entryPath, const char* data, quint32 size) const;

    UnpackOptions options_;
};

// Unpacks packagePath into destination with the given options; true on success.
bool unpackPackage(const QString& packagePath, const QString& destination, const UnpackOptions& options);

// Held while a package is unpacked into the application folder, so that two downloads finishing together, or
// a download and the page's own unpack, never write the same files at once.
QMutex& unpackSerialiser();

// Creates every missing folder along path ("/" separators), from the top down. Returns whether the last
// folder it had to create was created; false when none was missing.
bool createDirectoryPath(const QString& path);

// The 20-byte SHA-1 digest of count bytes at data.
QByteArray sha1Digest(const void* data, qint64 count);

} // namespace package
