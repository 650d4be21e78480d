// The C exports of libUsbInterface.so: the device layer's 20 operations plus the reader stop, the arrival
// callback and the emulator's control entries. Every export serialises on the library's lock.
#include "usbif/library.h"
#include "usbif/usb_interface.h"

#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <mutex>

// C linkage keeps the plain function names, by which a program can look them up at run time, and
// default visibility keeps them exported even in a build that hides its symbols. A function
// without this macro has neither guarantee.
#define USBIF_EXPORT extern "C" __attribute__((visibility("default")))

using usbif::Library;

namespace {

// A device path from the caller, read to its terminator but never past the field's 255 units.
std::u16string pathText(const char16_t* path)
{
    if (!path)
        return std::u16string();
    // The search ends at the first zero or after kPathUnits units, so a field filled to its end is
    // taken whole. The caller's memory must be readable up to whichever comes first.
    return std::u16string(path, std::find(path, path + usbif::kPathUnits, u'\0'));
}

// Lengths outside 0 .. 2048 are refused: callers hand the library 2048-byte blocks.
bool blockLength(std::int32_t length) { return length >= 0 && length <= usbif::kBlockSize; }

// Bytes become lower-case pairs with spaces, such as "05 00 1a". Null data or a length of 0 or
// less gives an empty text.
QString hex(const std::uint8_t* data, std::int32_t length)
{
    if (!data || length <= 0)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), length).toHex(' '));
}

// Adds the three keys shared by all entries to the export's own ones and hands the result through,
// so an export can end in one return. Calls refused by their argument checks return earlier and
// leave no entry.
int logged(const char* call, const std::u16string& path, QJsonObject entry, int result)
{
    entry.insert(QStringLiteral("call"), QLatin1String(call));
    entry.insert(QStringLiteral("path"), QString::fromUtf16(path.data(), int(path.size())));
    entry.insert(QStringLiteral("result"), result);
    Library::instance().journal(std::move(entry));
    return result;
}

} // namespace

USBIF_EXPORT int dcDevices(DeviceListBlock* block, const UsagePageFilter* filter)
{
    if (!block)
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const int count = lib.backend().list(*block, filter);
    // The filter is journalled as its raw bytes in memory; a null filter gives an empty text.
    const QString filterBytes = filter ? hex(reinterpret_cast<const std::uint8_t*>(filter), sizeof *filter) : QString();
    return logged("dcDevices", u"", {{QStringLiteral("count"), count}, {QStringLiteral("filter"), filterBytes}}, count);
}

// The first argument alone decides the answer; path goes into the journal and has no effect on the
// search.
USBIF_EXPORT int DeviceExist(const char16_t* vidPidText, const char16_t* path)
{
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string text = pathText(vidPidText);
    const int found = lib.backend().deviceExist(text) ? 1 : 0;
    return logged("DeviceExist", pathText(path), {{QStringLiteral("text"), QString::fromUtf16(text.data(), int(text.size()))}},
                  found);
}

#ifndef USBIF_OMIT_READER
// Answers how many different nodes are now being read, which can be less than count: null paths,
// unknown paths and repeats of one node drop out in startReading. The journal keeps count as
// passed, before it is clamped. Reports then reach the callback on the reader thread.
USBIF_EXPORT int DeviceData(const DeviceReadSet* set, DeviceDataCallback callback, int count)
{
    if (!set)
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const int reading = lib.startReading(*set, callback, count);
    return logged("DeviceData", u"", {{QStringLiteral("count"), count}}, reading);
}
#endif

// Answers 1 whether or not a reader was running. Called from a thread other than the reader, it
// returns after the reader has ended, so no report callback runs later unless DeviceData is called
// again.
USBIF_EXPORT int StopDeviceData()
{
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    lib.stopReading();
    return logged("StopDeviceData", u"", {}, 1);
}

USBIF_EXPORT int Reset(const char16_t* path, std::uint8_t mode, std::uint8_t argument)
{
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().reset(p, mode, argument) ? 1 : 0;
    return logged("Reset", p, {{QStringLiteral("mode"), mode}, {QStringLiteral("argument"), argument}}, ok);
}

// Answers 0 without taking the lock or writing a journal entry, so calls to it leave no trace
// there. The other exports with unnamed parameters do the same.
USBIF_EXPORT int Notify(const char16_t*)
{
    return 0;
}

// The arguments are checked before the lock is taken. A negative address turns into a large
// unsigned one, -1 into 0xFFFFFFFF, which EmulatedDevice::readAddress refuses as outside its 64
// KiB. The journal shows the signed value and the length, not the bytes read.
USBIF_EXPORT int dcReadAddress(const char16_t* path, std::uint8_t* block, std::int32_t address, std::int32_t length)
{
    if (!block || !blockLength(length))
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().readAddress(p, std::uint32_t(address), block, std::size_t(length)) ? 1 : 0;
    return logged("dcReadAddress", p, {{QStringLiteral("address"), address}, {QStringLiteral("length"), length}}, ok);
}

USBIF_EXPORT int dcWriteAddress(const char16_t* path, const std::uint8_t* block, std::int32_t address, std::int32_t length)
{
    if (!block || !blockLength(length))
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().writeAddress(p, std::uint32_t(address), block, std::size_t(length)) ? 1 : 0;
    // The entry holds the bytes as passed, also when the write failed and the result is 0.
    return logged("dcWriteAddress", p,
                  {{QStringLiteral("address"), address}, {QStringLiteral("length"), length},
                   {QStringLiteral("data"), hex(block, length)}},
                  ok);
}

USBIF_EXPORT int dcW1WriteAddress(const char16_t* path, const std::uint8_t* block, std::int32_t address,
                                  std::int32_t length, std::uint8_t code)
{
    // The block is required for each code, even for the keep-alive and the factory reset, whose
    // bytes EmulatedDevice ignores. A length of 0 is accepted.
    if (!block || !blockLength(length))
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().w1WriteAddress(p, std::uint32_t(address), block, std::size_t(length), code) ? 1 : 0;
    return logged("dcW1WriteAddress", p,
                  {{QStringLiteral("address"), address}, {QStringLiteral("length"), length},
                   {QStringLiteral("code"), code}, {QStringLiteral("data"), hex(block, length)}},
                  ok);
}

USBIF_EXPORT int dcW1WriteHotKey(const char16_t*, const std::uint8_t*, std::int32_t)
{
    return 0;
}

// The index is a byte, so all 256 values are valid and need no range check. Note the order: block
// comes before index here, but index before block in the backend call.
USBIF_EXPORT int dcReadProperty(const char16_t* path, std::uint8_t* block, std::uint8_t index, std::int32_t length)
{
    if (!block || !blockLength(length))
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().readProperty(p, index, block, std::size_t(length)) ? 1 : 0;
    return logged("dcReadProperty", p, {{QStringLiteral("index"), index}, {QStringLiteral("length"), length}}, ok);
}

#ifndef USBIF_OMIT_WRITES
// Here too the data is journalled whatever the outcome. A build with USBIF_OMIT_WRITES lacks this
// symbol altogether, so a program that looks it up finds nothing rather than a function answering
// 0.
USBIF_EXPORT int dcWriteProperty(const char16_t* path, const std::uint8_t* block, std::uint8_t index, std::int32_t length)
{
    if (!block || !blockLength(length))
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().writeProperty(p, index, block, std::size_t(length)) ? 1 : 0;
    return logged("dcWriteProperty", p,
                  {{QStringLiteral("index"), index}, {QStringLiteral("length"), length},
                   {QStringLiteral("data"), hex(block, length)}},
                  ok);
}
#endif

USBIF_EXPORT int FinishUpdateRom(const char16_t* path)
{
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    // Arguments are evaluated before the call, so the backend has finished before logged writes
    // the entry with its result.
    return logged("FinishUpdateRom", p, {}, lib.backend().finishRom(p) ? 1 : 0);
}

#ifndef USBIF_OMIT_BOOTLOADER
// Its presence tells the program that the devices can restart into their boot loader (Reset mode 1).
USBIF_EXPORT int BootLoader(const char16_t* path)
{
    // Goes through Reset, which takes the lock and writes the entry: the journal shows a "Reset"
    // with mode 1 and argument 0, and no "BootLoader".
    return Reset(path, 1, 0);
}
#endif

USBIF_EXPORT int dcUpdateVersion(const char16_t*, std::uint8_t*)
{
    return 0;
}

USBIF_EXPORT int CheckRom(const char16_t* path, std::uint32_t size, std::uint32_t check)
{
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().checkRom(p, size, check) ? 1 : 0;
    // Both values are unsigned 32-bit numbers; as an int, a check of 0xF0000000 would appear
    // negative in the journal, and qint64 holds it unchanged.
    return logged("CheckRom", p, {{QStringLiteral("size"), qint64(size)}, {QStringLiteral("check"), qint64(check)}}, ok);
}

// Comes before the first WriteRom: an emulated device refuses blocks until its program memory has
// been erased. The order after it is WriteRom from offset 0 upwards, CheckRom over the written
// size, then FinishUpdateRom.
USBIF_EXPORT int EraseRom(const char16_t* path)
{
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    return logged("EraseRom", p, {}, lib.backend().eraseRom(p) ? 1 : 0);
}

USBIF_EXPORT int dcNotifyRGBDevice(const char16_t* path, const std::uint8_t* packet, std::int32_t length)
{
    // Colour packets have their own limit in place of the 2048-byte block. The journal gets the
    // length alone; the emulator's "rgb" request shows the bytes of the last packet.
    if (!packet || length < 0 || length > usbif::kRgbPacketSize)
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().rgbPacket(p, packet, std::size_t(length)) ? 1 : 0;
    return logged("dcNotifyRGBDevice", p, {{QStringLiteral("length"), length}}, ok);
}

USBIF_EXPORT int WriteRom(const char16_t* path, const std::uint8_t* block, std::int32_t count, std::int32_t offset)
{
    // A negative offset is refused here, before the cast could make it a large unsigned one.
    // Filling the 66936 bytes of an emulated device with 2048-byte blocks takes 32 full ones, up
    // to offset 65536, and a last one of 1400.
    if (!block || !blockLength(count) || offset < 0)
        return 0;
    Library& lib = Library::instance();
    std::lock_guard<std::recursive_mutex> lock(lib.api());
    const std::u16string p = pathText(path);
    const int ok = lib.backend().writeRom(p, block, std::size_t(count), std::uint32_t(offset)) ? 1 : 0;
    return logged("WriteRom", p, {{QStringLiteral("count"), count}, {QStringLiteral("offset"), offset}}, ok);
}

USBIF_EXPORT int Open_vidpid(std::uint16_t, std::uint16_t)
{
    return 0;
}

USBIF_EXPORT int ColseHandler()
{
    return 0;
}

// Arrival and removal notices: kind 0 arrival, 1 removal pending, 2 removal complete. The callback runs on
// whichever thread plugged or unplugged the device and must not call back into the library.
USBIF_EXPORT int SetDeviceArrivalCallback(DeviceArrivalCallback callback, void* context)
{
    // Uses the library's arrival mutex, not the API lock, and is not journalled. That mutex is
    // held while a notice runs, so once this returns the previous callback is no longer running
    // and its context can be released. A null callback turns the notices off.
    Library::instance().setArrivalCallback(callback, context);
    return 1;
}

// One emulator control request (JSON text); the reply (JSON text, NUL-terminated, cut to capacity) is
// written to reply. Answers the reply's full length in bytes.
USBIF_EXPORT int UsbEmuCommand(const char* request, char* reply, int capacity)
{
    // A null request is handled as empty text, which command answers with an error reply. The API
    // lock is taken inside command.
    const std::string answer = Library::instance().command(request ? request : "");
    if (reply && capacity > 0) {
        // One byte is kept for the terminator: a capacity of 10 takes 9 bytes of the reply, and a
        // capacity of 1 just the NUL.
        const std::size_t n = std::min(answer.size(), std::size_t(capacity - 1));
        std::memcpy(reply, answer.data(), n);
        reply[n] = '\0';
    }
    // A result equal to or above capacity tells the caller that the reply was cut. A null reply
    // with capacity 0 asks for the length, but the request is still carried out.
    return int(answer.size());
}

// Queues an input report of an emulated device (by version text, serial or "#n") for the reader thread.
USBIF_EXPORT int UsbEmuInjectReport(const char* device, const std::uint8_t* data, std::uint32_t length)
{
    Library& lib = Library::instance();
    // With the hidraw backend there is no emulator and the answer is 0. The limit of 1024 bytes is
    // the same as in the "inject" request of Library::command.
    if (!device || !data || length == 0 || length > 1024 || !lib.emulator())
        return 0;
    const int index = lib.emulator()->find(device);
    return lib.emulator()->inject(index, std::vector<std::uint8_t>(data, data + length)) ? 1 : 0;
}
