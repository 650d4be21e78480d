// Fuzz target for firmware image files: the header and fields of an image, and the program bytes cut into
// blocks for the boot loader. An input whose first byte is even is the image file as it is (any length);
// otherwise its bytes fill the header, the target text, the size and check fields and then the program, in
// a file of full size. Whatever passes as an image is written block by block to an emulated device's boot
// loader, which must then hold exactly the image's program bytes.
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/device_registry.h"
#include "device/firmware_image.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLibrary>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

// The USB library with its emulated devices, one of them waiting in its boot loader.
struct BootLoaderRig {
    BootLoaderRig()
        : handler(nullptr, std::make_unique<DeviceFunctions>(QStringLiteral(USBIF_LIBRARY_PATH), nullptr))
    {
        handler.setSleeper([](int) {});
        DeviceFunctions& functions = handler.deviceFunctions();
        if (!functions.libraryLoaded())
            __builtin_trap();
        functions.enterBootLoader(devicePath(QStringLiteral("vid_258a&pid_1011")));
        // The device restarts as its boot loader on the library's timer thread; the emulator completes that
        // restart at once when asked.
        QLibrary library(QStringLiteral(USBIF_LIBRARY_PATH));
        using CommandFn = int (*)(const char*, char*, int);
        const auto command = reinterpret_cast<CommandFn>(library.resolve("UsbEmuCommand"));
        char reply[256];
        if (!command || command(R"({"cmd":"settle"})", reply, int(sizeof reply)) <= 0)
            __builtin_trap();
        bootPath = devicePath(QStringLiteral("vid_258a&pid_ff12"));
        if (bootPath.isEmpty())
            __builtin_trap();
    }

    // The first listed path that holds the text; empty when none does.
    QString devicePath(const QString& text)
    {
        const DeviceListBlock list = handler.deviceFunctions().dcDevices();
        for (int i = 0; i < listedRecordCount(list); ++i) {
            const QString path = recordWideText(list.records[i].devicePath, usbif::kPathUnits);
            if (path.contains(text))
                return path;
        }
        return QString();
    }

    QTemporaryDir dir;
    device_data_handler handler;
    QString bootPath;
};

QByteArray imageFile(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] % 2 == 0)
        return bytes;
    QByteArray image(firmware::kImageBufferSize, '\0');
    const struct {
        int offset;
        int length;
    } fields[] = {{0, 8}, {firmware::kTargetOffset, 2 * firmware::kTargetMaxChars}, {firmware::kSizeOffset, 8},
                  {firmware::kCheckOffset, 4}};
    int at = 0;
    for (const auto& field : fields) {
        const int n = std::max(0, std::min(field.length, bytes.size() - at));
        image.replace(field.offset, n, bytes.mid(at, n));
        at += n;
    }
    const int program = std::max(0, std::min(bytes.size() - at, int(firmware::kMaxProgramSize)));
    image.replace(firmware::kProgramOffset, program, bytes.mid(at, program));
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QUENMAR_EMULATOR_CONTROL", "off");
    qputenv("QUENMAR_USB_BACKEND", "emulator");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static BootLoaderRig rig;
    const QByteArray file = imageFile(data, size);
    const QString path = rig.dir.filePath(QStringLiteral("image.bin"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
            __builtin_trap();
    }
    QByteArray buffer = file.left(firmware::kImageBufferSize);
    buffer.append(QByteArray(firmware::kImageBufferSize - buffer.size(), '\0'));
    const std::uint64_t programSize = firmware::programSize(buffer);
    const bool image = file.size() <= firmware::kImageBufferSize && firmware::headerValid(buffer)
        && programSize <= firmware::kMaxProgramSize;

    if (rig.handler.loadFirmwareImage(path) != image)
        __builtin_trap();
    // The file is only read: it stays where it is, image or not.
    if (!QFile::exists(path))
        __builtin_trap();
    if (!image)
        return 0;

    DeviceFunctions& functions = rig.handler.deviceFunctions();
    functions.eraseRom(rig.bootPath);
    rig.handler.writeRomBlocks(rig.bootPath);
    const char* program = buffer.constData() + firmware::kProgramOffset;
    const std::uint32_t sum = std::accumulate(program, program + programSize, std::uint32_t(0),
                                              [](std::uint32_t total, char c) { return total + std::uint8_t(c); });
    if (functions.checkRom(rig.bootPath, std::uint32_t(programSize), sum) == 0)
        __builtin_trap();
    return 0;
}
