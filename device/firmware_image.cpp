// Reading the fields of a firmware image buffer.
#include "device/firmware_image.h"

namespace firmware {

namespace {

// Builds the value from the highest byte down: 16 10 00 00 gives 0x00001016. It checks no bounds,
// so each caller tests the image size first.
template <typename T>
T littleEndian(const QByteArray& image, int offset)
{
    T value = 0;
    // The uint8_t cast keeps a byte of 0x80 or more from being sign-extended over the higher bits.
    for (int i = int(sizeof(T)) - 1; i >= 0; --i)
        value = T(value << 8) | T(std::uint8_t(image.at(offset + i)));
    return value;
}

} // namespace

bool headerValid(const QByteArray& image)
{
    return image.size() >= 8 && littleEndian<std::uint32_t>(image, 0) == kImageMagic &&
           littleEndian<std::uint32_t>(image, 4) == 0;
}

QString targetText(const QByteArray& image)
{
    QString text;
    // All 28 bytes of the field must be present, even for a shorter text.
    if (image.size() < kTargetOffset + 2 * kTargetMaxChars)
        return text;
    for (int i = 0; i < kTargetMaxChars; ++i) {
        const auto unit = littleEndian<std::uint16_t>(image, kTargetOffset + 2 * i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

std::uint64_t programSize(const QByteArray& image)
{
    // A short image gives 0, the same as a stored zero.
    return image.size() >= kSizeOffset + 8 ? littleEndian<std::uint64_t>(image, kSizeOffset) : 0;
}

std::uint32_t checkValue(const QByteArray& image)
{
    return image.size() >= kCheckOffset + 4 ? littleEndian<std::uint32_t>(image, kCheckOffset) : 0;
}

std::uint64_t romBlockCount(std::uint64_t size)
{
    // 4500 bytes give 3 blocks: 2000, 2000 and 500. Size 0 still gives one.
    return size / kRomBlockBytes + 1;
}

} // namespace firmware
