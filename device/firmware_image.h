// The layout of a firmware image file: header words, the target device's version text, the program size and
// the check value, read from the 67200-byte image buffer.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace firmware {

constexpr int kImageBufferSize = 67200;      // the largest image file
constexpr std::uint32_t kImageMagic = 0x00001016;
constexpr int kProgramOffset = 264;          // program bytes start here
constexpr int kTargetOffset = 66083;         // UTF-16LE version text of the target device
constexpr int kTargetMaxChars = 14;
constexpr int kSizeOffset = 66143;           // 64-bit program byte count
constexpr int kCheckOffset = 66151;          // 32-bit check value
constexpr std::uint64_t kMaxProgramSize = kImageBufferSize - kProgramOffset;  // 66936: to the buffer's end
constexpr int kRomBlockBytes = 2000;

// Views of a buffer of kImageBufferSize bytes.
bool headerValid(const QByteArray& image);   // magic word, then a zero word
QString targetText(const QByteArray& image); // up to the first NUL, at most 14 characters
std::uint64_t programSize(const QByteArray& image);
std::uint32_t checkValue(const QByteArray& image);
// How many WriteRom calls the program takes: size / 2000 + 1, so a multiple of 2000 ends with an empty call.
std::uint64_t romBlockCount(std::uint64_t size);

} // namespace firmware
