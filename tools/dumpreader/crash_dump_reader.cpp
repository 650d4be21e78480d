// Crash dump parsing, module lookup in the saved memory map, symbols through addr2line, and the report text.
#include "tools/dumpreader/crash_dump_reader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <string.h>

namespace {

// Copies one T from position at and moves past it. On failure neither at nor out changes, so the
// caller can stop where it stands. The bytes are taken in the memory layout and byte order of the
// machine that runs the reader.
template <typename T>
bool take(const QByteArray& bytes, qsizetype& at, T* out)
{
    // Compares what is left instead of adding to at, which could overflow. The size is cast to a
    // signed type so that a negative remainder counts as too short.
    if (at < 0 || bytes.size() - at < qsizetype(sizeof(T)))
        return false;
    // A copy and not a pointer cast, because the position need not be aligned for T.
    std::memcpy(out, bytes.constData() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

// Only whole words are kept: a body of 20 bytes gives two words and its last four bytes are
// dropped.
std::vector<std::uint64_t> words(const QByteArray& bytes)
{
    std::vector<std::uint64_t> out(static_cast<std::size_t>(bytes.size()) / sizeof(std::uint64_t));
    if (!out.empty())
        std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(std::uint64_t));
    return out;
}

// The width is a minimum number of digits, padded with zeros: 42 becomes 0x000000000000002a by
// default and 0x2a with width 1.
QString hex(std::uint64_t value, int width = 16)
{
    return QStringLiteral("0x%1").arg(value, width, 16, QLatin1Char('0'));
}

// ELF type of a file: 2 for a fixed-address executable, 3 for a position-independent one; 0 when unknown.
// The path comes from the dump: only a regular file is opened, never a device or a pipe, which could block
// the reader or act on being opened.
int elfType(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Eighteen bytes reach just past the type field, which occupies bytes 16 and 17.
    const QByteArray head = file.read(18);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape.
    if (head.size() < 18 || !head.startsWith("\x7f" "ELF"))
        return 0;
    // Low byte first: 03 00 gives 3. The shift binds tighter than the bitwise or.
    return static_cast<unsigned char>(head.at(16)) | static_cast<unsigned char>(head.at(17)) << 8;
}

QString signalName(std::uint32_t signal)
{
    // Gives the name without its prefix, such as SEGV, or null for a number it does not know.
    const char* abbreviation = ::sigabbrev_np(static_cast<int>(signal));
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QStringLiteral("?");
}

} // namespace

// A fault in the header rejects the whole file, while a fault in the section list only ends the
// loop and keeps the sections read so far. When a section type occurs twice, the later one
// replaces the earlier.
std::optional<CrashDump> readCrashDump(const QByteArray& bytes, QString* error)
{
    auto fail = [error](const QString& why) {
        // The caller may pass null when it does not need the reason.
        if (error)
            *error = why;
        return std::optional<CrashDump>();
    };
    CrashDump dump;
    qsizetype at = 0;
    if (!take(bytes, at, &dump.header))
        return fail(QStringLiteral("the file is shorter than a dump header"));
    // Magic and version are checked before the header size is used, as that field means nothing in
    // another format.
    if (std::memcmp(dump.header.magic, crashdump::kMagic, sizeof crashdump::kMagic) != 0)
        return fail(QStringLiteral("not a crash dump"));
    if (dump.header.version != crashdump::kVersion)
        return fail(QStringLiteral("dump version %1 is not known").arg(dump.header.version));
    // A header longer than the known struct is accepted and its extra bytes are skipped. A shorter
    // one would make the sections start inside the header.
    if (dump.header.headerSize < sizeof(crashdump::FileHeader) || qsizetype(dump.header.headerSize) > bytes.size())
        return fail(QStringLiteral("bad header size %1").arg(dump.header.headerSize));
    at = dump.header.headerSize;

    crashdump::SectionHeader section = {};
    // Also ends when fewer bytes remain than a section header needs, which leaves complete false.
    while (take(bytes, at, &section)) {
        if (section.type == crashdump::End) {
            dump.complete = true;
            break;
        }
        // Compared as unsigned 64-bit values before any cast, so a huge size cannot turn negative
        // and slip through. The remainder is not negative here, because take succeeded.
        if (section.size > static_cast<std::uint64_t>(bytes.size() - at))
            break; // cut short while this section was written
        const QByteArray body = bytes.mid(at, static_cast<qsizetype>(section.size));
        // Moved on before the switch, so a section of unknown type is passed over like the others.
        at += static_cast<qsizetype>(section.size);
        switch (section.type) {
        case crashdump::Registers:
            dump.registers = words(body);
            break;
        case crashdump::Backtrace:
            dump.backtrace = words(body);
            break;
        case crashdump::MemoryMap:
            dump.memoryMap = body;
            break;
        case crashdump::Stack:
            // The body starts with the address of the first saved byte, and the stack contents
            // follow. A body too short for that address leaves the start at 0 and the stack empty.
            if (body.size() >= 8) {
                std::memcpy(&dump.stackStart, body.constData(), 8);
                dump.stack = body.mid(8);
            }
            break;
        default:
            break; // a section of a later writer: skipped
        }
    }
    return dump;
}

// Lines that do not fit the format are skipped and the rest are kept in their order, so one
// damaged line does not lose the map.
QList<MapEntry> parseMemoryMap(const QByteArray& text)
{
    QList<MapEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // start-end perms offset dev inode [path]
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Five fields are enough: an anonymous mapping has no path and is kept with an empty one.
        // The blank piece after the last newline is dropped here.
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        if (range.size() != 2)
            continue;
        MapEntry entry;
        bool ok1 = false, ok2 = false, ok3 = false;
        entry.start = range.at(0).toULongLong(&ok1, 16);
        entry.end = range.at(1).toULongLong(&ok2, 16);
        entry.offset = fields.at(2).toULongLong(&ok3, 16);
        if (!ok1 || !ok2 || !ok3)
            continue;
        entry.permissions = QString::fromLatin1(fields.at(1));
        // The path is the rest of the line after the inode; it may hold spaces.
        if (fields.size() > 5) {
            // Cut from the original line, because simplified() would shrink a double space in a
            // path to one. The inode is searched for after the device field, since a short number
            // such as 0 would be found earlier in the addresses.
            const int inodeAt = line.indexOf(fields.at(4), line.indexOf(fields.at(3)) + fields.at(3).size());
            entry.path = QString::fromLocal8Bit(line.mid(inodeAt + fields.at(4).size()).trimmed());
        }
        entries.append(entry);
    }
    return entries;
}

// Returns exactly one pair per address whatever happens, which lets the caller match results by
// position.
QList<QPair<QString, QString>> addr2lineLookup(const QString& file, const QList<std::uint64_t>& addresses)
{
    QList<QPair<QString, QString>> result;
    // As for the ELF type: addr2line is never pointed at anything but a regular file.
    if (QFileInfo(file).isFile()) {
        // With -f the tool prints the function on a line of its own before the location, so each
        // address yields two lines. -C turns mangled C++ names into readable ones.
        QStringList arguments{QStringLiteral("-e"), file, QStringLiteral("-f"), QStringLiteral("-C")};
        for (std::uint64_t address : addresses)
            arguments.append(hex(address, 1));
        QProcess tool;
        tool.start(QStringLiteral("addr2line"), arguments);
        // A tool that is missing, crashes or runs past 30 seconds contributes nothing, and the
        // padding below fills in unknown names.
        if (tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit) {
            const QStringList lines = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
            // The final newline leaves an empty last piece: two addresses give four lines and five
            // pieces, read at i = 0 and 2.
            for (int i = 0; i + 1 < lines.size() && result.size() < addresses.size(); i += 2)
                result.append(qMakePair(lines.at(i), lines.at(i + 1)));
        }
    }
    while (result.size() < addresses.size())
        result.append(qMakePair(QStringLiteral("??"), QStringLiteral("??:0")));
    return result;
}

// Works in two passes: the first finds the file and module address of each frame, the second calls
// lookup once per file with all its addresses. Frames stay in backtrace order, and one without a
// match keeps its question marks.
QList<Frame> symbolizeBacktrace(const CrashDump& dump, const SymbolLookup& lookup)
{
    const QList<MapEntry> map = parseMemoryMap(dump.memoryMap);
    // Where each file is loaded: the start of its mapping at file offset 0.
    QMap<QString, std::uint64_t> loadBase;
    // The first mapping at offset 0 wins when a file has several. Anonymous memory and bracketed
    // names such as [vdso] get no base, so frames in them have no module.
    for (const MapEntry& entry : map) {
        if (entry.path.startsWith(QLatin1Char('/')) && entry.offset == 0 && !loadBase.contains(entry.path))
            loadBase.insert(entry.path, entry.start);
    }
    // Each file's ELF type, read once however many frames lie in it.
    QMap<QString, int> typeOf;

    QList<Frame> frames;
    QMap<QString, QList<int>> byModule;
    for (std::size_t i = 0; i < dump.backtrace.size(); ++i) {
        Frame frame;
        frame.address = dump.backtrace[i];
        frame.function = QStringLiteral("??");
        frame.location = QStringLiteral("??:0");
        for (const MapEntry& entry : map) {
            // The end address is exclusive. The unshifted address is tested, so the shift below
            // does not affect which mapping is chosen.
            if (frame.address >= entry.start && frame.address < entry.end && loadBase.contains(entry.path)) {
                frame.module = entry.path;
                // The first entry is looked up as it stands. For a return address, a call that
                // ends its line or function would otherwise be named after the code that follows
                // it.
                const std::uint64_t lookupAddress = i == 0 ? frame.address : frame.address - 1;
                if (!typeOf.contains(entry.path))
                    typeOf.insert(entry.path, elfType(entry.path));
                // Symbols of a fixed-address executable hold absolute addresses, so nothing is
                // subtracted. Otherwise the load base comes off: 0x7f0000001234 with base
                // 0x7f0000000000 becomes 0x1234. An unknown type is handled the same way.
                frame.moduleAddress = typeOf.value(entry.path) == 2 ? lookupAddress : lookupAddress - loadBase.value(entry.path);
                // Holds frame positions in the order the addresses are passed on, which is how the
                // results find their way back.
                byModule[entry.path].append(int(i));
                break;
            }
        }
        frames.append(frame);
    }
    for (auto it = byModule.cbegin(); it != byModule.cend(); ++it) {
        QList<std::uint64_t> addresses;
        for (int index : it.value())
            addresses.append(frames.at(index).moduleAddress);
        const QList<QPair<QString, QString>> symbols = lookup(it.key(), addresses);
        // Bounded by both lists, as a custom lookup may return fewer pairs than it was asked for.
        for (int k = 0; k < it.value().size() && k < symbols.size(); ++k) {
            frames[it.value().at(k)].function = symbols.at(k).first;
            frames[it.value().at(k)].location = symbols.at(k).second;
        }
    }
    return frames;
}

// The signal lines, backtrace and stack summary are always written, registers only when the dump
// has some, and the stack words and memory map only on request.
QString formatReport(const CrashDump& dump, const QList<Frame>& frames, const ReportOptions& options)
{
    QString text;
    QTextStream out(&text);
    const crashdump::FileHeader& h = dump.header;
    out << "signal " << h.signal << " (" << signalName(h.signal) << "), code " << h.code << ", address "
        << hex(h.address) << '\n';
    out << "process " << h.pid << ", thread " << h.tid << ", at "
        << QDateTime::fromSecsSinceEpoch(h.time, Qt::UTC).toString(Qt::ISODate) << '\n';
    if (h.sender != 0)
        out << "sent by process " << h.sender << '\n';
    if (!dump.complete)
        out << "the dump is incomplete: the process ended while it was written\n";

    const crashdump::RegisterNames names = crashdump::registerNames(h.machine);
    if (!dump.registers.empty()) {
        out << "\nregisters:\n";
        for (std::size_t i = 0; i < dump.registers.size(); ++i) {
            // Registers beyond the known names are still shown, under their index: the one at
            // index 20 becomes r20.
            const QString name = i < names.count ? QString::fromLatin1(names.names[i]) : QStringLiteral("r%1").arg(i);
            out << QStringLiteral("  %1 %2").arg(name, -8).arg(hex(dump.registers[i])) << ((i % 3 == 2) ? "\n" : "");
        }
        // Ends a row that is not full: 16 registers make five rows of three and one left over,
        // which still needs its newline.
        if (dump.registers.size() % 3 != 0)
            out << '\n';
    }

    out << "\nbacktrace:\n";
    for (int i = 0; i < frames.size(); ++i) {
        const Frame& f = frames.at(i);
        out << QStringLiteral("  #%1 %2 ").arg(i, -2).arg(hex(f.address));
        if (f.module.isEmpty())
            out << "(no file)\n";
        else
            out << f.function << " at " << f.location << " [" << f.module << '+' << hex(f.moduleAddress, 1) << "]\n";
    }

    out << "\nstack: " << dump.stack.size() << " bytes from " << hex(dump.stackStart) << '\n';
    if (options.stackBytes) {
        // A tail shorter than eight bytes is not printed: 20 bytes give the words at offsets 0 and
        // 8.
        for (int at = 0; at + 8 <= dump.stack.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, dump.stack.constData() + at, 8);
            out << "  " << hex(dump.stackStart + std::uint64_t(at)) << "  " << hex(word) << '\n';
        }
    }
    if (options.memoryMap)
        out << "\nmemory map:\n" << QString::fromLocal8Bit(dump.memoryMap);
    out.flush();
    return text;
}
