// The update package reader; see package_reader.h.
#include "update/package_reader.h"

#include "core/program_files.h"
#include "update/entry_writer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace package {
namespace {

const std::uint8_t* unsignedBytes(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// Owns a raw LZMA1 decoder set up from the package's five property bytes and the unpacked size from the header.
// The size ends the data: an end marker right after the last byte is accepted but not needed, since the
// maker's one-call encoder writes none by default.
class RawLzmaDecoder {
public:
    RawLzmaDecoder(const std::uint8_t* properties, quint32 unpackedSize)
    {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, properties, kPropertiesSize) != LZMA_OK)
            return;
        // Back-references never reach further back than the output produced so far, so a dictionary as large
        // as the announced output decodes every valid stream, whatever size the header asks for.
        auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
        lzma->dict_size = std::min<std::uint32_t>(lzma->dict_size, std::max<std::uint32_t>(unpackedSize, LZMA_DICT_SIZE_MIN));
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma->ext_size_low = unpackedSize;
        lzma->ext_size_high = 0;
        ready_ = lzma_raw_decoder(&stream_, filters) == LZMA_OK;
        std::free(filters[0].options);
    }
    ~RawLzmaDecoder() { lzma_end(&stream_); }
    RawLzmaDecoder(const RawLzmaDecoder&) = delete;
    RawLzmaDecoder& operator=(const RawLzmaDecoder&) = delete;

    // Decodes all of input into exactly outputSize bytes at output, at most kStep bytes per round; after each
    // round progress(total decoded) may stop it by answering false. True only when the data ends cleanly
    // right after the last announced byte (with or without an end marker) and no input is left over.
    bool decodeExactly(const std::uint8_t* input, size_t inputSize, std::uint8_t* output, size_t outputSize,
                       const std::function<bool(size_t)>& progress = {})
    {
        constexpr size_t kStep = 256 * 1024;
        if (!ready_)
            return false;
        stream_.next_in = input;
        stream_.avail_in = inputSize;
        stream_.next_out = output;
        lzma_ret result = LZMA_OK;
        while (result == LZMA_OK) {
            stream_.avail_out = std::min(kStep, outputSize - size_t(stream_.next_out - output));
            result = lzma_code(&stream_, LZMA_FINISH);
            if (progress && !progress(size_t(stream_.total_out)))
                return false;
        }
        return result == LZMA_STREAM_END && stream_.avail_in == 0 && stream_.total_out == std::uint64_t(outputSize);
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
};

void removeInput(const QString& path) { QFile::remove(path); }

// The unpacked size a package announces, or -1 when it is out of bounds.
qint32 announcedSize(const QByteArray& package)
{
    const qint32 size = qFromLittleEndian<qint32>(unsignedBytes(package) + kUnpackedSizeOffset);
    return size < 0 || size > kMaxUnpackedSize ? -1 : size;
}

// Decodes a package's LZMA data on a thread of its own, so that the entries decoded first are written while
// the rest is still being decoded. The destructor stops the decoding and waits for the thread.
class BackgroundDecode {
public:
    BackgroundDecode(const QByteArray& package, QByteArray& output)
        : package_(package)
        , output_(reinterpret_cast<std::uint8_t*>(output.data()))
        , outputSize_(size_t(output.size()))
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run(); // no thread to be had: decode here, before the walk
        }
    }
    ~BackgroundDecode()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    BackgroundDecode(const BackgroundDecode&) = delete;
    BackgroundDecode& operator=(const BackgroundDecode&) = delete;

    // Waits until the first `bytes` bytes are decoded; false when decoding ended before reaching them.
    bool waitFor(qint64 bytes)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        progressed_.wait(lock, [&] { return qint64(decoded_) >= bytes || state_ != State::Running; });
        return qint64(decoded_) >= bytes;
    }
    // Waits for the end of decoding; true when the data decoded cleanly to its announced end.
    bool succeeded()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        progressed_.wait(lock, [&] { return state_ != State::Running; });
        return state_ == State::Succeeded;
    }

private:
    enum class State { Running, Succeeded, Failed };

    void run()
    {
        const auto* bytes = unsignedBytes(package_);
        RawLzmaDecoder decoder(bytes + kPropertiesOffset, quint32(outputSize_));
        const bool ok = decoder.decodeExactly(
            bytes + kHeaderSize, size_t(package_.size() - kHeaderSize), output_, outputSize_, [this](size_t done) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    decoded_ = done;
                }
                progressed_.notify_all();
                return !stop_;
            });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = ok ? State::Succeeded : State::Failed;
        }
        progressed_.notify_all();
    }

    const QByteArray& package_;
    std::uint8_t* const output_;
    const size_t outputSize_;
    std::mutex mutex_;
    std::condition_variable progressed_;
    size_t decoded_ = 0;               // guarded by mutex_
    State state_ = State::Running;     // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

QString statusName(UnpackStatus status)
{
    switch (status) {
    case UnpackStatus::Ok: return QStringLiteral("Ok");
    case UnpackStatus::CannotOpen: return QStringLiteral("CannotOpen");
    case UnpackStatus::TooShort: return QStringLiteral("TooShort");
    case UnpackStatus::TooLarge: return QStringLiteral("TooLarge");
    case UnpackStatus::DigestMismatch: return QStringLiteral("DigestMismatch");
    case UnpackStatus::BadUnpackedSize: return QStringLiteral("BadUnpackedSize");
    case UnpackStatus::DecodeFailed: return QStringLiteral("DecodeFailed");
    case UnpackStatus::BadFileList: return QStringLiteral("BadFileList");
    case UnpackStatus::EmptyFileList: return QStringLiteral("EmptyFileList");
    case UnpackStatus::SizeMismatch: return QStringLiteral("SizeMismatch");
    case UnpackStatus::UnsafeEntryPath: return QStringLiteral("UnsafeEntryPath");
    case UnpackStatus::CannotCreateFolder: return QStringLiteral("CannotCreateFolder");
    case UnpackStatus::CannotWrite: return QStringLiteral("CannotWrite");
    case UnpackStatus::ProgramFile: return QStringLiteral("ProgramFile");
    }
    return QStringLiteral("Unknown");
}

UnpackOptions UnpackOptions::forApplication()
{
    return {};
}

UnpackOptions UnpackOptions::forDownload()
{
    UnpackOptions options;
    options.entryPath = EntryPath::DropFirstComponent;
    options.folders = FolderCreation::BelowTarget;
    options.removeInput = InputRemoval::AfterRead;
    return options;
}

UnpackOptions UnpackOptions::forPage()
{
    UnpackOptions options = forDownload();
    options.removeInput = InputRemoval::AfterVerified;
    return options;
}

PackageReader::PackageReader(UnpackOptions options)
    : options_(options)
{
}

UnpackStatus PackageReader::unpack(const QString& packagePath, const QString& targetFolder) const
{
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return UnpackStatus::CannotOpen;
    if (file.size() > kMaxPackageFileSize)
        return UnpackStatus::TooLarge;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.size() <= kHeaderSize)
        return UnpackStatus::TooShort;
    if (options_.removeInput == UnpackOptions::InputRemoval::AfterRead)
        removeInput(packagePath);

    UnpackStatus status = verify(bytes);
    if (status != UnpackStatus::Ok)
        return status;
    if (options_.removeInput == UnpackOptions::InputRemoval::AfterVerified)
        removeInput(packagePath);

    const qint32 unpackedSize = announcedSize(bytes);
    if (unpackedSize < 0)
        return UnpackStatus::BadUnpackedSize;
    const QString programFolder =
        options_.programFolder.isEmpty() ? programfiles::defaultProgramFolder() : options_.programFolder;
    EntryWriter writer(targetFolder, options_.folders, programFolder);
    QByteArray fileList(unpackedSize, Qt::Uninitialized);
    BackgroundDecode decoding(bytes, fileList);
    const QByteArray decoded = QByteArray::fromRawData(fileList.constData(), fileList.size());
    status = readFileList(
        decoded,
        [this, &writer](const QString& path, const char* data, quint32 size) {
            return writeEntry(writer, path, data, size);
        },
        [&decoding](qint64 bytes) { return decoding.waitFor(bytes); });
    // Data that does not decode cleanly to its end writes nothing, whatever was read of it so far.
    if (!decoding.succeeded())
        return UnpackStatus::DecodeFailed;
    // Entries written before a failure stay.
    const UnpackStatus committed = writer.commit();
    return status != UnpackStatus::Ok ? status : committed;
}

UnpackStatus PackageReader::verify(const QByteArray& package)
{
    if (package.size() <= kHeaderSize)
        return UnpackStatus::TooShort;
    const QByteArray digest = sha1Digest(package.constData() + kPropertiesOffset, package.size() - kPropertiesOffset);
    if (digest != QByteArray::fromRawData(package.constData() + kDigestOffset, kDigestSize))
        return UnpackStatus::DigestMismatch;
    return UnpackStatus::Ok;
}

UnpackStatus PackageReader::decode(const QByteArray& package, QByteArray* fileList)
{
    if (package.size() <= kHeaderSize)
        return UnpackStatus::TooShort;
    const qint32 unpackedSize = announcedSize(package);
    if (unpackedSize < 0)
        return UnpackStatus::BadUnpackedSize;

    QByteArray output(unpackedSize, Qt::Uninitialized);
    const std::uint8_t* bytes = unsignedBytes(package);
    RawLzmaDecoder decoder(bytes + kPropertiesOffset, quint32(unpackedSize));
    if (!decoder.decodeExactly(bytes + kHeaderSize, size_t(package.size() - kHeaderSize),
                               reinterpret_cast<std::uint8_t*>(output.data()), size_t(output.size())))
        return UnpackStatus::DecodeFailed;
    *fileList = std::move(output);
    return UnpackStatus::Ok;
}

UnpackStatus PackageReader::readFileList(const QByteArray& fileList, const EntrySink& sink,
                                         const DecodedBytes& decoded)
{
    // Before each read, the bytes it takes must be decoded: a text's length first, then the text and what
    // follows it. Lengths beyond the list are left to the stream, which then fails the read.
    const auto have = [&](qint64 bytes) { return !decoded || decoded(std::min(bytes, qint64(fileList.size()))); };
    const auto textAndThen = [&](qint64 at, qint64 after) {
        if (!have(at + 4))
            return false;
        const quint32 length = at + 4 <= fileList.size()
            ? qFromBigEndian<quint32>(fileList.constData() + at)
            : 0;
        return have(at + 4 + (length == 0xFFFFFFFFu ? 0 : qint64(length)) + after);
    };

    // Unbuffered: a read takes the bytes it asks for and never reads ahead into bytes not yet decoded.
    QBuffer list;
    list.setData(fileList);
    list.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QDataStream in(&list);
    in.setVersion(kFileListStreamVersion);
    QString header;
    quint32 count = 0;
    if (!textAndThen(0, 4))
        return UnpackStatus::DecodeFailed;
    in >> header >> count;
    if (in.status() != QDataStream::Ok)
        return UnpackStatus::BadFileList;
    if (count == 0)
        return UnpackStatus::EmptyFileList;

    for (quint32 i = 0; i < count; ++i) {
        if (!textAndThen(in.device()->pos(), 8))
            return UnpackStatus::DecodeFailed;
        QString path;
        quint32 size = 0;
        quint32 length = 0;
        in >> path >> size >> length;
        if (in.status() != QDataStream::Ok)
            return UnpackStatus::BadFileList;
        // The data is used where it lies in the decoded list instead of being copied out of it.
        const qint64 dataLength = length == 0xFFFFFFFFu ? 0 : qint64(length);
        const qint64 offset = in.device()->pos();
        if (dataLength > fileList.size() - offset || in.skipRawData(int(dataLength)) != dataLength)
            return UnpackStatus::BadFileList;
        if (qint64(size) != dataLength)
            return UnpackStatus::SizeMismatch;
        if (!have(offset + dataLength))
            return UnpackStatus::DecodeFailed;
        const UnpackStatus status = sink(path, fileList.constData() + offset, size);
        if (status != UnpackStatus::Ok)
            return status;
    }
    return UnpackStatus::Ok;
}

UnpackStatus PackageReader::writeEntry(EntryWriter& writer, const QString& entryPath, const char* data,
                                       quint32 size) const
{
    QString relative = entryPath;
    if (options_.entryPath == UnpackOptions::EntryPath::DropFirstComponent) {
        const int slash = relative.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return UnpackStatus::UnsafeEntryPath;
        relative = relative.mid(slash + 1);
    }
    return writer.write(relative, data, size);
}

bool unpackPackage(const QString& packagePath, const QString& destination, const UnpackOptions& options)
{
    return PackageReader(options).unpack(packagePath, destination) == UnpackStatus::Ok;
}

QMutex& unpackSerialiser()
{
    static QMutex mutex;
    return mutex;
}

bool createDirectoryPath(const QString& path)
{
    const QString withSlash = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    bool created = false;
    for (int slash = withSlash.indexOf(QLatin1Char('/')); slash >= 0;
         slash = withSlash.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString prefix = withSlash.left(slash);
        if (prefix.isEmpty() || QFileInfo(prefix).isDir())
            continue;
        created = QDir().mkdir(prefix);
    }
    return created;
}

QByteArray sha1Digest(const void* data, qint64 count)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const char* bytes = static_cast<const char*>(data);
    constexpr qint64 kChunk = qint64(1) << 30;
    for (qint64 done = 0; done < count; done += kChunk)
        hash.addData(bytes + done, int(std::min(kChunk, count - done)));
    return hash.result();
}

} // namespace package
