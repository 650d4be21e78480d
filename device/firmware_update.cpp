// Firmware update: image loading, the update sequence through the device's boot loader, the worker thread
// and the image-file rule.
#include "device/firmware_update.h"

#include "core/app_log.h"
#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/firmware_image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstring>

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

// The device paths of the boot loaders in a device list.
QStringList bootLoaderPaths(const DeviceListBlock& list)
{
    QStringList paths;
    for (int i = 0; i < listedRecordCount(list); ++i) {
        const QString path = devicePath(list.records[i]);
        if (vidPidOf(path) == kBootLoaderId)
            paths.append(path);
    }
    return paths;
}

bool listsPath(const DeviceListBlock& list, const QString& path)
{
    for (int i = 0; i < listedRecordCount(list); ++i) {
        if (devicePath(list.records[i]) == path)
            return true;
    }
    return false;
}

// The path of the first listed device whose version text is target; empty when none is.
QString pathOfVersion(const DeviceListBlock& list, const QString& target)
{
    for (int i = 0; i < listedRecordCount(list); ++i) {
        const DeviceListRecord& record = list.records[i];
        if (recordText(record.versionText, int(sizeof record.versionText)) == target)
            return devicePath(record);
    }
    return {};
}

// Writes why an update stops into the program's log; answers false for the caller to return.
bool updateRefused(const QString& reason)
{
    APP_LOG(QStringLiteral("firmware update failed: ") + reason);
    return false;
}

// Sends the target into its boot loader and answers the boot loader it became. A boot loader does not say
// which device it belongs to, so the target's own is told only by its arrival: the one boot loader that was
// not listed before (waiting) and appeared once the target itself had left. Empty, with the reason logged,
// when none appeared within 10 s or when several did.
QString bootLoaderOfTarget(DeviceFunctions& functions, const std::function<void(int)>& pause, const QString& target,
                           const QString& targetPath, const QStringList& waiting)
{
    functions.enterBootLoader(targetPath);
    bool anyBootLoader = false;
    QStringList appeared;
    for (int waited = 0; waited < kBootLoaderWaitMs && appeared.isEmpty(); waited += kBootLoaderPollMs) {
        pause(kBootLoaderPollMs);
        if (!functions.bootLoaderPresent(targetPath))
            continue;
        anyBootLoader = true;
        const DeviceListBlock list = functions.dcDevices();
        // While the target is still listed, a boot loader that appears is another device's.
        if (listsPath(list, targetPath))
            continue;
        for (const QString& path : bootLoaderPaths(list)) {
            if (!waiting.contains(path))
                appeared.append(path);
        }
    }
    if (appeared.size() == 1)
        return appeared.front();
    if (appeared.size() > 1) {
        updateRefused(QStringLiteral("%1 boot loaders appeared after %2 was sent into its boot loader; which one "
                                     "is its own cannot be told; nothing was written")
                          .arg(appeared.size())
                          .arg(target));
    } else if (!anyBootLoader) {
        updateRefused(
            QStringLiteral("the boot loader of %1 did not appear within 10 s; nothing was written").arg(target));
    } else {
        updateRefused(QStringLiteral("no new boot loader appeared within 10 s after %1 was sent into its boot "
                                     "loader (other boot loaders waiting: %2); nothing was written")
                          .arg(target)
                          .arg(waiting.size()));
    }
    return {};
}

} // namespace

bool device_data_handler::loadFirmwareImage(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return updateRefused(QStringLiteral("no image file at ") + path);
    m_firmwareImage.fill('\0', firmware::kImageBufferSize);
    // The file is only read: it may be the user's own, and a failed update must leave it for another try.
    const QByteArray bytes = file.read(firmware::kImageBufferSize + 1);
    if (bytes.size() > firmware::kImageBufferSize || file.size() > firmware::kImageBufferSize)
        return updateRefused(QStringLiteral("image too large: ") + path);
    std::copy(bytes.begin(), bytes.end(), m_firmwareImage.begin());
    m_firmwareTarget = firmware::targetText(m_firmwareImage);
    // The program bytes must end inside the buffer; a larger size field would read past it.
    const bool valid =
        firmware::headerValid(m_firmwareImage) && firmware::programSize(m_firmwareImage) <= firmware::kMaxProgramSize;
    if (!valid)
        return updateRefused(QStringLiteral("not a firmware image: ") + path);
    return true;
}

bool device_data_handler::updateFirmware(const QString& path)
{
    // One listing gives both the target and the boot loaders that were waiting before it was sent into its own.
    const DeviceListBlock list = m_deviceFunctions->dcDevices();
    if (!loadFirmwareImage(path))
        return false;

    const QString targetPath = pathOfVersion(list, m_firmwareTarget);
    if (targetPath.isEmpty()) {
        // A boot loader left waiting by an earlier attempt is not written either: nothing tells whose it is.
        return updateRefused(
            QStringLiteral("no connected device is %1, the image's target; nothing was written").arg(m_firmwareTarget));
    }
    const QString bootPath = bootLoaderOfTarget(*m_deviceFunctions, [this](int ms) { pause(ms); }, m_firmwareTarget,
                                                targetPath, bootLoaderPaths(list));
    if (bootPath.isEmpty())
        return false;

    m_deviceFunctions->eraseRom(bootPath);
    pause(kAfterEraseMs);
    writeRomBlocks(bootPath);
    pause(kAfterWriteMs);
    const auto size = std::uint32_t(firmware::programSize(m_firmwareImage));
    if (m_deviceFunctions->checkRom(bootPath, size, firmware::checkValue(m_firmwareImage)) == 0)
        return updateRefused(QStringLiteral("%1 rejected the written firmware").arg(m_firmwareTarget));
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
