// Firmware test helpers: image files (header, program bytes, target text, size and check fields) and the
// "onUpdateFirmware" texts an update sent, recorded from any thread.
#pragma once

#include "device/firmware_image.h"
#include "device/firmware_update.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QString>

#include <algorithm>
#include <cstdint>

namespace firmwaretest {

struct ImageLayout {
    QString target = QStringLiteral("258AB202");
    std::uint64_t size = 4500;
    std::uint32_t magic = firmware::kImageMagic;
    int fileSize = firmware::kImageBufferSize;
    bool correctCheck = true;
};

template <typename T>
void put(QByteArray& bytes, int offset, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[offset + int(i)] = char((value >> (8 * i)) & 0xFF);
}

// Program bytes follow a simple pattern; the check field is their 32-bit byte sum (plus one when it must fail).
inline QByteArray imageBytes(const ImageLayout& layout)
{
    QByteArray bytes(std::max(layout.fileSize, firmware::kImageBufferSize), '\0');
    put<std::uint32_t>(bytes, 0, layout.magic);
    std::uint32_t sum = 0;
    const int programBytes = int(std::min<std::uint64_t>(layout.size, firmware::kMaxProgramSize));
    for (int i = 0; i < programBytes; ++i) {
        bytes[firmware::kProgramOffset + i] = char(i * 7 + 1);
        sum += std::uint8_t(bytes[firmware::kProgramOffset + i]);
    }
    for (int i = 0; i < layout.target.size(); ++i)
        put<std::uint16_t>(bytes, firmware::kTargetOffset + 2 * i, layout.target.at(i).unicode());
    put<std::uint64_t>(bytes, firmware::kSizeOffset, layout.size);
    put<std::uint32_t>(bytes, firmware::kCheckOffset, layout.correctCheck ? sum : sum + 1);
    return bytes.left(layout.fileSize);
}

// Writes the image of the layout to path; false when the file could not be written whole.
inline bool writeImageFile(const QString& path, const ImageLayout& layout = {})
{
    QFile file(path);
    const QByteArray bytes = imageBytes(layout);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An emulated device's state (the emulator's "state" reply): present in its boot loader, or running its
// program.
inline bool inBootLoader(const QJsonObject& state)
{
    return state.value("present").toBool() && state.value("bootLoader").toBool();
}
inline bool runningProgram(const QJsonObject& state)
{
    return state.value("present").toBool() && !state.value("bootLoader").toBool();
}

// Senders for an update that record what they were given; texts of the bin-less sender are marked.
class EventRecorder {
public:
    void bind(FirmwareEnvironment& environment)
    {
        environment.sendUpdateFirmware = [this](const QString& text) { record("bin-less " + text); };
        environment.sendUpdateFirmwareState = [this](const QString& text) { record(text); };
    }
    void record(const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        m_events << text;
    }
    QStringList events()
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
    }

private:
    QMutex m_mutex;
    QStringList m_events;
};

} // namespace firmwaretest
