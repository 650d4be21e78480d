// Firmware update: image loading, the update sequence through the device's boot loader, the worker thread
// and the image-file rule.
#include "device/firmware_update.h"

#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/firmware_image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(firmwareLog, "quenmar.firmware")

namespace {

constexpr int kBootLoaderPollMs = 100;
constexpr int kBootLoaderWaitMs = 10000;
constexpr int kAfterEraseMs = 1000;
constexpr int kAfterWriteMs = 1000;
constexpr int kBeforeFinishMs = 100;
constexpr int kAfterFinishMs = 3000;
constexpr int kBetweenBlocksMs = 20;
const QLatin1String kBootLoaderId("258AFF12");

QString devicePath(const DeviceListRecord& record)
{
    return recordWideText(record.devicePath, usbif::kPathUnits);
}

// Vendor and product of a device path, from the last "vid_..&pid_.." in it, upper case: "258AFF12".
QString vidPidOf(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("vid_([^&#]*)&pid_([^&#]*)"));
    QString id;
    QRegularExpressionMatchIterator it = pattern.globalMatch(path);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        id = (match.captured(1) + match.captured(2)).toUpper();
    }
    return id;
}

// The path of the first boot loader in the list; empty when none is listed.
QString bootLoaderPath(const DeviceListBlock& list)
{
    for (int i = 0; i < listedRecordCount(list); ++i) {
        const QString path = devicePath(list.records[i]);
        if (vidPidOf(path) == kBootLoaderId)
            return path;
    }
    return {};
}

} // namespace

bool device_data_handler::loadFirmwareImage(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    m_firmwareImage.fill('\0', firmware::kImageBufferSize);
    // The file is only read: it may be the user's own, and a failed update must leave it for another try.
    const QByteArray bytes = file.read(firmware::kImageBufferSize + 1);
    if (bytes.size() > firmware::kImageBufferSize || file.size() > firmware::kImageBufferSize) {
        qCWarning(firmwareLog) << "firmware image too large:" << path;
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), m_firmwareImage.begin());
    m_firmwareTarget = firmware::targetText(m_firmwareImage);
    // The program bytes must end inside the buffer; a larger size field would read past it.
    const bool valid =
        firmware::headerValid(m_firmwareImage) && firmware::programSize(m_firmwareImage) <= firmware::kMaxProgramSize;
    if (!valid) {
        qCWarning(firmwareLog) << "not a firmware image:" << path;
        return false;
    }
    return true;
}

bool device_data_handler::updateFirmware(const QString& path)
{
    const DeviceListBlock list = m_deviceFunctions->dcDevices();
    if (!loadFirmwareImage(path))
        return false;

    QString targetPath;
    for (int i = 0; i < listedRecordCount(list); ++i) {
        if (recordText(list.records[i].versionText, int(sizeof list.records[i].versionText)) == m_firmwareTarget) {
            targetPath = devicePath(list.records[i]);
            break;
        }
    }
    QString bootPath = bootLoaderPath(list);
    if (!targetPath.isEmpty()) {
        m_deviceFunctions->enterBootLoader(targetPath);
        // The device restarts as its boot loader; look for it every 100 ms, for at most 10 s.
        bool present = false;
        for (int waited = 0; waited < kBootLoaderWaitMs && !present; waited += kBootLoaderPollMs) {
            pause(kBootLoaderPollMs);
            present = m_deviceFunctions->bootLoaderPresent(targetPath);
        }
        if (!present) {
            qCWarning(firmwareLog) << "boot loader did not appear for" << m_firmwareTarget;
            return false;
        }
        bootPath = bootLoaderPath(m_deviceFunctions->dcDevices());
    } else if (bootPath.isEmpty()) {
        qCWarning(firmwareLog) << "no device for firmware" << m_firmwareTarget;
        return false;
    } else {
        // A device left in its boot loader by an earlier attempt: carry on from there.
        qCInfo(firmwareLog) << "continuing an interrupted update on a waiting boot loader";
    }

    if (bootPath.isEmpty())
        return false;

    m_deviceFunctions->eraseRom(bootPath);
    pause(kAfterEraseMs);
    writeRomBlocks(bootPath);
    pause(kAfterWriteMs);
    const auto size = std::uint32_t(firmware::programSize(m_firmwareImage));
    if (m_deviceFunctions->checkRom(bootPath, size, firmware::checkValue(m_firmwareImage)) == 0) {
        qCWarning(firmwareLog) << "the device rejected the written firmware";
        return false;
    }
    pause(kBeforeFinishMs);
    m_deviceFunctions->finishUpdateRom(bootPath);
    pause(kAfterFinishMs);
    return true;
}

bool device_data_handler::writeRomBlocks(const QString& devicePath)
{
    const std::uint64_t size = firmware::programSize(m_firmwareImage);
    const std::uint64_t blocks = firmware::romBlockCount(size);
    auto rest = std::uint32_t(size);
    bool lastAccepted = false;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint32_t count = std::min<std::uint32_t>(rest, firmware::kRomBlockBytes);
        const auto offset = int(i * firmware::kRomBlockBytes);
        UsbBlock block{};
        const int start = firmware::kProgramOffset + offset;
        const int available = std::max(0, std::min(int(count), firmware::kImageBufferSize - start));
        std::memcpy(block.data(), m_firmwareImage.constData() + start, std::size_t(available));
        lastAccepted = m_deviceFunctions->writeRom(devicePath, block, int(count), offset) == 1;
        rest -= std::min<std::uint32_t>(rest, firmware::kRomBlockBytes);
        pause(kBetweenBlocksMs);
    }
    return lastAccepted;
}

// ---- CupdateFirmware

CupdateFirmware::CupdateFirmware(QThread* thread, const QString& imagePath, bool noBin,
                                 FirmwareEnvironment environment, FirmwareImageFile imageFile)
    : m_environment(std::move(environment)),
      m_noBin(noBin),
      m_imageFile(imageFile),
      m_imagePath(imagePath)
{
    auto functions = m_environment.makeFunctions ? m_environment.makeFunctions() : nullptr;
    m_handler = std::make_unique<device_data_handler>(nullptr, std::move(functions));
    if (m_environment.sleeper)
        m_handler->setSleeper(m_environment.sleeper);
    if (thread) {
        moveToThread(thread);
        m_handler->moveToThread(thread);
        connect(thread, &QThread::started, this, &CupdateFirmware::UpdateFirmware);
    }
}

CupdateFirmware::CupdateFirmware(QThread* thread, const QString& imagePath)
    : CupdateFirmware(thread, imagePath, false)
{
}

CupdateFirmware::~CupdateFirmware() = default;

void CupdateFirmware::UpdateFirmware()
{
    const bool ok = m_handler->updateFirmware(m_imagePath);
    if (ok && m_imageFile == FirmwareImageFile::RemoveAfterSuccess)
        QFile::remove(m_imagePath);
    const QString text = ok ? firmwaretexts::kUpdated : firmwaretexts::kUpdateFailed;
    const FirmwareEnvironment::Sender& send =
        m_noBin ? m_environment.sendUpdateFirmware : m_environment.sendUpdateFirmwareState;
    if (send)
        send(text);
    emit signal_updateFinish();
}

// ---- FirmwareUpdateRunner

FirmwareUpdateRunner::FirmwareUpdateRunner(FirmwareEnvironment environment, QObject* parent)
    : QObject(parent),
      m_environment(std::move(environment))
{
}

FirmwareUpdateRunner::~FirmwareUpdateRunner()
{
    waitForRunning();
}

bool FirmwareUpdateRunner::start(const QString& imagePath, bool noBin, FirmwareImageFile imageFile)
{
    if (m_thread)
        return false;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("firmware"));
    m_worker = std::make_unique<CupdateFirmware>(m_thread.get(), imagePath, noBin, m_environment, imageFile);
    // The thread ends right after the result was sent; its finish is handled on this object's thread.
    connect(m_worker.get(), &CupdateFirmware::signal_updateFinish, m_thread.get(), &QThread::quit,
            Qt::DirectConnection);
    connect(m_thread.get(), &QThread::finished, this, [this] {
        if (!m_thread || !m_thread->isFinished())
            return;
        release();
        emit updateFinished();
    }, Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
    return true;
}

void FirmwareUpdateRunner::waitForRunning()
{
    release();
}

void FirmwareUpdateRunner::release()
{
    if (m_thread)
        m_thread->wait();
    m_worker.reset();
    m_thread.reset();
}

// ---- FirmwareImagePolicy

namespace {

bool insideFolder(const QString& canonicalPath, const QString& canonicalFolder)
{
    return !canonicalFolder.isEmpty() && canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

} // namespace

FirmwareImagePolicy::FirmwareImagePolicy(const QString& appFolder)
    : m_appFolder(QFileInfo(appFolder).canonicalFilePath())
{
}

void FirmwareImagePolicy::rememberPicked(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        m_picked.insert(canonical);
}

std::optional<QString> FirmwareImagePolicy::accept(const QString& path) const
{
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return std::nullopt;
    const QFileInfo info(QDir::isRelativePath(path) ? m_appFolder + QLatin1Char('/') + path : path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) {
        // A missing file is allowed where an image could be; the update then fails as for any missing image.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder == m_appFolder || insideFolder(folder, m_appFolder))
            return info.absoluteFilePath();
        return std::nullopt;
    }
    if (m_picked.contains(canonical) || insideFolder(canonical, m_appFolder))
        return canonical;
    return std::nullopt;
}
