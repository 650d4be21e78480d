// Fuzz target for the command file reader: any bytes as a ".pfd" file.
#include "window/command_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = CommandFile::decode(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (text && CommandFile::decode(CommandFile::encode(*text)) != text)
        __builtin_trap(); // what was read is written back to the same text
    return 0;
}
