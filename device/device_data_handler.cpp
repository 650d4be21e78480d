// device_data_handler: construction, the Driver map table, the configuration lookup and the map lookups.
#include "device/device_data_handler.h"

#include "device/configuration_source.h"
#include "device/device_functions.h"
#include "device/driver_map.h"
#include "device/key_tables.h"
#include "device/payload_text.h"

#include <QFile>
#include <QThread>

// The resource library's initialiser has to be declared outside any namespace.
static void initDriveResourcesOnce()
{
    // Resources linked from a static library are not registered by themselves, because the linker
    // may drop an initialiser that nothing refers to.
    Q_INIT_RESOURCE(drive);
}

void initDriveResources()
{
    // The static makes the comma expression run once, on the first call; the language also guards
    // that first run against concurrent callers.
    static const bool done = (initDriveResourcesOnce(), true);
    (void)done;
}

QString& currentDriverVersion()
{
    static QString version;
    return version;
}

namespace {
constexpr int kRgbPacketSize = 1024;
constexpr int kFirmwareImageSize = 67200;
// A plain array without a terminating zero, so copying from begin to end puts exactly eight bytes
// at the front of the packet and leaves the other 1016 zero.
const char kRgbHeader[] = {'\x05', '\x02', '\xBB', '\xAA', '\x07', '\x00', '\xF8', '\x01'};
} // namespace

device_data_handler::device_data_handler(QThread* thread, std::unique_ptr<DeviceFunctions> functions)
    : m_rgbPacket(kRgbPacketSize, '\0'),
      m_firmwareImage(kFirmwareImageSize, '\0'),
      m_deviceFunctions(functions ? std::move(functions) : std::make_unique<DeviceFunctions>()),
      m_sleep([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
{
    initDriveResources();
    std::copy(std::begin(kRgbHeader), std::end(kRgbHeader), m_rgbPacket.begin());
    // The handler has no parent, which moveToThread requires. It is moved before the start, so its
    // queued slots run on that thread from the beginning.
    if (thread) {
        moveToThread(thread);
        thread->start(QThread::InheritPriority);
    }
}

// Defined here because the header only forward-declares DeviceFunctions, and unique_ptr needs the
// complete type to delete it.
device_data_handler::~device_data_handler() = default;

void device_data_handler::setSleeper(Sleeper sleeper)
{
    m_sleep = std::move(sleeper);
}

void device_data_handler::setConfigurationSource(std::shared_ptr<const ConfigurationSource> source)
{
    m_configurationSource = std::move(source);
}

void device_data_handler::pause(int milliseconds)
{
    // An empty sleeper turns every pause into an immediate return.
    if (m_sleep)
        m_sleep(milliseconds);
}

void device_data_handler::readDriverVersion(const QString& path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A failed open leaves bytes empty, and an empty buffer does not parse, so both failures leave
    // through the return below.
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), std::size_t(bytes.size())))
        return;
    // The text is stored, not the parsed document; selectDriverMap parses it again. A second file
    // with the same version replaces the first.
    m_driverMaps.insert(drivermap::driverVersion(document), QString::fromUtf8(bytes));
}

bool device_data_handler::selectDriverMap(const QString& driverVersion)
{
    // An unknown version yields a null text, and the parse result is the answer. The document
    // loaded here is the one the driverKey lookups read.
    return drivermap::loadText(m_driverDocument, m_driverMaps.value(driverVersion));
}

QString device_data_handler::findConfigurationXml(const QString& deviceId) const
{
    if (!m_configurationSource)
        return {};
    // Parsing goes into a local document, so a search leaves the documents of the write in
    // progress alone. A file that does not parse is skipped and does not end the search.
    const QMap<QString, QString> files = m_configurationSource->cachedFiles();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        pugi::xml_document document;
        if (!drivermap::loadText(document, it.value()))
            continue;
        if (drivermap::configurationDeviceId(document) == deviceId)
            return it.value();
    }
    return {};
}

QString device_data_handler::driverKeyLength(const QString& key) const
{
    return drivermap::keyLength(m_driverDocument, key);
}

QStringList device_data_handler::driverKeyAddrLength(const QString& index) const
{
    return drivermap::keyAddrLength(m_driverDocument, index);
}

QString device_data_handler::driverKeyAddr(const QString& task) const
{
    return drivermap::keyAddr(m_driverDocument, task);
}

QString device_data_handler::driverKeyCode(const QString& task) const
{
    // Either mode alone is enough to turn a plain modifier into its left key before the map is
    // searched.
    const bool leftKeys = m_macroKeyMode != 0 || m_singleHotKeyMode != 0;
    return drivermap::keyCode(m_driverDocument, leftKeys ? drivermap::leftModifierName(task) : task);
}

std::uint8_t device_data_handler::byteListChecksum(const QString& byteList)
{
    return payload::byteListChecksum(byteList);
}

void device_data_handler::slot_writeDevice(QString Version, QString DriveVersion, QString Index, QString Task,
                                           QString TaskType, QString PlayCount, QString PlayDelay,
                                           QString PlayManner)
{
    // A queued call has no return value, so the result goes out as a signal, once per call and
    // after writeDevice has finished its pauses.
    emit SigcallbackReasult(
        writeDevice(Version, DriveVersion, Index, Task, TaskType, PlayCount, PlayDelay, PlayManner));
}
