// Per-key RGB lighting: the colour packet of the device data handler and the page function that fills it.
#include "device/rgb_lighting.h"

#include "core/page_arguments.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/driver_map.h"
#include "device/key_tables.h"

namespace {

constexpr int kColourOffset = 8;

// One hexadecimal colour piece; 0 when it is empty or not hexadecimal.
char colourByte(const QStringRef& piece)
{
    bool ok = false;
    const uint value = piece.toUInt(&ok, 16);
    return ok ? char(value & 0xFF) : '\0';
}

} // namespace

bool device_data_handler::writeRGBDevice(const QString& Version, const QString& DriverVersion,
                                         const QStringList& entries)
{
    m_currentDevice = Version;
    // Only a map for the Driver version is required; its content is not read.
    if (!drivermap::loadText(m_driverDocument, m_driverMaps.value(DriverVersion)))
        return false;

    // Every name of the table, in position order: a later equal name (the unused positions) wins. The table
    // never changes, so the index is built once.
    if (m_keyPositionIndex.isEmpty()) {
        for (int p = 0; p < kKeyPositionCount; ++p)
            m_keyPositionIndex.insert(QString::fromLatin1(keyPositionNames[std::size_t(p)]), p);
    }

    m_previousLitKeys = m_litKeys;
    m_litKeys.clear();
    for (const QString& name : qAsConst(m_previousLitKeys)) {
        const auto it = m_keyPositionIndex.constFind(name);
        if (it != m_keyPositionIndex.constEnd())
            std::fill_n(m_rgbPacket.begin() + kColourOffset + 3 * it.value(), 3, '\0');
    }

    for (const QString& entry : entries) {
        // Exactly one "#": the name before it, the colour after it.
        const int hash = entry.indexOf(QLatin1Char('#'));
        if (hash < 0 || entry.indexOf(QLatin1Char('#'), hash + 1) >= 0)
            continue;
        const QString name = entry.left(hash);
        const QStringRef colour = entry.midRef(hash + 1);
        m_litKeys.append(name);
        if (colour.size() < 3)
            continue;
        const auto it = m_keyPositionIndex.constFind(name);
        if (it == m_keyPositionIndex.constEnd())
            continue;
        char* rgb = m_rgbPacket.data() + kColourOffset + 3 * it.value();
        rgb[0] = colourByte(colour.mid(0, 2));
        rgb[1] = colourByte(colour.mid(2, 2));
        rgb[2] = colourByte(colour.mid(4, 2));
    }
    return m_deviceFunctions->notifyRGBDevice(Version, m_rgbPacket);
}

namespace rgblighting {

QString unwrapData(const QString& data)
{
    QString text = data.mid(2);
    text.chop(2);
    return text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
}

QStringList splitEntries(const QString& unwrapped)
{
    return unwrapped.split(QLatin1String("\",\""));
}

} // namespace rgblighting

void writeRGBDevicePageCall(device_data_handler& handler, const QVariantMap& arguments,
                            const QueryCallbackPtr& callback)
{
    const QString data = rgblighting::unwrapData(pagearg::text(arguments, QStringLiteral("Data")));
    const bool sent = handler.writeRGBDevice(pagearg::text(arguments, QStringLiteral("Version")),
                                             pagearg::text(arguments, QStringLiteral("DriverVersion")),
                                             rgblighting::splitEntries(data));
    if (!callback)
        return;
    if (sent)
        callback->Success(data);
    else
        callback->Failure(0, rgblighting::kWriteRgbFailed);
}
