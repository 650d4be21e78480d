// Fuzz target for the crash dump reader: any bytes as a dump file, read, its backtrace placed in its memory
// map (symbols from a stand-in for addr2line) and printed with the stack words and the map.
#include "tools/dumpreader/crash_dump_reader.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const std::optional<CrashDump> dump = readCrashDump(bytes, &error);
    if (!dump) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    int looked = 0;
    const SymbolLookup lookup = [&looked](const QString&, const QList<std::uint64_t>& addresses) {
        looked += addresses.size();
        return QList<QPair<QString, QString>>{{QStringLiteral("f"), QStringLiteral("f.cpp:1")}};
    };
    const QList<Frame> frames = symbolizeBacktrace(*dump, lookup);
    if (std::size_t(frames.size()) != dump->backtrace.size() || looked > frames.size())
        __builtin_trap();
    formatReport(*dump, frames, ReportOptions{true, true});
    return 0;
}
